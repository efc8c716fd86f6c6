// Host event texts and their delivery (app/host_events.h).
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <regex>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "app/host_events.h"
#include "support/test_host.h"

using test_host::free_loopback_port;
using test_host::HostEvent;
using test_host::RecordingConnection;
using test_host::Session;

namespace {

// The result borrows the bytes of the string and copies nothing, so the string must outlive every
// use of it. A temporary is fine only inside the same full expression, as in
// strip_address_brackets(text_of("<sip:a>")). The cast is needed because pj_str_t holds a
// non-const pointer.
pj_str_t text_of(const std::string& text) {
    return pj_str_t{const_cast<char*>(text.data()), static_cast<pj_ssize_t>(text.size())};
}

// Zeroing gives null pointers with length 0 for the texts and 0 for the numbers, so a test sets
// just the fields its text depends on.
pjsua_call_info blank_call_info() {
    pjsua_call_info info;
    std::memset(&info, 0, sizeof info);
    return info;
}

// The regex text of a literal.
std::string quoted(const std::string& text) {
    // Each metacharacter gets a backslash in front: "a.b" becomes "a\.b". In the replacement, $&
    // stands for the matched character and the backslash before it is literal.
    static const std::regex metacharacters(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, metacharacters, R"(\$&)");
}

// A fixed stamp in the past, 2024-01-02 03:04:05, cannot be mistaken for the current time that the
// texts carry next to it.
const std::string kStamp = "20240102030405";
// The current time cannot be known in advance, so only its shape of fourteen digits is checked.
const std::string kNow = R"(\d{14})";

}  // namespace

