// A 302 answer: the component follows the Contact at once, with the To
// header replaced by the new target.
#include "outgoing_fixture.h"

namespace outgoing {
namespace {

class Redirect : public OutgoingCallTest {};

TEST_F(Redirect, FollowsThe302ToTheNewTargetAndIsConfirmedThere) {
    const uint16_t target_port = other_free_port({local_port, peer_port});
    auto target = start_peer("uas_redirect_target_answers.xml", {}, target_port);
    auto redirector =
        start_peer("uas_redirects_302.xml", {"-key", "redirect_port", std::to_string(target_port)});
    ASSERT_EQ(make_call_to_peer(), 0);

    test_host::HostEvent confirmed;
    ASSERT_TRUE(wait_event("Confirmed", &confirmed))
        << redirector->diagnostics() << target->diagnostics();
    EXPECT_EQ(confirmed.data, "0; reason= (CONFIRMED)");
    EXPECT_PEER_PASSED(*redirector);
    EXPECT_TRUE(event_texts("CallIsDisconnected").empty());

    call(u"HangupCall", {test_host::int_variant(0)});
    EXPECT_PEER_PASSED(*target);
}

}  // namespace
}  // namespace outgoing
