// MESSAGE requests from a sipp peer: the events and log lines of chat
// messages, receipts, typing indications and other bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "message_fixture.h"
#include "sipp_trace.h"

using test_host::free_loopback_port;
using test_host::sipp_scenario;
using test_host::SippPeer;

namespace messages {
namespace {

const char kBob[] = "<sip:bob@127.0.0.1>";
const char kFonaxis[] = "<sip:fonaxis@127.0.0.1>";
const char kSenderTo[] = "~From=sip:bob@127.0.0.1~To=sip:fonaxis@127.0.0.1>";

// The log keeps the sender and the body uncut, unlike the event data.
std::string pager_line(const std::string& from, const std::string& body,
                       const std::string& content_type) {
    return "MESSAGE from " + from + ": " + body + " (" + content_type + ")";
}

struct IncomingCase {
    const char* name;
    std::string from;
    std::string to;
    std::string content_type;
    std::string body;
    std::string event;
    std::string data;  // "{NOW}" stands for the current stamp
};

class IncomingMessages : public MessageTest {};

TEST_F(IncomingMessages, BodiesRaiseTheirEventsWithExactTexts) {
    // A chat body is cut by position, not by its marker: the first character is dropped, the next
    // 14 are the stamp, one more is skipped and the rest is the text. "Plain text, no marker at
    // all" thus gives the stamp "lain text, no " and the text "arker at all", and "hi" gives "i"
    // and no text.
    const IncomingCase cases[] = {
        {"chat", kBob, kFonaxis, "text/plain", kSo + "20260101120000|Hello there", "IncomingMSG",
         std::string("<20260101120000/{NOW}|") + kSenderTo + "Hello there"},
        {"chat with display names", "\"Bob\" <sip:bob@127.0.0.1>",
         "\"Fonaxis\" <sip:fonaxis@127.0.0.1>", "text/plain", kSo + "20260101120001|With names",
         "IncomingMSG",
         "<20260101120001/{NOW}|~From=Bob\" <sip:bob@127.0.0.1~To=Fonaxis\" "
         "<sip:fonaxis@127.0.0.1>With names"},
        {"delivery receipt", kBob, kFonaxis, "text/plain",
         kDeliveryPrefix + "20260101120002<sip:fonaxis@127.0.0.1>", "MSGIsReceived",
         "20260101120002/{NOW}|sip:bob@127.0.0.1"},
        {"read receipt", kBob, kFonaxis, "text/plain", kReadPrefix + "20260101120003", "MSGIsRead",
         "20260101120003/{NOW}|sip:bob@127.0.0.1"},
        {"read receipt with display name", "\"Bob\" <sip:bob@127.0.0.1>", kFonaxis, "text/plain",
         kReadPrefix + "20260101120006", "MSGIsRead",
         "20260101120006/{NOW}|Bob\" <sip:bob@127.0.0.1"},
        {"plain text", kBob, kFonaxis, "text/plain", "Plain text, no marker at all", "IncomingMSG",
         std::string("<lain text, no /{NOW}|") + kSenderTo + "arker at all"},
        {"receipt prefix in other case", kBob, kFonaxis, "text/plain", "\r\x0e\rOk20260101120004",
         "IncomingMSG", std::string("<\x0e\rOk2026010112/{NOW}|") + kSenderTo + "004"},
        {"short html", kBob, kFonaxis, "text/html", "hi", "IncomingMSG",
         std::string("<i/{NOW}|") + kSenderTo},
        {"no body", kBob, kFonaxis, "text/plain", "", "IncomingMSG",
         std::string("</{NOW}|") + kSenderTo},
        {"utf-8 chat", kBob, kFonaxis, "text/plain; charset=UTF-8",
         kSo + "20260101120005|\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",
         "IncomingMSG",
         std::string("<20260101120005/{NOW}|") + kSenderTo +
             "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"},
    };
    std::vector<std::string> expected_names;
    for (const IncomingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The host keeps the events of earlier cases, so the wait below asks for one more of this
        // name than before.
        const size_t before_count = host.data_of(c.event).size();
        // Taken on both sides of the send and the wait, so the {NOW} stamp has to fall between the
        // two.
        const std::string before = local_stamp();
        std::string diagnostics;
        ASSERT_EQ(send_message(c.from, c.to, c.content_type, c.body, &diagnostics), 0)
            << diagnostics;
        TimedEvent event;
        ASSERT_TRUE(host.wait_for(c.event, before_count + 1, kEventTimeout, &event));
        const std::string after = local_stamp();
        EXPECT_TRUE(matches_with_stamp(c.data, event.data, before, after));
        // The stack hands over type/subtype without parameters, and no type
        // without a body.
        const std::string logged_type =
            c.body.empty() ? "" : c.content_type.substr(0, c.content_type.find(';'));
        // A type with parameters is logged up to the semicolon: "text/plain; charset=UTF-8"
        // becomes "text/plain". With no semicolon, substr takes the whole string.
        EXPECT_TRUE(wait_for_app_message(pager_line(c.from, c.body, logged_type), kEventTimeout))
            << visible(pager_line(c.from, c.body, logged_type)) << "\n"
            << app_log();
        expected_names.push_back(c.event);
    }
    // Compares the whole sequence, so an extra event raised by one of the bodies fails the test.
    EXPECT_EQ(host.names(), expected_names);
}

TEST_F(IncomingMessages, TypingIndicationsOnlyWriteTheLog) {
    const char kType[] = "application/im-iscomposing+xml";
    std::string diagnostics;
    ASSERT_EQ(send_message(kBob, kFonaxis, kType, typing_body(true), &diagnostics), 0)
        << diagnostics;
    EXPECT_TRUE(
        wait_for_app_message("IM indication: <sip:bob@127.0.0.1> is typing..", kEventTimeout));
    ASSERT_EQ(send_message(kBob, kFonaxis, kType, typing_body(false), &diagnostics), 0)
        << diagnostics;
    EXPECT_TRUE(wait_for_app_message("IM indication: <sip:bob@127.0.0.1> has stopped typing",
                                     kEventTimeout));

    // Handled in order: once the chat's event is in, the indications had
    // their chance to raise anything.
    const std::string chat = kSo + "20260101120000|after typing";
    ASSERT_EQ(send_message(kBob, kFonaxis, "text/plain", chat, &diagnostics), 0) << diagnostics;
    ASSERT_TRUE(host.wait_for("IncomingMSG", 1, kEventTimeout));
    EXPECT_EQ(host.names(), std::vector<std::string>{"IncomingMSG"});

    std::vector<std::string> pager_lines;
    // rfind with position 0 tests for a prefix without searching further. An indication logged as
    // a plain message would add a line here.
    for (const std::string& message : app_messages())
        if (message.rfind("MESSAGE from ", 0) == 0)
            pager_lines.push_back(message);
    EXPECT_EQ(pager_lines, std::vector<std::string>{pager_line(kBob, chat, "text/plain")});
}

// The arrival of a MESSAGE is its "MESSAGE from" log line, written by the
// callback before the receipt waits.
Clock::time_point arrival_of(const std::string& body) {
    TimedLine line;
    // Records a failure and goes on, because ASSERT cannot be used in a function that returns a
    // value.
    if (!wait_for_app_message(pager_line(kBob, body, "text/plain"), kEventTimeout, &line))
        ADD_FAILURE() << "no log line for " << visible(body);
    return line.at;
}

long long ms_between(Clock::time_point from, Clock::time_point to) {
    // duration_cast drops the fraction, so 499.9 ms counts as 499 and a check for 500 needs the
    // full pause.
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

TEST_F(IncomingMessages, ReceiptWaitsWithoutHoldingTheStack) {
    const std::string receipt = kDeliveryPrefix + "20260101120000<sip:fonaxis@127.0.0.1>";
    // sipp calls as soon as its MESSAGE is answered, well inside the pause.
    SippPeer peer(sipp_scenario("message_receipt_then_invite.xml"), free_loopback_port(), target(),
                  {"-ci", "127.0.0.1", "-m", "1", "-key", "body", receipt});
    TimedEvent incoming_call;
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout, &incoming_call))
        << peer.diagnostics();
    TimedEvent received;
    ASSERT_TRUE(host.wait_for("MSGIsReceived", 1, kEventTimeout, &received)) << peer.diagnostics();
    const Clock::time_point arrived = arrival_of(receipt);

