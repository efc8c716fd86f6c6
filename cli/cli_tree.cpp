// The command tree in the framework's XML form, its registration, and the
// dynamic choice lists offered for choice arguments.
#include <cstring>

#include "cli_internal.h"

#define THIS_FILE "pjsua_app_cli"

namespace {

// These numbers are repeated as literal id attributes in the XML below, and cli_choice_values
// switches on them, so a constant and its XML id must change together. An id with no case there
// gets an empty list, as 9911 for the call id does.
constexpr int kBuddyList = 9901;
constexpr int kAccountList = 9902;
constexpr int kPortList = 9903;
constexpr int kCodecList = 9904;
constexpr int kAddedBuddyList = 9912;

// The two fixed choices take the values -1 and 0, and add_buddy_choice numbers real buddies from 1
// so that they never collide. The offered "URL" entry stands for free text rather than a value of
// its own, which is why validate='0' is set: an address typed here is on no list.
#define CLI_BUDDY_ARG                                                         \
    "<ARG name='buddy_id' type='choice' id='9901' validate='0' desc='Buddy Id'>" \
    "<CHOICE value='-1' desc='All buddies'/>"                                 \
    "<CHOICE value='0' desc='Current dialog'/>"                               \
    "</ARG>"

#define CLI_DTMF_ARG "<ARG name='dtmf_to_send' type='string' desc='DTMF String to send'/>"

#define CLI_ACCOUNT_ID_ARG "<ARG name='account_id' type='choice' id='9902' desc='Account Id'/>"

#define CLI_ACCOUNT_ARGS                                                      \
    "<ARG name='sip_url' type='string' desc='Your SIP URL'/>"                 \
    "<ARG name='registrar_url' type='string' desc='URL of the registrar'/>"   \
    "<ARG name='auth_realm' type='string' desc='Auth realm'/>"                \
    "<ARG name='auth_username' type='string' desc='Auth username'/>"          \
    "<ARG name='auth_password' type='string' desc='Auth password'/>"

// Both arguments carry the id 9903, so source and destination are offered the same list from
// cli_list_port_choices.
#define CLI_PORT_ARGS                                                         \
    "<ARG name='source_port' type='choice' id='9903' desc='Source Port'/>"    \
    "<ARG name='destination_port' type='choice' id='9903' desc='Destination Port'/>"

// The #n operator turns the number into text that joins the literals around it: CLI_RESTART_ARG(2)
// yields name='options2'. Each use therefore needs a different number to keep the argument names
// distinct.
#define CLI_RESTART_ARG(n) "<ARG name='options" #n "' type='string' optional='1' desc='Options'/>"

// The framework's parser takes writable text.
char call_xml[] =
    "<CMD name='call' id='100' desc='Call related commands'>"
    "<CMD name='new' id='1001' desc='Make a new call/INVITE'>" CLI_BUDDY_ARG "</CMD>"
    "<CMD name='multi' id='1002' desc='Make multiple calls'>"
    "<ARG name='number_of_calls' type='int' desc='Number of calls'/>" CLI_BUDDY_ARG "</CMD>"
    "<CMD name='answer' id='1003' desc='Answer call'>"
    "<ARG name='code' type='int' desc='Answer code'/>"
    "<ARG name='new_url' type='string' optional='1' desc='New URL(for 3xx resp)'/>"
    "</CMD>"
    "<CMD name='hangup' id='1004' sc='g' desc='Hangup call'/>"
    "<CMD name='hangup_all' id='1005' sc='hA' desc='Hangup all call'/>"
    "<CMD name='hold' id='1006' sc='H' desc='Hold call'/>"
    "<CMD name='reinvite' id='1007' sc='v' desc='Re-invite (release hold)'/>"
    "<CMD name='update' id='1008' sc='U' desc='Send Update request'/>"
    "<CMD name='next' id='1009' sc=']' desc='Select next call'/>"
    "<CMD name='previous' id='1010' sc='[' desc='Select previous call'/>"
    "<CMD name='transfer' id='1011' sc='x' desc='Transfer call'>" CLI_BUDDY_ARG "</CMD>"
    // The call id is checked by the handler, which has its own answers for
    // an id that names no other live call.
    "<CMD name='transfer_replaces' id='1012' sc='X' desc='Transfer replace call'>"
    "<ARG name='call_id' type='choice' id='9911' validate='0' desc='Call Id'/>"
    "</CMD>"
    "<CMD name='redirect' id='1013' sc='R' desc='Redirect call'>"
    "<ARG name='redirect_option' type='choice' desc='Redirect option'>"
    "<CHOICE value='0' desc='Redirect accept replace'/>"
    "<CHOICE value='1' desc='Redirect accept'/>"
    "<CHOICE value='2' desc='Redirect reject'/>"
    "<CHOICE value='3' desc='Redirect stop'/>"
    "</ARG>"
    "</CMD>"
    "<CMD name='d_2833' id='1014' sc='#' desc='Send DTMF (RFC 2833)'>" CLI_DTMF_ARG "</CMD>"
    "<CMD name='d_info' id='1015' sc='*' desc='Send DTMF with SIP INFO'>" CLI_DTMF_ARG "</CMD>"
    "<CMD name='dump_q' id='1016' sc='dq' desc='Dump (call) quality'/>"
    "<CMD name='send_arb' id='1017' sc='S' desc='Send arbitrary request'>"
    "<ARG name='request_method' type='string' desc='Request method'/>" CLI_BUDDY_ARG "</CMD>"
    "<CMD name='list' id='1018' desc='Show current call'/>"
    "</CMD>";

// del_b uses the id 9912 instead of CLI_BUDDY_ARG, because only a buddy that exists can be
// deleted: its list has no "All buddies", "Current dialog" or "URL" entry. The values it offers
// are still one above the buddy id, as in the other buddy list.
char im_xml[] =
    "<CMD name='im' id='200' desc='IM and Presence Commands'>"
    "<CMD name='add_b' id='2001' sc='+b' desc='Add buddy'>"
    "<ARG name='buddy_uri' type='string' desc='Buddy URI'/>"
    "</CMD>"
    "<CMD name='del_b' id='2002' sc='-b' desc='Delete buddy'>"
    "<ARG name='added_buddy_id' type='choice' id='9912' desc='Buddy ID'/>"
    "</CMD>"
    "<CMD name='send_im' id='2003' sc='i' desc='Send IM'>" CLI_BUDDY_ARG
    "<ARG name='message_content' type='string' desc='Message Content'/>"
    "</CMD>"
    "<CMD name='sub_pre' id='2004' desc='Subscribe presence'>" CLI_BUDDY_ARG "</CMD>"
    "<CMD name='unsub_pre' id='2005' desc='Unsubscribe Presence'>" CLI_BUDDY_ARG "</CMD>"
    "<CMD name='tog_state' id='2006' desc='Toggle online state'/>"
    "<CMD name='pre_text' id='2007' sc='T' desc='Specify custom presence text'>"
    "<ARG name='online_state' type='choice' desc='Online state'>"
    "<CHOICE value='1' desc='Available'/>"
    "<CHOICE value='2' desc='Busy'/>"
    "<CHOICE value='3' desc='On The Phone'/>"
    "<CHOICE value='4' desc='Idle'/>"
    "<CHOICE value='5' desc='Away'/>"
    "<CHOICE value='6' desc='Be Right Back'/>"
    "<CHOICE value='7' desc='Offline'/>"
    "</ARG>"
    "</CMD>"
    "<CMD name='bud_list' id='2008' sc='bl' desc='Show buddy list'/>"
    "</CMD>";

char account_xml[] =
    "<CMD name='acc' id='300' desc='Account commands'>"
    "<CMD name='add' id='3001' sc='+a' desc='Add new account'>" CLI_ACCOUNT_ARGS "</CMD>"
    "<CMD name='del' id='3002' sc='-a' desc='Delete account'>" CLI_ACCOUNT_ID_ARG "</CMD>"
    "<CMD name='mod' id='3003' sc='!a' desc='Modify account'>" CLI_ACCOUNT_ID_ARG
    CLI_ACCOUNT_ARGS "</CMD>"
    "<CMD name='reg' id='3004' sc='rr' desc='Send (Refresh) Register request to register'/>"
    "<CMD name='unreg' id='3005' sc='ru' desc='Send Register request to unregister'/>"
    "<CMD name='next' id='3006' sc='<' "
    "desc='Select the next account for sending outgoing requests'>" CLI_ACCOUNT_ID_ARG "</CMD>"
    "<CMD name='prev' id='3007' sc='>' "
    "desc='Select the previous account for sending outgoing requests'>" CLI_ACCOUNT_ID_ARG
    "</CMD>"
    "<CMD name='show' id='3008' sc='l' desc='Show account list'/>"
    "</CMD>";

char audio_xml[] =
    "<CMD name='audio' id='400' desc='Conference and Media commands'>"
    "<CMD name='list' id='4001' sc='cl' desc='Show conference list'/>"
    "<CMD name='conf_con' id='4002' sc='cc' desc='Conference connect'>" CLI_PORT_ARGS "</CMD>"
    "<CMD name='conf_dis' id='4003' sc='cd' desc='Conference disconnect'>" CLI_PORT_ARGS "</CMD>"
    "<CMD name='adjust_vol' id='4004' sc='V' desc='Adjust volume'>"
    "<ARG name='mic_level' type='int' desc='Mic Level'/>"
    "<ARG name='speaker_port' type='int' desc='Speaker Level'/>"
    "</CMD>"
    "<CMD name='speakertog' id='4006' desc='Toggle audio output route'/>"
    "<CMD name='codec_prio' id='4005' sc='Cp' desc='Arrange codec priorities'>"
    "<ARG name='codec_id' type='choice' id='9904' desc='Codec Id'/>"
    "<ARG name='priority' type='int' desc='Codec Priority'/>"
    "</CMD>"
    "</CMD>";

char status_xml[] =
    "<CMD name='stat' id='500' desc='Status and config commands'>"
    "<CMD name='dump_stat' id='5001' sc='ds' desc='Dump status'/>"
    "<CMD name='dump_detail' id='5002' sc='dd' desc='Dump detail status'/>"
    "<CMD name='dump_conf' id='5003' sc='dc' desc='Dump configuration to screen'/>"
    "<CMD name='write_setting' id='5004' sc='f' desc='Write current configuration file'>"
    "<ARG name='output_file' type='string' desc='Output filename'/>"
    "</CMD>"
    "</CMD>";

char sleep_xml[] =
    "<CMD name='sleep' id='700' desc='Suspend keyboard input'>"
    "<ARG name='msec' type='int' desc='Millisecond'/>"
    "</CMD>";

char network_xml[] = "<CMD name='network' id='900' desc='Detect network type'/>";

char shutdown_xml[] = "<CMD name='shutdown' id='110' desc='Shutdown application'/>";

char restart_xml[] =
    "<CMD name='restart' id='120' desc='Restart application'>"
    CLI_RESTART_ARG(1) CLI_RESTART_ARG(2) CLI_RESTART_ARG(3) CLI_RESTART_ARG(4)
    "</CMD>";

// Adds one command tree at the top level: the first nullptr means no parent group, the second that
// the resulting command is not wanted back. One handler is given for the whole tree, so a handler
// for a tree with subcommands has to tell them apart itself. Pass nullptr for choices when the
// tree has no choice argument. pj_str only wraps the text and does not copy it, which is why the
// arrays are writable and static.
pj_status_t add_xml(pj_cli_t* cli, char* xml, pj_cli_cmd_handler handler,
                    pj_cli_get_dyn_choice choices) {
    const pj_str_t text = pj_str(xml);
    return pj_cli_add_cmd_from_xml(cli, nullptr, &text, handler, nullptr, choices);
}

// The number of entries that may be filled is the smaller of the caller's limit and the array
// itself. A max_cnt of 10 over a larger array gives 10, while a max_cnt beyond the array's size
// gives the array's size, so param->choice is never indexed past its end.
unsigned choice_room(const pj_cli_dyn_choice_param* param) {
    const unsigned room = static_cast<unsigned>(PJ_ARRAY_SIZE(param->choice));
    return param->max_cnt < room ? param->max_cnt : room;
}

// Appends one entry after those param->cnt already counts, and silently drops it when the list is
// full. Both strings are copied into param's pool because the callers build them in local buffers
// that are gone by the time the list is shown. The count goes up last, after the entry is filled.
void add_choice(pj_cli_dyn_choice_param* param, const char* value, const char* desc) {
    if (param->cnt >= choice_room(param))
        return;
    pj_cli_arg_choice_val& choice = param->choice[param->cnt];
    pj_strdup2(param->pool, &choice.value, value);
    pj_strdup2(param->pool, &choice.desc, desc);
    ++param->cnt;
}

// Returns false and leaves the list alone when the buddy's details can't be had, for example
// because it was deleted after the ids were collected. True means the details were found, not that
// there was room for the entry.
bool add_buddy_choice(pj_cli_dyn_choice_param* param, pjsua_buddy_id id) {
    pjsua_buddy_info info;
    if (pjsua_buddy_get_info(id, &info) != PJ_SUCCESS)
        return false;
    char value[64];
    char desc[64];
    // The value is the buddy id plus one, so buddy 0 is offered as "1" and buddy 4 as "5". This
    // keeps 0 and -1 free for the fixed choices in CLI_BUDDY_ARG, and code that reads the value
    // back must subtract the one again.
    cli_format(value, sizeof value, "%d", id + 1);
    // Library strings carry a length and need not end in a NUL, so each is printed with "%.*s",
    // which takes the length first and then the pointer.
    cli_format(desc, sizeof desc, "<%.*s>  %.*s", cli_len(info.status_text),
               cli_ptr(info.status_text), cli_len(info.uri), cli_ptr(info.uri));
    add_choice(param, value, desc);
    return true;
}

}  // namespace

