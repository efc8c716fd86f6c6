// "HoldCall" and "ReInvite" on a confirmed outgoing call; the peer checks
// the direction in each re-INVITE's SDP and fails on a third one.
#include "outgoing_fixture.h"

#include "app/app_common.h"
#include "app/app_lifecycle.h"

namespace outgoing {
namespace {

using test_host::HostEvent;
using test_host::int_variant;

pjsua_call_media_status media_status_of(pjsua_call_id call_id) {
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return PJSUA_CALL_MEDIA_ERROR;
    return info.media_status;
}

class HoldAndReInvite : public OutgoingCallTest {};

TEST_F(HoldAndReInvite, HoldThenReleaseThenNothingWhileSelected) {
    auto peer = start_peer("uas_hold_then_unhold.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();
    ASSERT_TRUE(wait_for_media_reports(1, kWait));
    ASSERT_EQ(selected_call.load(), 0);  // as the call's state reports left it

    tVariant result = call(u"HoldCall", {int_variant(0)});
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), -1);
    ASSERT_TRUE(wait_for_media_reports(2, kWait)) << peer->diagnostics();
    EXPECT_EQ(media_status_of(0), PJSUA_CALL_MEDIA_LOCAL_HOLD);

    result = call(u"ReInvite", {int_variant(0)});
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), 0);
    EXPECT_NE(call_settings.flag & PJSUA_CALL_UNHOLD, 0u);
    ASSERT_TRUE(wait_for_media_reports(3, kWait)) << peer->diagnostics();
    EXPECT_EQ(media_status_of(0), PJSUA_CALL_MEDIA_ACTIVE);
    EXPECT_EQ(event_texts("CallIsActive"), std::vector<std::string>{"0"});

    // The call is selected now: nothing may reach the peer.
    result = call(u"ReInvite", {int_variant(0)});
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), 0);

    EXPECT_TRUE(wait_event("CallIsDisconnected"));
    EXPECT_PEER_PASSED(*peer);
    EXPECT_EQ(media_reports(), 3u);
}

}  // namespace
}  // namespace outgoing
