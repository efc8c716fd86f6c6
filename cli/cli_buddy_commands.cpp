// The "im" group: buddies, presence and plain-text instant messages.
#include <string>

#include "../app/app_common.h"
#include "../app/sip_url.h"
#include "cli_internal.h"

// Carries out the buddy, presence and messaging commands once cli_im_commands has checked that the
// stack is running. Users count buddies from 1 while the library counts from 0, so handlers
// subtract one on input and add one when listing or announcing a new buddy. Messages and
// subscriptions share cli_parse_destination, whose number tells a buddy, the current call, all
// buddies and a typed URL apart. Own presence and messages outside a call go through the default
// account. Mistakes in the input are mostly answered with text and a success status.
#define THIS_FILE "pjsua_app_cli"

namespace {

// Consecutive from 2001 up to kBuddyList at 2008, and matched against the ids of parsed commands,
// so the order of the entries matters.
enum ImCommand {
    kAddBuddy = 2001,
    kDeleteBuddy,
    kSendIm,
    kSubscribe,
    kUnsubscribe,
    kToggleState,
    kPresenceText,
    kBuddyList,
};

constexpr size_t kDestinationSize = 64;
constexpr size_t kBuddyTextSize = 80;
constexpr size_t kStateTextSize = 128;
constexpr size_t kBuddyLineSize = 64;

// What one menu number means for the published presence; a null note means that no text is sent.
struct PresenceChoice {
    pj_bool_t online;
    pjrpid_activity activity;
    const char* note;
};

// For example, 3 publishes online, busy and "On the phone", while 7 publishes offline. Number 1
// and any number not listed give plain online without a note.
PresenceChoice presence_choice(long state) {
    switch (state) {
    case 2: return {PJ_TRUE, PJRPID_ACTIVITY_BUSY, "Busy"};
    case 3: return {PJ_TRUE, PJRPID_ACTIVITY_BUSY, "On the phone"};
    case 4: return {PJ_TRUE, PJRPID_ACTIVITY_UNKNOWN, "Idle"};
    case 5: return {PJ_TRUE, PJRPID_ACTIVITY_AWAY, "Away"};
    case 6: return {PJ_TRUE, PJRPID_ACTIVITY_UNKNOWN, "Be right back"};
    case 7: return {PJ_FALSE, PJRPID_ACTIVITY_UNKNOWN, nullptr};
    default: return {PJ_TRUE, PJRPID_ACTIVITY_UNKNOWN, nullptr};
    }
}

// Copies the buddy's URI into the destination buffer, cut to fit.
void copy_buddy_uri(pjsua_buddy_id id, char* buffer, size_t size) {
    pjsua_buddy_info info;
    // The lookup's result is ignored, so zeroing makes an unknown buddy yield an empty URI instead
    // of leftover memory.
    pj_bzero(&info, sizeof info);
    pjsua_buddy_get_info(id, &info);
    cli_format(buffer, size, "%.*s", cli_len(info.uri), cli_ptr(info.uri));
}

// The typing indication goes first, so the other side can show it before the text arrives. The
// null MIME type makes the message text/plain.
void send_in_call(int call_id, const pj_str_t& content) {
    pjsua_call_send_typing_ind(call_id, PJ_TRUE, nullptr);
    pjsua_call_send_im(call_id, nullptr, &content, nullptr, nullptr);
}

// Does the same as send_in_call without a call, so it needs the target's URI and an account to
// send from.
void send_outside_call(const char* destination, const pj_str_t& content) {
    // Refers to the caller's buffer without copying, so that buffer must stay unchanged until both
    // calls return.
    const pj_str_t target = pj_str(const_cast<char*>(destination));
    pjsua_im_typing(pjsua_acc_get_default(), &target, PJ_TRUE, nullptr);
    pjsua_im_send(pjsua_acc_get_default(), &target, nullptr, &content, nullptr, nullptr);
}

}  // namespace

