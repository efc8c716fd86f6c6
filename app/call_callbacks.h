// The stack's call reports: state, new incoming calls and media.
#pragma once

#include <atomic>

#include <pjsua-lib/pjsua.h>

// Conference slot of the call whose audio was last reported active or held
// by the remote party; 0, the sound device, until then.
extern std::atomic<int> talk_slot;

void on_call_state(pjsua_call_id call_id, pjsip_event* event);
void on_incoming_call(pjsua_acc_id account_id, pjsua_call_id call_id, pjsip_rx_data* request);
void on_call_media_state(pjsua_call_id call_id);
void apply_audio_media_state(const pjsua_call_info& info, unsigned media_index);
