/*
 * Records what the incoming-call tests need to see: host events, call state callbacks, final
 * INVITE answers on their way out, and log lines. The recorders may run on the stack's threads
 * while a test reads, so events and state reports sit behind mutexes, answer counts are atomics,
 * and the Call-IDs of sent answers are kept per thread. Each recorder stores its entry first and
 * then wakes the waiters, which search everything recorded so far. The state hook and the answer
 * counter attach to a stack that is already initialised.
 */
#include "call_observers.h"

#include <pjsua-lib/pjsua_internal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>

#include "app/app_common.h"
#include "app/app_settings.h"
#include "app/call_callbacks.h"

namespace incoming {

using test_host::HostEvent;

// The witness is copied under the lock but called without it, so it may itself use the log without
// deadlocking. It runs before the event is stored: a test woken by an event knows that the witness
// has finished with it.
bool EventLog::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    HostEvent event{test_host::to_utf8(source), test_host::to_utf8(message),
                    test_host::to_utf8(data)};
    Witness witness;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        witness = witness_;
    }
    if (witness)
        witness(event);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Several threads may wait for different events, so all of them are woken to check their own
    // condition.
    arrived_.notify_all();
    return true;
}

// An empty witness switches the calls off. An event that has already copied the old witness still
// calls it after this returns.
void EventLog::set_witness(Witness witness) {
    std::lock_guard<std::mutex> lock(mutex_);
    witness_ = std::move(witness);
}

EventLog::Events EventLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> EventLog::data_of(const std::string& name) const {
    std::vector<std::string> found;
    for (const HostEvent& event : events())
        if (event.name == name)
            found.push_back(event.data);
    return found;
}

// `done` runs with mutex_ held, so it must look only at the list it is given: calling events() or
// data_of() from it would lock the same mutex twice. Events that came before the call count too,
// and on a timeout the result is what `done` says at that moment.
bool EventLog::wait_until(const std::function<bool(const Events&)>& done, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool EventLog::wait_for(const std::string& name, size_t count, milliseconds timeout,
                        std::string* data) {
    std::string found;
    bool seen = wait_until(
        [&](const Events& events) {
            // Counting starts at 1 and covers only events of that name. A count of 0 therefore
            // never matches and waits out the whole timeout. `data` is written only on success.
            size_t seen_count = 0;
            for (const HostEvent& event : events)
                if (event.name == name && ++seen_count == count) {
                    found = event.data;
                    return true;
                }
            return false;
        },
        timeout);
    if (seen && data)
        *data = found;
    return seen;
}

namespace {

std::mutex report_mutex;
std::condition_variable report_arrived;
std::vector<StateReport> reports;

// Wraps the component's own on_call_state to note the selected call before and after it. The
// report is stored once that callback has returned, so whoever waits for it also knows that the
// handling is done.
void recording_on_call_state(pjsua_call_id call_id, pjsip_event* event) {
    pjsua_call_info info;
    // If the call can no longer be looked up, the zeroed struct makes the report show state 0
    // instead of stray memory.
    pj_bzero(&info, sizeof info);
    pjsua_call_get_info(call_id, &info);
    StateReport report{call_id, info.state, selected_call.load(), -1};
    on_call_state(call_id, event);
    report.selected_after = selected_call.load();
    {
        std::lock_guard<std::mutex> lock(report_mutex);
        reports.push_back(report);
    }
    report_arrived.notify_all();
}

// Indexed by the SIP status code itself, hence 700 entries for codes up to 699.
std::atomic<int> invite_responses[700];

// The Call-IDs of the 200 answers this thread sent while it was watching.
thread_local bool watching_answers = false;
// Kept per thread, so that a test can tell an answer sent from within its own call from one that
// another thread sent.
thread_local std::vector<std::string> answers_sent_here;

pj_bool_t count_response(pjsip_tx_data* response) {
    const pjsip_msg* message = response->msg;
    const pjsip_cseq_hdr* cseq = static_cast<const pjsip_cseq_hdr*>(
        pjsip_msg_find_hdr(message, PJSIP_H_CSEQ, nullptr));
    const int code = message->line.status.code;
    // The CSeq method separates a 200 to an INVITE from a 200 to a BYE. Provisional answers such
    // as 180 are skipped, and the upper bound keeps the code inside the array.
    if (!cseq || cseq->method.id != PJSIP_INVITE_METHOD || code < 200 || code >= 700)
        return PJ_FALSE;
    invite_responses[code].fetch_add(1);
    const pjsip_cid_hdr* call = static_cast<const pjsip_cid_hdr*>(
        pjsip_msg_find_hdr(message, PJSIP_H_CALL_ID, nullptr));
    // A pj_str_t has no terminating zero, so the length has to be passed along.
    if (watching_answers && code == 200 && call)
        answers_sent_here.emplace_back(call->id.ptr, static_cast<size_t>(call->id.slen));
    // PJ_FALSE is 0, the same as PJ_SUCCESS, which lets the message go on; another value would
    // stop the answer from being sent.
    return PJ_FALSE;
}

// Zeroing leaves the callbacks that are not set here null, and PJSIP expects an id of -1 on a
// module not yet registered. The priority places it next to the transport layer, below the
// transaction layer, so repeated answers are counted as well.
pjsip_module response_counter = [] {
    pjsip_module module;
    pj_bzero(&module, sizeof module);
    module.name = pj_str(const_cast<char*>("mod-test-response-counter"));
    module.id = -1;
    module.priority = PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 1;
    module.on_tx_response = &count_response;
    return module;
}();

}  // namespace

bool log_message(const std::string& line, const std::string& sender, std::string* message) {
    const std::string field = " " + sender + " ";
    // Only digits, colons, dots and spaces may stand before the sender. In "12:34:56.789
    // pjsua_call.c .text" the field is found at 12 and the first other character at 13, so the
    // line counts; a sender's name quoted inside another sender's message does not.
    const size_t at = line.find(field);
    if (at == std::string::npos ||
        line.find_first_not_of("0123456789:. ") < at)
        return false;
    size_t start = at + field.size();
    // Drops the padding, indentation dots and '!' marks in front of the text, so callers can
    // compare the bare message.
    while (start < line.size() && (line[start] == ' ' || line[start] == '.' || line[start] == '!'))
        ++start;
    *message = line.substr(start);
    return true;
}

// Has to follow the stack's initialisation, because pjsua_init copies its configuration into
// ua_cfg and would overwrite the hook. Old reports are dropped, so a test sees only its own.
void observe_state_reports() {
    std::lock_guard<std::mutex> lock(report_mutex);
    reports.clear();
    PJSUA_LOCK();
    pjsua_var.ua_cfg.cb.on_call_state = &recording_on_call_state;
    PJSUA_UNLOCK();
}

std::vector<StateReport> state_reports() {
    std::lock_guard<std::mutex> lock(report_mutex);
    return reports;
}

// Reports since observe_state_reports count, so a state that was already reached returns at once.
bool wait_for_state_report(pjsua_call_id call, pjsip_inv_state state, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(report_mutex);
    return report_arrived.wait_for(lock, timeout, [&] {
        for (const StateReport& report : reports)
            if (report.call == call && report.state == state)
                return true;
        return false;
    });
}

void count_sent_invite_responses() {
    for (std::atomic<int>& count : invite_responses)
        count.store(0);
    pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &response_counter);
}