pj_status_t cli_register_audio_commands(pj_cli_t* cli) {
    return add_xml(cli, audio_xml, &cli_audio_commands, &cli_choice_values);
}

pj_status_t cli_register_status_commands(pj_cli_t* cli) {
    return add_xml(cli, status_xml, &cli_status_commands, &cli_choice_values);
}

// Adds four single-command trees, each with its own handler. None has a choice argument, so no
// choice callback is given. Each step runs only if the one before succeeded, and the first error
// is what the caller gets.
pj_status_t cli_register_other_commands(pj_cli_t* cli) {
    pj_status_t status = add_xml(cli, sleep_xml, &cli_sleep, nullptr);
    if (status == PJ_SUCCESS)
        status = add_xml(cli, network_xml, &cli_detect_nat, nullptr);
    if (status == PJ_SUCCESS)
        status = add_xml(cli, shutdown_xml, &cli_quit, nullptr);
    if (status == PJ_SUCCESS)
        status = add_xml(cli, restart_xml, &cli_restart, nullptr);
    return status;
}

// Needs the command line to exist already: with no handle it returns PJ_EINVALIDOP and adds
// nothing. The trees go in one after another until one fails, and that error is returned. Trees
// added before the failure are not taken out again here.
pj_status_t cli_register_commands() {
    pj_cli_t* cli = cli_handle.load();
    if (!cli)
        return PJ_EINVALIDOP;
    pj_status_t status = add_xml(cli, call_xml, &cli_call_commands, &cli_choice_values);
    if (status == PJ_SUCCESS)
        status = add_xml(cli, im_xml, &cli_im_commands, &cli_choice_values);
    if (status == PJ_SUCCESS)
        status = add_xml(cli, account_xml, &cli_account_commands, &cli_choice_values);
    if (status == PJ_SUCCESS)
        status = cli_register_audio_commands(cli);
    if (status == PJ_SUCCESS)
        status = cli_register_status_commands(cli);
    if (status == PJ_SUCCESS)
        status = cli_register_other_commands(cli);
    return status;
}

