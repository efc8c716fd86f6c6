// The "call" group: placing, answering, hanging up, holding, selecting,
// transferring and redirecting calls, DTMF, arbitrary requests.
#include <string>

#include "../app/app_common.h"
#include "../app/app_lifecycle.h"
#include "../app/app_settings.h"
#include "cli_internal.h"

// Turns the parsed arguments of call commands into pjsua requests. cli_call_commands is the entry:
// it refuses to act unless the stack is running, then picks a handler by command id. The handlers
// work on the call that cli_current_call reads from selected_call, and they share call_settings
// and the thread's cli_message_data. A call can end while a command runs, so several handlers read
// the selection again just before they act. Problems go to the session or the log, and the
// handlers still return PJ_SUCCESS; the error status is kept for a stopped stack.
#define THIS_FILE "pjsua_app_cli"

// Reused by successive commands on a thread, so a handler has to run pjsua_msg_data_init on it
// before filling it; otherwise headers or a body from the previous command would go out again.
thread_local pjsua_msg_data cli_message_data;

namespace {

// Buffers of this size hold 63 characters of typed text and the terminating zero; longer arguments
// are cut by cli_copy_arg.
constexpr size_t kDestinationSize = 64;
constexpr size_t kTextSize = 128;
constexpr size_t kShortTextSize = 64;
// Bounds both the id array filled by pjsua_enum_calls and the call number accepted as the target
// of an attended transfer.
constexpr unsigned kCallIds = 512;

// Ids compared with pj_cli_get_cmd_id. The values count up from 1001 to 1018 for kList, so
// inserting an entry in the middle renumbers those after it.
enum CallCommand {
    kNew = 1001,
    kMulti,
    kAnswer,
    kHangup,
    kHangupAll,
    kHold,
    kReinvite,
    kUpdate,
    kNext,
    kPrevious,
    kTransfer,
    kTransferReplaces,
    kRedirect,
    kDtmf2833,
    kDtmfInfo,
    kDumpQuality,
    kSendRequest,
    kList,
};

// Borrows the characters instead of copying them: the string must stay alive and unchanged while
// the result is in use. The const_cast is there because pj_str_t has no const form.
pj_str_t view(const std::string& text) {
    return pj_str_t{const_cast<char*>(text.data()), static_cast<pj_ssize_t>(text.size())};
}

// The header lives in the caller's frame until its request is sent.
void add_header(pjsua_msg_data& data, pjsip_generic_string_hdr& header, const char* name,
                const pj_str_t& value) {
    pj_str_t header_name = pj_str(const_cast<char*>(name));
    pj_str_t header_value = value;
    pjsip_generic_string_hdr_init2(&header, &header_name, &header_value);
    // The list links the header object itself, not a copy, which is why the caller's header must
    // outlive the send.
    pj_list_push_back(&data.hdr_list, &header);
}

// Leaves the header uninitialised and unlinked when the setting is off. With it on, "Refer-Sub:
// false" asks the other side not to create a subscription for the transfer's progress.
void add_refer_sub(pjsua_msg_data& data, pjsip_generic_string_hdr& header) {
    if (app_settings.suppress_refer_sub)
        add_header(data, header, "Refer-Sub", pj_str(const_cast<char*>("false")));
}

void write_call_count(pj_cli_sess* sess) {
    char text[kTextSize];
    cli_write_format(sess, text, sizeof text, "(You currently have %d calls)\n",
                     static_cast<int>(pjsua_call_get_count()));
}

// Reads the destination argument; false when the command cannot call it.
bool call_destination(pj_cli_cmd_val* val, int index, std::string& destination) {
    char text[kDestinationSize];
    cli_copy_arg(val, index, text, sizeof text);
    DestinationChoice choice;
    cli_parse_destination(text, val, choice);
    // -1 stands for all buddies and 0 for the current dialog; neither names one party that a new
    // call could be placed to.
    if (choice.number == -1 || choice.number == 0) {
        cli_write(val->sess, "You can't do that with make call!\n");
        return false;
    }
    destination = choice.number > 0 ? buddy_uri(choice.number).substr(0, kDestinationSize)
                                     : choice.uri;
    return true;
}

// Both forms start from the current call, so "all" also ends with the message when none is
// selected. Code 0 leaves the choice of the response code to the stack.
pj_status_t hang_up(pj_cli_cmd_val* val, bool all) {
    const int call_id = cli_current_call();
    if (call_id == -1)
        cli_write(val->sess, "No current call\n");
    else if (all)
        pjsua_call_hangup_all();
    else
        pjsua_call_hangup(call_id, 0, nullptr, nullptr);
    return PJ_SUCCESS;
}

// True while the current call was received rather than placed (role UAS) and has not yet been
// accepted. States before CONNECTING include EARLY, so a call already answered with 180 can still
// be answered with 200.
bool pending_incoming_call() {
    const int call_id = cli_current_call();
    pjsua_call_info info;
    if (call_id == -1 || pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return false;
    // The selection is read again because it may have been cleared while the call info was being
    // fetched.
    return cli_current_call() != -1 && info.role == PJSIP_ROLE_UAS &&
           info.state < PJSIP_INV_STATE_CONNECTING;
}

// Numbers other than 0, 1 and 2, negative ones included, end in STOP, so an unexpected option does
// not follow the redirection.
pjsip_redirect_op redirect_operation(long option) {
    switch (option) {
    case 0:
        return PJSIP_REDIRECT_ACCEPT_REPLACE;
    case 1:
        return PJSIP_REDIRECT_ACCEPT;
    case 2:
        return PJSIP_REDIRECT_REJECT;
    default:
        return PJSIP_REDIRECT_STOP;
    }
}

// The current call's id, or -1 with "No current call" logged.
int logged_current_call() {
    const int call_id = cli_current_call();
    if (call_id == -1)
        PJ_LOG(3, (THIS_FILE, "No current call"));
    return call_id;
}

}  // namespace

pj_status_t cli_call_commands(pj_cli_cmd_val* val) {
    const pj_cli_cmd_id id = pj_cli_get_cmd_id(val->cmd);
    // Checked once here for the whole group, since the handlers call pjsua without testing the
    // state themselves.
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    switch (id) {
    case kNew: return cli_make_call(val);
    case kMulti: return cli_make_calls(val);
    case kAnswer: return cli_answer_call(val);
    case kHangup: return hang_up(val, false);
    case kHangupAll: return hang_up(val, true);
    case kHold: return cli_hold_call(val);
    case kReinvite: return cli_reinvite_call(val);
    case kUpdate: return cli_update_call(val);
    case kNext: return cli_select_call(val, true);
    case kPrevious: return cli_select_call(val, false);
    case kTransfer: return cli_transfer_call(val);
    case kTransferReplaces: return cli_transfer_replaces(val);
    case kRedirect: return cli_redirect_call(val);
    case kDtmf2833: return cli_send_dtmf_rfc2833(val);
    case kDtmfInfo: return cli_send_dtmf_info(val);
    case kDumpQuality: return cli_dump_call_quality(val);
    case kSendRequest: return cli_send_request(val);
    case kList: return cli_show_current_call(val);
    default: return PJ_SUCCESS;
    }
}

pj_status_t cli_make_call(pj_cli_cmd_val* val) {
    write_call_count(val->sess);
    std::string destination;
    if (!call_destination(val, 1, destination))
        return PJ_SUCCESS;
    // A destination that failed to parse is empty, and the stack refuses it.
    const pj_str_t target = view(destination);
    // Also empties the header list, dropping links to headers that lived in the frame of an
    // earlier command.
    pjsua_msg_data_init(&cli_message_data);
    pjsua_call_id call_id = PJSUA_INVALID_ID;
    if (pjsua_call_make_call(pjsua_acc_get_default(), &target, &call_settings, nullptr,
                             &cli_message_data, &call_id) == PJ_SUCCESS)
        selected_call.store(call_id);
    return PJ_SUCCESS;
}

pj_status_t cli_make_calls(pj_cli_cmd_val* val) {
    write_call_count(val->sess);
    const long count = pj_strtol(&cli_arg(val, 1));
    if (count < 1)
        return PJ_SUCCESS;
    std::string destination;
    if (!call_destination(val, 2, destination))
        return PJ_SUCCESS;
    const pj_str_t target = view(destination);
    // Stops at the first refusal and keeps the calls already placed: with a count of 5 and a
    // failure on the third, two calls remain. No call id is requested, so selected_call is not
    // changed here.
    for (long i = 0; i < count; ++i) {
        if (pjsua_call_make_call(pjsua_acc_get_default(), &target, &call_settings, nullptr,
                                 nullptr, nullptr) != PJ_SUCCESS)
            break;
    }
    return PJ_SUCCESS;
}

pj_status_t cli_answer_call(pj_cli_cmd_val* val) {
    if (!pending_incoming_call()) {
        cli_write(val->sess, "No pending incoming call\n");
        return PJ_SUCCESS;
    }
    const long code = pj_strtol(&cli_arg(val, 1));
    // Outside the range of SIP response codes the command ends without answering.
    if (code < 100 || code > 699)
        return PJ_SUCCESS;
    pjsua_msg_data_init(&cli_message_data);
    // Declared outside the 3xx branch because cli_message_data links to it until
    // pjsua_call_answer2 has run.
    pjsip_generic_string_hdr contact;
    const pj_str_t new_url = cli_optional_arg(val, 2);
    // A redirecting answer needs somewhere to send the caller: 302 with a URL puts it in Contact,
    // 302 without one is turned down, and 200 ignores the second argument.
    if (code >= 300 && code <= 399) {
        if (new_url.slen == 0) {
            cli_write(val->sess, "Enter URL to be put in Contact\n");
            return PJ_SUCCESS;
        }
        add_header(cli_message_data, contact, "Contact", new_url);
    }
    // Read again after the argument checks, as the call may have gone since pending_incoming_call
    // looked at it.
    const int call_id = cli_current_call();
    if (call_id == -1) {
        cli_write(val->sess, "Call has been disconnected\n");
        return PJ_SUCCESS;
    }
    pjsua_call_answer2(call_id, &call_settings, static_cast<unsigned>(code), nullptr,
                       &cli_message_data);
    return PJ_SUCCESS;
}

pj_status_t cli_hold_call(pj_cli_cmd_val*) {
    const int call_id = logged_current_call();
    if (call_id != -1)
        pjsua_call_set_hold(call_id, nullptr);
    return PJ_SUCCESS;
}

pj_status_t cli_reinvite_call(pj_cli_cmd_val*) {
    const int call_id = logged_current_call();
    if (call_id == -1)
        return PJ_SUCCESS;
    // Stays set for every later call, answer and re-INVITE, as for "ReInvite".
    call_settings.flag |= PJSUA_CALL_UNHOLD;
    pjsua_call_reinvite2(call_id, &call_settings, nullptr);
    return PJ_SUCCESS;
}

pj_status_t cli_update_call(pj_cli_cmd_val*) {
    const int call_id = logged_current_call();
    if (call_id != -1)
        pjsua_call_update2(call_id, &call_settings, nullptr);
    return PJ_SUCCESS;
}

// Moves the selection first and then logs the result, so the line names the newly selected call,
// or says there is none.
pj_status_t cli_select_call(pj_cli_cmd_val*, bool next) {
    if (next)
        select_next_call();
    else
        select_previous_call();
    const int call_id = cli_current_call();
    pjsua_call_info info;
    if (call_id != -1 && pjsua_call_get_info(call_id, &info) == PJ_SUCCESS)
        PJ_LOG(3, (THIS_FILE, "Current dialog: %.*s", cli_len(info.remote_info),
                   cli_ptr(info.remote_info)));
    else
        PJ_LOG(3, (THIS_FILE, "No current dialog"));
    return PJ_SUCCESS;
}

pj_status_t cli_transfer_call(pj_cli_cmd_val* val) {
    const int call_id = logged_current_call();
    if (call_id == -1)
        return PJ_SUCCESS;
    char text[kDestinationSize];
    cli_copy_arg(val, 1, text, sizeof text);
    const pjsua_call_info info = read_call_info(call_id);
    // A long remote_info is cut to fit this line; the transfer itself does not use this text.
    char line[kShortTextSize];
    cli_write_format(val->sess, line, sizeof line, "Transferring current call [%d] %.*s\n",
                     call_id, cli_len(info.remote_info), cli_ptr(info.remote_info));
    DestinationChoice choice;
    cli_parse_destination(text, val, choice);
    // Compares with the id read at the start, so that a selection that moved meanwhile does not
    // get the wrong call transferred.
    if (cli_current_call() != call_id) {
        cli_write(val->sess, "Call has been disconnected\n");
        return PJ_SUCCESS;
    }
    pjsua_msg_data_init(&cli_message_data);
    pjsip_generic_string_hdr refer_sub;
    add_refer_sub(cli_message_data, refer_sub);
    if (choice.number == -1 || choice.number == 0) {
        cli_write(val->sess, "You can't do that with transfer call!\n");
        return PJ_SUCCESS;
    }
    // -2 without a URI means the text gave no usable destination, so no REFER is sent.
    if (choice.number == -2 && !choice.has_uri)
        return PJ_SUCCESS;
    // Must stay in scope until pjsua_call_xfer returns, because target points into it.
    const std::string destination = choice.number > 0 ? buddy_uri(choice.number) : choice.uri;
    const pj_str_t target = view(destination);
    pjsua_call_xfer(call_id, &target, &cli_message_data);
    return PJ_SUCCESS;
}

pj_status_t cli_transfer_replaces(pj_cli_cmd_val* val) {
    const int call_id = logged_current_call();
    if (call_id == -1)
        return PJ_SUCCESS;
    pjsua_call_id ids[kCallIds];
    unsigned count = kCallIds;
    // The call being transferred is itself counted, so at least two are needed. The ids are not
    // looked at further; the count alone matters.
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS || count <= 1) {
        cli_write(val->sess, "There are no other calls\n");
        return PJ_SUCCESS;
    }
    char text[8];
    cli_copy_arg(val, 1, text, sizeof text);
    const int32_t target = parse_signed_int(text);
    if (cli_current_call() != call_id) {
        cli_write(val->sess, "Call has been disconnected\n");
        return PJ_SUCCESS;
    }
    if (target == call_id) {
        cli_write(val->sess,
                  "Destination call number must not be the same as the call being transferred\n");
        return PJ_SUCCESS;
    }
    // With target 600 the range test fails first; a number such as 7 passes it and is then
    // accepted only if that slot holds a live call.
    if (target < 0 || target >= static_cast<int32_t>(kCallIds) || !cli_call_active(target)) {
        cli_write(val->sess, "Invalid destination call number\n");
        return PJ_SUCCESS;
    }
    pjsua_msg_data data;
    pjsua_msg_data_init(&data);
    pjsip_generic_string_hdr refer_sub;
    add_refer_sub(data, refer_sub);
    // The flag leaves out the demand that the other side support "replaces", so a peer that does
    // not announce it is not ruled out by that.
    pjsua_call_xfer_replaces(call_id, target, PJSUA_XFER_NO_REQUIRE_REPLACES, &data);
    return PJ_SUCCESS;
}

