// How the call reports and the call methods move the selected call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "app/app_common.h"
#include "selection_bench.h"

using selection::CallBench;
using selection::count_requests;
using selection::kWait;
using selection::wait_for_log;
using test_host::empty_variant;
using test_host::int_variant;
using test_host::text_variant;

namespace {

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    // Becomes the suffix of the test's name, so it has to be unique within its suite and made of
    // letters, digits and underscores.
    return info.param.name;
}

// A fatal assertion in here leaves only this helper; the calling test carries on and meets the
// consequences in its own checks.
void hang_up(CallBench& bench, int call_id) {
    tVariant result = bench.call_int(u"HangupCall", call_id);
    ASSERT_EQ(result.vt, VTYPE_BOOL);
    ASSERT_TRUE(result.bVal);
    ASSERT_TRUE(bench.wait_disconnected(call_id)) << bench.peer_diagnostics();
}

// sipp answers every re-INVITE and then sends an INFO: once the component
// has logged it, the re-INVITE is over.
constexpr char kReinviteDone[] = "Call 0: incoming INFO:";

// --- The DISCONNECTED report of the selected call 1 ---

struct SelectedEndsCase {
    const char* name;
    int other;     // the call left active besides call 1, or -1
    int expected;  // the selection after call 1's report
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const SelectedEndsCase& c, std::ostream* out) {
    *out << c.name;
}

class SelectedCallEnds : public testing::TestWithParam<SelectedEndsCase> {};

// Starts with calls 0, 1 and 2 and trims them to the situation wanted. With other = 2, call 0 is
// hung up first, then the selected call 1 ends and the selection must land on 2; with other = -1
// both neighbours go first and nothing is left to select.
TEST_P(SelectedCallEnds, ReportMovesTheSelectionToAnotherActiveCall) {
    const SelectedEndsCase& c = GetParam();
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(3), (std::vector<int>{0, 1, 2})) << bench.peer_diagnostics();
    for (int id : {0, 2})
        if (id != c.other)
            hang_up(bench, id);

    // Stored after the trimming, because the reports of those calls can move the selection as
    // well.
    selected_call.store(1);
    // The peer ends the call, so the report alone moves the selection; "HangupCall" would bring in
    // its own handling of it.
    ASSERT_TRUE(bench.peer_hangs_up(1)) << bench.peer_diagnostics();
    EXPECT_EQ(selected_call.load(), c.expected);
    EXPECT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Selection, SelectedCallEnds,
                         testing::Values(SelectedEndsCase{"LowerCallActive", 0, 0},
                                         SelectedEndsCase{"HigherCallActive", 2, 2},
                                         SelectedEndsCase{"NoOtherCall", -1, -1}),
                         case_name<SelectedEndsCase>);

// --- The DISCONNECTED report of a call that is not selected ---

struct UnselectedEndsCase {
    const char* name;
    int stored;
};

void PrintTo(const UnselectedEndsCase& c, std::ostream* out) {
    *out << c.name;
}

class UnselectedCallEnds : public testing::TestWithParam<UnselectedEndsCase> {};

// Call 0 stays active throughout, so a live candidate exists in each case. With -1 stored the
// selection must still be -1 afterwards: a report does not pick a call when none was selected.
TEST_P(UnselectedCallEnds, ReportLeavesTheSelection) {
    const UnselectedEndsCase& c = GetParam();
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(2), (std::vector<int>{0, 1})) << bench.peer_diagnostics();

    selected_call.store(c.stored);
    ASSERT_TRUE(bench.peer_hangs_up(1)) << bench.peer_diagnostics();
    EXPECT_EQ(selected_call.load(), c.stored);
    EXPECT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Selection, UnselectedCallEnds,
                         testing::Values(UnselectedEndsCase{"OtherCallSelected", 0},
                                         UnselectedEndsCase{"ConferenceMarker", CONFERENCE_MARKER},
                                         UnselectedEndsCase{"NothingSelected", -1}),
                         case_name<UnselectedEndsCase>);

