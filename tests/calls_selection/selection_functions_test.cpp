// select_next_call and select_previous_call over real active calls, with
// the selection stored directly.
#include <gtest/gtest.h>

#include <vector>

#include <pjsua-lib/pjsua.h>

#include "app/app_common.h"
#include "selection_bench.h"

using selection::CallBench;

namespace {

// From a stored selection: what each function selects (and so answers).
struct Move {
    int stored;
    int next;
    int previous;
};

void check_moves(const std::vector<Move>& moves) {
    for (const Move& move : moves) {
        SCOPED_TRACE("stored " + std::to_string(move.stored));
        selected_call.store(move.stored);
        EXPECT_EQ(select_next_call(), move.next != -1);
        EXPECT_EQ(selected_call.load(), move.next) << "select_next_call";
        selected_call.store(move.stored);
        EXPECT_EQ(select_previous_call(), move.previous != -1);
        EXPECT_EQ(selected_call.load(), move.previous) << "select_previous_call";
    }
}

// Hangs call_id up through "HangupCall" and waits for its report.
void hang_up(CallBench& bench, int call_id) {
    tVariant result = bench.call_int(u"HangupCall", call_id);
    ASSERT_EQ(result.vt, VTYPE_BOOL);
    ASSERT_TRUE(result.bVal);
    ASSERT_TRUE(bench.wait_disconnected(call_id)) << bench.peer_diagnostics();
}

TEST(SelectionFunctions, MoveBetweenActiveCallsZeroAndTwo) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(3), (std::vector<int>{0, 1, 2})) << bench.peer_diagnostics();
    hang_up(bench, 1);
    ASSERT_TRUE(pjsua_call_is_active(0));
    ASSERT_FALSE(pjsua_call_is_active(1));
    ASSERT_TRUE(pjsua_call_is_active(2));

    check_moves({
        {0, 2, 2},
        {2, 0, 0},
        {1, 2, 0},                   // an ended call: its neighbours
        {-1, 0, 2},                  // nothing: the lowest and the highest
        {CONFERENCE_MARKER, 0, 2},   // the marker: the lowest and the highest
    });
    EXPECT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
}

TEST(SelectionFunctions, LoneActiveCallIsTheOnlyChoice) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(2), (std::vector<int>{0, 1})) << bench.peer_diagnostics();
    hang_up(bench, 0);
    ASSERT_FALSE(pjsua_call_is_active(0));
    ASSERT_TRUE(pjsua_call_is_active(1));

    check_moves({
        {1, -1, -1},  // selected: no other call to move to
        {-1, 1, 1},
        {0, 1, 1},
        {CONFERENCE_MARKER, 1, 1},
    });
    ASSERT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();

    // No call active at all.
    check_moves({{-1, -1, -1}, {1, -1, -1}, {CONFERENCE_MARKER, -1, -1}});
}

}  // namespace
