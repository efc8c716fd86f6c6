// The bridge links that recordings and conferences gave each call. The
// stack drops a call's links whenever it rebuilds the call's audio stream
// (hold, release, a new remote address or codec), so they are kept here by
// call id and made again when the call's audio is reported back.
#pragma once

#include <pjsua-lib/pjsua.h>

// The call's audio goes to the recorder's slot.
void remember_recording(pjsua_call_id call_id, pjsua_recorder_id recorder,
                        pjsua_conf_port_id recorder_slot);
// The recorder is destroyed: nothing goes to it any more.
void forget_recorder(pjsua_recorder_id recorder);
// The two calls hear each other.
void remember_partners(pjsua_call_id first, pjsua_call_id second);
// Whether the two calls were partners; they are not any more.
bool forget_partners(pjsua_call_id first, pjsua_call_id second);
// The call ended: its recordings and partners go.
void forget_call(pjsua_call_id call_id);
// The stack stopped: recorders and calls are gone.
void forget_all_links();
// Makes the call's links again from its (new) conference slot.
void restore_call_links(pjsua_call_id call_id, pjsua_conf_port_id slot);