// --- "HangupCall" ---

TEST(HangupCallSelection, HangingUpTheSelectedCallFollowsTheReport) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    // Three calls are needed: call 1 ends as the unselected one, call 0 as the selected one, and
    // call 2 is what the selection can move to.
    ASSERT_EQ(bench.take_calls(3), (std::vector<int>{0, 1, 2})) << bench.peer_diagnostics();

    selected_call.store(0);
    hang_up(bench, 1);
    EXPECT_EQ(selected_call.load(), 0) << "another call's hang-up";

    // The stack reports DISCONNECTED inside the hang-up; that report moves
    // the selection on to call 2, which the method then leaves alone.
    tVariant result = bench.call_int(u"HangupCall", 0);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    // Checked before any wait, so the move must already have happened when the method returns.
    EXPECT_EQ(selected_call.load(), 2);
    ASSERT_TRUE(bench.wait_disconnected(0)) << bench.peer_diagnostics();
    ASSERT_TRUE(pjsua_call_is_active(2));
    EXPECT_EQ(selected_call.load(), 2) << "after the report, with call 2 still active";

    // A selected id with no call: the hang-up fails, the selection still goes.
    selected_call.store(7);
    result = bench.call_int(u"HangupCall", 7);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_FALSE(result.bVal);
    EXPECT_EQ(selected_call.load(), -1);
    EXPECT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
}

// --- "HoldCall" ---

struct HoldCase {
    const char* name;
    int stored;
    int target;  // the call id passed
    // Whether call 0 is entered in conference_calls before the method runs.
    bool conference;
    // The method's own answer, which can be true although nothing was sent, as when no call is
    // selected.
    bool result;
    bool reinvite;  // a re-INVITE reaches the peer
    int final_selection;
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class HoldCallSelection : public testing::TestWithParam<HoldCase> {};

// The final selection depends on the conference alone: 999, the marker, with a conference and -1
// without, whatever was stored and even if the hold fails. A re-INVITE goes out only when
// something was selected and the target call exists. For example, stored -1 with target 0 answers
// true and sends nothing, while stored 0 with target 5 answers false and still drops the
// selection.
TEST_P(HoldCallSelection, EndsAtTheMarkerInConferenceElseNone) {
    const HoldCase& c = GetParam();
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(1), (std::vector<int>{0})) << bench.peer_diagnostics();
    // conference_calls is global, so it is checked to be empty before one slot is filled; a
    // leftover entry would turn a case without a conference into one with it.
    ASSERT_TRUE(std::all_of(std::begin(conference_calls), std::end(conference_calls),
                            [](int32_t id) { return id == -1; }));
    // One entry is enough for the method to see a conference.
    conference_calls[0] = c.conference ? 0 : -1;

