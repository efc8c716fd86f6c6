// parse_signed_int and parse_destination, the text readers behind the call
// methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/destination.h"
#include "app/app_common.h"
#include "selection_bench.h"

using selection::CallBench;
using selection::capture_stdout;

namespace {

struct SignedIntCase {
    const char* text;
    int32_t value;
};

// The digits add up modulo 2^32 and the result is read as signed: "2147483648" becomes INT32_MIN,
// "4294967295" becomes -1 and "4294967296" becomes 0. Reading starts at the very first character,
// so " 5" gives 0 where a reader that skips blanks would give 5.
TEST(ParseSignedInt, ReadsLeadingDigitsWithSignAndWrapsAt32Bits) {
    const SignedIntCase cases[] = {
        {nullptr, 0},
        {"-17", -17},
        {"+17", 17},
        {"017x", 17},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {" 5", 0},
        {"2147483648", INT32_MIN},
        {"4294967295", -1},
        {"4294967296", 0},
        {"-2147483648", INT32_MIN},
    };
    for (const SignedIntCase& c : cases) {
        // The null case needs its own label, because a null pointer must not be appended to a
        // std::string.
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : std::string("null"));
        EXPECT_EQ(parse_signed_int(c.text), c.value);
    }
}

// One destination text and everything parse_destination does with it.
struct DestinationCase {
    const char* input;
    int accepted;
    // -2 means that no number was chosen, both for an accepted URI and for a refused text. 0 and
    // -1 are real choices, so neither could serve as that mark.
    int32_t number;
    bool has_uri;
    // Empty whenever has_uri is false, which also shows that the stale URI was cleared.
    const char* uri;
    const char* text_after;  // the caller's text afterwards
    const char* printed;     // on standard output
    bool invalid_url_logged;
};

// The rows hold for an empty buddy list, so "1" is out of range here. Line ends are cut from the
// caller's own text even when it is refused: "  quit\r\n" comes back as "  quit".
const DestinationCase kDestinations[] = {
    {"sip:a@127.0.0.1\r\n", 1, -2, true, "sip:a@127.0.0.1", "sip:a@127.0.0.1", "", false},
    // Leading blanks are skipped but stay in the text.
    {"  sip:a@127.0.0.1", 1, -2, true, "sip:a@127.0.0.1", "  sip:a@127.0.0.1", "", false},
    {"\t sip:a@127.0.0.1\n", 1, -2, true, "sip:a@127.0.0.1", "\t sip:a@127.0.0.1", "", false},
    // Trailing blanks stay; the stack's URL parser takes them.
    {"sip:a@127.0.0.1  ", 1, -2, true, "sip:a@127.0.0.1  ", "sip:a@127.0.0.1  ", "", false},
    {"tel:+123", 1, -2, true, "tel:+123", "tel:+123", "", false},
    {"0", 1, 0, false, "", "0", "", false},
    {" 0\r\n", 1, 0, false, "", " 0", "", false},
    {"-1", 1, -1, false, "", "-1", "", false},
    {"-", 1, 0, false, "", "-", "", false},
    {"1", 0, -2, false, "", "1", "Invalid input\n", false},
    {"-5", 0, -2, false, "", "-5", "Invalid input\n", false},
    {"12a", 0, -2, false, "", "12a", "Invalid input\n", false},
    {"-1x", 0, -2, false, "", "-1x", "Invalid input\n", false},
    {"", 0, -2, false, "", "", "", false},
    {"   ", 0, -2, false, "", "   ", "", false},
    // A text of blanks only is refused before anything is cut.
    {"\r\n", 0, -2, false, "", "\r\n", "", false},
    {"quit", 0, -2, false, "", "quit", "", false},
    {"  quit\r\n", 0, -2, false, "", "  quit", "", false},
    // Upper case Q is not the quit rule: the text goes to the URL check.
    {"Quit", 0, -2, false, "", "Quit", "", true},
    {"Qx:a@127.0.0.1", 1, -2, true, "Qx:a@127.0.0.1", "Qx:a@127.0.0.1", "", false},
    {"not a url", 0, -2, false, "", "not a url", "", true},
};