    // The call rang (its 180 went out before IncomingCall) while the
    // receipt waited.
    EXPECT_LT(incoming_call.at, received.at);
    // Measured from the receipt's log line, which the callback writes before the pause, so sipp's
    // own start-up time does not count.
    EXPECT_GE(ms_between(arrived, received.at), 500);
    EXPECT_EQ(host.names(), (std::vector<std::string>{"IncomingCall", "MSGIsReceived"}));

    tVariant result;
    // Call 0 is the one sipp placed. It is hung up before the wait for sipp, so that the scenario
    // can reach its end.
    EXPECT_TRUE(call(u"HangupCall", {test_host::int_variant(0)}, &result));
    EXPECT_EQ(peer.wait(kSippTimeout), 0) << peer.diagnostics();
    EXPECT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout));
}

TEST_F(IncomingMessages, ReceiptsSentTogetherRaiseTheirEventsInArrivalOrder) {
    // The chat stands third among the receipts, so the order of events shows both that it
    // overtakes them and that they keep their own order.
    const std::string bodies[] = {
        kDeliveryPrefix + "20260101120010<sip:fonaxis@127.0.0.1>",
        kReadPrefix + "20260101120011",
        kSo + "20260101120012|between the receipts",
        kDeliveryPrefix + "20260101120013<sip:fonaxis@127.0.0.1>",
    };
    const std::string before = local_stamp();
    SippPeer peer(
        sipp_scenario("message_sends_four.xml"), free_loopback_port(), target(),
        {"-ci", "127.0.0.1", "-m", "1", "-key", "from", kBob, "-key", "body1", bodies[0], "-key",
         "body2", bodies[1], "-key", "body3", bodies[2], "-key", "body4", bodies[3]});
    // Exit status 0 means that sipp got through its scenario; the receipts may still be in their
    // pause then, hence the waits that follow.
    ASSERT_EQ(peer.wait(kSippTimeout), 0) << peer.diagnostics();
    ASSERT_TRUE(host.wait_for("MSGIsReceived", 2, kEventTimeout));
    ASSERT_TRUE(host.wait_for("MSGIsRead", 1, kEventTimeout));
    const std::string after = local_stamp();

    // The chat's event does not wait; the receipts keep their order.
    ASSERT_EQ(host.names(), (std::vector<std::string>{"IncomingMSG", "MSGIsReceived", "MSGIsRead",
                                                      "MSGIsReceived"}));
    const std::vector<TimedEvent> events = host.events();
    EXPECT_TRUE(matches_with_stamp(
        std::string("<20260101120012/{NOW}|") + kSenderTo + "between the receipts", events[0].data,
        before, after));
    // bodies[2] is the chat, whose event comes first as events[0]. So events[i + 1] belongs to
    // bodies[receipts[i]]: for i = 2 that is events[3] and bodies[3].
    const size_t receipts[] = {0, 1, 3};  // their bodies, in the order of their events
    const char* const stamps[] = {"20260101120010", "20260101120011", "20260101120013"};
    Clock::time_point previous_arrival{};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(stamps[i]);
        const TimedEvent& event = events[i + 1];
        EXPECT_TRUE(matches_with_stamp(std::string(stamps[i]) + "/{NOW}|sip:bob@127.0.0.1",
                                       event.data, before, after));
        const Clock::time_point arrived = arrival_of(bodies[receipts[i]]);
        // Checks the order of arrival in the log, without which the order of events would prove
        // nothing.
        EXPECT_GE(arrived, previous_arrival);
        // Each receipt waits at least 500 ms from its own arrival, also the later ones in the
        // queue.
        EXPECT_GE(ms_between(arrived, event.at), 500);
        previous_arrival = arrived;
    }
}

