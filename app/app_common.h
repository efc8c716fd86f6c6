// Functions shared by the call callbacks, the host methods and the command
// line, and the selected call they all move.
#pragma once

#include <atomic>
#include <cstdint>

#include <pjsua-lib/pjsua.h>

// Marks that calls have been joined through the conference methods.
constexpr int CONFERENCE_MARKER = 999;

// The call that operations without an explicit call act on; -1 is none.
extern std::atomic<int> selected_call;

// Reads a signed decimal number the way the stack's pj_strtoul does;
// never fails (see the tests for the table of texts).
int32_t parse_signed_int(const char* text);

// Move the selection to the next (previous) active call, wrapping around;
// -1 and false when no other call is active.
bool select_next_call();
bool select_previous_call();

// Sends an out-of-dialog request from the default account, not waiting for
// its answer.
void send_sip_request(const char* method, const pj_str_t& destination);

// The stack's information of a call; all zero (id 0) when the stack has
// none for that id.
pjsua_call_info read_call_info(pjsua_call_id call_id);

// Writes the call's statistics to the log.
void dump_call_to_log(pjsua_call_id call_id);

// Gives an account the video defaults of the settings record.
void apply_video_defaults(pjsua_acc_config* config);
