// A started component with calls placed to it by sipp, for the call
// selection tests: event and log waits, a stack barrier, stdout capture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/native_api.h"
#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace selection {

using std::chrono::milliseconds;

constexpr milliseconds kWait{20000};

// Host connection whose waits can look at the event texts.
class EventLog : public test_host::ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

    // Texts of the events of that name, in arrival order.
    std::vector<std::string> texts(const std::string& name) const;
    // Waits until count events of that name have arrived; false on time-out.
    bool wait_count(const std::string& name, size_t count, milliseconds timeout);
    // Waits for an event of that name whose text starts with prefix.
    bool wait_prefix(const std::string& name, const std::string& prefix, milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<test_host::HostEvent> events_;
};

// The stack's logging callback: hands every entry to test_host::capture_log
// and keeps it unchanged as well.
void watch_log(int level, const char* data, int length);
struct RawLogEntry {
    int level;
    std::string data;  // as the stack passed it
};
std::vector<RawLogEntry> raw_log();
// Waits for an entry that contains fragment; false on time-out.
bool wait_for_log(const std::string& fragment, milliseconds timeout);

// True when entry starts with the log's time stamp "HH:MM:SS.mmm ".
bool starts_with_time(const std::string& entry);
// True when entry is the time stamp, the sender right-aligned, a blank,
// ' ' or '!', indent dots, and then exactly text.
bool decorated_as(const std::string& entry, const std::string& sender, const std::string& text);

// Waits until the stack's worker thread has finished the work it had begun
// (a timer of no delay runs after it on that one thread).
bool settle_stack(milliseconds timeout = kWait);

// What body wrote to standard output.
std::string capture_stdout(const std::function<void()>& body);

// How many in-dialog requests of that method (sent to sipp's Contact) the
// message log in sipp's diagnostics shows.
int count_requests(const std::string& diagnostics, const std::string& method);

// "InitEnv" on a free loopback port with the log watched; calls placed by
// one sipp process and the host methods around them.
class CallBench {
public:
    CallBench();
    ~CallBench();
    CallBench(const CallBench&) = delete;
    CallBench& operator=(const CallBench&) = delete;

    // The stack runs on the port.
    bool started() const { return started_; }

    // sipp places count calls; each is answered through "AnswerCall" and
    // confirmed. Answers their ids in arrival order (empty on failure).
    std::vector<int> take_calls(int count);
    // The peer hangs the call up (an INFO asks it to); waits for the report.
    bool peer_hangs_up(int call_id);
    bool wait_disconnected(int call_id);
    // Hangs up whatever is left, waits for sipp to end and for every call
    // taken to be reported disconnected: sipp's exit status, -1 on time-out.
    int end_peer();
    std::string peer_diagnostics() const;

    // Host methods by name, as functions.
    bool call(const char16_t* method, tVariant* result, std::vector<tVariant> params);
    tVariant call_int(const char16_t* method, int32_t argument, bool* answered = nullptr);

    uint16_t peer_port() const { return peer_port_; }

    EventLog events;
    test_host::Session session;

private:
    bool started_ = false;
    uint16_t port_ = 0;
    uint16_t peer_port_ = 0;
    std::unique_ptr<test_host::SippPeer> peer_;
    std::vector<int> taken_;
    int peer_status_ = -1;
    std::string diagnostics_;
};

}  // namespace selection
