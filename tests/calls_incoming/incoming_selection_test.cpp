// How a new incoming call moves the selected call: on_incoming_call takes
// the selection only when nothing is selected, and the call's first state
// report (EARLY, sent from inside on_incoming_call) takes it in any case.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "app/app_common.h"
#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::HostEvent;
using test_host::SippPeer;
using test_host::sipp_scenario;

namespace incoming {
namespace {

struct SelectionCase {
    const char* name;
    int before;                // selected_call when the INVITE comes in
    int left_by_incoming_call; // selected_call when the EARLY report comes in
};

void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

class IncomingSelection : public IncomingCallTest,
                          public ::testing::WithParamInterface<SelectionCase> {};

}  // namespace

TEST_P(IncomingSelection, EarlyReportSelectsTheNewCall) {
    const SelectionCase& c = GetParam();
    selected_call.store(c.before);
    int at_incoming_event = -2;
    host.set_witness([&](const HostEvent& event) {
        if (event.name == "IncomingCall")
            at_incoming_event = selected_call.load();
    });
    SippPeer caller(sipp_scenario("caller_declined_while_ringing.xml"), free_loopback_port(),
                    target(), {"-m", "1"});
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout)) << caller.diagnostics();

    const std::vector<StateReport> reports = state_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].call, 0);
    EXPECT_EQ(reports[0].state, PJSIP_INV_STATE_EARLY);
    EXPECT_EQ(reports[0].selected_before, c.left_by_incoming_call);
    EXPECT_EQ(reports[0].selected_after, 0);
    EXPECT_EQ(at_incoming_event, 0);
    EXPECT_EQ(selected_call.load(), 0);

    call_with_id(u"HangupCall", 0);
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout)) << caller.diagnostics();
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Selections, IncomingSelection,
    ::testing::Values(SelectionCase{"NothingSelected", -1, 0},
                      SelectionCase{"ConferenceMarker", CONFERENCE_MARKER, CONFERENCE_MARKER},
                      SelectionCase{"OtherId", 3, 3}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

}  // namespace incoming
