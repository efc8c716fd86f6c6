// The ringback tone of an outgoing call: started by a 180 without a body,
// once per call, stopped by the answer; never started by early media.
#include "outgoing_fixture.h"

#include "app/app_settings.h"

namespace outgoing {
namespace {

// One reading of the three places that hold ringback state: the count of users over all calls, the
// flag of one call and the real link in the bridge.
struct RingbackView {
    int users;
    int playing;     // the call's flag
    bool connected;  // ringback slot to slot 0
};

// Reads the counts, then the bridge. The log tap's lock, taken last, orders
// these reads before the worker's next change (it logs the next state first).
RingbackView ringback_of(pjsua_call_id call_id) {
    RingbackView view{app_settings.ringback_users,
                      app_settings.call_slot_data[call_id].ringback_playing, false};
    view.connected = conf_connected(app_settings.ringback_slot, 0);
    log_entries();
    return view;
}

// The flag and the bridge link must agree, so one value sets the expectation for both.
void expect_ringback(const RingbackView& view, int users, bool on) {
    EXPECT_EQ(view.users, users);
    EXPECT_EQ(view.playing, on ? 1 : 0);
    EXPECT_EQ(view.connected, on);
}

class Ringback : public OutgoingCallTest {
protected:
    void SetUp() override {
        OutgoingCallTest::SetUp();
        // The tone needs a slot that exists and is silent at the start, otherwise a later
        // "connected" would prove nothing.
        ASSERT_NE(app_settings.ringback_slot, -1);
        ASSERT_FALSE(conf_connected(app_settings.ringback_slot, 0));
    }

    void hang_up_and_finish(test_host::SippPeer& peer) {
        call(u"HangupCall", {test_host::int_variant(0)});
        EXPECT_PEER_PASSED(peer);
    }
};

// The user count must stay at 1 after the second 180. A count of 2 would mean that the single stop
// at the answer leaves one user behind.
TEST_F(Ringback, A180WithoutBodyStartsItOnceAndTheAnswerStopsIt) {
    auto peer = start_peer("uas_rings_twice_then_answers.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    const std::string early = "Call 0 state changed to EARLY (180 Ringing)";

    ASSERT_TRUE(wait_for_log(early, 1, kWait)) << peer->diagnostics();
    {
        SCOPED_TRACE("first 180");
        expect_ringback(ringback_of(0), 1, true);
    }
    // The wait counts all matching lines since SetUp, so 2 stands for the second 180 and not for
    // two more.
    ASSERT_TRUE(wait_for_log(early, 2, kWait)) << peer->diagnostics();
    {
        SCOPED_TRACE("second 180");
        expect_ringback(ringback_of(0), 1, true);
    }
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();
    EXPECT_GE(media_reports(), 1u);
    {
        SCOPED_TRACE("answered");
        expect_ringback(ringback_of(0), 0, false);
    }
    hang_up_and_finish(*peer);
}

// Here the call ends without an answer, so the stop has to come from the disconnect. The state is
// read only after that event has arrived.
TEST_F(Ringback, StopsWhenTheRingingCallIsCancelled) {
    auto peer = start_peer("uas_rings_until_cancel.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_for_log("Call 0 state changed to EARLY (180 Ringing)", 1, kWait))
        << peer->diagnostics();
    {
        SCOPED_TRACE("ringing");
        expect_ringback(ringback_of(0), 1, true);
    }
    call(u"HangupCall", {test_host::int_variant(0)});
    ASSERT_TRUE(wait_event("CallIsDisconnected")) << peer->diagnostics();
    {
        SCOPED_TRACE("cancelled");
        expect_ringback(ringback_of(0), 0, false);
    }
    EXPECT_PEER_PASSED(*peer);
}

// A provisional answer that carries SDP. Code and reason build the log line to wait for: "183" and
// "Session Progress" give "Call 0 state changed to EARLY (183 Session Progress)".
struct EarlyMedia {
    const char* code;
    const char* reason;
    const char* scenario;
};

void PrintTo(const EarlyMedia& early, std::ostream* out) {
    *out << early.code << " " << early.reason;
}

class RingbackWithEarlySdp : public Ringback, public ::testing::WithParamInterface<EarlyMedia> {};

// The 180 case differs from the ringing tests only in its body, so it shows that the SDP, not the
// status code, keeps the tone off. The second reading makes sure that the answer neither starts
// the tone nor takes the user count below 0.
TEST_P(RingbackWithEarlySdp, IsNotStarted) {
    const EarlyMedia& early = GetParam();
    auto peer = start_peer(early.scenario);
    ASSERT_EQ(make_call_to_peer(), 0);
    const std::string line =
        std::string("Call 0 state changed to EARLY (") + early.code + " " + early.reason + ")";

    ASSERT_TRUE(wait_for_log(line, 1, kWait)) << peer->diagnostics();
    {
        SCOPED_TRACE("early");
        expect_ringback(ringback_of(0), 0, false);
    }
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();
    {
        SCOPED_TRACE("answered");
        expect_ringback(ringback_of(0), 0, false);
    }
    hang_up_and_finish(*peer);
}

INSTANTIATE_TEST_SUITE_P(
    Provisional, RingbackWithEarlySdp,
    ::testing::Values(EarlyMedia{"183", "Session Progress", "uas_183_with_sdp_then_answers.xml"},
                      EarlyMedia{"180", "Ringing", "uas_180_with_sdp_then_answers.xml"}),
    [](const ::testing::TestParamInfo<EarlyMedia>& info) {
        // Test names must be unique within the suite, so a further case needs a status code of its
        // own.
        return std::string("Code") + info.param.code;
    });

}  // namespace
}  // namespace outgoing
