/*
 * Handles stack reports that mostly need a log line. Some lead further: a registration change
 * becomes a host event, a DTMF INFO from the peer is answered, a redirect gets the configured
 * decision, and a successful transfer ends the call. The INFO path runs from on_call_tsx_state
 * through info_body and is_dtmf_relay to answer_info. The callbacks keep no state of their own and
 * work on what the stack hands them.
 */
#include "other_callbacks.h"

#include <cstdarg>
#include <cstdio>

#include "app_common.h"
#include "app_settings.h"
#include "host_events.h"

#define THIS_FILE "pjsua_app"

namespace {

// Formats into a fixed buffer, cutting a text that does not fit.
void format_cut(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void format_cut(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Writes at most size - 1 characters and a zero, so a 100-byte title holds 99 characters.
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}

// Finds the body of the request itself: the one sent for a client transaction, the one received
// for a server transaction. Null means that this event gives no access to it.
const pjsip_msg_body* info_body(pjsip_transaction* tsx, pjsip_event* event) {
    if (tsx->role == PJSIP_ROLE_UAC) {
        // The event's source is a union, and its type tells which member may be read.
        if (event->body.tsx_state.type == PJSIP_EVENT_TX_MSG)
            return event->body.tsx_state.src.tdata->msg->body;
        // On other events, such as an arriving response, the transaction's last sent message
        // stands in; there may be none yet.
        return tsx->last_tx ? tsx->last_tx->msg->body : nullptr;
    }
    if (event->body.tsx_state.type == PJSIP_EVENT_RX_MSG)
        return event->body.tsx_state.src.rdata->msg_info.msg->body;
    return nullptr;
}

bool is_dtmf_relay(const pjsip_msg_body* body) {
    // The numbers are the lengths of the texts, as pj_str_t does not rely on a terminator.
    static const pj_str_t application = {const_cast<char*>("application"), 11};
    static const pj_str_t dtmf_relay = {const_cast<char*>("dtmf-relay"), 10};
    // A null or empty body fails before its type is read. The comparison ignores case, so
    // "Application/DTMF-Relay" matches too.
    return body && body->len > 0 && pj_stricmp(&body->content_type.type, &application) == 0 &&
           pj_stricmp(&body->content_type.subtype, &dtmf_relay) == 0;
}

void answer_info(pjsua_call_id call_id, pjsip_transaction* tsx, pjsip_rx_data* request,
                 const pjsip_msg_body* body) {
    pjsip_tx_data* response = nullptr;
    // The answer goes through the transaction, which can then repeat it when the peer retransmits
    // the request. If it cannot be created, the INFO is still logged.
    if (pjsip_endpt_create_response(tsx->endpt, request, 200, nullptr, &response) == PJ_SUCCESS)
        pjsip_tsx_send_msg(tsx, response);
    PJ_LOG(3, (THIS_FILE, "Call %d: incoming INFO:\n%.*s", call_id, static_cast<int>(body->len),
               static_cast<const char*>(body->data)));
}

}  // namespace

void on_reg_state(pjsua_acc_id account_id) {
    pjsua_acc_info info;
    // The query's result is not tested, so the fields are given defined values beforehand.
    pj_bzero(&info, sizeof info);
    pjsua_acc_get_info(account_id, &info);
    if (!host_events_enabled())
        return;
    raise_host_event(event_name::kRegAccountStatus, reg_account_status_text(info));
}

void on_call_tsx_state(pjsua_call_id call_id, pjsip_transaction* tsx, pjsip_event* event) {
    if (pjsip_method_cmp(&tsx->method, &pjsip_info_method) != 0)
        return;
    const pjsip_msg_body* body = info_body(tsx, event);
    // An INFO sent from this side needs no answer. For a server transaction a non-null body also
    // means a received message, which makes the use of rdata below valid.
    if (!is_dtmf_relay(body) || tsx->role == PJSIP_ROLE_UAC)
        return;
    // Trying is the state before a response has gone out. Sending the 200 moves the transaction
    // on, so later reports do not answer it again.
    if (tsx->state == PJSIP_TSX_STATE_TRYING)
        answer_info(call_id, tsx, event->body.tsx_state.src.rdata, body);
}

pjsip_redirect_op on_call_redirected(pjsua_call_id, const pjsip_uri*, const pjsip_event*) {
    // The same setting decides for each redirect target; its value has to be one of
    // pjsip_redirect_op.
    return static_cast<pjsip_redirect_op>(app_settings.redirect_decision);
}

void on_call_transfer_status(pjsua_call_id call_id, int code, const pj_str_t* text,
                             pj_bool_t final, pj_bool_t* continue_reports) {
    PJ_LOG(3, (THIS_FILE, "Call %d: transfer status=%d (%.*s) %s", call_id, code,
               static_cast<int>(text->slen), text->ptr, final ? "[final]" : ""));
    // Integer division keeps 200 to 299. A 180 leaves the reports running, and a 486 leaves the
    // call up.
    if (code / 100 != 2)
        return;
    PJ_LOG(3, (THIS_FILE, "Call %d: call transferred successfully, disconnecting call", call_id));
    // The peer has reached the new party, so this leg ends, and clearing continue_reports asks the
    // stack for no further transfer status.
    pjsua_call_hangup(call_id, 410, nullptr, nullptr);
    *continue_reports = PJ_FALSE;
}

void on_dtmf_digit(pjsua_call_id call_id, int digit) {
    // The digit arrives as a character code, so 53 is logged as 5.
    PJ_LOG(3, (THIS_FILE, "Incoming DTMF on call %d: %c", call_id, digit));
}

// Just logs the two parties; the replacement itself is the stack's work.
void on_call_replaced(pjsua_call_id old_call_id, pjsua_call_id new_call_id) {
    const pjsua_call_info old_info = read_call_info(old_call_id);
    const pjsua_call_info new_info = read_call_info(new_call_id);
    PJ_LOG(3, (THIS_FILE, "Call %d with %.*s is being replaced by call %d with %.*s", old_call_id,
               static_cast<int>(old_info.remote_info.slen), old_info.remote_info.ptr, new_call_id,
               static_cast<int>(new_info.remote_info.slen), new_info.remote_info.ptr));
}

void on_nat_detect(const pj_stun_nat_detect_result* result) {
    // The type name has a meaning only when detection succeeded.
    if (result->status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "NAT detection failed", result->status);
    else
        PJ_LOG(3, (THIS_FILE, "NAT detected as %s", result->nat_type_name));
}

void on_mwi_info(pjsua_acc_id account_id, pjsua_mwi_info* info) {
    PJ_LOG(3, (THIS_FILE, "Received MWI for acc %d:", account_id));
    pjsip_msg* message = info->rdata->msg_info.msg;
    // The notification may lack a Content-Type header, a body or both, so each is tested before
    // use.
    if (const pjsip_ctype_hdr* type = info->rdata->msg_info.ctype)
        PJ_LOG(3, (THIS_FILE, " Content-Type: %.*s/%.*s", static_cast<int>(type->media.type.slen),
                   type->media.type.ptr, static_cast<int>(type->media.subtype.slen),
                   type->media.subtype.ptr));
    if (message->body)
        PJ_LOG(3, (THIS_FILE, " Body:\n%.*s", static_cast<int>(message->body->len),
                   static_cast<const char*>(message->body->data)));
    else
        PJ_LOG(3, (THIS_FILE, "  no message body"));
}

void on_transport_state(pjsip_transport* transport, pjsip_transport_state state,
                        const pjsip_transport_state_info* info) {
    char peer[128];
    // The port comes last, so a host name too long for the buffer costs the port first.
    format_cut(peer, sizeof peer, "[%.*s:%d]",
                  static_cast<int>(transport->remote_name.host.slen),
                  transport->remote_name.host.ptr, transport->remote_name.port);
    // States other than these two pass without a log line.
    if (state == PJSIP_TP_STATE_CONNECTED) {
        PJ_LOG(3, (THIS_FILE, "SIP %s transport is connected to %s", transport->type_name, peer));
    } else if (state == PJSIP_TP_STATE_DISCONNECTED) {
        char title[100];
        format_cut(title, sizeof title, "SIP %s transport is disconnected from %s",
                      transport->type_name, peer);
        // pjsua_perror takes a finished title, not a format, and adds the text of the status that
        // closed the transport.
        pjsua_perror(THIS_FILE, title, info->status);
    }
}

void on_ice_transport_error(int index, pj_ice_strans_op, pj_status_t status, void*) {
    pj_perror(1, THIS_FILE, status, "ICE keep alive failure for transport %d", index);
}

pj_status_t on_snd_dev_operation(int operation) {
    PJ_LOG(3, (THIS_FILE, "Turning sound device %s", operation ? "ON" : "OFF"));
    return PJ_SUCCESS;
}

void on_call_media_event(pjsua_call_id, unsigned, pjmedia_event*) {}

// Leaving the status code and reason untouched lets the stack's preset answer stand.
void on_incoming_subscribe(pjsua_acc_id, pjsua_srv_pres*, pjsua_buddy_id, const pj_str_t*,
                           pjsip_rx_data*, pjsip_status_code*, pj_str_t*, pjsua_msg_data*) {}

void on_buddy_state(pjsua_buddy_id buddy_id) {
    pjsua_buddy_info info;
    // As in on_reg_state, defined values in case the query fails; the state name may then be null,
    // which the log call below replaces with an empty text.
    pj_bzero(&info, sizeof info);
    pjsua_buddy_get_info(buddy_id, &info);
    PJ_LOG(3, (THIS_FILE,
               "%.*s status is %.*s, subscription state is %s (last termination reason code=%d "
               "%.*s)",
               static_cast<int>(info.uri.slen), info.uri.ptr,
               static_cast<int>(info.status_text.slen), info.status_text.ptr,
               info.sub_state_name ? info.sub_state_name : "", info.sub_term_code,
               static_cast<int>(info.sub_term_reason.slen), info.sub_term_reason.ptr));
}

// Left empty; on_buddy_state already logs the subscription state.
void on_buddy_evsub_state(pjsua_buddy_id, pjsip_evsub*, pjsip_event*) {}
