// A running component on a free loopback port whose host events and log
// lines are recorded with their arrival times, and sipp peers that send it
// MESSAGE requests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace messages {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kEventTimeout{20000};
constexpr milliseconds kSippTimeout{40000};

// SO, the chat marker, and the receipt prefixes.
extern const std::string kSo;
extern const std::string kDeliveryPrefix;  // CR SO CR "OK"
extern const std::string kReadPrefix;      // CR SO CR "IsRead"

struct TimedEvent {
    std::string name;
    std::string data;
    Clock::time_point at;
};

// Host connection recording every event with the time it was raised.
class TimedEvents : public test_host::ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

    std::vector<TimedEvent> events() const;
    std::vector<std::string> names() const;
    std::vector<std::string> data_of(const std::string& name) const;
    // Waits for the count-th event of that name.
    bool wait_for(const std::string& name, size_t count, milliseconds timeout,
                  TimedEvent* found = nullptr);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<TimedEvent> events_;
};

struct TimedLine {
    int level;
    std::string text;
    Clock::time_point at;
};

// The stack's logging callback for these tests: every line with its time.
void record_log(int level, const char* data, int length);
std::vector<TimedLine> logged_lines();
// The message of a component line: "hh:mm:ss.mmm pjsua_app  text".
bool app_message(const TimedLine& line, std::string* message);
std::vector<std::string> app_messages();
// Every component message, one a line, for failure output.
std::string app_log();
// Waits for a component line with exactly that message.
bool wait_for_app_message(const std::string& message, milliseconds timeout,
                          TimedLine* found = nullptr);

// The local time as YYYYMMDDhhmmss.
std::string local_stamp();
// Whether actual is expected with "{NOW}" replaced by a 14-digit stamp
// within [before, after].
::testing::AssertionResult matches_with_stamp(const std::string& expected,
                                              const std::string& actual, const std::string& before,
                                              const std::string& after);

// Waits until something has bound UDP port on 127.0.0.1: a sipp peer that
// must be listening before the component sends to it.
bool wait_until_bound(uint16_t port, milliseconds timeout);

// A sipp peer waiting on 127.0.0.1:port, started only when it listens.
std::unique_ptr<test_host::SippPeer> start_listening_peer(const std::string& scenario,
                                                          uint16_t port,
                                                          std::vector<std::string> extra);

// The iscomposing body of a typing indication.
std::string typing_body(bool active);

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Where sipp sends its requests.
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }

    // CallAsFunc with the parameters; the result starts empty.
    bool call(const char16_t* method, std::vector<tVariant> params, tVariant* result);
    // "AddAccount" without registration; the new id, or a negative number.
    int add_account(const std::string& uri, const std::string& realm = "",
                    const std::string& user = "", const std::string& password = "");
    bool delete_account(int id);

    // sipp sends one MESSAGE from a free port and waits for its 200; the
    // exit status, with sipp's logs in *diagnostics.
    int send_message(const std::string& from, const std::string& to,
                     const std::string& content_type, const std::string& body,
                     std::string* diagnostics);

    // The recorder outlives the session: destroying the object ends calls
    // and registrations, which still raise their events.
    TimedEvents host;
    test_host::Session session;
    uint16_t port = 0;
};

// A text parameter; the storage must outlive the variant.
tVariant text_param(std::u16string& storage, const std::string& text);

}  // namespace messages
