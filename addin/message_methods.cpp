/*
 * Sends chat messages and read receipts as SIP instant messages. Both host methods convert their
 * text to the locale, build a body and hand it to send_text_message, which picks the route from
 * the parsed destination and records the outcome in last_status. A message goes either through the
 * selected call or through an account to a buddy or URI. "SendIM" also raises a host event after a
 * successful send, when events are enabled.
 */
#include "message_methods.h"
#include "../app/pj_text.h"

#include "../app/app_common.h"
#include "../app/app_lifecycle.h"
#include "../app/host_events.h"
#include "../app/message_convention.h"
#include "destination.h"
#include "host_globals.h"
#include "host_text.h"
#include "variants.h"

namespace {

// The results of the typing indications are ignored; only the message's own status is returned.
pj_status_t send_in_call(pjsua_call_id call_id, const pj_str_t& body) {
    pjsua_call_send_typing_ind(call_id, PJ_TRUE, nullptr);
    pjsua_call_send_typing_ind(call_id, PJ_FALSE, nullptr);
    return pjsua_call_send_im(call_id, nullptr, &body, nullptr, nullptr);
}

pj_status_t send_outside_call(pjsua_acc_id account_id, const std::string& target,
                              const pj_str_t& body) {
    // The stack indexes its account table with the id unchecked.
    if (!pjsua_acc_is_valid(account_id))
        return PJ_EINVAL;
    const pj_str_t to = pj_view(target);
    pjsua_im_typing(account_id, &to, PJ_TRUE, nullptr);
    pjsua_im_typing(account_id, &to, PJ_FALSE, nullptr);
    return pjsua_im_send(account_id, &to, nullptr, &body, nullptr, nullptr);
}

// Gives an empty text when there is no usable account. The length is passed along because a
// pj_str_t need not be zero-terminated.
std::string account_uri(pjsua_acc_id account_id) {
    pjsua_acc_info info;
    if (!stack_initialised() || !pjsua_acc_is_valid(account_id) ||
        pjsua_acc_get_info(account_id, &info) != PJ_SUCCESS)
        return std::string();
    return std::string(info.acc_uri.ptr, static_cast<size_t>(info.acc_uri.slen));
}

// Only an integer parameter names an account.
pjsua_acc_id account_of(const tVariant& value) {
    return value.vt == VTYPE_I4 ? value.lVal : PJSUA_INVALID_ID;
}

}  // namespace

bool send_text_message(std::string& destination, pjsua_acc_id account_id,
                       const std::string& body) {
    DestinationChoice choice;
    parse_destination(destination, choice);
    // Leaves last_status as it was, since nothing was tried on the stack.
    if (choice.number == -1)
        return false;
    const pj_str_t text = pj_view(body);
    pj_status_t status = PJ_EINVALIDOP;
    if (stack_initialised()) {
        // Number 0 prefers the selected call and falls back to the parsed URI when none is
        // selected. A positive number is a buddy and bypasses the selected call.
        const int call_id = choice.number == 0 ? selected_call.load() : -1;
        if (call_id != -1) {
            status = send_in_call(call_id, text);
        } else {
            std::string target = choice.number > 0 ? buddy_uri(choice.number) : choice.uri;
            status = send_outside_call(account_id, target, text);
        }
    }
    last_status = status;
    return status == PJ_SUCCESS;
}

bool send_im_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR || params[2].vt != VTYPE_PWSTR)
        return false;
    std::string destination = wide_to_narrow(params[0].pwstrVal);
    // Without a valid account a message can still go out inside the selected call, which needs
    // none; the other route answers PJ_EINVAL.
    const pjsua_acc_id account_id = account_of(params[1]);
    const std::string sender = account_uri(account_id);
    // The fourth parameter is optional in effect: anything but a string gives a stamp made here.
    const std::string stamp =
        params[3].vt == VTYPE_PWSTR ? wide_to_narrow(params[3].pwstrVal) : format_message_stamp();
    const std::string body = chat_body(stamp, wide_to_narrow(params[2].pwstrVal));
    const bool sent = send_text_message(destination, account_id, body);
    set_bool_result(result, sent);
    if (sent && host_events_enabled())
        raise_host_event(event_name::kMsgIsSentOk, msg_sent_ok_text(pj_view(sender), destination, body));
    return true;
}

bool send_read_receipt_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[1].vt != VTYPE_PWSTR || params[2].vt != VTYPE_PWSTR)
        return false;
    // The order differs from "SendIM": the account comes first, then the destination, then the
    // text for the receipt.
    std::string destination = wide_to_narrow(params[1].pwstrVal);
    const std::string body = read_receipt_body(wide_to_narrow(params[2].pwstrVal));
    set_bool_result(result, send_text_message(destination, account_of(params[0]), body));
    return true;
}
