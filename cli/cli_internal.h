// What the command line's files share: its globals, the handlers the tree
// registers, and small helpers for arguments and session texts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <pjlib-util/cli.h>
#include <pjlib-util/cli_console.h>
#include <pjlib-util/cli_telnet.h>
#include <pjlib-util/scanner.h>
#include <pjsua-lib/pjsua.h>

#include "../addin/destination.h"

// Command-line objects; cli_handle is read by the log sink on any thread.
extern std::atomic<pj_cli_t*> cli_handle;
extern pj_cli_sess* cli_console_session;
extern pj_cli_front_end* cli_telnet_front_end;
extern pj_caching_pool cli_pool_factory;
extern int cli_runtime_initialised;
extern int cli_pool_initialised;

constexpr unsigned kRestartWords = 64;
constexpr size_t kRestartTextSize = 512;
// Arguments left by "restart" for the stopped hook; entry 0 stays null.
extern char* restart_argv[kRestartWords];
extern char restart_text[kRestartTextSize];

// Extras of the call commands' requests. Each front end's thread has its
// own, so console and telnet commands running at once cannot mix them.
extern thread_local pjsua_msg_data cli_message_data;

// Audio output route that "speakertog" last set.
extern std::atomic<int> output_route;

// Log routing and the commands about the application as a whole.
void cli_log_sink(int level, const char* text, int length);
pj_status_t cli_sleep(pj_cli_cmd_val* val);
// How many "sleep" commands are sleeping now.
unsigned cli_sleeps_running();
pj_status_t cli_detect_nat(pj_cli_cmd_val* val);
pj_status_t cli_quit(pj_cli_cmd_val* val);
pj_status_t cli_restart(pj_cli_cmd_val* val);
pj_status_t cli_split_options(const pj_str_t* text, unsigned* count, pj_str_t words[]);
[[noreturn]] void cli_scan_error(pj_scanner* scanner);

// Command tree and dynamic choices.
pj_status_t cli_register_commands();
pj_status_t cli_register_audio_commands(pj_cli_t* cli);
pj_status_t cli_register_status_commands(pj_cli_t* cli);
pj_status_t cli_register_other_commands(pj_cli_t* cli);
void cli_choice_values(pj_cli_dyn_choice_param* param);
void cli_list_buddy_choices(pj_cli_dyn_choice_param* param);
void cli_list_account_choices(pj_cli_dyn_choice_param* param);
void cli_list_port_choices(pj_cli_dyn_choice_param* param);
void cli_list_codec_choices(pj_cli_dyn_choice_param* param);

// Group handlers.
pj_status_t cli_call_commands(pj_cli_cmd_val* val);
pj_status_t cli_im_commands(pj_cli_cmd_val* val);
pj_status_t cli_account_commands(pj_cli_cmd_val* val);
pj_status_t cli_audio_commands(pj_cli_cmd_val* val);
pj_status_t cli_status_commands(pj_cli_cmd_val* val);

// Call commands.
void cli_parse_destination(char* text, pj_cli_cmd_val* val, DestinationChoice& choice);
pj_status_t cli_make_call(pj_cli_cmd_val* val);
pj_status_t cli_make_calls(pj_cli_cmd_val* val);
pj_status_t cli_answer_call(pj_cli_cmd_val* val);
pj_status_t cli_hold_call(pj_cli_cmd_val* val);
pj_status_t cli_reinvite_call(pj_cli_cmd_val* val);
pj_status_t cli_update_call(pj_cli_cmd_val* val);
pj_status_t cli_select_call(pj_cli_cmd_val* val, bool next);
pj_status_t cli_transfer_call(pj_cli_cmd_val* val);
pj_status_t cli_transfer_replaces(pj_cli_cmd_val* val);
pj_status_t cli_redirect_call(pj_cli_cmd_val* val);
pj_status_t cli_send_dtmf_rfc2833(pj_cli_cmd_val* val);
pj_status_t cli_send_dtmf_info(pj_cli_cmd_val* val);
pj_status_t cli_dump_call_quality(pj_cli_cmd_val* val);
pj_status_t cli_send_request(pj_cli_cmd_val* val);
pj_status_t cli_show_current_call(pj_cli_cmd_val* val);

// Account commands.
pj_status_t cli_add_account(pj_cli_cmd_val* val);
pj_status_t cli_delete_account(pj_cli_cmd_val* val);
pj_status_t cli_select_account(pj_cli_cmd_val* val);
pj_status_t cli_show_accounts(pj_cli_cmd_val* val);

// Buddy, presence and message commands.
pj_status_t cli_add_buddy(pj_cli_cmd_val* val);
pj_status_t cli_delete_buddy(pj_cli_cmd_val* val);
pj_status_t cli_send_im(pj_cli_cmd_val* val);
pj_status_t cli_subscribe_presence(pj_cli_cmd_val* val, bool subscribe);
pj_status_t cli_toggle_online(pj_cli_cmd_val* val);
pj_status_t cli_set_presence_text(pj_cli_cmd_val* val);
pj_status_t cli_show_buddies(pj_cli_cmd_val* val);

// Audio and status commands.
pj_status_t cli_show_conference(pj_cli_cmd_val* val);
pj_status_t cli_conference_connect(pj_cli_cmd_val* val, bool connect);
pj_status_t cli_adjust_volume(pj_cli_cmd_val* val);
pj_status_t cli_set_codec_priority(pj_cli_cmd_val* val);

// Helpers (cli_helpers.cpp).

// Length and characters of a stack text for "%.*s", safe for an unset one.
inline int cli_len(const pj_str_t& text) {
    return text.ptr && text.slen > 0 ? static_cast<int>(text.slen) : 0;
}
inline const char* cli_ptr(const pj_str_t& text) {
    return text.ptr ? text.ptr : "";
}

// Group handlers act only while the stack runs.
bool cli_stack_running();
// Argument `index` of the command, or an empty text when it was not given.
const pj_str_t& cli_arg(const pj_cli_cmd_val* val, int index);
// An optional argument with the blanks around it cut; an empty text when it
// was left out or is blank (a quoted "" or "  " stands for no value).
pj_str_t cli_optional_arg(const pj_cli_cmd_val* val, int index);
// Copies at most size - 1 characters of the argument into a zeroed buffer.
void cli_copy_arg(const pj_cli_cmd_val* val, int index, char* buffer, size_t size);
// parse_signed_int of the argument's text.
int32_t cli_arg_number(const pj_cli_cmd_val* val, int index);
// Formats into the buffer, cutting the text to size - 1 characters.
void cli_format(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes the text to the session with exactly its own characters.
void cli_write(pj_cli_sess* sess, const char* text);
// Formats into the buffer (cut to fit) and writes the result.
void cli_write_format(pj_cli_sess* sess, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The selected call when it names one of the stack's call slots, else -1
// (the conference marker names no call).
int cli_current_call();
// True for a call slot of the stack whose call is live.
bool cli_call_active(int call_id);
// Frame time of a conference port in ms; 0 for a port without a clock.
unsigned cli_frame_ms(const pjsua_conf_port_info& info);
// "#%d " for each listener, as many whole items as fit the buffer.
void cli_format_listeners(const pjsua_conf_port_info& info, char* buffer, size_t size);
