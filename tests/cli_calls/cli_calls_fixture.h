// A running command line reached over telnet, with helpers that split what
// a command wrote to the session from the log lines routed to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli_session.h"
#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace cli_calls {

using std::chrono::milliseconds;

constexpr milliseconds kWait{20000};
constexpr milliseconds kSippWait{40000};

struct LogEntry {
    std::string sender;
    std::string message;  // without the decoration
};

// What came back for a command: the session texts (each line with "\n", the
// telnet line ends and bell bytes removed) and the log lines among them.
struct Reply {
    std::string text;
    std::vector<LogEntry> logs;
    bool has_log(const std::string& sender, const std::string& message) const;
    std::string dump() const;
};

Reply split_reply(const std::string& raw);

// Bodies and header blocks of the requests of a method that sipp received.
struct TracedRequest {
    std::string head;
    std::string body;
};
std::vector<TracedRequest> received_requests(const std::string& diagnostics,
                                             const std::string& method);

class CliCallsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the command on the command session: its text is what that
    // session got; its logs are the log lines that the log session got
    // meanwhile.
    Reply run(const std::string& command);
    // Waits until the log session has shown the message that many times
    // since the start; false on timeout.
    bool wait_for_log(const std::string& message, size_t times = 1,
                      milliseconds timeout = kWait);
    // Runs "call list" until its reply says that many active calls.
    bool wait_for_call_count(int count, milliseconds timeout = kWait);

    // Waits until a socket listens on that UDP port of 127.0.0.1.
    static bool wait_udp_listening(uint16_t port, milliseconds timeout = kWait);
    // Waits until sipp's trace shows that many received requests of the method.
    static bool wait_for_requests(const test_host::SippPeer& peer, const std::string& method,
                                  size_t count, milliseconds timeout = kWait);

    // A port of 127.0.0.1 for a sipp peer other than the stack's.
    uint16_t peer_port();
    std::string stack_address() const;
    static std::string url(const std::string& user, uint16_t port);
    std::unique_ptr<test_host::SippPeer> uas(const std::string& scenario, uint16_t port,
                                             std::vector<std::string> extra = {});
    std::unique_ptr<test_host::SippPeer> caller(const std::string& scenario,
                                                std::vector<std::string> extra = {});

    std::unique_ptr<cli_test::CliStack> stack;
    // Commands go to client, whose log level is 0: it gets only the texts
    // written to sessions. log_client, at level 3, gets the log lines.
    std::unique_ptr<cli_test::TelnetClient> client;
    std::unique_ptr<cli_test::TelnetClient> log_client;

private:
    // Adds the complete log lines of the raw text to the history.
    std::vector<LogEntry> absorb(const std::string& raw);
    size_t logged(const std::string& message) const;

    std::vector<LogEntry> history_;
    std::string partial_;
};

}  // namespace cli_calls
