// Shared parts of the outgoing-call tests: a log tap that splits the stack's
// log lines and can be waited on, a tap on the call reports, stdout capture
// and a fixture whose component runs on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace outgoing {

using namespace std::chrono_literals;

// Long enough for sipp's pauses and a sanitizer build.
constexpr std::chrono::milliseconds kWait = 20s;

// One log line: its level, the sender and the message as formatted, without
// the time, the padding, the indent dots and the line break the stack adds.
struct LogEntry {
    int level;
    std::string sender;
    std::string message;
};

// Becomes the stack's logging callback (it also feeds test_host::capture_log).
void log_tap(int level, const char* data, int length);
std::vector<LogEntry> log_entries();
// Messages equal to text (of any sender).
size_t log_count(const std::string& text);
// Waits until at least `times` lines have that exact message.
bool wait_for_log(const std::string& text, size_t times, std::chrono::milliseconds timeout);

// Forgets the lines and reports seen so far.
void clear_taps();

// Counts the stack's media reports after the component has handled them;
// install after "InitEnv".
void install_media_report_tap();
size_t media_reports();
bool wait_for_media_reports(size_t count, std::chrono::milliseconds timeout);

// Everything written to standard output while it lives, until finish().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string finish();

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// Listeners of a conference slot (empty when the slot is unknown).
std::vector<int> listeners_of(int slot);
bool conf_connected(int from, int to);

// A free loopback port other than the ones given.
uint16_t other_free_port(std::initializer_list<uint16_t> taken);

class OutgoingCallTest : public ::testing::Test {
protected:
    void SetUp() override;

    // sipp waiting on peer_port for one call with the scenario file.
    std::unique_ptr<test_host::SippPeer> start_peer(const std::string& scenario,
                                                    std::vector<std::string> extra = {},
                                                    uint16_t port = 0);
    std::u16string peer_uri(uint16_t port = 0) const;

    // CallAsFunc of the named method; `answered` gets what it answered.
    tVariant call(const char16_t* method, std::vector<tVariant> params, bool* answered = nullptr,
                  tVariant passed = test_host::empty_variant());
    // "MakeСall" with a text destination and an account.
    tVariant make_call(std::u16string destination, int32_t account = 0);
    // "MakeСall" to the peer; the call id, or -1.
    int make_call_to_peer();

    bool wait_event(const std::string& name, test_host::HostEvent* found = nullptr);
    std::vector<std::string> event_texts(const std::string& name) const;

    test_host::Session session;
    uint16_t local_port = 0;
    uint16_t peer_port = 0;
};

// Waits for sipp and gives its exit status; its logs go into the failure.
#define EXPECT_PEER_PASSED(peer)                              \
    do {                                                      \
        const int sipp_status = (peer).wait(outgoing::kWait); \
        EXPECT_EQ(sipp_status, 0) << (peer).diagnostics();    \
    } while (0)

}  // namespace outgoing