    selected_call.store(c.stored);
    // Tells a failed method call apart from a method that ran and answered false: the cases with
    // target 5 expect answered to be true and the result to be false.
    bool answered = false;
    tVariant result = bench.call_int(u"HoldCall", c.target, &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_EQ(result.bVal, c.result);
    EXPECT_EQ(selected_call.load(), c.final_selection);

    if (c.reinvite) {
        // Lets the exchange finish before end_peer hangs up, so that the hang-up does not cut into
        // an open re-INVITE.
        EXPECT_TRUE(wait_for_log(kReinviteDone, kWait)) << bench.peer_diagnostics();
    }
    ASSERT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
    // Counted after sipp has ended, when its message log is complete. The INVITE that set up the
    // call went the other way and is not included.
    EXPECT_EQ(count_requests(bench.peer_diagnostics(), "INVITE"), c.reinvite ? 1 : 0)
        << bench.peer_diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Selection, HoldCallSelection,
    testing::Values(HoldCase{"NothingSelected", -1, 0, false, true, false, -1},
                    HoldCase{"NothingSelectedInConference", -1, 0, true, true, false, 999},
                    HoldCase{"CallSelected", 0, 0, false, true, true, -1},
                    HoldCase{"CallSelectedInConference", 0, 0, true, true, true, 999},
                    HoldCase{"MarkerSelected", 999, 0, false, true, true, -1},
                    HoldCase{"MarkerSelectedInConference", 999, 0, true, true, true, 999},
                    HoldCase{"NoSuchCall", 0, 5, false, false, false, -1},
                    HoldCase{"NoSuchCallInConference", 0, 5, true, false, false, 999}),
    case_name<HoldCase>);

// --- "ReInvite" ---

struct ReinviteCase {
    const char* name;
    int stored;
    int target;
    bool result;
    bool reinvite;
    int final_selection;
};

void PrintTo(const ReinviteCase& c, std::ostream* out) {
    *out << c.name;
}

class ReinviteSelection : public testing::TestWithParam<ReinviteCase> {};

// With -1 or the marker stored, the target becomes the selection and the request is tried; the
// selection stays on the target even when that fails, so target 5 ends with false and 5 selected.
// With any other id stored, the same call or not, the method answers true, sends nothing and keeps
// the selection: stored 3 with target 0 stays at 3.
TEST_P(ReinviteSelection, SendsOnlyWithNothingOrTheMarkerSelected) {
    const ReinviteCase& c = GetParam();
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(1), (std::vector<int>{0})) << bench.peer_diagnostics();

    selected_call.store(c.stored);
    bool answered = false;
    tVariant result = bench.call_int(u"ReInvite", c.target, &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_EQ(result.bVal, c.result);
    EXPECT_EQ(selected_call.load(), c.final_selection);

    if (c.reinvite) {
        EXPECT_TRUE(wait_for_log(kReinviteDone, kWait)) << bench.peer_diagnostics();
    }
    ASSERT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
    // The wait above covers only the cases that send; this count also proves that the others sent
    // nothing.
    EXPECT_EQ(count_requests(bench.peer_diagnostics(), "INVITE"), c.reinvite ? 1 : 0)
        << bench.peer_diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Selection, ReinviteSelection,
    testing::Values(ReinviteCase{"MarkerSelected", 999, 0, true, true, 0},
                    ReinviteCase{"NothingSelected", -1, 0, true, true, 0},
                    ReinviteCase{"NothingSelectedNoSuchCall", -1, 5, false, false, 5},
                    ReinviteCase{"SameCallSelected", 0, 0, true, false, 0},
                    ReinviteCase{"OtherCallSelected", 3, 0, true, false, 3}),
    case_name<ReinviteCase>);

// --- "AnswerCall" ---

TEST(AnswerCallSelection, SelectsTheIdAndAnswersItsLow8Bits) {
    // No calls are placed: the method selects the id and answers it without needing a live call
    // behind it.
    CallBench bench;
    ASSERT_TRUE(bench.started());
    struct Row {
        int32_t id;
        int8_t answer;
    };
    // The answer is the low byte read as signed, while the selection keeps the full id. 300 is 256
    // + 44 and answers 44; 511 has the low byte 255 and answers -1; 384 has 128 and answers -128.
    // Up to 127 both agree, which is what CallBench::take_calls relies on when it compares them.
    for (const Row& row : {Row{300, 44}, Row{511, -1}, Row{384, -128}, Row{127, 127}}) {
        SCOPED_TRACE(row.id);
        // Reset for each row, so the selection seen afterwards was stored by this very call.
        selected_call.store(-1);
        bool answered = false;
        tVariant result = bench.call_int(u"AnswerCall", row.id, &answered);
        EXPECT_TRUE(answered);
        EXPECT_EQ(result.vt, VTYPE_I1);
        EXPECT_EQ(result.i8Val, row.answer);
        EXPECT_EQ(selected_call.load(), row.id);
    }

    // A negative id: nothing selected, the result as passed.
    selected_call.store(CONFERENCE_MARKER);
    bool answered = false;
    tVariant result = bench.call_int(u"AnswerCall", -3, &answered);
    EXPECT_TRUE(answered);
    // VTYPE_EMPTY is what call_int put there before the call.
    EXPECT_EQ(result.vt, VTYPE_EMPTY);
    EXPECT_EQ(selected_call.load(), CONFERENCE_MARKER);
}

// --- "TransferCall" ---

bool transfer(CallBench& bench, int32_t call_id, const std::string& destination,
              tVariant* result) {
    std::u16string text = test_host::from_utf8(destination);
    return bench.call(u"TransferCall", result, {int_variant(call_id), text_variant(text)});
}

TEST(TransferCallSelection, TransferOfTheSelectedCallEndsWithNoneSelected) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(1), (std::vector<int>{0})) << bench.peer_diagnostics();

    selected_call.store(0);
    tVariant result = empty_variant();
    // The target is sipp's own port, so the address stays on the loopback interface.
    const std::string target = "sip:target@127.0.0.1:" + std::to_string(bench.peer_port());
    EXPECT_TRUE(transfer(bench, 0, target, &result));
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    // The selection is already gone when the method returns, without waiting for the peer's answer
    // to the REFER.
    EXPECT_EQ(selected_call.load(), -1);

    // sipp declines the REFER.
    EXPECT_TRUE(wait_for_log("Call 0: transfer status=603", kWait)) << bench.peer_diagnostics();
    ASSERT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
    EXPECT_EQ(count_requests(bench.peer_diagnostics(), "REFER"), 1) << bench.peer_diagnostics();
}

