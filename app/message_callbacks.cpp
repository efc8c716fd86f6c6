/*
 * Sorts incoming instant messages into receipts and chat and reports them to the host. on_pager
 * raises a chat message at once and, if it bears a stamp, answers with a delivery receipt from the
 * account it was addressed to. Receipts pass through a queue, shared with the timer callback under
 * pending_mutex, and are raised after a pause. Without a host connection a message is logged and
 * goes no further.
 */
#include "message_callbacks.h"
#include "pj_text.h"

#include <deque>
#include <mutex>
#include <string>

#include "host_events.h"
#include "message_convention.h"

#define THIS_FILE "pjsua_app"

namespace {

constexpr unsigned kReceiptPauseMs = 600;

// Owns copies of the texts, because the stack's strings need not outlast the callback that
// delivered them.
struct PendingReceipt {
    bool read;  // a read receipt, else a delivery receipt
    std::string body;
    std::string from;
};

// Receipts wait on a stack timer, not on the worker thread; each timer
// raises the oldest, so receipts keep their order of arrival.
std::mutex pending_mutex;  // guards pending_receipts
std::deque<PendingReceipt> pending_receipts;

void raise_oldest_receipt(void*) {
    PendingReceipt receipt;
    {
        // The lock covers just the removal; the host is called after it is released, so a slow
        // host does not hold up queue_receipt.
        std::lock_guard<std::mutex> lock(pending_mutex);
        // Happens when discard_pending_receipts ran before the timer fired.
        if (pending_receipts.empty())
            return;
        receipt = std::move(pending_receipts.front());
        pending_receipts.pop_front();
    }
    // The host may have gone during the pause; the receipt is then dropped.
    if (!host_events_enabled())
        return;
    const pj_str_t body = pj_view(receipt.body);
    const pj_str_t from = pj_view(receipt.from);
    if (receipt.read)
        raise_host_event(event_name::kMsgIsRead, msg_read_text(body, from));
    else
        raise_host_event(event_name::kMsgIsReceived, msg_received_text(body, from));
}

void queue_receipt(bool read, std::string body, const pj_str_t& from) {
    {
        std::lock_guard<std::mutex> lock(pending_mutex);
        pending_receipts.push_back(PendingReceipt{read, std::move(body), to_string(from)});
    }
    // Comes after the push, so the timer finds its entry, and outside the lock, which the direct
    // call takes again. If A waits and B's timer cannot be set, A is raised now and A's timer
    // raises B.
    if (pjsua_schedule_timer2(&raise_oldest_receipt, nullptr, kReceiptPauseMs) != PJ_SUCCESS)
        raise_oldest_receipt(nullptr);
}

bool has_user_part(const std::string& uri) {
    pj_pool_t* pool = pjsua_pool_create("acc-uri", 512, 512);
    if (!pool)
        return false;
    pj_str_t text;
    // The parser needs a zero-terminated buffer it may write to.
    pj_strdup2_with_null(pool, &text, uri.c_str());
    pjsip_uri* parsed = pjsip_parse_uri(pool, text.ptr, static_cast<pj_size_t>(text.slen), 0);
    bool user = false;
    // The scheme is checked before the cast, since other URI kinds, such as tel, have a different
    // structure.
    if (parsed && (PJSIP_URI_SCHEME_IS_SIP(parsed) || PJSIP_URI_SCHEME_IS_SIPS(parsed))) {
        const pjsip_sip_uri* sip = static_cast<const pjsip_sip_uri*>(pjsip_uri_get_uri(parsed));
        user = sip->user.slen > 0;
    }
    // The parsed URI lives in the pool, so the answer is taken before the release.
    pj_pool_release(pool);
    return user;
}

// The lowest valid account added with exactly the recipient's URI.
pjsua_acc_id addressed_account(const std::string& recipient) {
    pjsua_acc_id ids[PJSUA_MAX_ACC];
    // Capacity on the way in, number of accounts on the way out.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_acc_info info;
        if (pjsua_acc_get_info(ids[i], &info) != PJ_SUCCESS)
            continue;
        const std::string uri = to_string(info.acc_uri);
        // Compared as text: a recipient with an added ";transport=tcp" does not match an account
        // without it.
        if (has_user_part(uri) && uri == recipient)
            return ids[i];
    }
    return PJSUA_INVALID_ID;
}

// Expects a chat that passed has_message_stamp. The recipient loses its brackets to match an
// account URI, while the sender keeps them as the target of the reply.
void send_delivery_receipt(const std::string& chat, const pj_str_t& from, const pj_str_t& to) {
    pjsua_acc_id account = addressed_account(strip_address_brackets(to));
    if (account == PJSUA_INVALID_ID)
        return;
    const std::string receipt = delivery_receipt_body(chat, to_string(from));
    const pj_str_t body = pj_view(receipt);
    pjsua_im_send(account, &from, nullptr, &body, nullptr, nullptr);
}

}  // namespace

void on_pager(pjsua_call_id, const pj_str_t* from, const pj_str_t* to, const pj_str_t*,
              const pj_str_t* mime_type, const pj_str_t* body) {
    PJ_LOG(3, (THIS_FILE, "MESSAGE from %.*s: %.*s (%.*s)", static_cast<int>(from->slen),
               from->ptr, static_cast<int>(body->slen), body->ptr,
               static_cast<int>(mime_type->slen), mime_type->ptr));
    if (!host_events_enabled())
        return;
    std::string text = body_text(*body);
    // Receipts are recognised first and are not answered, so two peers cannot keep sending
    // receipts for receipts.
    if (is_delivery_receipt(text)) {
        queue_receipt(false, std::move(text), *from);
    } else if (is_read_receipt(text)) {
        queue_receipt(true, std::move(text), *from);
    } else {
        raise_host_event(event_name::kIncomingMsg, incoming_msg_text(pj_view(text), *from, *to));
        // A message without a plausible stamp still reaches the host but gets no receipt, which
        // would have no stamp to quote.
        if (has_message_stamp(text))
            send_delivery_receipt(text, *from, *to);
    }
}

void on_typing(pjsua_call_id, const pj_str_t* from, const pj_str_t*, const pj_str_t*,
               pj_bool_t is_typing) {
    PJ_LOG(3, (THIS_FILE, "IM indication: %.*s %s", static_cast<int>(from->slen), from->ptr,
               is_typing ? "is typing.." : "has stopped typing"));
}

void discard_pending_receipts() {
    std::lock_guard<std::mutex> lock(pending_mutex);
    pending_receipts.clear();
}
