/*
 * Runs the component against a real sipp process and lets a test wait for what comes out of it.
 * Host events collect in EventLog and stack log lines in log_entries, each behind a mutex and a
 * condition variable; the waits scan from the first entry, so something that has already arrived
 * satisfies them at once. CallBench starts the stack, take_calls then brings up the peer and its
 * calls, and end_peer closes both and yields sipp's exit status. settle_stack is the barrier
 * between seeing an event and relying on the state its handler leaves behind.
 */
#include "selection_bench.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>

#include <pjsua-lib/pjsua.h>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"

namespace selection {

using test_host::HostEvent;

// The lock is released before the notification, so a woken waiter can take the mutex straight
// away.
bool EventLog::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(
            HostEvent{test_host::to_utf8(source), test_host::to_utf8(message), test_host::to_utf8(data)});
    }
    arrived_.notify_all();
    return true;
}

// Returns copies made under the lock, so the caller can read them while further events arrive.
std::vector<std::string> EventLog::texts(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const HostEvent& event : events_)
        if (event.name == name)
            found.push_back(event.data);
    return found;
}

bool EventLog::wait_count(const std::string& name, size_t count, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the whole history on each wake-up; the comparison adds 1 for a match and 0 otherwise.
    return arrived_.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const HostEvent& event : events_)
            seen += event.name == name;
        return seen >= count;
    });
}

bool EventLog::wait_prefix(const std::string& name, const std::string& prefix,
                           milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (const HostEvent& event : events_)
            if (event.name == name && event.data.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    });
}

namespace {

std::mutex log_mutex;
std::condition_variable log_arrived;
std::vector<RawLogEntry> log_entries;

// Owns the heap-allocated handle and frees it after fulfilling the promise. The handle shares
// ownership of the promise, so a timer that fires after settle_stack has given up still finds it
// alive.
void on_settle_timer(void* user_data) {
    auto* done = static_cast<std::shared_ptr<std::promise<void>>*>(user_data);
    (*done)->set_value();
    delete done;
}

}  // namespace

void watch_log(int level, const char* data, int length) {
    test_host::capture_log(level, data, length);
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        // A length of zero or less is stored as an empty text; a negative one cast to size_t would
        // ask for a huge string.
        log_entries.push_back(
            RawLogEntry{level, std::string(data, length > 0 ? static_cast<size_t>(length) : 0)});
    }
    log_arrived.notify_all();
}

std::vector<RawLogEntry> raw_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_entries;
}

bool wait_for_log(const std::string& fragment, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(log_mutex);
    return log_arrived.wait_for(lock, timeout, [&] {
        for (const RawLogEntry& entry : log_entries)
            if (entry.data.find(fragment) != std::string::npos)
                return true;
        return false;
    });
}

// Each '0' in the shape stands for any digit and every other character must match itself, so
// "12:34:56.789 " passes. An entry shorter than the 13 characters fails before any indexing.
bool starts_with_time(const std::string& entry) {
    const std::string shape = "00:00:00.000 ";
    if (entry.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(entry[i]))
                            : entry[i] != shape[i])
            return false;
    return true;
}

bool decorated_as(const std::string& entry, const std::string& sender, const std::string& text) {
    if (!starts_with_time(entry))
        return false;
    size_t i = std::string("00:00:00.000 ").size();
    while (i < entry.size() && entry[i] == ' ')
        ++i;
    if (entry.compare(i, sender.size(), sender) != 0)
        return false;
    i += sender.size();
    // This length check also keeps i within the entry for the final compare, which would throw if
    // it started past the end.
    if (i + 2 > entry.size() || entry[i] != ' ' || (entry[i + 1] != ' ' && entry[i + 1] != '!'))
        return false;
    i += 2;
    while (i < entry.size() && entry[i] == '.')
        ++i;
    // Compares up to the end of the entry, so a trailing newline must be part of text.
    return entry.compare(i, std::string::npos, text) == 0;
}

bool settle_stack(milliseconds timeout) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> fired = done->get_future();
    auto* handle = new std::shared_ptr<std::promise<void>>(done);
    if (pjsua_schedule_timer2(&on_settle_timer, handle, 0) != PJ_SUCCESS) {
        // The callback will not run when scheduling fails, so the handle is freed here instead.
        delete handle;
        return false;
    }
    return fired.wait_for(timeout) == std::future_status::ready;
}

