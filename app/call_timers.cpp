/*
 * Ends a call that has reached its time limit: the timer entry's id names the call, and the hangup
 * carries a Warning header with the reason.
 */
#include "call_timers.h"

#include "app_settings.h"

#define THIS_FILE "pjsua_app"

void on_call_duration_timeout(pj_timer_heap_t*, pj_timer_entry* entry) {
    pjsua_call_id call_id = entry->id;
    if (call_id == PJSUA_INVALID_ID) {
        PJ_LOG(1, (THIS_FILE, "Invalid call ID in timer callback"));
        return;
    }
    PJ_LOG(3, (THIS_FILE, "Duration (%d seconds) has been exceeded for call %d, disconnecting the call",
               static_cast<int>(app_settings.call_time_limit), call_id));
    // A second firing of the same entry then stops at the check above.
    entry->id = PJSUA_INVALID_ID;

    pjsua_msg_data msg_data;
    pjsua_msg_data_init(&msg_data);
    pj_str_t name = pj_str(const_cast<char*>("Warning"));
    pj_str_t value = pj_str(const_cast<char*>("399 pjsua \"Call duration exceeded\""));
    pjsip_generic_string_hdr warning;
    pjsip_generic_string_hdr_init2(&warning, &name, &value);
    // The list links this local header itself, so it has to stay in scope through the hangup.
    pj_list_push_back(&msg_data.hdr_list, &warning);
    pjsua_call_hangup(call_id, 200, nullptr, &msg_data);
}
