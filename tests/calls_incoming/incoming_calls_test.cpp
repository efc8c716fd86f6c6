// Incoming calls from a sipp caller: ringing, answering, talking, the
// caller hanging up or cancelling, and two calls ringing at once.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "app/app_common.h"
#include "app/app_settings.h"
#include "app/call_callbacks.h"
#include "app/host_events.h"
#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::HostEvent;
using test_host::SippPeer;
using test_host::sipp_scenario;

namespace incoming {
namespace {

// sipp's pause between its ACK and its BYE; the call lasts its whole seconds.
constexpr int kTalkMs = 1500;
// sipp's pause between the 180 and its CANCEL.
constexpr int kRingMs = 500;

// The announcement is one log message with line breaks inside, so call_lines returns it as a
// single element and it is compared whole, down to the missing break at its end.
const char kIncomingLog[] =
    "Incoming call for account 0!\n"
    "Media count: 1 audio & 0 video\n"
    "From: \"sipp caller\" <sip:caller@127.0.0.1>\n"
    "To: <sip:fonaxis@127.0.0.1>\n"
    "Press a to answer or h to reject call";

std::vector<std::string> names_of(const EventLog::Events& events) {
    std::vector<std::string> names;
    for (const HostEvent& event : events)
        names.push_back(event.name);
    return names;
}

// The component's level-3 lines about the call, in order.
std::vector<std::string> call_lines(int call_id) {
    // The space at the end keeps call 1 from also matching lines of call 10. The announcement
    // names no call id, so it is taken whatever id is asked for; with two incoming calls both
    // announcements would be in the result.
    const std::string call = "Call " + std::to_string(call_id) + " ";
    std::vector<std::string> lines;
    for (const std::string& message : log_messages("pjsua_app", 3))
        if (message.rfind(call, 0) == 0 || message.rfind("Incoming call for account", 0) == 0)
            lines.push_back(message);
    return lines;
}

// The call dump that follows the line: a decorated line with no text, then
// the dump itself undecorated; empty when the lines are not there.
std::string dump_after(const std::string& message) {
    const std::vector<test_host::LogLine> lines = test_host::captured_log();
    // Adding to i rather than subtracting from size() keeps the bound right for a log of fewer
    // than two lines, where the unsigned subtraction would wrap. The first line equal to the
    // message decides: if the two lines after it do not fit, the result is empty and no later
    // match is tried.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        std::string text;
        if (!log_message(lines[i].text, "pjsua_app", &text) || text != message)
            continue;
        std::string blank;
        if (!log_message(lines[i + 1].text, "pjsua_app_common", &blank) || !blank.empty() ||
            lines[i + 2].level != 3)
            return std::string();
        return lines[i + 2].text;
    }
    return std::string();
}

// Takes 0 to 9 seconds only, because the zero before the number is fixed: 1 gives "00h:00m:01s",
// but 10 would give "010s". The To line ends in CR LF and the call time line in LF alone, and
// regex_match must cover the whole dump, so both endings matter.
std::string dump_pattern(int seconds) {
    return "  \\[DISCONNCTD\\] To: \"sipp caller\" <sip:caller@127\\.0\\.0\\.1>;tag=[0-9]+SIPpTag001\r\n"
           "    Call time: 00h:00m:0" +
           std::to_string(seconds) +
           "s, 1st res in [0-9]+ ms, conn in [0-9]+ms\n"
           "    #0 audio deactivated";
}

std::string raw_log() {
    std::string text;
    for (const test_host::LogLine& line : test_host::captured_log())
        text += std::to_string(line.level) + "|" + line.text + "\n";
    return text;
}

// The call and the bridge as they were when "Confirmed" was raised.
struct TalkView {
    // Filled by the witness on the raising thread. The witness runs before the event is recorded,
    // so once wait_for has returned for "Confirmed" the test thread reads a finished view.
    bool seen = false;
    pjsua_call_info info{};
    int talk = -1;
    bool call_to_speaker = false;
    bool microphone_to_call = false;
};

// Expects no users at all, so it holds only when no other call is ringing; the playing flag is
// checked for the given call alone.
void expect_ring_stopped(const RingView& ring, int call_id) {
    EXPECT_EQ(ring.users, 0);
    EXPECT_EQ(ring.playing[call_id], 0);
    EXPECT_FALSE(ring.to_speaker);
}

}  // namespace