std::string capture_stdout(const std::function<void()>& body) {
    // Text buffered before the switch must reach the real output; left in the buffer, it would
    // land in the capture.
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    if (!sink)
        throw std::runtime_error("no temporary file for standard output");
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    // Pushes what body printed into the temporary file before the descriptor is switched back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(sink);
    return text;
}

int count_requests(const std::string& diagnostics, const std::string& method) {
    const std::string section = "\nsipp messages:\n";
    size_t at = diagnostics.find(section);
    if (at == std::string::npos)
        return 0;
    // The leading newline ties the match to the start of a request line, so a method name inside a
    // header such as CSeq is not counted.
    const std::string line = "\n" + method + " sip:caller@";
    int count = 0;
    for (at = diagnostics.find(line, at); at != std::string::npos;
         at = diagnostics.find(line, at + 1))
        ++count;
    return count;
}

CallBench::CallBench() {
    session->Init(&events);
    // The callback must be in the settings before start_on, which starts the stack with them.
    app_settings.logging_config.cb = &watch_log;
    port_ = test_host::free_loopback_port();
    started_ = session.start_on(port_) && pjsua_get_state() == PJSUA_STATE_RUNNING;
}

CallBench::~CallBench() {
    // Covers a test that left early through a failed assertion. A status or diagnostics already
    // stored show that end_peer has run.
    if (peer_ && peer_status_ == -1 && diagnostics_.empty())
        end_peer();
}

std::vector<int> CallBench::take_calls(int count) {
    peer_port_ = test_host::free_loopback_port();
    const uint16_t media_port = test_host::free_loopback_port();
    peer_ = std::make_unique<test_host::SippPeer>(
        test_host::sipp_scenario("selection_caller.xml"), peer_port_,
        "127.0.0.1:" + std::to_string(port_),
        std::vector<std::string>{"-m", std::to_string(count), "-mp", std::to_string(media_port)});
    std::vector<int> ids;
    for (int k = 0; k < count; ++k) {
        if (!events.wait_count("IncomingCall", static_cast<size_t>(k) + 1, kWait))
            return {};
        // atoi stops at the first character that is no digit, so it takes just the id at the head
        // of the event text.
        const int id = std::atoi(events.texts("IncomingCall")[k].c_str());
        tVariant answer = call_int(u"AnswerCall", id);
        if (answer.vt != VTYPE_I1 || answer.i8Val != id)
            return {};
        // The "; " closes the id: the prefix "1; " does not match an event of call 10.
        if (!events.wait_prefix("Confirmed", std::to_string(id) + "; ", kWait))
            return {};
        ids.push_back(id);
        taken_.push_back(id);
    }
    if (!settle_stack())
        return {};
    return ids;
}

bool CallBench::peer_hangs_up(int call_id) {
    // PJLIB must know the calling thread before that thread uses the stack.
    ensure_stack_thread_registered();
    pj_str_t info = pj_str(const_cast<char*>("INFO"));
    if (pjsua_call_send_request(call_id, &info, nullptr) != PJ_SUCCESS)
        return false;
    return wait_disconnected(call_id);
}

bool CallBench::wait_disconnected(int call_id) {
    return events.wait_prefix("CallIsDisconnected", std::to_string(call_id) + "; ", kWait) &&
           settle_stack();
}

int CallBench::end_peer() {
    if (!peer_)
        return -1;
    ensure_stack_thread_registered();
    pjsua_call_hangup_all();
    peer_status_ = peer_->wait(milliseconds(30000));
    diagnostics_ = peer_->diagnostics();
    // Events are kept, so calls that ended earlier in the test pass this wait without delay.
    for (int id : taken_)
        if (!wait_disconnected(id))
            return -1;
    return peer_status_;
}

std::string CallBench::peer_diagnostics() const {
    if (!diagnostics_.empty() || !peer_)
        return diagnostics_;
    return peer_->diagnostics();
}

bool CallBench::call(const char16_t* method, tVariant* result, std::vector<tVariant> params) {
    return session->CallAsFunc(session.method(method), result,
                               params.empty() ? nullptr : params.data(),
                               static_cast<int32_t>(params.size()));
}

tVariant CallBench::call_int(const char16_t* method, int32_t argument, bool* answered) {
    // Starts out empty, so a test can tell when the method stored no result.
    tVariant result = test_host::empty_variant();
    const bool ok = call(method, &result, {test_host::int_variant(argument)});
    if (answered)
        *answered = ok;
    return result;
}

}  // namespace selection