// The framework calls this when it needs the choices for an argument, and arg_id says which list
// to build. Both buddy ids go to the same function, which looks at arg_id again to decide about
// the "URL" entry. An id without a case gets a count of zero, so the argument is offered no
// dynamic choices.
void cli_choice_values(pj_cli_dyn_choice_param* param) {
    if (!param)
        return;
    switch (param->arg_id) {
    case kBuddyList:
    case kAddedBuddyList:
        cli_list_buddy_choices(param);
        break;
    case kAccountList:
        cli_list_account_choices(param);
        break;
    case kPortList:
        cli_list_port_choices(param);
        break;
    case kCodecList:
        cli_list_codec_choices(param);
        break;
    default:
        param->cnt = 0;
        break;
    }
}

void cli_list_buddy_choices(pj_cli_dyn_choice_param* param) {
    // One entry stays free for "URL".
    const unsigned room = choice_room(param);
    // With room for 64 entries the buddies may fill 63 and "URL" takes the last. Room is unsigned,
    // so without the test for zero the subtraction would wrap to a huge limit.
    const unsigned limit = room > 0 ? room - 1 : 0;
    pjsua_buddy_id ids[64];
    // The count goes in as the capacity of ids and comes back as the number filled in; the other
    // lists below use the same convention. On failure it is set to zero, since ids then holds
    // nothing usable.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_buddies(ids, &count) != PJ_SUCCESS)
        count = 0;
    // A buddy whose details can't be read is skipped without using up an entry, so the loop is
    // bounded by param->cnt and not by i alone.
    for (unsigned i = 0; i < count && param->cnt < limit; ++i)
        add_buddy_choice(param, ids[i]);
    if (param->arg_id == kBuddyList)
        add_choice(param, "URL", "An URL");
}