TEST_F(IncomingCallTest, AnsweredCallTalksUntilTheCallerHangsUp) {
    TalkView talk;
    // Set before the caller starts, so that the event cannot be raised without being looked at.
    // Looking from inside the event shows that the media is already connected when the host learns
    // of the answer, not just some time later.
    host.set_witness([&](const HostEvent& event) {
        if (event.name != "Confirmed")
            return;
        talk.seen = pjsua_call_get_info(0, &talk.info) == PJ_SUCCESS;
        talk.talk = talk_slot.load();
        // Slot 0 is the bridge's sound device. Connections in the bridge are one-way, so each
        // direction is checked on its own.
        talk.call_to_speaker = slot_feeds(talk.info.conf_slot, 0);
        talk.microphone_to_call = slot_feeds(0, talk.info.conf_slot);
    });
    SippPeer caller(sipp_scenario("answered_call_caller_hangs_up.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-d", std::to_string(kTalkMs)});

    std::string incoming;
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout, &incoming)) << caller.diagnostics();
    EXPECT_EQ(incoming, incoming_text(0));

    // The result is the selection after the answer, so the 0 here is the id of the call and not a
    // status code.
    tVariant answered = call_with_id(u"AnswerCall", 0);
    EXPECT_EQ(answered.vt, VTYPE_I1);
    EXPECT_EQ(answered.i8Val, 0);

    std::string confirmed;
    ASSERT_TRUE(host.wait_for("Confirmed", 1, kEventTimeout, &confirmed)) << caller.diagnostics();
    EXPECT_EQ(confirmed, "0; reason= (CONFIRMED)");
    ASSERT_TRUE(talk.seen);
    EXPECT_EQ(talk.info.state, PJSIP_INV_STATE_CONFIRMED);
    EXPECT_EQ(talk.info.media_status, PJSUA_CALL_MEDIA_ACTIVE);
    ASSERT_EQ(talk.info.media_cnt, 1u);
    EXPECT_EQ(talk.info.media[0].status, PJSUA_CALL_MEDIA_ACTIVE);
    EXPECT_GT(talk.info.conf_slot, 0);
    EXPECT_EQ(talk.talk, talk.info.conf_slot);
    EXPECT_TRUE(talk.call_to_speaker);
    EXPECT_TRUE(talk.microphone_to_call);

    std::string ended;
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout, &ended))
        << caller.diagnostics();
    // Integer division: 1500 ms gives 1 second. The spare half second leaves room for a call that
    // lasts a little longer than sipp's pause and still counts as 1.
    const int seconds = kTalkMs / 1000;
    EXPECT_EQ(ended, "0; reason=200 (Normal call clearing); duration=" + std::to_string(seconds));
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();

    EXPECT_EQ(names_of(host.events()),
              (std::vector<std::string>{"IncomingCall", "Confirmed", "CallIsDisconnected"}));
    // The EARLY line comes before the announcement because the 180 is sent, and its state
    // reported, from inside on_incoming_call before the announcement is logged.
    const std::vector<std::string> expected_lines = {
        "Call 0 state changed to EARLY (180 Ringing)",
        kIncomingLog,
        "Call 0 state changed to CONNECTING",
        "Call 0 state changed to CONFIRMED",
        "Call 0 is DISCONNECTED [reason=200 (Normal call clearing)]",
    };
    EXPECT_EQ(call_lines(0), expected_lines) << raw_log();
    const std::string dump = dump_after("Call 0 is DISCONNECTED [reason=200 (Normal call clearing)]");
    EXPECT_TRUE(std::regex_match(dump, std::regex(dump_pattern(seconds)))) << raw_log();
}

TEST_F(IncomingCallTest, RingPlaysOnlyUntilTheAnswer) {
    SippPeer caller(sipp_scenario("answered_call_caller_hangs_up.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-d", std::to_string(kTalkMs)});
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout)) << caller.diagnostics();

    // sipp waits for the answer: the call rings until AnswerCall.
    const RingView ringing = ring_view();
    EXPECT_EQ(ringing.users, 1);
    EXPECT_EQ(ringing.playing[0], 1);
    EXPECT_TRUE(ringing.to_speaker);

    call_with_id(u"AnswerCall", 0);
    ASSERT_TRUE(host.wait_for("Confirmed", 1, kEventTimeout)) << caller.diagnostics();
    expect_ring_stopped(ring_view(), 0);
    // Stopping the ring only disconnects its slot from the speaker; the slot itself stays in
    // place.
    EXPECT_NE(app_settings.ring_slot, -1);

    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout)) << caller.diagnostics();
    expect_ring_stopped(ring_view(), 0);
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();
}

