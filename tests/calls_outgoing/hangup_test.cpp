// "HangupCall" of outgoing calls: the selection and the CANCEL of a call
// still ringing.
#include "outgoing_fixture.h"

#include "app/app_common.h"

namespace outgoing {
namespace {

using test_host::HostEvent;
using test_host::int_variant;

class HangupCall : public OutgoingCallTest {
protected:
    tVariant hangup(int32_t call_id) { return call(u"HangupCall", {int_variant(call_id)}); }
};

TEST_F(HangupCall, OfTheSelectedCallClearsTheSelection) {
    auto peer = start_peer("uas_answers_then_waits_for_bye.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    HostEvent confirmed;
    ASSERT_TRUE(wait_event("Confirmed", &confirmed));
    EXPECT_EQ(confirmed.data, "0; reason= (CONFIRMED)");
    // The call's state reports made the selection, so there is something for the hangup to clear.
    ASSERT_EQ(selected_call.load(), 0);

    tVariant result = hangup(0);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), -1);

    EXPECT_TRUE(wait_event("CallIsDisconnected"));
    EXPECT_PEER_PASSED(*peer);
    // Checked again after the event, because a state report can move the selection: the disconnect
    // must not bring call 0 back.
    EXPECT_EQ(selected_call.load(), -1);
}

TEST_F(HangupCall, OfAnotherCallKeepsTheSelection) {
    auto peer = start_peer("uas_answers_then_waits_for_bye.xml", {"-m", "2"});
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_EQ(make_call_to_peer(), 1);
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED", 1, kWait));
    ASSERT_TRUE(wait_for_log("Call 1 state changed to CONFIRMED", 1, kWait));
    // Each state report selects its own call, so the order in which the two calls progress decides
    // which is selected. Either is accepted, and the other follows from it: 1 - 0 is 1, 1 - 1 is
    // 0.
    const int selected = selected_call.load();
    ASSERT_TRUE(selected == 0 || selected == 1) << selected;
    const int other = 1 - selected;

    tVariant result = hangup(other);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), selected);
    HostEvent disconnected;
    ASSERT_TRUE(wait_event("CallIsDisconnected", &disconnected));
    // Only the id and its semicolon are compared, as in "1;", which leaves the reason and the
    // duration open.
    EXPECT_EQ(disconnected.data.substr(0, 2), std::to_string(other) + ";");
    EXPECT_EQ(selected_call.load(), selected);

    result = hangup(selected);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), -1);
    EXPECT_PEER_PASSED(*peer);
}

TEST_F(HangupCall, OfARingingCallCancelsIt) {
    auto peer = start_peer("uas_rings_until_cancel.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    // A CANCEL may go out only after a provisional response, so the test waits until the 180 has
    // been handled.
    ASSERT_TRUE(wait_for_log("Call 0 state changed to EARLY (180 Ringing)", 1, kWait));

    tVariant result = hangup(0);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);

    HostEvent disconnected;
    ASSERT_TRUE(wait_event("CallIsDisconnected", &disconnected));
    // 487 is the final answer to the cancelled INVITE; the call was never confirmed, hence
    // duration 0.
    EXPECT_EQ(disconnected.data, "0; reason=487 (Request Terminated); duration=0");
    EXPECT_EQ(log_count("Call 0 is DISCONNECTED [reason=487 (Request Terminated)]"), 1u);
    EXPECT_PEER_PASSED(*peer);
}

}  // namespace
}  // namespace outgoing