TEST(HostEvents, FormatStamp) {
    struct Case {
        LocalTime time;
        const char* expected;
    };
    // Single-digit parts are padded to two places, so March 5 gives "0305". The last field, 999 in
    // the second case, neither appears in the text nor rounds 23:59:59 up.
    const Case cases[] = {
        {{2015, 3, 5, 7, 8, 9, 0}, "20150305070809"},
        {{1999, 12, 31, 23, 59, 59, 999}, "19991231235959"},
        {{2024, 1, 1, 0, 0, 0, 0}, "20240101000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_stamp(c.time), c.expected);
}

TEST(HostEvents, MessageStampIsFourteenDigits) {
    EXPECT_TRUE(std::regex_match(format_message_stamp(), std::regex(kNow)))
        << format_message_stamp();
}

TEST(HostEvents, StripAddressBrackets) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The brackets are cut by position, one character at each end. "x" and "" are too short to
    // lose two characters and must give an empty text instead of a length below zero.
    const Case cases[] = {
        {"<sip:a>", "sip:a"},
        {"<sip:alice@example.com>", "sip:alice@example.com"},
        {"<>", ""},
        {"x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strip_address_brackets(text_of(c.text)), c.expected);
    }
    EXPECT_EQ(strip_address_brackets(text_of("<sip:a>")).size(), 5u);
}

TEST(HostEvents, CallTexts) {
    // The status texts are named locals because text_of only points into them; a temporary would
    // be gone before the event text is built.
    const std::string confirmed = "CONFIRMED";
    pjsua_call_info info = blank_call_info();
    info.id = 3;
    info.state_text = text_of(confirmed);
    EXPECT_EQ(confirmed_text(info), "3; reason= (CONFIRMED)");

    const std::string busy = "Busy Here";
    // Starting from a blank structure again keeps the id and state text of the confirmed call out
    // of the next case.
    info = blank_call_info();
    info.id = 0;
    info.last_status = PJSIP_SC_BUSY_HERE;
    info.last_status_text = text_of(busy);
    info.connect_duration.sec = 12;
    // 486 is the numeric value of PJSIP_SC_BUSY_HERE, and the duration is the whole seconds of
    // connect_duration. Call id 0 is a valid id and must be printed like the others.
    EXPECT_EQ(call_disconnected_text(info), "0; reason=486 (Busy Here); duration=12");

    EXPECT_EQ(call_id_text(7), "7");
    EXPECT_EQ(call_id_text(-1), "-1");
}

TEST(HostEvents, IncomingCallKeepsALongRemoteInfoWhole) {
    const std::string remote =
        "\"" + std::string(120, 'R') + "\" <sip:caller-with-a-long-name@example.com>";
    // The text is 164 characters long. The check keeps it above 100 if someone edits it, since a
    // shorter one would no longer show a cut at that length.
    ASSERT_GT(remote.size(), 100u);
    pjsua_call_info info = blank_call_info();
    info.id = 5;
    info.remote_info = text_of(remote);
    EXPECT_EQ(incoming_call_text(info), "5; Call_info=" + remote);

    // A null pointer with length 0 is an empty pj_str_t: the label stays and nothing is read
    // through the pointer.
    info.remote_info = pj_str_t{nullptr, 0};
    EXPECT_EQ(incoming_call_text(info), "5; Call_info=");
}

TEST(HostEvents, RegistrationStatusText) {
    pjsua_acc_info info;
    std::memset(&info, 0, sizeof info);
    info.id = 2;
    info.status = PJSIP_SC_OK;
    info.expires = 300;
    EXPECT_EQ(reg_account_status_text(info), "200|300; Account ID=2");

    info.expires =
        static_cast<unsigned>(-1);  // what the stack gives an account without registration
    // With a 32-bit unsigned the field holds 4294967295, so it has to be printed as a signed
    // number to give -1.
    EXPECT_EQ(reg_account_status_text(info), "200|-1; Account ID=2");
}

TEST(HostEvents, RegistrationStatusOfAnAccountWithoutRegistrar) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    for (pjsua_acc_id account : {0, 1}) {
        SCOPED_TRACE(account);
        pjsua_acc_info info;
        ASSERT_EQ(pjsua_acc_get_info(account, &info), PJ_SUCCESS);
        const std::string text = reg_account_status_text(info);
        // The status code may be any number here; the test fixes only the -1 and the account id.
        EXPECT_TRUE(
            std::regex_match(text, std::regex(R"(\d+\|-1; Account ID=)" + std::to_string(account))))
            << text;
    }
}

TEST(HostEvents, MessageReceivedText) {
    const std::string from = "<sip:bob@example.com>";
    struct Case {
        std::string body;
        std::string pattern;
    };
    // The part before the slash comes from the body, the part after it is the time of the call.
    // For "OK" plus the stamp, the stamp starts at byte 5, after three control characters and two
    // letters. Without a stamp its place stays empty but the slash remains, so the host can still
    // split the text.
    const Case cases[] = {
        {"\r\x0e\rOK" + kStamp, "^" + kStamp + "/" + kNow + R"(\|sip:bob@example\.com$)"},
        {"\r\x0e\rOK", "^/" + kNow + R"(\|sip:bob@example\.com$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.body));
        const std::string text = msg_received_text(text_of(c.body), text_of(from));
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
    }
}

TEST(HostEvents, MessageReadText) {
    const std::string from = "<sip:bob@example.com>";
    struct Case {
        std::string body;
        std::string pattern;
    };
    // "IsRead" is four letters longer than "OK", so here the stamp starts at byte 9. The layout of
    // the result is the same as for a delivery receipt.
    const Case cases[] = {
        {"\r\x0e\rIsRead" + kStamp, "^" + kStamp + "/" + kNow + R"(\|sip:bob@example\.com$)"},
        {"\r\x0e\rIsRead", "^/" + kNow + R"(\|sip:bob@example\.com$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.body));
        const std::string text = msg_read_text(text_of(c.body), text_of(from));
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
    }
}

TEST(HostEvents, IncomingChatMessageText) {
    const std::string from = "<sip:alice@example.com>";
    const std::string to = "<sip:bob@example.com>";
    // The message has a "|" of its own, so only the one right after the stamp may act as
    // separator. The Cyrillic bytes must pass through unchanged.
    const std::string words = "Hello | \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    const std::string body = "\x0e" + kStamp + "|" + words;
    const std::string text = incoming_msg_text(text_of(body), text_of(from), text_of(to));
    // The message goes through quoted because its "|" would otherwise split the pattern into two
    // alternatives, and a wrong text could match one of them.
    const std::string pattern = "^<" + kStamp + "/" + kNow +
                                R"(\|~From=sip:alice@example\.com~To=sip:bob@example\.com>)" +
                                quoted(words) + "$";
    EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
}

// COMPONENT BUG: a body that is not a chat body (no SO + stamp + "|") is
// cut at fixed places, so its bytes 1..14 land in the stamp place and bytes
// from 16 on in the text place instead of both staying empty.
// A body that is no chat body is sliced at the same byte positions.
TEST(HostEvents, IncomingNonChatAndEmptyMessageText) {
    const std::string from = "<sip:alice@example.com>";
    const std::string to = "<sip:bob@example.com>";
    struct Case {
        std::string body;
        std::string stamp_place;
        std::string text_place;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Hi", "i", ""},
        {"Just a plain message, not a chat one", "ust a plain me", "sage, not a chat one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.body));
        const std::string text = incoming_msg_text(text_of(c.body), text_of(from), text_of(to));
        const std::string head = "<" + c.stamp_place + "/";
        const std::string tail =
            "|~From=sip:alice@example.com~To=sip:bob@example.com>" + c.text_place;
        // The size is asserted first because the substr calls below rely on it: they would throw
        // if the text were shorter than the head. The 14 is the width of the current time, the one
        // part that cannot be compared literally.
        ASSERT_EQ(text.size(), head.size() + 14 + tail.size()) << text;
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(text.substr(head.size(), 14), std::regex(kNow))) << text;
        EXPECT_EQ(text.substr(head.size() + 14), tail);
    }
}

TEST(HostEvents, MessageSentText) {
    const std::string account = "sip:alice@example.com";
    // The leading \x0e is dropped, so "\x0eHello" ends as "Hello". The account address comes
    // without angle brackets here, unlike the sender in the received texts.
    EXPECT_EQ(msg_sent_ok_text(text_of(account), "sip:bob@example.com", "\x0eHello"),
              "<~From=sip:alice@example.com~To=sip:bob@example.com>Hello");
    // An empty body has no first character to drop and must leave nothing after the closing
    // bracket.
    EXPECT_EQ(msg_sent_ok_text(text_of(account), "sip:bob@example.com", ""),
              "<~From=sip:alice@example.com~To=sip:bob@example.com>");
}

TEST(HostEvents, NothingIsRaisedWithoutAConnection) {
    RecordingConnection connection;
    // The connection is stored and then withdrawn, so an event sent through a remembered pointer
    // would show up in its count.
    host_connection.store(&connection);
    host_connection.store(nullptr);
    EXPECT_FALSE(host_events_enabled());
    raise_host_event(event_name::kIncomingMsg, "text");
    EXPECT_EQ(connection.count(), 0u);
}

TEST(HostEvents, RaisedEventReachesTheConnection) {
    // The text below is not ASCII, so the test runs in a UTF-8 locale. The locale belongs to the
    // whole process, which is why "C" is set again at the end.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    RecordingConnection connection;
    host_connection.store(&connection);
    EXPECT_TRUE(host_events_enabled());

    // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so it is lost
    // if the conversion handles single units only.
    const std::string text =
        "7|\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac "
        "\xf0\x9f\x98\x80";
    raise_host_event(event_name::kIncomingMsg, text);
    HostEvent event;
    // Waiting up to five seconds keeps the test independent of whether delivery is finished when
    // raise_host_event returns. It is an assertion because event is filled only if the wait
    // succeeds.
    ASSERT_TRUE(connection.wait_for("IncomingMSG", std::chrono::seconds(5), &event));
    EXPECT_EQ(event.source, "ComponentNative");
    EXPECT_EQ(event.data, text);

    raise_host_event(event_name::kCallIsDisconnected, "");
    ASSERT_TRUE(connection.wait_for("CallIsDisconnected", std::chrono::seconds(5), &event));
    EXPECT_EQ(event.data, "");
    // Two events were raised, so a total of 2 also rules out one being delivered twice.
    EXPECT_EQ(connection.count(), 2u);

    // The connection is a local of this test; the global pointer must be cleared before it goes
    // out of scope.
    host_connection.store(nullptr);
    std::setlocale(LC_ALL, "C");
}