pj_status_t cli_redirect_call(pj_cli_cmd_val* val) {
    const int call_id = logged_current_call();
    if (call_id == -1)
        return PJ_SUCCESS;
    if (!cli_call_active(call_id)) {
        PJ_LOG(1, (THIS_FILE, "Call %d has gone", call_id));
        return PJ_SUCCESS;
    }
    pjsua_call_process_redirect(call_id, redirect_operation(pj_strtol(&cli_arg(val, 1))));
    return PJ_SUCCESS;
}

pj_status_t cli_send_dtmf_rfc2833(pj_cli_cmd_val* val) {
    const int call_id = logged_current_call();
    if (call_id == -1)
        return PJ_SUCCESS;
    // These digits travel in the RTP stream, so there must be media to carry them.
    if (!pjsua_call_has_media(call_id)) {
        PJ_LOG(3, (THIS_FILE, "Media is not established yet!"));
        return PJ_SUCCESS;
    }
    pj_status_t status = pjsua_call_dial_dtmf(call_id, &cli_arg(val, 1));
    if (status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "Unable to send DTMF", status);
    else
        cli_write(val->sess, "DTMF digits enqueued for transmission\n");
    return PJ_SUCCESS;
}

pj_status_t cli_send_dtmf_info(pj_cli_cmd_val* val) {
    if (logged_current_call() == -1)
        return PJ_SUCCESS;
    const pj_str_t& digits = cli_arg(val, 1);
    const pj_str_t method = pj_str(const_cast<char*>("INFO"));
    // Sends one INFO request per digit, so "12#" makes three. The current call is looked up for
    // each, which ends the loop once no call is selected; a failed send drops the remaining
    // digits.
    for (pj_ssize_t i = 0; i < digits.slen; ++i) {
        const int call_id = cli_current_call();
        if (call_id == -1)
            break;
        // Starts each digit from clean data, as the body set in the previous round pointed to a
        // buffer whose scope has ended.
        pjsua_msg_data_init(&cli_message_data);
        cli_message_data.content_type = pj_str(const_cast<char*>("application/dtmf-relay"));
        char body[kShortTextSize];
        cli_format(body, sizeof body, "Signal=%c\nDuration=160", digits.ptr[i]);
        cli_message_data.msg_body = pj_str(body);
        if (pjsua_call_send_request(call_id, &method, &cli_message_data) != PJ_SUCCESS)
            break;
    }
    return PJ_SUCCESS;
}