// Each row fails for its own reason, and each method call still succeeds with a false result. "0"
// and "-1" are accepted by parse_destination, but as numbers without a URI, so they give no
// transfer target. Each row starts with something selected, so the final -1 is a real change.
TEST(TransferCallSelection, FailedTransfersEndWithNoneSelected) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    struct Row {
        int stored;
        int32_t call_id;
        const char* destination;
    };
    const Row rows[] = {
        {CONFERENCE_MARKER, -1, "sip:target@127.0.0.1"},  // no current call
        {0, 0, "0"},
        {2, 2, "-1"},
        {CONFERENCE_MARKER, 0, "not a url"},
        {5, 5, "sip:target@127.0.0.1"},  // no such call
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.call_id) + " to \"" + row.destination + "\"");
        selected_call.store(row.stored);
        tVariant result = empty_variant();
        EXPECT_TRUE(transfer(bench, row.call_id, row.destination, &result));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_FALSE(result.bVal);
        EXPECT_EQ(selected_call.load(), -1);
    }
}

// The counterpart of the failed transfers: here the method call itself fails, the result stays
// empty and the marker stays selected, so the types are checked before the selection is touched.
TEST(TransferCallSelection, WrongParameterTypesFailTheCallAndKeepTheSelection) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    std::u16string destination = u"sip:target@127.0.0.1";
    std::u16string id_text = u"0";
    tVariant as_double = empty_variant(VTYPE_R8);
    // Zero would be a usable call id if it were converted, so the refusal is down to the type
    // alone; the text "0" in the second set makes the same point.
    as_double.dblVal = 0;
    const std::vector<std::vector<tVariant>> parameter_sets = {
        {as_double, text_variant(destination)},
        {text_variant(id_text), text_variant(destination)},
        {int_variant(0), int_variant(0)},
        {int_variant(0), empty_variant()},
    };
    for (size_t i = 0; i < parameter_sets.size(); ++i) {
        SCOPED_TRACE("parameter set " + std::to_string(i));
        // Stored for each set, so a selection changed by one set cannot affect the check of the
        // next.
        selected_call.store(CONFERENCE_MARKER);
        tVariant result = empty_variant();
        EXPECT_FALSE(bench.call(u"TransferCall", &result, parameter_sets[i]));
        EXPECT_EQ(result.vt, VTYPE_EMPTY);
        EXPECT_EQ(selected_call.load(), CONFERENCE_MARKER);
    }
}

}  // namespace