// A receipt still waiting when the stack shuts down is not raised by the
// next stack in place of the next receipt.
TEST_F(IncomingMessages, ReceiptWaitingAtShutdownIsDropped) {
    const std::string old_receipt = kDeliveryPrefix + "20260101120020<sip:fonaxis@127.0.0.1>";
    std::string diagnostics;
    ASSERT_EQ(send_message(kBob, kFonaxis, "text/plain", old_receipt, &diagnostics), 0)
        << diagnostics;
    // Waits for the log line, so that the receipt has reached the callback and is in its pause
    // when the stack goes down.
    arrival_of(old_receipt);
    EXPECT_TRUE(session.destroy_env());
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    port = free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    // Counts an event that got out before the shutdown, so the wait below is for one raised by the
    // new stack.
    const size_t raised = host.data_of("MSGIsReceived").size();
    const std::string new_receipt = kDeliveryPrefix + "20260101120021<sip:fonaxis@127.0.0.1>";
    ASSERT_EQ(send_message(kBob, kFonaxis, "text/plain", new_receipt, &diagnostics), 0)
        << diagnostics;
    TimedEvent event;
    ASSERT_TRUE(host.wait_for("MSGIsReceived", raised + 1, kEventTimeout, &event));
    // The first 15 characters are the 14-digit stamp and the slash. The old receipt's stamp ends
    // in 20, so it would fail here.
    EXPECT_EQ(event.data.substr(0, 15), "20260101120021/") << event.data;
}

}  // namespace
}  // namespace messages