pj_status_t cli_dump_call_quality(pj_cli_cmd_val*) {
    const int call_id = logged_current_call();
    if (call_id != -1)
        dump_call_to_log(call_id);
    return PJ_SUCCESS;
}

pj_status_t cli_send_request(pj_cli_cmd_val* val) {
    if (pjsua_acc_get_count() == 0) {
        cli_write(val->sess, "Sorry, need at least one account configured\n");
        return PJ_SUCCESS;
    }
    cli_write(val->sess, "Send arbitrary request to remote host\n");
    char text[kDestinationSize];
    // Argument 1 is the method and argument 2 the destination, although the destination is
    // examined first.
    cli_copy_arg(val, 2, text, sizeof text);
    DestinationChoice choice;
    cli_parse_destination(text, val, choice);
    if (choice.number == -2 && !choice.has_uri)
        return PJ_SUCCESS;
    if (choice.number == -1) {
        cli_write(val->sess, "Sorry you can't do that!\n");
        return PJ_SUCCESS;
    }
    // 0 sends the request inside the current call's dialog. Other accepted destinations go through
    // send_sip_request below, which needs no call.
    if (choice.number == 0) {
        const int call_id = cli_current_call();
        if (call_id == -1)
            cli_write(val->sess, "No current call\n");
        else
            pjsua_call_send_request(call_id, &cli_arg(val, 1), nullptr);
        return PJ_SUCCESS;
    }
    const std::string destination =
        choice.number > 0 ? buddy_uri(choice.number).substr(0, kDestinationSize - 1) : choice.uri;
    // An argument is a counted text; copying it gives the zero-terminated method name passed on
    // below.
    char method[kDestinationSize];
    cli_copy_arg(val, 1, method, sizeof method);
    send_sip_request(method, view(destination));
    return PJ_SUCCESS;
}

pj_status_t cli_show_current_call(pj_cli_cmd_val* val) {
    const int count = static_cast<int>(pjsua_call_get_count());
    // Shared by both lines, which works because the first has been written before the second is
    // formatted.
    char text[kTextSize];
    cli_write_format(val->sess, text, sizeof text, "You have %d active call%s\n", count,
                     count > 1 ? "s" : "");
    const int call_id = cli_current_call();
    pjsua_call_info info;
    if (call_id != -1 && pjsua_call_get_info(call_id, &info) == PJ_SUCCESS)
        cli_write_format(val->sess, text, sizeof text, "Current call id=%d to %.*s [%.*s]\n",
                         call_id, cli_len(info.remote_info), cli_ptr(info.remote_info),
                         cli_len(info.state_text), cli_ptr(info.state_text));
    return PJ_SUCCESS;
}
