// Shared fixture for the command-line tests: a component whose "InitEnv"
// runs with the command line on, on a thread of its own, and a small telnet
// client for 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_settings.h"
#include "support/test_host.h"

namespace cli_test {

// One component object with the command line enabled. The constructor
// creates the session, routes the stack's log to test_host::capture_log,
// sets cli_enabled, the front ends, telnet port 0 (any free one) and
// "Local_port", then runs "InitEnv" on a thread of its own (it returns only
// when the command line quits). The destructor sends `shutdown` through a
// telnet session when the command line still runs (or, without telnet,
// quits it white-box), joins the thread and destroys the object.
class CliStack {
public:
    explicit CliStack(unsigned front_ends = kCliTelnet, uint16_t sip_port = 0 /*0: a free one*/);
    ~CliStack();
    CliStack(const CliStack&) = delete;
    CliStack& operator=(const CliStack&) = delete;

    test_host::Session& session();
    uint16_t sip_port() const;
    // Port of the "Telnet to 127.0.0.1:<port>" log line; 0 before it came.
    uint16_t telnet_port() const;
    // Waits until the stack runs and, with telnet on, the telnet front end
    // listens (its start line was logged).
    bool wait_running(std::chrono::milliseconds timeout);
    // Waits until "InitEnv" has returned on the stack's thread.
    bool wait_init_env_returned(std::chrono::milliseconds timeout);

private:
    void quit_if_running();

    std::unique_ptr<test_host::Session> session_;
    unsigned front_ends_;
    uint16_t sip_port_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable returned_signal_;
    bool returned_ = false;
};

// Telnet client of the command line on 127.0.0.1. Of the telnet
// negotiation it answers only the server's WILL ECHO (with DO ECHO), so the
// front end echoes typed characters instead of ringing a bell for each.
// The constructor reads the first prompt (what the server sends before any
// command, without negotiation bytes) and keeps it as the prompt marker.
// Log lines and other sessions' command output reach every session whose
// level allows them, so they can appear in what run() returns.
class TelnetClient {
public:
    explicit TelnetClient(uint16_t port);
    ~TelnetClient();
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // True when connected and the first prompt arrived.
    bool connected() const;
    // Sends the line followed by "\r\n".
    void send_line(const std::string& line);
    // Sends the bytes as they are, as keys typed one after another.
    void send_raw(const std::string& bytes);
    // Everything received (negotiation bytes stripped) up to and including
    // the marker, or all received on timeout; what follows stays buffered.
    std::string read_until(const std::string& marker, std::chrono::milliseconds timeout);
    // Sends the command and returns what came back up to the next prompt
    // (prompt excluded), without negotiation bytes, without the echo of the
    // command and without the "\r\n" the front end sends for the return
    // key. On timeout: all received. A handler's failing status still ends
    // with a prompt; a framework error ("%Error : ...") ends with one too.
    std::string run(const std::string& command,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The first prompt, e.g. "<host name>> ".
    const std::string& prompt() const { return prompt_; }

private:
    bool receive_some(std::chrono::milliseconds timeout);

    int fd_ = -1;
    bool connected_ = false;
    std::string prompt_;
    std::string buffer_;     // received, negotiation stripped, not yet read
    std::string raw_tail_;   // an unfinished negotiation sequence
};

// Waits for a child process started by a test; its exit status (-1 when it
// did not exit normally), or -1 with exited left false when it did not end
// in time.
int wait_child_exit(pid_t pid, std::chrono::milliseconds timeout, bool& exited);

}  // namespace cli_test
