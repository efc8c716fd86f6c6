// "AnswerCall" on a call already answered and on ids without a call.
#include <gtest/gtest.h>

#include <string>

#include <pjsua-lib/pjsua.h>

#include "app/app_common.h"
#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::SippPeer;
using test_host::sipp_scenario;

namespace incoming {
namespace {

class AnswerCall : public IncomingCallTest {};

}  // namespace

TEST_F(AnswerCall, AnsweredCallGetsNoSecondAnswer) {
    // Counting must begin before the caller exists, or an early answer could be missed.
    count_sent_invite_responses();
    // sipp places one call and, through "-d 1500", pauses 1.5 s before it hangs up. The second
    // "AnswerCall" and the state check below have to fit into that time.
    SippPeer caller(sipp_scenario("answered_call_caller_hangs_up.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-d", "1500"});
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout)) << caller.diagnostics();
    call_with_id(u"AnswerCall", 0);
    ASSERT_TRUE(host.wait_for("Confirmed", 1, kEventTimeout)) << caller.diagnostics();
    // The ACK came in: the stack retransmits nothing from here on.
    const int answers = sent_invite_responses(200);
    // The 200 is repeated until the ACK arrives, so more than one is normal. The later check
    // compares with this number instead of with 1.
    EXPECT_GE(answers, 1);

    tVariant again = call_with_id(u"AnswerCall", 0);
    EXPECT_EQ(again.vt, VTYPE_I1);
    EXPECT_EQ(again.i8Val, 0);
    EXPECT_EQ(selected_call.load(), 0);
    EXPECT_EQ(sent_invite_responses(200), answers);
    // Nor is the stack asked to answer again.
    for (const std::string& line : log_messages("pjsua_call.c", 3))
        EXPECT_EQ(line.find("Unable to answer call"), std::string::npos) << line;
    pjsua_call_info info;
    // The repeated answer must not have disturbed the call, so this has to run before the caller
    // hangs up.
    ASSERT_EQ(pjsua_call_get_info(0, &info), PJ_SUCCESS);
    EXPECT_EQ(info.state, PJSIP_INV_STATE_CONFIRMED);

    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout)) << caller.diagnostics();
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();
    EXPECT_EQ(host.data_of("Confirmed").size(), 1u);
}

TEST_F(AnswerCall, IdWithoutACallIsSelectedAndReturnedAsItsLow8Bits) {
    struct Case {
        int32_t id;
        int8_t result;
    };
    // The result is the id's low byte read as signed: 300 is 0x12C, whose low byte 0x2C is 44, and
    // 511 is 0x1FF, whose 0xFF reads as -1. The selection keeps the full id, so 300 stays 300
    // there.
    const Case cases[] = {{300, 44}, {256, 0}, {383, 127}, {511, -1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        tVariant result = call_with_id(u"AnswerCall", c.id);
        EXPECT_EQ(result.vt, VTYPE_I1);
        EXPECT_EQ(result.i8Val, c.result);
        EXPECT_EQ(selected_call.load(), c.id);
    }
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_TRUE(host.events().empty());
}

// The low byte of -300 would read as -44, but a negative id is not converted at all: the marker in
// the result survives. The selection is set to 2 before each call, so a change made by either id
// would show.
TEST_F(AnswerCall, NegativeIdLeavesResultAndSelection) {
    for (int32_t id : {-1, -300}) {
        SCOPED_TRACE(id);
        selected_call.store(2);
        tVariant result = call_with_id(u"AnswerCall", id, int_variant(0x5EED));
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 0x5EED);
        EXPECT_EQ(selected_call.load(), 2);
    }
}

}  // namespace incoming
