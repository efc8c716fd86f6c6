// What the telnet front end does with long lines: error marks far to the
// right, the history recalled over a long line, and completions that would
// not fit the line; the session goes on answering after each.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli_session.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

constexpr char kBell = '\x07';
constexpr char kDel = '\x7f';
const std::string kUp = "\x1b[A";

class TelnetInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack.wait_running(30s));
        client = std::make_unique<TelnetClient>(stack.telnet_port());
        ASSERT_TRUE(client->connected());
    }

    // The session still runs commands.
    void expect_session_answers() {
        const std::string shown = client->run("acc show");
        EXPECT_EQ(shown.compare(0, 15, "Account list:\r\n"), 0) << shown;
    }

    CliStack stack;
    std::unique_ptr<TelnetClient> client;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct ErrorMarkCase {
    const char* name;
    std::string line;
    size_t column;  // of the mark, after the prompt
    std::string message;
};

void PrintTo(const ErrorMarkCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kLongImLine =
    "im send_im sip:x@127.0.0.1:5099 '" + std::string(240, 'm') + "' extra";

const ErrorMarkCase kErrorMarks[] = {
    {"UnknownCommandAfterBlanks", std::string(300, ' ') + "nosuchcommand", 300,
     "%Error : Invalid Arguments\r\n"},
    {"ExtraArgumentAfterLongMessage", kLongImLine, kLongImLine.size() - 5,
     "%Error : Too Many Arguments\r\n"},
    {"UnknownCommandNearTheLineEnd", std::string(490, ' ') + "nosuchcommand", 490,
     "%Error : Invalid Arguments\r\n"},
};

class TelnetErrorMark : public TelnetInput,
                        public ::testing::WithParamInterface<ErrorMarkCase> {};

TEST_P(TelnetErrorMark, StandsUnderTheWordAndTheSessionGoesOn) {
    const ErrorMarkCase& c = GetParam();
    const std::string expected =
        std::string(client->prompt().size() + c.column, ' ') + "^\r\n" + c.message;
    EXPECT_EQ(client->run(c.line), expected);
    expect_session_answers();
}

INSTANTIATE_TEST_SUITE_P(Lines, TelnetErrorMark, ::testing::ValuesIn(kErrorMarks),
                         [](const ::testing::TestParamInfo<ErrorMarkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TelnetInput, UnclosedQuoteIsRefusedWithAPrompt) {
    const std::string out = client->run("restart \"abc");
    EXPECT_TRUE(contains(out, "^\r\n%Error : Invalid Arguments\r\n")) << out;
    EXPECT_FALSE(stack.wait_init_env_returned(200ms));
    expect_session_answers();
}

// The Up key over a long typed line: cursor moves back over it, blanks over
// it and moves back again, then the recalled command, which Enter runs.
TEST_F(TelnetInput, UpArrowOverALongLineRecallsTheCommand) {
    expect_session_answers();
    for (size_t typed : {260u, 400u, 510u}) {
        const std::string line(typed, 'x');
        client->send_raw(line);
        ASSERT_EQ(client->read_until(line, 5s), line);
        client->send_raw(kUp);
        const std::string redraw = std::string(typed, '\b') + std::string(typed, ' ') +
                                   std::string(typed, '\b') + "acc show";
        EXPECT_EQ(client->read_until("acc show", 5s), redraw) << typed;
        client->send_raw("\r\n");
        const std::string shown = client->read_until(client->prompt(), 5s);
        EXPECT_EQ(shown.compare(0, 17, "\r\nAccount list:\r\n"), 0) << typed << ": " << shown;
    }
}

TEST_F(TelnetInput, CompletionThatFitsIsTyped) {
    client->send_raw("acc sh\t");
    EXPECT_EQ(client->read_until("ow ", 5s), "acc show ");
    client->send_raw("\r\n");
    const std::string shown = client->read_until(client->prompt(), 5s);
    EXPECT_EQ(shown.compare(0, 17, "\r\nAccount list:\r\n"), 0) << shown;
}

// A completion that would run past the line is refused with the bell; the
// line stays as typed and can be erased and retyped.
TEST_F(TelnetInput, CompletionThatWouldNotFitRingsTheBell) {
    for (size_t blanks : {495u, 490u}) {
        const std::string line = std::string(blanks, ' ') + "call transfer_r";
        client->send_raw(line);
        ASSERT_EQ(client->read_until(line, 5s), line);
        client->send_raw("\t");
        const std::string answer = client->read_until(std::string(1, kBell), 5s);
        EXPECT_EQ(answer, std::string(1, kBell)) << blanks;
        client->send_raw(std::string(line.size(), kDel));
        std::string erased;
        for (size_t i = 0; i < line.size(); ++i)
            erased += "\b \b";
        EXPECT_EQ(client->read_until(erased, 10s), erased) << blanks;
        // An empty line has nothing left to erase.
        client->send_raw(std::string(1, kDel));
        EXPECT_EQ(client->read_until(std::string(1, kBell), 5s), std::string(1, kBell));
        expect_session_answers();
    }
}

// The last room of the line: 511 characters are taken, the 512th rings.
TEST_F(TelnetInput, FullLineRingsForEachFurtherKey) {
    const std::string line(511, 'y');
    client->send_raw(line);
    ASSERT_EQ(client->read_until(line, 5s), line);
    client->send_raw("zz");
    EXPECT_EQ(client->read_until(std::string(2, kBell), 5s), std::string(2, kBell));
    client->send_raw(std::string(511, kDel));
    std::string erased;
    for (size_t i = 0; i < line.size(); ++i)
        erased += "\b \b";
    EXPECT_EQ(client->read_until(erased, 10s), erased);
    expect_session_answers();
}

}  // namespace
