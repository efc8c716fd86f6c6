// Life of the command line over telnet: what holds "InitEnv", the quitting
// commands, restart's argument list, sleep, network, exit, session levels
// and the listening address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "addin/host_globals.h"
#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "cli_session.h"
#include "white_box.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

// Fixture for tests that need a running command line: each test gets its own stack and one telnet
// session already connected to it. A failed ASSERT in SetUp keeps the test body from running, so
// tests can use client without checking it for null.
class Telnet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack.wait_running(30s));
        client = std::make_unique<TelnetClient>(stack.telnet_port());
        ASSERT_TRUE(client->connected());
    }

    // Declared before client, so it is destroyed after it: the session's socket closes before the
    // stack is torn down.
    CliStack stack;
    // A pointer because the client can only be made in SetUp, once wait_running has succeeded and
    // the telnet port can be asked for.
    std::unique_ptr<TelnetClient> client;
};

// Waits until a "sleep" command is sleeping.
bool wait_sleep_taken(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // send_line gives no sign that the command has begun, so tests poll this counter before they
    // act on a sleep in progress.
    while (cli_sleeps_running() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A log line of the command line's sender, decorated by the logger
// (" " or "!" after the sender), with the text.
bool has_log_line(const std::string& out, const std::string& text) {
    // Splits at "\n" only, so a telnet line keeps its trailing "\r". That does no harm, because
    // the text is searched for within the line.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (contains(line, "pjsua_app_cli  " + text) || contains(line, "pjsua_app_cli !" + text))
            return true;
    return false;
}

TEST_F(Telnet, StartedHookLogsTheTelnetAddressInsteadOfReady) {
    int telnet_lines = 0;
    for (const test_host::LogLine& line : test_host::captured_log()) {
        EXPECT_FALSE(contains(line.text, "Ready")) << line.text;
        if (contains(line.text, "Telnet to")) {
            ++telnet_lines;
            const std::string expected =
                "main  Telnet to 127.0.0.1:" + std::to_string(stack.telnet_port()) + ": Success";
            // Without this check a shorter line would make the unsigned subtraction below wrap,
            // and substr would throw instead of the test failing cleanly. Only the end of the line
            // is compared, as the logger puts its own decoration in front.
            ASSERT_GE(line.text.size(), expected.size());
            EXPECT_EQ(line.text.substr(line.text.size() - expected.size()), expected);
            EXPECT_EQ(line.level, 3);
        }
    }
    EXPECT_EQ(telnet_lines, 1);
}

TEST_F(Telnet, InitEnvWaitsUntilShutdownAndLaterInitEnvDoesNothing) {
    // Nobody has quit yet, so running into the timeout is the expected result here.
    EXPECT_FALSE(stack.wait_init_env_returned(500ms));
    EXPECT_EQ(client->run("shutdown"), "");
    ASSERT_TRUE(stack.wait_init_env_returned(10s));
    EXPECT_EQ(init_allowed.load(), 0);
    // The stack keeps running after the command line quit.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    ASSERT_TRUE(stack.session().destroy_env());
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    // The call reports success even though nothing starts. The stack state, still NULL on the next
    // line, is what shows that the cleared init_allowed held it back.
    ASSERT_TRUE(stack.session().init_env());
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST_F(Telnet, InitEnvWaitsUntilRestartAndTheNextStartRunsTheCommandLineAgain) {
    init_allowed = 0;  // restart sets it again
    client->run("restart");
    ASSERT_TRUE(stack.wait_init_env_returned(10s));
    EXPECT_EQ(init_allowed.load(), 1);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    // The next start listens on a known port.
    const uint16_t telnet_port = test_host::free_loopback_port();
    app_settings.cli_telnet_config.port = telnet_port;
    ASSERT_TRUE(stack.session().destroy_env());
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    // A new start creates the stack again and keeps the command line on, so
    // "InitEnv" waits in it once more until a session quits.
    std::thread second_start([&] { stack.session().init_env(); });
    std::unique_ptr<TelnetClient> again;
    // At most 300 tries 100 ms apart, about 30 s. A try made before the port listens leaves an
    // unconnected client, which the next pass replaces.
    for (int attempt = 0; attempt < 300 && !(again && again->connected()); ++attempt) {
        std::this_thread::sleep_for(100ms);
        again = std::make_unique<TelnetClient>(telnet_port);
    }
    ASSERT_TRUE(again && again->connected()) << "no command line after the new start";
    // Has to come before the join: init_env on the second thread returns only after a session has
    // quit.
    again->run("shutdown");
    second_start.join();
    EXPECT_EQ(init_allowed.load(), 0);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

TEST_F(Telnet, ShutdownLogsQuitting) {
    // A new session shows no log lines, so the level is raised first; otherwise the "Quitting"
    // line would not reach this output.
    client->run("log 3");
    const std::string out = client->run("shutdown");
    EXPECT_TRUE(has_log_line(out, "Quitting app..")) << out;
}

// The command line to type and the words expected from argv[1] on.
struct RestartCase {
    const char* line;
    std::vector<std::string> words;
};

// GoogleTest finds this by argument-dependent lookup and prints the typed line for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.line;
}

class RestartArguments : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartArguments, ReachTheStoppedHook) {
    CliStack stack;
    ASSERT_TRUE(stack.wait_running(30s));
    TelnetClient client(stack.telnet_port());
    ASSERT_TRUE(client.connected());
    client.run(GetParam().line);
    // The argument list is looked at only after InitEnv has returned, when the restart has gone
    // through.
    ASSERT_TRUE(stack.wait_init_env_returned(10s));
    const std::vector<std::string>& words = GetParam().words;
    ASSERT_NE(app_hooks.argv, nullptr);
    std::string seen;
    // Collects the real arguments for the failure message. A null entry is written as "(null)",
    // since appending a null pointer to a string is undefined.
    for (int i = 1; i < app_hooks.argc; ++i)
        seen += std::string("[") + (app_hooks.argv[i] ? app_hooks.argv[i] : "(null)") + "]";
    // argc also counts the empty slot 0. For restart "a b" c there are three words, so argc is 4
    // and argv holds null, a, b, c and a closing null.
    ASSERT_EQ(app_hooks.argc, static_cast<int>(words.size()) + 1) << seen;
    EXPECT_EQ(app_hooks.argv[0], nullptr);
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_NE(app_hooks.argv[i + 1], nullptr);
        EXPECT_EQ(std::string(app_hooks.argv[i + 1]), words[i]) << i;
    }
    EXPECT_EQ(app_hooks.argv[words.size() + 1], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RestartArguments,
    ::testing::Values(RestartCase{"restart", {}},
                      RestartCase{"restart \"a b\" c", {"a", "b", "c"}},
                      // The framework hands a blank quoted option over as
                      // the argument before it; it still yields no word.
                      RestartCase{"restart \"   \"", {}},
                      RestartCase{"restart \"  x  \" \"\t\" y", {"x", "y"}},
                      RestartCase{"restart p q r s", {"p", "q", "r", "s"}},
                      RestartCase{"restart \"one two three\" \"four\" five \"six seven\"",
                                  {"one", "two", "three", "four", "five", "six", "seven"}}));

// Splitting of one option, white-box.
TEST(SplitOptions, WordsAndRoom) {
    struct Case {
        std::string text;
        unsigned room;
        std::vector<std::string> words;
    };
    // The case with room 2 shows that words beyond the room are dropped and the call still
    // succeeds: "a b c" gives a and b.
    const std::vector<Case> cases = {
        {"a b", 64, {"a", "b"}},       {"   ", 64, {}},        {"", 64, {}},
        {"\tx\t\ty ", 64, {"x", "y"}}, {"a b c", 2, {"a", "b"}}, {"a\r\nb", 64, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // pj_str_t takes a pointer to non-const characters, so each case is split in a copy of its
        // own.
        std::string text = c.text;
        pj_str_t option{&text[0], static_cast<pj_ssize_t>(text.size())};
        pj_str_t words[64];
        // Goes in as the room in words and comes back as the number of words found.
        unsigned count = c.room;
        EXPECT_EQ(cli_split_options(&option, &count, words), PJ_SUCCESS) << c.text;
        // Fatal on purpose: the loop below indexes c.words by count and would run past its end if
        // the two differed.
        ASSERT_EQ(count, c.words.size()) << c.text;
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(std::string(words[i].ptr, words[i].slen), c.words[i]) << c.text;
    }
}

TEST_F(Telnet, SleepHoldsTheFrontEnd) {
    TelnetClient other(stack.telnet_port());
    ASSERT_TRUE(other.connected());
    // The sleeping session is the one that must show log lines, so its level is raised before it
    // sleeps.
    ASSERT_EQ(other.run("log 3"), "");
    other.send_line("sleep 1500");
    ASSERT_TRUE(wait_sleep_taken(10s));
    // The worker is asleep: the log line of the first session's command
    // reaches the sleeping session only after its prompt.
    client->send_line("acc next 0");
    const std::string out = other.read_until("Current account changed to 0", 10s);
    // The 12 characters are the echoed command, 10, plus "\r\n".
    EXPECT_EQ(out.compare(0, 12, "sleep 1500\r\n"), 0) << out;
    const size_t prompt = out.find(other.prompt());
    ASSERT_NE(prompt, std::string::npos) << out;
    EXPECT_LT(prompt, out.find("Current account changed to 0")) << out;
}

TEST(Sleep, NegativeReturnsAtOnce) {
    cli_test::RecordingSession sess;
    // No telnet here: the handler is called directly on the test's thread with a hand-made
    // argument list.
    cli_test::HandMadeValue value(sess.get(), {"sleep", "-5"});
    EXPECT_EQ(cli_sleep(&value.val), PJ_SUCCESS);
    EXPECT_EQ(sess.written(), "");
}

TEST_F(Telnet, SleepNegativeOverTelnet) {
    EXPECT_EQ(client->run("sleep -5"), "");
    // Too large for a 64-bit integer, yet still taken as negative and so accepted without
    // sleeping.
    EXPECT_EQ(client->run("sleep -99999999999999999999"), "");
    EXPECT_EQ(client->run("sleep 0"), "");
}

// What is not a whole number of milliseconds up to an hour is refused as an
// invalid argument, at once; the session goes on.
TEST_F(Telnet, SleepRefusesWhatIsNotMillisecondsInRange) {
    // The "^" stands under the refused argument: the width of the prompt plus 6 for "sleep ".
    const std::string refused =
        std::string(client->prompt().size() + 6, ' ') + "^\r\n%Error : Invalid Arguments\r\n";
    // 3600001 is one millisecond past the hour. 4294967296 is 2^32, which would become 0 if cut to
    // 32 bits. The quoted '1 2' arrives as one argument with a space in it.
    for (const char* value : {"99999999999999999999", "4294967296", "4294967295", "3600001",
                              "abc", "12abc", "1.5", "-", "+5", "'1 2'"}) {
        EXPECT_EQ(client->run(std::string("sleep ") + value), refused) << value;
    }
    EXPECT_EQ(client->run("sleep 20"), "");
    EXPECT_TRUE(contains(client->run("acc show"), "Account list:"));
}

// A stop ends a sleep that a command is in: the front end's thread is not
// held, and destroying the command line does not wait for the sleep.
TEST_F(Telnet, StopEndsARunningSleep) {
    // 50 minutes, within the accepted hour but far beyond the waits below, so the test can only
    // pass if the sleep is cut short.
    client->send_line("sleep 3000000");
    ASSERT_TRUE(wait_sleep_taken(10s));
    // pjlib requires a thread it did not create to be registered before it calls into the library.
    ensure_stack_thread_registered();
    pj_cli_quit(cli_handle.load(), nullptr, PJ_FALSE);
    ASSERT_TRUE(stack.wait_init_env_returned(10s));
    // Run on another thread so that the wait for it can be bounded and a hang reported as a
    // failure.
    auto destroyed = std::async(std::launch::async, [this] { return stack.session().destroy_env(); });
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready) << "\"DestroyEnv\" waits for the sleep";
    EXPECT_TRUE(destroyed.get());
    EXPECT_EQ(cli_handle.load(), nullptr);
    EXPECT_EQ(cli_sleeps_running(), 0u);
}

// A telnet port held by another socket fails the start within moments
// instead of retrying the bind for a minute and a half.
TEST(TelnetPort, BusyPortFailsTheStartSoon) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname then tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);

    test_host::Session session;
    app_settings.logging_config.cb = &test_host::capture_log;
    app_settings.cli_enabled = 1;
    app_settings.cli_front_ends = kCliTelnet;
    app_settings.cli_telnet_config.port = ntohs(address.sin_port);
    // A free port here leaves the telnet port as the one that is taken.
    session.set_int(u"Local_port", test_host::free_loopback_port());
    auto started = std::async(std::launch::async, [&session] { return session.init_env(); });
    ASSERT_EQ(started.wait_for(20s), std::future_status::ready) << "the bind is still retried";
    started.get();
    EXPECT_NE(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(cli_handle.load(), nullptr);
    bool bind_failure_logged = false;
    // Ties the failed start to the bind, as the state and handle checks would also pass for some
    // other failure.
    for (const test_host::LogLine& line : test_host::captured_log())
        bind_failure_logged = bind_failure_logged || contains(line.text, "Failed binding the socket");
    EXPECT_TRUE(bind_failure_logged);
    ::close(holder);
    session.destroy();
}

TEST_F(Telnet, NetworkWithoutStunServerLogsTheError) {
    ASSERT_EQ(client->run("log 1"), "");
    const std::string out = client->run("network");
    char expected[160];
    char reason[PJ_ERR_MSG_SIZE];
    // The expected text is built from the library's own message, so the test does not depend on
    // its wording.
    pj_strerror(PJNATH_ESTUNINSERVER, reason, sizeof reason);
    std::snprintf(expected, sizeof expected, "Error: %s [status=%d]", reason, PJNATH_ESTUNINSERVER);
    EXPECT_TRUE(has_log_line(out, expected)) << out;
    EXPECT_EQ(stack.wait_init_env_returned(0ms), false);
}

TEST_F(Telnet, NetworkWhenRunningReturnsTheStackStatus) {
    // Called directly to see the returned status; over telnet only the logged text can be checked.
    cli_test::RecordingSession sess;
    cli_test::HandMadeValue value(sess.get(), {"network"});
    ensure_stack_thread_registered();
    const pj_status_t status = cli_detect_nat(&value.val);
    EXPECT_EQ(status, PJNATH_ESTUNINSERVER);
    EXPECT_EQ(sess.written(), "");
}

TEST_F(Telnet, ExitEndsTheSessionButNotTheCommandLine) {
    client->send_line("exit");
    // This text is not expected, so the call just gives the exit up to 3 s to be dealt with.
    client->read_until("never comes", 3s);
    EXPECT_FALSE(stack.wait_init_env_returned(500ms));
    TelnetClient again(stack.telnet_port());
    ASSERT_TRUE(again.connected());
    EXPECT_TRUE(contains(again.run("acc show"), "Account list:"));
}

TEST_F(Telnet, LevelZeroShowsCommandOutputButNoLogLines) {
    const std::string shown = client->run("acc show");
    EXPECT_EQ(shown.compare(0, 15, "Account list:\r\n"), 0) << shown;
    EXPECT_EQ(client->run("acc next 0"), "");
    EXPECT_EQ(client->run("log 3"), "");
    EXPECT_TRUE(has_log_line(client->run("acc next 0"), "Current account changed to 0"));
    // The same command logged at level 3 goes quiet at level 2, which places its message at level
    // 3.
    EXPECT_EQ(client->run("log 2"), "");
    EXPECT_EQ(client->run("acc next 0"), "");
}

TEST_F(Telnet, CommandOutputReachesEveryTelnetSession) {
    TelnetClient other(stack.telnet_port());
    ASSERT_TRUE(other.connected());
    client->run("acc show");
    const std::string seen = other.read_until("Online status", 5s);
    EXPECT_TRUE(contains(seen, "Account list:\r\n")) << seen;
}

TEST_F(Telnet, ListensOnLoopbackOnly) {
    std::ifstream tcp("/proc/net/tcp");
    ASSERT_TRUE(tcp.good());
    char port_hex[8];
    // The kernel's table shows ports as four uppercase hex digits: 5060 would read 13C4.
    std::snprintf(port_hex, sizeof port_hex, "%04X", stack.telnet_port());
    std::string line;
    int listening = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket, which also skips the heading and connected sessions. A
        // local field such as 0100007F:13C4 has 13 characters, with the port from index 9.
        if (state != "0A" || local.size() != 13 || local.substr(9) != port_hex)
            continue;
        ++listening;
        EXPECT_EQ(local.substr(0, 8), "0100007F") << line;
    }
    EXPECT_EQ(listening, 1);
    // If the system has no such table, the loop does not run and nothing fails.
    std::ifstream tcp6("/proc/net/tcp6");
    while (std::getline(tcp6, line))
        EXPECT_EQ(line.find(":" + std::string(port_hex) + " "), std::string::npos) << line;
}

TEST_F(Telnet, UnknownCommandAnswersTheFrameworkError) {
    // The "^" comes right after the prompt's width because the command word itself is refused, not
    // an argument.
    EXPECT_EQ(client->run("nosuch"), std::string(client->prompt().size(), ' ') +
                                         "^\r\n%Error : Invalid Arguments\r\n");
}

}  // namespace