// Codes below 200 give 0 even if such answers were sent, as count_response skips them.
int sent_invite_responses(int code) {
    return code >= 0 && code < 700 ? invite_responses[code].load() : 0;
}

// Must be called on the thread that does the work under test, as must answers_sent_here_since,
// which ends the watch but keeps the list until the next one.
void watch_answers_sent_here() {
    answers_sent_here.clear();
    watching_answers = true;
}

std::vector<std::string> answers_sent_here_since() {
    watching_answers = false;
    return answers_sent_here;
}

std::vector<std::string> log_messages(const std::string& sender, int level) {
    std::vector<std::string> messages;
    for (const test_host::LogLine& line : test_host::captured_log()) {
        std::string message;
        if (line.level == level && log_message(line.text, sender, &message))
            messages.push_back(message);
    }
    return messages;
}

// The bridge lists listeners by source, so this checks one direction only. A negative source, such
// as a slot not yet assigned, feeds nothing.
bool slot_feeds(pjsua_conf_port_id source, pjsua_conf_port_id sink) {
    pjsua_conf_port_info info;
    if (source < 0 || pjsua_conf_get_port_info(source, &info) != PJ_SUCCESS)
        return false;
    for (unsigned i = 0; i < info.listener_cnt; ++i)
        if (info.listeners[i] == sink)
            return true;
    return false;
}

RingView ring_view() {
    RingView view{};
    view.users = app_settings.ring_users;
    for (unsigned i = 0; i < PJSUA_MAX_CALLS; ++i)
        view.playing[i] = app_settings.call_slot_data[i].ring_playing;
    // Slot 0 of pjsua's conference bridge is the sound device.
    view.to_speaker = slot_feeds(app_settings.ring_slot, 0);
    return view;
}

// Walks the events in order and returns the first mismatch as text, or an empty string if each
// ring has its end. An id may be used again once its call has ended: ring 0, end 0, ring 0 gives
// "call 0 never ended".
std::string unended_calls(const EventLog::Events& events) {
    std::map<int, bool> open;
    for (const test_host::HostEvent& event : events) {
        // atoi stops at the first character that is no digit, so the id is read from the front of
        // the data and the rest is ignored.
        const int id = std::atoi(event.data.c_str());
        if (event.name == "IncomingCall") {
            if (open[id])
                return "call " + std::to_string(id) + " rang again before it ended";
            open[id] = true;
        } else if (event.name == "CallIsDisconnected") {
            if (!open[id])
                return "call " + std::to_string(id) + " ended without ringing: " + event.data;
            open[id] = false;
        }
    }
    for (const auto& call : open)
        if (call.second)
            return "call " + std::to_string(call.first) + " never ended";
    return std::string();
}

}  // namespace incoming