pj_status_t cli_im_commands(pj_cli_cmd_val* val) {
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    switch (pj_cli_get_cmd_id(val->cmd)) {
    case kAddBuddy: return cli_add_buddy(val);
    case kDeleteBuddy: return cli_delete_buddy(val);
    case kSendIm: return cli_send_im(val);
    // One handler serves both commands; the flag is handed on to the library.
    case kSubscribe: return cli_subscribe_presence(val, true);
    case kUnsubscribe: return cli_subscribe_presence(val, false);
    case kToggleState: return cli_toggle_online(val);
    case kPresenceText: return cli_set_presence_text(val);
    case kBuddyList: return cli_show_buddies(val);
    default: return PJ_SUCCESS;
    }
}

pj_status_t cli_add_buddy(pj_cli_cmd_val* val) {
    const pj_str_t& arg = cli_arg(val, 1);
    // verify_url and the %s formats need a terminated string, which the counted argument does not
    // promise.
    const std::string uri(cli_ptr(arg), static_cast<size_t>(cli_len(arg)));
    char text[kBuddyTextSize];
    // Checked before the buddy is created, so a bad URI is answered with readable text and leaves
    // no entry behind.
    if (verify_url(uri.c_str()) != PJ_SUCCESS) {
        cli_write_format(val->sess, text, sizeof text, "Invalid URI '%s'\n", uri.c_str());
        return PJ_SUCCESS;
    }
    pjsua_buddy_config config;
    pj_bzero(&config, sizeof config);
    // Points into uri, which therefore has to outlive the pjsua_buddy_add call.
    config.uri = pj_str(const_cast<char*>(uri.c_str()));
    // Presence is requested as part of adding, with no separate subscribe command.
    config.subscribe = PJ_TRUE;
    pjsua_buddy_id id = PJSUA_INVALID_ID;
    pj_status_t status = pjsua_buddy_add(&config, &id);
    if (status != PJ_SUCCESS)
        return status;
    // The first buddy has id 0 and is announced as 1, the number to type in later commands.
    cli_write_format(val->sess, text, sizeof text, "New buddy '%s' added at index %d\n",
                     uri.c_str(), id + 1);
    return PJ_SUCCESS;
}

pj_status_t cli_delete_buddy(pj_cli_cmd_val* val) {
    // Typing 3 addresses id 2. Typing 0 gives -1, which the validity test rejects.
    const pjsua_buddy_id id = cli_arg_number(val, 1) - 1;
    char text[kBuddyTextSize];
    if (pjsua_buddy_is_valid(id)) {
        pjsua_buddy_del(id);
        cli_write_format(val->sess, text, sizeof text, "Buddy %d deleted\n", id);
    } else {
        cli_write_format(val->sess, text, sizeof text, "Invalid buddy id %d\n", id);
    }
    return PJ_SUCCESS;
}

pj_status_t cli_send_im(pj_cli_cmd_val* val) {
    char destination[kDestinationSize];
    cli_copy_arg(val, 1, destination, sizeof destination);
    DestinationChoice choice;
    cli_parse_destination(destination, val, choice);
    // A number of -1 means all buddies, which this command refuses.
    if (choice.number == -1) {
        cli_write(val->sess, "you can't send broadcast im like that!\n");
        return PJ_SUCCESS;
    }
    const pj_str_t& content = cli_arg(val, 2);
    // Read once: the stack's callbacks may move the selection meanwhile.
    const int call_id = choice.number == 0 ? cli_current_call() : -1;
    // A message to the current call travels inside its dialog, so no URI has to be worked out.
    if (call_id != -1) {
        send_in_call(call_id, content);
        return PJ_SUCCESS;
    }
    // A positive number is a buddy's position in the list, so its URI is looked up; a typed URL is
    // used as parsed. Either way the result replaces the raw argument in destination.
    if (choice.number > 0)
        copy_buddy_uri(choice.number - 1, destination, sizeof destination);
    else
        cli_format(destination, sizeof destination, "%s", choice.uri.c_str());
    send_outside_call(destination, content);
    return PJ_SUCCESS;
}