// Picks out the URL complaints alone, since the running stack may log other lines during the same
// call.
std::vector<test_host::LogLine> invalid_url_lines() {
    std::vector<test_host::LogLine> found;
    for (const test_host::LogLine& line : test_host::captured_log())
        if (line.text.find("Invalid URL") != std::string::npos)
            found.push_back(line);
    return found;
}

// The choice before each call, to show that parse_destination resets it.
DestinationChoice stale_choice() {
    // None of these values is expected by a row, so a field that parse_destination leaves
    // untouched fails the comparison.
    DestinationChoice choice;
    choice.number = 7;
    choice.has_uri = true;
    choice.uri = "sip:stale@127.0.0.1";
    return choice;
}

// Without "InitEnv" the stack has no logging callback yet and its log goes
// to standard output, so the bench starts the stack.
TEST(ParseDestination, TableOfTexts) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    // The row for "1" is refused only while there are no buddies.
    ASSERT_EQ(pjsua_get_buddy_count(), 0u);
    const std::string invalid_url_text = "Invalid URL: Invalid URI (PJSIP_EINVALIDURI) [status=" +
                                         std::to_string(PJSIP_EINVALIDURI) + "]";

    for (const DestinationCase& c : kDestinations) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        // A fresh copy for each row, because parse_destination edits the string it is given.
        std::string text = c.input;
        DestinationChoice choice = stale_choice();
        // Neither 0 nor 1, so a call that never stored its answer shows up.
        int accepted = -1;
        // Cleared for each row; otherwise the complaint of an earlier row would spoil the count of
        // exactly one, or of none.
        test_host::clear_captured_log();
        const std::string printed =
            capture_stdout([&] { accepted = parse_destination(text, choice); });

        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(choice.number, c.number);
        EXPECT_EQ(choice.has_uri, c.has_uri);
        EXPECT_EQ(choice.uri, c.uri);
        EXPECT_EQ(text, c.text_after);
        EXPECT_EQ(printed, c.printed);
        const std::vector<test_host::LogLine> logged = invalid_url_lines();
        if (c.invalid_url_logged) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].level, 1);
            EXPECT_TRUE(selection::decorated_as(logged[0].text, "main", invalid_url_text))
                << logged[0].text;
        } else {
            // The message after << is evaluated only when the check fails, so logged[0] is not
            // read from an empty vector.
            EXPECT_TRUE(logged.empty()) << logged[0].text;
        }
    }
}

// One buddy moves the upper limit from 0 to 1: "1" is now accepted and "2" is the first number
// refused. A number never sets a URI, so has_uri and uri must come back cleared in the accepted
// rows too.
TEST(ParseDestination, NumbersUpToTheBuddyCountAreAccepted) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    pjsua_buddy_config buddy;
    pjsua_buddy_config_default(&buddy);
    buddy.uri = pj_str(const_cast<char*>("sip:buddy@127.0.0.1"));
    // Without a subscription the stack sends no presence request to this address, where nobody
    // answers.
    buddy.subscribe = PJ_FALSE;
    pjsua_buddy_id id = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_buddy_add(&buddy, &id), PJ_SUCCESS);
    ASSERT_EQ(pjsua_get_buddy_count(), 1u);

    struct Row {
        const char* input;
        int accepted;
        int32_t number;
        const char* printed;
    };
    const Row rows[] = {{"1", 1, 1, ""}, {"2", 0, -2, "Invalid input\n"}, {"0", 1, 0, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        std::string text = row.input;
        DestinationChoice choice = stale_choice();
        int accepted = -1;
        const std::string printed =
            capture_stdout([&] { accepted = parse_destination(text, choice); });
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_EQ(choice.number, row.number);
        EXPECT_FALSE(choice.has_uri);
        EXPECT_EQ(choice.uri, "");
        EXPECT_EQ(printed, row.printed);
    }
}

}  // namespace
