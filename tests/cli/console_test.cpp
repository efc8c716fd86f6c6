// The console front end: the driver (a stack with the console, and in some
// tests the telnet front end too) runs under a pseudo-terminal whose input
// the test types.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli_session.h"

using namespace std::chrono_literals;

namespace {

class ConsoleDriver {
public:
    // mode "both" adds the telnet front end.
    explicit ConsoleDriver(const char* mode = nullptr,
                           const char* program = FONAXIS_CLI_CONSOLE_DRIVER) {
        termios settings{};
        cfmakeraw(&settings);
        settings.c_lflag |= ICANON;  // line input, end of input with ^D
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
        settings.c_cc[VEOF] = 4;
        settings.c_cc[VMIN] = 1;
        pid_ = forkpty(&master_, nullptr, &settings, nullptr);
        if (pid_ == 0) {
            execl(program, program, mode, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~ConsoleDriver() {
        // Once wait_exit() has reaped the child, its pid may belong to another process, so it must
        // not be signalled.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }

    // Tells only that the fork worked. A driver that could not be executed shows up later as
    // missing output.
    bool started() const { return pid_ > 0 && master_ >= 0; }

    // The terminal is in line mode, so the driver gets the text once a newline or the end-of-input
    // byte follows.
    void type(const std::string& text) {
        ssize_t n = write(master_, text.data(), text.size());
        (void)n;
    }

    // All output up to and including the marker; all so far on timeout.
    std::string read_until(const std::string& marker, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t found = output_.find(marker);
            if (found != std::string::npos) {
                std::string out = output_.substr(0, found + marker.size());
                output_.erase(0, found + marker.size());
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{master_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            // On Linux, reading the master fails once the child has closed its side. That counts
            // as the end of output, and what was collected before is still returned.
            if (n <= 0)
                break;
            output_.append(chunk, static_cast<size_t>(n));
        }
        std::string out;
        out.swap(output_);
        return out;
    }

    // The driver's exit status, or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds timeout) {
        return cli_test::wait_child_exit(pid_, timeout, exited_);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string output_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Its four characters also count in the expected error replies, where the mark is shifted right by
// the prompt's width.
const std::string kPrompt = ">>> ";

TEST(Console, ShutdownMakesInitEnvReturn) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    const std::string first = driver.read_until(kPrompt, 30s);
    ASSERT_TRUE(contains(first, kPrompt)) << first;
    driver.type("shutdown\n");
    // The expected value is part of the marker, so another value runs into the timeout and the
    // failure message then shows all the output.
    const std::string out = driver.read_until("INITENV RETURNED init_allowed=0", 30s);
    EXPECT_TRUE(contains(out, "INITENV RETURNED init_allowed=0")) << out;
    // Status 0 also proves that the stack object was destroyed; the driver returns 2 when
    // "InitEnv" does not return in time.
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

TEST(Console, RestartMakesInitEnvReturn) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    // restart leaves init_allowed at 1 where shutdown leaves 0, so the printed value tells which
    // way the command line ended.
    driver.type("restart a\n");
    const std::string out = driver.read_until("INITENV RETURNED init_allowed=1", 30s);
    EXPECT_TRUE(contains(out, "INITENV RETURNED init_allowed=1")) << out;
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

TEST(Console, EndOfInputQuits) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    // On an empty line in line mode this byte makes the driver's read return zero bytes, which is
    // the end of input.
    driver.type("\x04");
    const std::string out = driver.read_until("INITENV RETURNED init_allowed=0", 30s);
    EXPECT_TRUE(contains(out, "Cannot switch back to console from file redirection")) << out;
    EXPECT_TRUE(contains(out, "INITENV RETURNED init_allowed=0")) << out;
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

TEST(Console, LevelZeroShowsNothingAndLogFourShowsCommandOutput) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    // The console writes "\r\n" after each line it ran, then the output.
    driver.type("acc show\n");
    // The exact match proves that nothing was shown: only the line end and the next prompt came
    // back.
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + kPrompt);
    driver.type("log 4\n");
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + kPrompt);
    driver.type("acc show\n");
    const std::string shown = driver.read_until(kPrompt, 10s);
    // 16 is the length of "\r\nAccount list:\n". The list's own line ends are a bare "\n" here,
    // because the terminal does not process output.
    EXPECT_EQ(shown.compare(0, 16, "\r\nAccount list:\n"), 0) << shown;
    EXPECT_TRUE(contains(shown, " *[ 1] <sip:")) << shown;
    driver.type("acc next 0\n");
    const std::string logged = driver.read_until(kPrompt, 10s);
    // pjlib's logger writes "!" in place of the blank after the sender when the logging thread has
    // changed since the last line, so either form is right.
    EXPECT_TRUE(contains(logged, "pjsua_app_cli  Current account changed to 0") ||
                contains(logged, "pjsua_app_cli !Current account changed to 0"))
        << logged;
    driver.type("shutdown\n");
    EXPECT_TRUE(contains(driver.read_until("INITENV RETURNED", 30s), "INITENV RETURNED"));
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

// "log 1" is the lowest level at which the console shows command output;
// log lines of level 3 need "log 4".
TEST(Console, LogOneShowsCommandOutputButNoLogLines) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    driver.type("log 1\n");
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + kPrompt);
    driver.type("acc show\n");
    const std::string shown = driver.read_until(kPrompt, 10s);
    EXPECT_EQ(shown.compare(0, 16, "\r\nAccount list:\n"), 0) << shown;
    driver.type("acc next 0\n");
    // The same command logs a line at "log 4" in the test above; here only the prompt may come
    // back.
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + kPrompt);
    driver.type("shutdown\n");
    EXPECT_TRUE(contains(driver.read_until("INITENV RETURNED", 30s), "INITENV RETURNED"));
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

// One faulty line and the reply it must get: a mark under the character at the given column, then
// the message.
struct ConsoleErrorMark {
    const char* name;
    std::string line;
    size_t column;  // of the mark, after the prompt
    std::string message;
};

// GoogleTest finds this by its name and prints the case with it, instead of dumping the bytes of
// the struct.
void PrintTo(const ConsoleErrorMark& c, std::ostream* out) {
    *out << c.name;
}

// 280 characters in all: 33 up to and including the opening quote, 240 for the message and 7 for
// "' extra". The last word therefore starts at column 280 - 5 = 275.
const std::string kLongImLine =
    "im send_im sip:x@127.0.0.1:5099 '" + std::string(240, 'm') + "' extra";

// The last case is 495 blanks plus 13 letters, 508 characters, just under the 510 the console
// takes.
const ConsoleErrorMark kConsoleErrorMarks[] = {
    {"UnknownCommandAfterBlanks", std::string(300, ' ') + "nosuchcommand", 300,
     "%Error : Invalid Arguments\r\n"},
    {"ExtraArgumentAfterLongMessage", kLongImLine, kLongImLine.size() - 5,
     "%Error : Too Many Arguments\r\n"},
    {"UnknownCommandNearTheLineEnd", std::string(495, ' ') + "nosuchcommand", 495,
     "%Error : Invalid Arguments\r\n"},
};

class ConsoleErrors : public ::testing::TestWithParam<ConsoleErrorMark> {};

TEST_P(ConsoleErrors, MarkStandsUnderTheWordAndTheConsoleGoesOn) {
    const ConsoleErrorMark& c = GetParam();
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    driver.type(c.line + "\n");
    // For column 300 this is 4 + 300 = 304 blanks before the mark. Comparing the whole reply also
    // catches a mark that is missing, cut off or misplaced.
    EXPECT_EQ(driver.read_until(kPrompt, 10s),
              "\r\n" + std::string(kPrompt.size() + c.column, ' ') + "^\r\n" + c.message + kPrompt);
    // A short bad line afterwards must get its mark right behind the prompt's width, so nothing of
    // the long line was left over.
    driver.type("nosuch\n");
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + std::string(kPrompt.size(), ' ') +
                                                   "^\r\n%Error : Invalid Arguments\r\n" + kPrompt);
    driver.type("shutdown\n");
    EXPECT_TRUE(contains(driver.read_until("INITENV RETURNED", 30s), "INITENV RETURNED"));
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleErrors, ::testing::ValuesIn(kConsoleErrorMarks),
                         [](const ::testing::TestParamInfo<ConsoleErrorMark>& info) {
                             // GoogleTest uses this in the test's name, so the names in the table
                             // hold only letters.
                             return std::string(info.param.name);
                         });

// A line longer than the console's buffer is refused whole: no part of it
// runs as a command.
TEST(Console, LineLongerThanTheBufferIsRefused) {
    ConsoleDriver driver;
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until(kPrompt, 30s), kPrompt));
    // 511 is one more than the longest line taken. The longer ones check that the rest of a
    // refused line is dropped: read as a further line, it would add a second answer.
    for (size_t length : {511u, 600u, 2000u}) {
        driver.type(std::string(length, 'x') + "\n");
        EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n%Error : Line too long\r\n" + kPrompt)
            << length;
    }
    // The longest line taken: 510 characters.
    driver.type(std::string(497, ' ') + "nosuchcommand\n");
    // 497 blanks and 13 letters make exactly 510 characters, and the mark stands after 4 + 497 =
    // 501 blanks.
    EXPECT_EQ(driver.read_until(kPrompt, 10s), "\r\n" + std::string(kPrompt.size() + 497, ' ') +
                                                   "^\r\n%Error : Invalid Arguments\r\n" + kPrompt);
    driver.type("shutdown\n");
    EXPECT_TRUE(contains(driver.read_until("INITENV RETURNED", 30s), "INITENV RETURNED"));
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

// With the console and telnet both on, a quit typed on telnet ends the
// command line and the destruction that follows, with nothing typed on the
// console.
class ConsoleAndTelnet : public ::testing::TestWithParam<const char*> {};

TEST_P(ConsoleAndTelnet, QuitOnTelnetDoesNotWaitForConsoleInput) {
    ConsoleDriver driver("both");
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(contains(driver.read_until("TELNET PORT ", 60s), "TELNET PORT "));
    // The marker was cut off by the read before, so this holds only the digits and the newline,
    // where strtol stops.
    const std::string number = driver.read_until("\n", 5s);
    const long port = std::strtol(number.c_str(), nullptr, 10);
    ASSERT_GT(port, 0) << number;
    cli_test::TelnetClient client(static_cast<uint16_t>(port));
    ASSERT_TRUE(client.connected());
    client.send_line(GetParam());
    // The driver prints this only after the stack's destructor has finished, and the text returned
    // includes the earlier "INITENV RETURNED" line. The driver's input stays open and silent
    // meanwhile.
    const std::string out = driver.read_until("DESTROYED", 30s);
    EXPECT_TRUE(contains(out, "INITENV RETURNED")) << out;
    EXPECT_TRUE(contains(out, "DESTROYED")) << out;
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, ConsoleAndTelnet, ::testing::Values("shutdown", "restart"));

// A quit typed on telnet while the console front end is still being made
// is refused with a word to the session; typed again once the command line
// runs, it ends it as usual.
class QuitWhileBuilding : public ::testing::TestWithParam<const char*> {};

TEST_P(QuitWhileBuilding, IsRefusedAndWorksOnceStarted) {
    ConsoleDriver driver("both", FONAXIS_CLI_SLOW_CONSOLE_DRIVER);
    ASSERT_TRUE(driver.started());
    const std::string building = driver.read_until("BUILDING CONSOLE, TELNET PORT ", 60s);
    ASSERT_TRUE(contains(building, "BUILDING CONSOLE, TELNET PORT ")) << building;
    const std::string number = driver.read_until("\n", 5s);
    const long port = std::strtol(number.c_str(), nullptr, 10);
    ASSERT_GT(port, 0) << number;
    cli_test::TelnetClient client(static_cast<uint16_t>(port));
    ASSERT_TRUE(client.connected());

    EXPECT_EQ(client.run(GetParam(), 60s), "The command line is still starting; type it again\r\n");
    const std::string dealt_with = driver.read_until("TELNET PORT ", 60s);
    EXPECT_TRUE(contains(dealt_with, "QUIT REFUSED")) << dealt_with;
    client.send_line(GetParam());
    const std::string out = driver.read_until("DESTROYED", 60s);
    const bool restart = std::string(GetParam()) == "restart";
    EXPECT_TRUE(contains(
        out, restart ? "INITENV RETURNED init_allowed=1" : "INITENV RETURNED init_allowed=0"))
        << out;
    EXPECT_TRUE(contains(out, "DESTROYED")) << out;
    EXPECT_EQ(driver.wait_exit(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, QuitWhileBuilding, ::testing::Values("shutdown", "restart"));

}  // namespace