void cli_list_account_choices(pj_cli_dyn_choice_param* param) {
    pjsua_acc_id ids[16];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        count = 0;
    // Read once before the loop so that every entry is compared with the same default and at most
    // one gets the mark.
    const pjsua_acc_id default_id = pjsua_acc_get_default();
    for (unsigned i = 0; i < count && param->cnt < choice_room(param); ++i) {
        pjsua_acc_info info;
        // The result of the lookup below is not checked. Zeroing first means a failed lookup
        // doesn't leave stack contents to be printed as the URI.
        pj_bzero(&info, sizeof info);
        pjsua_acc_get_info(ids[i], &info);
        char value[8];
        char desc[80];
        cli_format(value, sizeof value, "%d", ids[i]);
        // The default account's description starts with '*' and the others with a space, so the
        // URIs line up. The value stays the plain account id, without the shift used for buddies.
        cli_format(desc, sizeof desc, "%c%.*s", ids[i] == default_id ? '*' : ' ',
                   cli_len(info.acc_uri), cli_ptr(info.acc_uri));
        add_choice(param, value, desc);
    }
}

void cli_list_port_choices(pj_cli_dyn_choice_param* param) {
    pjsua_conf_port_id ids[254];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_conf_ports(ids, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count && param->cnt < choice_room(param); ++i) {
        pjsua_conf_port_info info;
        pj_bzero(&info, sizeof info);
        pjsua_conf_get_port_info(ids[i], &info);
        char value[8];
        char listeners[256];
        char desc[256];
        // The value is the conference slot, not the position in this list. Slots can have gaps
        // once ports are removed, so the two may differ.
        cli_format(value, sizeof value, "%d", info.slot_id);
        cli_format_listeners(info, listeners, sizeof listeners);
        // A mono port at 16000 Hz with 20 ms frames starts "[16KHz/20ms/1]". The rate is a
        // whole-number division, so 44100 shows as 44, and 8000 is padded to " 8". Names are
        // right-aligned in 20 columns; a longer one is not cut by the format and pushes the rest
        // to the right.
        cli_format(desc, sizeof desc, "[%2dKHz/%dms/%d] %20.*s  transmitting to: %s",
                   static_cast<int>(info.clock_rate / 1000), static_cast<int>(cli_frame_ms(info)),
                   static_cast<int>(info.channel_count), cli_len(info.name), cli_ptr(info.name),
                   listeners);
        add_choice(param, value, desc);
    }
}

void cli_list_codec_choices(pj_cli_dyn_choice_param* param) {
    pjsua_codec_info codecs[32];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    if (pjsua_enum_codecs(codecs, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count && param->cnt < choice_room(param); ++i) {
        const pjsua_codec_info& codec = codecs[i];
        char value[64];
        char desc[128];
        // Unlike the other lists, the value is text: the codec id itself. It is copied out first
        // because add_choice expects a NUL-terminated string.
        cli_format(value, sizeof value, "%.*s", cli_len(codec.codec_id), cli_ptr(codec.codec_id));
        // The separator appears only when there is a description. Priority 128 gives "Audio, prio:
        // 128" without one and "Audio, prio: 128 - Wideband" for the description "Wideband".
        cli_format(desc, sizeof desc, "Audio, prio: %d%s%.*s", codec.priority,
                   cli_len(codec.desc) ? " - " : "", cli_len(codec.desc), cli_ptr(codec.desc));
        add_choice(param, value, desc);
    }
}
