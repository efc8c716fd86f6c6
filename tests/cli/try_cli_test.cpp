// The program that scripts/try-cli.sh runs, as a person uses it: what it
// says the sessions show is what a telnet session shows.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli_session.h"
#include "support/test_host.h"

using namespace std::chrono_literals;

namespace {

// Runs the command line tool as a child process with its standard output on a pipe, and compares
// what it announces with what a telnet client sees. The test picks both ports and passes them as
// arguments, so it knows where to connect. read_until gathers the output, wait_exit collects the
// exit code, and the destructor kills and reaps a child that has not been waited for, so a failed
// assertion leaves no process behind.
class CliTool {
public:
    CliTool(uint16_t sip_port, uint16_t telnet_port) {
        int out[2];
        // On failure pid_ and out_ keep -1, and the destructor then has nothing to do.
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string sip = std::to_string(sip_port);
            const std::string telnet = std::to_string(telnet_port);
            execl(FONAXIS_CLI_TOOL, FONAXIS_CLI_TOOL, "--telnet-only", "--sip-port", sip.c_str(),
                  "--telnet-port", telnet.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit leaves without running the exit handlers or
            // flushing the stdio buffers inherited from the test.
            _exit(127);
        }
        // The parent's copy of the write end must go, or read would never report end of file once
        // the child is gone.
        close(out[1]);
        out_ = out[0];
    }

    ~CliTool() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Its standard output up to and including the marker; all on timeout.
    std::string read_until(const std::string& marker, std::chrono::milliseconds timeout) {
        // One deadline covers the whole call, however many chunks arrive.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // output_ is kept between calls, so a marker split over two reads is still found, and one
        // that came earlier is found without waiting.
        while (output_.find(marker) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            output_.append(chunk, static_cast<size_t>(n));
        }
        return output_;
    }

    int wait_exit(std::chrono::milliseconds timeout) {
        return cli_test::wait_child_exit(pid_, timeout, exited_);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TryCli, SaysWhatTelnetSessionsShowAndItHolds) {
    const uint16_t telnet_port = test_host::free_loopback_port();
    CliTool tool(test_host::free_loopback_port(), telnet_port);
    const std::string started = tool.read_until("Telnet to 127.0.0.1:", 60s);
    EXPECT_TRUE(contains(started, "Telnet sessions show command output at once; \"log 3\" adds "
                                  "the log lines.\n"))
        << started;
    EXPECT_FALSE(contains(started, "The console")) << started;

    cli_test::TelnetClient client(telnet_port);
    ASSERT_TRUE(client.connected());
    // Command output at once, log lines not yet.
    EXPECT_TRUE(contains(client.run("acc show"), "Account list:"));
    // The same command is run before and after "log 3": first it shows nothing, then its log line
    // appears.
    EXPECT_EQ(client.run("acc next 0"), "");
    // "log 3": the log lines too.
    EXPECT_EQ(client.run("log 3"), "");
    EXPECT_TRUE(contains(client.run("acc next 0"), "Current account changed to 0"));

    client.send_line("shutdown");
    EXPECT_TRUE(contains(tool.read_until("InitEnv returned", 30s), "InitEnv returned"));
    EXPECT_EQ(tool.wait_exit(30s), 0);
}

}  // namespace
