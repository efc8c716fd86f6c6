#include "call_callbacks.h"

#include "app_common.h"
#include "app_settings.h"
#include "call_links.h"
#include "host_events.h"
#include "tones.h"

#define THIS_FILE "pjsua_app"

// The conference port that apply_audio_media_state last chose to join with port 0; it is 0 until
// then.
std::atomic<int> talk_slot{0};

namespace {

void cancel_duration_timer(pjsua_call_id call_id) {
    if (call_id < 0 || static_cast<unsigned>(call_id) >= kCallSlots)
        return;
    pj_timer_entry& timer = app_settings.call_slot_data[call_id].duration_timer;
    // A call that was not confirmed, or that has no time limit, has no armed timer, and there is
    // nothing to cancel.
    if (timer.id == PJSUA_INVALID_ID)
        return;
    timer.id = PJSUA_INVALID_ID;
    pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &timer);
}

// on_call_state calls this for states other than disconnected, so the test for CONFIRMED picks the
// moment at which the time starts to count. With a limit of 60 the delay is 60 seconds and 0
// milliseconds.
void arm_duration_timer(const pjsua_call_info& info) {
    if (app_settings.call_time_limit == kNoCallTimeLimit || info.state != PJSIP_INV_STATE_CONFIRMED)
        return;
    pj_timer_entry& timer = app_settings.call_slot_data[info.id].duration_timer;
    timer.id = info.id;
    pj_time_val delay = {static_cast<long>(app_settings.call_time_limit), 0};
    pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &timer, &delay);
}

void report_disconnected(const pjsua_call_info& info) {
    stop_call_tones(info.id);
    cancel_duration_timer(info.id);
    forget_call(info.id);
    PJ_LOG(3, (THIS_FILE, "Call %d is DISCONNECTED [reason=%d (%.*s)]", info.id,
               info.last_status, static_cast<int>(info.last_status_text.slen),
               info.last_status_text.ptr));
    if (selected_call.load() == info.id)
        select_next_call();
    dump_call_to_log(info.id);
    if (host_events_enabled())
        raise_host_event(event_name::kCallIsDisconnected, call_disconnected_text(info));
}

// The message behind an EARLY report: received, or else sent.
pjsip_msg* early_message(pjsip_event* event) {
    if (!event || event->type != PJSIP_EVENT_TSX_STATE)
        return nullptr;
    // The source is a union, so the type decides whether rdata or tdata may be read.
    if (event->body.tsx_state.type == PJSIP_EVENT_RX_MSG)
        return event->body.tsx_state.src.rdata->msg_info.msg;
    if (event->body.tsx_state.type == PJSIP_EVENT_TX_MSG)
        return event->body.tsx_state.src.tdata->msg;
    return nullptr;
}

void report_early(const pjsua_call_info& info, pjsip_event* event) {
    pjsip_msg* message = early_message(event);
    // The start line is a union of request and status line. A request is therefore dropped here,
    // and the log line below shows code 0 and an empty reason for it.
    if (message && message->type != PJSIP_RESPONSE_MSG)
        message = nullptr;
    int code = message ? message->line.status.code : 0;
    pj_str_t reason = message ? message->line.status.reason : pj_str_t{nullptr, 0};
    // Local ringback is for outgoing calls whose 180 has no body while no media is set up. If the
    // far end sends media early, its own tone is to be heard instead.
    if (info.role == PJSIP_ROLE_UAC && code == 180 && message && !message->body &&
        info.media_status == PJSUA_CALL_MEDIA_NONE)
        start_ringback(info.id);
    PJ_LOG(3, (THIS_FILE, "Call %d state changed to %.*s (%d %.*s)", info.id,
               static_cast<int>(info.state_text.slen), info.state_text.ptr, code,
               static_cast<int>(reason.slen), reason.ptr));
}

}  // namespace

void on_call_state(pjsua_call_id call_id, pjsip_event* event) {
    pjsua_call_info info = read_call_info(call_id);
    if (info.state == PJSIP_INV_STATE_DISCONNECTED) {
        report_disconnected(info);
        // Leaving here keeps the ended call from being stored as the selected one at the end,
        // which would undo the move made in report_disconnected.
        return;
    }
    arm_duration_timer(info);
    if (info.state == PJSIP_INV_STATE_EARLY)
        report_early(info, event);
    else
        PJ_LOG(3, (THIS_FILE, "Call %d state changed to %.*s", call_id,
                   static_cast<int>(info.state_text.slen), info.state_text.ptr));
    if (info.state == PJSIP_INV_STATE_CONFIRMED) {
        if (!host_events_enabled())
            return;
        raise_host_event(event_name::kConfirmed, confirmed_text(info));
    }
    selected_call.store(call_id);
}

void on_incoming_call(pjsua_acc_id account_id, pjsua_call_id call_id, pjsip_rx_data*) {
    pjsua_call_info info = read_call_info(call_id);
    int none = -1;
    // The selection is taken only while it is -1. Test and store are one atomic step, so a choice
    // made by another thread in between is not overwritten.
    selected_call.compare_exchange_strong(none, call_id);
    start_ring(call_id);
    // Sends 180 Ringing, a provisional answer, so the call still waits to be accepted or rejected.
    pjsua_call_answer(call_id, 180, nullptr, nullptr);
    if (!host_events_enabled())
        return;
    raise_host_event(event_name::kIncomingCall, incoming_call_text(info));
    const bool cli = app_settings.cli_enabled != 0;
    PJ_LOG(3, (THIS_FILE,
               "Incoming call for account %d!\nMedia count: %d audio & %d video\n%sFrom: "
               "%.*s\nTo: %.*s\nPress %s to answer or %s to reject call",
               account_id, info.rem_aud_cnt, info.rem_vid_cnt, "",
               static_cast<int>(info.remote_info.slen), info.remote_info.ptr,
               static_cast<int>(info.local_info.slen), info.local_info.ptr, cli ? "ca a" : "a",
               cli ? "g" : "h"));
}

void on_call_media_state(pjsua_call_id call_id) {
    pjsua_call_info info = read_call_info(call_id);
    // Audio streams are handled one by one and other media types are passed over. With several
    // audio streams, the last one to be joined sets talk_slot.
    for (unsigned i = 0; i < info.media_cnt; ++i)
        if (info.media[i].type == PJMEDIA_TYPE_AUDIO)
            apply_audio_media_state(info, i);
}

void apply_audio_media_state(const pjsua_call_info& info, unsigned media_index) {
    stop_call_tones(info.id);
    const pjsua_call_media_status status = info.media[media_index].status;
    if (status != PJSUA_CALL_MEDIA_ACTIVE && status != PJSUA_CALL_MEDIA_REMOTE_HOLD)
        return;
    if (status == PJSUA_CALL_MEDIA_REMOTE_HOLD) {
        if (!host_events_enabled())
            return;
        raise_host_event(event_name::kRemoteHold, call_id_text(info.id));
    }
    if (status == PJSUA_CALL_MEDIA_ACTIVE && info.state == PJSIP_INV_STATE_CONFIRMED) {
        if (!host_events_enabled())
            return;
        raise_host_event(event_name::kCallIsActive, call_id_text(info.id));
    }
    const pjsua_conf_port_id slot = info.media[media_index].stream.aud.conf_slot;
    talk_slot.store(slot);
    pjsua_conf_connect(slot, 0);
    pjsua_conf_connect(0, slot);
    restore_call_links(info.id, slot);
}