// Only buddies can be subscribed to: a positive number selects one, and -1 loops over the buddies.
// The current call, 0, and a typed URL, -2, each get an explanation instead.
pj_status_t cli_subscribe_presence(pj_cli_cmd_val* val, bool subscribe) {
    char destination[kDestinationSize];
    cli_copy_arg(val, 1, destination, sizeof destination);
    DestinationChoice choice;
    cli_parse_destination(destination, val, choice);
    const pj_bool_t flag = subscribe ? PJ_TRUE : PJ_FALSE;
    // When -2 comes without a URI, no branch applies and the command ends quietly.
    if (choice.number == -2 && choice.has_uri) {
        cli_write(val->sess,
                  "Sorry, can only subscribe to buddy's presence, not arbitrary URL (for now)\n");
    } else if (choice.number == -1) {
        const int count = static_cast<int>(pjsua_get_buddy_count());
        for (int id = 0; id < count; ++id)
            pjsua_buddy_subscribe_pres(id, flag);
    } else if (choice.number == 0) {
        cli_write(val->sess,
                  "Sorry, can only subscribe to buddy's presence, not from existing call\n");
    } else if (choice.number > 0) {
        pjsua_buddy_subscribe_pres(choice.number - 1, flag);
    }
    return PJ_SUCCESS;
}

pj_status_t cli_toggle_online(pj_cli_cmd_val* val) {
    const pjsua_acc_id account_id = pjsua_acc_get_default();
    pjsua_acc_info info;
    pj_bzero(&info, sizeof info);
    pjsua_acc_get_info(account_id, &info);
    // The new state is the opposite of the one just read. If the lookup failed, the zeroed info
    // counts as offline and the account goes online.
    const pj_bool_t online = info.online_status ? PJ_FALSE : PJ_TRUE;
    pjsua_acc_set_online_status(account_id, online);
    const std::string uri(cli_ptr(info.acc_uri), static_cast<size_t>(cli_len(info.acc_uri)));
    char text[kStateTextSize];
    cli_write_format(val->sess, text, sizeof text, "Setting %s online status to %s\n", uri.c_str(),
                     online ? "online" : "offline");
    return PJ_SUCCESS;
}

pj_status_t cli_set_presence_text(pj_cli_cmd_val* val) {
    // Text that is not a number is read as 0 and so falls to the default choice, online without a
    // note.
    const PresenceChoice choice = presence_choice(pj_strtol(&cli_arg(val, 1)));
    pjrpid_element element;
    pj_bzero(&element, sizeof element);
    element.type = PJRPID_ELEMENT_TYPE_PERSON;
    element.activity = choice.activity;
    // Without a note the field keeps the empty string left by the zeroing; pj_str must not be
    // given a null pointer.
    if (choice.note)
        element.note = pj_str(const_cast<char*>(choice.note));
    pjsua_acc_set_online_status2(pjsua_acc_get_default(), choice.online, &element);
    return PJ_SUCCESS;
}

pj_status_t cli_show_buddies(pj_cli_cmd_val* val) {
    cli_write(val->sess, "Buddy list:\n");
    pjsua_buddy_id ids[64];
    // Gives the library the capacity of ids and receives the number written, so no more than 64
    // buddies are shown.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_buddies(ids, &count) != PJ_SUCCESS)
        count = 0;
    // A failed query has set the count to 0, so it prints the same line as an empty list.
    if (count == 0) {
        cli_write(val->sess, " -none-\n");
        return PJ_SUCCESS;
    }
    for (unsigned i = 0; i < count; ++i) {
        pjsua_buddy_info info;
        // A buddy deleted since the ids were collected is skipped and the rest are still shown.
        if (pjsua_buddy_get_info(ids[i], &info) != PJ_SUCCESS)
            continue;
        char line[kBuddyLineSize];
        // The number shown is the id plus one, the form that the delete, subscribe and message
        // commands turn back into an id.
        cli_write_format(val->sess, line, sizeof line, " [%2d] <%.*s>  %.*s\n", ids[i] + 1,
                         cli_len(info.status_text), cli_ptr(info.status_text), cli_len(info.uri),
                         cli_ptr(info.uri));
    }
    return PJ_SUCCESS;
}
