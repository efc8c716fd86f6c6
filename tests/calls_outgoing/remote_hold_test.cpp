// A re-INVITE from the peer that holds the call (a=sendonly).
#include "outgoing_fixture.h"

#include "app/call_callbacks.h"

namespace outgoing {
namespace {

using test_host::HostEvent;

// Gives the slot of the first audio stream, or PJSUA_INVALID_ID when the call is gone or has no
// audio.
pjsua_conf_port_id audio_slot_of(pjsua_call_id call_id) {
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    for (unsigned i = 0; i < info.media_cnt; ++i)
        if (info.media[i].type == PJMEDIA_TYPE_AUDIO)
            return info.media[i].stream.aud.conf_slot;
    return PJSUA_INVALID_ID;
}

class RemoteHold : public OutgoingCallTest {};

TEST_F(RemoteHold, RaisesTheEventAndConnectsTheCallWithSlotZero) {
    auto peer = start_peer("uas_answers_then_holds.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();
    // The answer's media report must have been handled first, or the component could connect the
    // slots after they are taken apart below.
    ASSERT_TRUE(wait_for_media_reports(1, kWait));

    // Undo what the answer did, so that only the hold can bring it back.
    const pjsua_conf_port_id answered_slot = audio_slot_of(0);
    ASSERT_NE(answered_slot, PJSUA_INVALID_ID);
    pjsua_conf_disconnect(answered_slot, 0);
    pjsua_conf_disconnect(0, answered_slot);
    talk_slot.store(-1);
    ASSERT_FALSE(conf_connected(answered_slot, 0));
    // Still one report: had the hold been handled already, the reset would have wiped out the very
    // connections this test waits for.
    ASSERT_EQ(media_reports(), 1u) << "the hold came before the bridge was reset";

    HostEvent hold;
    ASSERT_TRUE(wait_event("RemoteHold", &hold)) << peer->diagnostics();
    EXPECT_EQ(hold.source, "ComponentNative");
    EXPECT_EQ(hold.data, "0");
    // The event alone does not show that the component is done; the second report is counted after
    // its callback returns.
    ASSERT_TRUE(wait_for_media_reports(2, kWait));

    pjsua_call_info info;
    ASSERT_EQ(pjsua_call_get_info(0, &info), PJ_SUCCESS);
    EXPECT_EQ(info.media_status, PJSUA_CALL_MEDIA_REMOTE_HOLD);
    const pjsua_conf_port_id slot = audio_slot_of(0);
    ASSERT_NE(slot, PJSUA_INVALID_ID);
    EXPECT_EQ(talk_slot.load(), slot);
    EXPECT_TRUE(conf_connected(slot, 0));
    EXPECT_TRUE(conf_connected(0, slot));
    // Looks at the whole call, so neither the answer nor the hold may have raised this event.
    EXPECT_TRUE(event_texts("CallIsActive").empty());

    call(u"HangupCall", {test_host::int_variant(0)});
    EXPECT_PEER_PASSED(*peer);
}

}  // namespace
}  // namespace outgoing