TEST_F(IncomingCallTest, CallerCancelsWhileRinging) {
    // Taken inside the event, since the caller cancels 500 ms after the 180 and the ring might
    // already be stopped by the time the test thread looks.
    RingView at_incoming{};
    host.set_witness([&](const HostEvent& event) {
        if (event.name == "IncomingCall")
            at_incoming = ring_view();
    });
    SippPeer caller(sipp_scenario("caller_cancels_while_ringing.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-d", std::to_string(kRingMs)});

    std::string incoming;
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout, &incoming)) << caller.diagnostics();
    EXPECT_EQ(incoming, incoming_text(0));
    std::string ended;
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout, &ended))
        << caller.diagnostics();
    // The call was never confirmed, so its duration is 0 although it rang for half a second.
    EXPECT_EQ(ended, "0; reason=487 (Request Terminated); duration=0");
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();

    EXPECT_EQ(at_incoming.users, 1);
    EXPECT_EQ(at_incoming.playing[0], 1);
    EXPECT_TRUE(at_incoming.to_speaker);
    expect_ring_stopped(ring_view(), 0);
    EXPECT_EQ(selected_call.load(), -1);

    EXPECT_EQ(names_of(host.events()),
              (std::vector<std::string>{"IncomingCall", "CallIsDisconnected"}));
    const std::vector<std::string> expected_lines = {
        "Call 0 state changed to EARLY (180 Ringing)",
        kIncomingLog,
        "Call 0 is DISCONNECTED [reason=487 (Request Terminated)]",
    };
    EXPECT_EQ(call_lines(0), expected_lines) << raw_log();
}

TEST_F(IncomingCallTest, RingStaysForTheCallStillRinging) {
    SippPeer first(sipp_scenario("answered_call_caller_hangs_up.xml"), free_loopback_port(),
                   target(), {"-m", "1", "-d", std::to_string(kTalkMs)});
    std::string incoming;
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout, &incoming)) << first.diagnostics();
    EXPECT_EQ(incoming, incoming_text(0));
    // Started only after the first call has been announced, which fixes the ids: the first caller
    // is call 0, this one call 1.
    SippPeer second(sipp_scenario("caller_declined_while_ringing.xml"), free_loopback_port(),
                    target(), {"-m", "1"});
    ASSERT_TRUE(host.wait_for("IncomingCall", 2, kEventTimeout, &incoming)) << second.diagnostics();
    EXPECT_EQ(incoming, incoming_text(1));

    RingView ring = ring_view();
    EXPECT_EQ(ring.users, 2);
    EXPECT_EQ(ring.playing[0], 1);
    EXPECT_EQ(ring.playing[1], 1);
    EXPECT_TRUE(ring.to_speaker);

    tVariant answered = call_with_id(u"AnswerCall", 0);
    EXPECT_EQ(answered.vt, VTYPE_I1);
    EXPECT_EQ(answered.i8Val, 0);
    ASSERT_TRUE(host.wait_for("Confirmed", 1, kEventTimeout)) << first.diagnostics();
    // One of two users has gone: the count falls from 2 to 1 and only call 0's flag is cleared.
    // The ring must stay connected to the speaker, as call 1 still needs it.
    ring = ring_view();
    EXPECT_EQ(ring.users, 1);
    EXPECT_EQ(ring.playing[0], 0);
    EXPECT_EQ(ring.playing[1], 1);
    EXPECT_TRUE(ring.to_speaker);

    tVariant hung_up = call_with_id(u"HangupCall", 1);
    EXPECT_EQ(hung_up.vt, VTYPE_BOOL);
    EXPECT_TRUE(hung_up.bVal);
    std::string ended;
    // The first disconnect has to be that of call 1. This relies on call 0 still talking: its
    // caller hangs up 1500 ms after its ACK, and call 1 must be declined within that time.
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout, &ended))
        << second.diagnostics();
    EXPECT_EQ(ended, "1; reason=603 (Decline); duration=0");
    expect_ring_stopped(ring_view(), 1);
    EXPECT_EQ(second.wait(kSippTimeout), 0) << second.diagnostics();

    // The count covers the events of both calls, so call 0's disconnect is the second one.
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 2, kEventTimeout, &ended))
        << first.diagnostics();
    EXPECT_EQ(ended, "0; reason=200 (Normal call clearing); duration=" +
                         std::to_string(kTalkMs / 1000));
    expect_ring_stopped(ring_view(), 0);
    EXPECT_EQ(first.wait(kSippTimeout), 0) << first.diagnostics();
}

// The component reads the connection InitEnv stored; with none stored it
// must still ring and answer the caller, only without events.
TEST_F(IncomingCallTest, NoEventWithoutAStoredHostConnection) {
    // SetUp has already run Init with the log as host, so the stored pointer is cleared here,
    // before the caller starts.
    host_connection.store(nullptr);
    SippPeer caller(sipp_scenario("caller_cancels_while_ringing.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-d", std::to_string(kRingMs)});
    // No event can signal the end of the call here, so the test waits for the recorded state
    // report instead.
    ASSERT_TRUE(wait_for_state_report(0, PJSIP_INV_STATE_DISCONNECTED, kEventTimeout))
        << caller.diagnostics();
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();

    EXPECT_TRUE(host.events().empty());
    expect_ring_stopped(ring_view(), 0);
    // The announcement is missing as well as the events; only the state lines are logged.
    const std::vector<std::string> expected_lines = {
        "Call 0 state changed to EARLY (180 Ringing)",
        "Call 0 is DISCONNECTED [reason=487 (Request Terminated)]",
    };
    EXPECT_EQ(call_lines(0), expected_lines) << raw_log();
}

}  // namespace incoming
