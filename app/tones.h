// Ring and ringback tones: two looping generators in the conference bridge,
// connected to the sound device while at least one call uses them.
#pragma once

#include <pjsua-lib/pjsua.h>

// Builds both generators and adds them to the bridge.
pj_status_t create_tones();
// Removes them from the bridge and destroys them.
void destroy_tones();

void start_ringback(pjsua_call_id call_id);
void start_ring(pjsua_call_id call_id);
// Stops both tones for the call.
void stop_call_tones(pjsua_call_id call_id);
