// "ConfConnect" and "ConfDisconnect" with two answered calls from sipp:
// the joined call and the talk-slot call are connected both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "app/app_common.h"
#include "app/call_callbacks.h"
#include "media_fixture.h"

using test_host::int_variant;

namespace media {
namespace {

// The result variant starts with this integer, so a method that answers nothing leaves an integer
// type behind and expect_bool fails.
constexpr int32_t kPassed = 0x5EED;
// A bridge slot that no port holds.
constexpr int kUnusedSlot = 200;

// Also counts free entries, which hold -1: the table is free when all kConferenceEntries of them
// do.
int entries_of(int32_t id) {
    return static_cast<int>(
        std::count(std::begin(conference_calls), std::end(conference_calls), id));
}

bool table_is_free() {
    return entries_of(-1) == kConferenceEntries;
}

class Conference : public CallsTest {
protected:
    // Two answered calls; call 1, answered last, holds the talk slot.
    void answer_two_calls() {
        // The audio file has to exist before sipp starts, as its scenario streams it.
        write_peer_audio("sine 1000");
        start_callers(2);
        ASSERT_TRUE(answer(0)) << callers->diagnostics();
        ASSERT_TRUE(answer(1)) << callers->diagnostics();
        // Call 0 is answered first, and the talk slot then moves on to call 1. That leaves call 0
        // as the one to join.
        joined = pjsua_call_get_conf_port(0);
        talk = talk_slot.load();
        ASSERT_EQ(talk, pjsua_call_get_conf_port(1));
        ASSERT_NE(joined, talk);
        ASSERT_TRUE(table_is_free());
    }

    bool joined_both_ways() { return slot_feeds(talk, joined) && slot_feeds(joined, talk); }
    // For checks that nothing is connected: a link left in just one direction fails them too,
    // which negating joined_both_ways() would miss.
    bool joined_either_way() { return slot_feeds(talk, joined) || slot_feeds(joined, talk); }

    tVariant conf(const char16_t* method, int32_t id) {
        return call(method, {int_variant(id)}, int_variant(kPassed));
    }

    pjsua_conf_port_id joined = PJSUA_INVALID_ID;
    pjsua_conf_port_id talk = PJSUA_INVALID_ID;
};

// Runs the component without sipp, so no call ids exist.
class ConferenceWithoutCalls : public MediaTest {};

void expect_bool(const tVariant& result, bool value) {
    // The type is checked first, because bVal means something only in a boolean variant.
    ASSERT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_EQ(result.bVal, value);
}

}  // namespace

// Follows one call through joining, leaving and joining again, checking the table, the bridge
// links and the selected call at each stage.
TEST_F(Conference, JoinLeaveAndJoinAgain) {
    answer_two_calls();

    expect_bool(conf(u"ConfConnect", 0), true);
    EXPECT_EQ(selected_call.load(), CONFERENCE_MARKER);
    EXPECT_EQ(entries_of(0), 1);
    EXPECT_TRUE(joined_both_ways());
    // The calls still hear the sound device.
    EXPECT_TRUE(slot_feeds(talk, 0) && slot_feeds(0, talk));
    EXPECT_TRUE(slot_feeds(joined, 0) && slot_feeds(0, joined));

    // An unlisted call has nothing to leave.
    expect_bool(conf(u"ConfDisconnect", 1), true);
    // Call 1 holds the talk slot but has no table entry, so its leave succeeds and does not
    // disturb the join of call 0.
    EXPECT_EQ(entries_of(0), 1);
    EXPECT_TRUE(joined_both_ways());

    expect_bool(conf(u"ConfDisconnect", 0), true);
    EXPECT_TRUE(table_is_free());
    EXPECT_FALSE(joined_either_way());
    // Leaving clears the entry and the links between the calls but keeps the conference selected.
    EXPECT_EQ(selected_call.load(), CONFERENCE_MARKER);
    // Only the links between the two calls are cut; call 0 still hears the sound device and is
    // heard by it.
    EXPECT_TRUE(slot_feeds(joined, 0) && slot_feeds(0, joined));

    expect_bool(conf(u"ConfConnect", 0), true);
    EXPECT_TRUE(joined_both_ways());
    EXPECT_EQ(entries_of(0), 1);
}

TEST_F(Conference, RepeatedJoinAnswersTrueAndLeavesTheSelection) {
    answer_two_calls();
    expect_bool(conf(u"ConfConnect", 0), true);
    // Moves the selection away from the marker, so a repeated join that wrote the marker again
    // would be noticed.
    selected_call.store(1);
    expect_bool(conf(u"ConfConnect", 0), true);
    EXPECT_EQ(selected_call.load(), 1);
    EXPECT_EQ(entries_of(0), 1);
    EXPECT_TRUE(joined_both_ways());
}

TEST_F(Conference, FullTableAnswersFalseAndConnectsNothing) {
    answer_two_calls();
    // Fills every entry with an id other than 0 and -1, so call 0 is not listed and no entry is
    // free.
    for (int i = 0; i < kConferenceEntries; ++i)
        conference_calls[i] = 200 + i;
    expect_bool(conf(u"ConfConnect", 0), false);
    EXPECT_FALSE(joined_either_way());
    EXPECT_EQ(entries_of(0), 0);
    // The first and last entries must keep their ids: a full table may not push out an existing
    // entry.
    EXPECT_EQ(conference_calls[0], 200);
    EXPECT_EQ(conference_calls[kConferenceEntries - 1], 200 + kConferenceEntries - 1);
    EXPECT_NE(selected_call.load(), CONFERENCE_MARKER);

    // One free entry is enough.
    conference_calls[57] = -1;
    expect_bool(conf(u"ConfConnect", 0), true);
    // The only free entry lies in the middle, so the search has to pass the used ones before it
    // and take exactly this one.
    EXPECT_EQ(conference_calls[57], 0);
    EXPECT_TRUE(joined_both_ways());
}

TEST_F(Conference, FailedJoinIsUndoneAndFailedLeaveKeepsTheEntry) {
    answer_two_calls();
    // Taken before the failing join, so the comparison below covers every listener of the call,
    // the sound device included.
    const std::vector<int> joined_listeners = listeners_of(joined);

    // No port holds this slot, so connecting to it fails. The entry must then be free again and
    // the marker not set.
    talk_slot.store(kUnusedSlot);
    expect_bool(conf(u"ConfConnect", 0), false);
    EXPECT_TRUE(table_is_free());
    EXPECT_EQ(listeners_of(joined), joined_listeners);
    EXPECT_NE(selected_call.load(), CONFERENCE_MARKER);

    talk_slot.store(talk);
    expect_bool(conf(u"ConfConnect", 0), true);
    // The calls are still connected through the real talk slot; only the stored number is changed,
    // so that the disconnect fails. The entry must stay as long as the calls are still linked.
    talk_slot.store(kUnusedSlot);
    expect_bool(conf(u"ConfDisconnect", 0), false);
    EXPECT_EQ(entries_of(0), 1);
    EXPECT_TRUE(joined_both_ways());
}

TEST_F(ConferenceWithoutCalls, IdWithoutACallStandsForCallZeroWhichHasNoMedia) {
    pjsua_call_info info;
    // Establishes the premise: ids without a call are treated as call 0, and here call 0 has no
    // media to connect either.
    ASSERT_NE(pjsua_call_get_info(0, &info), PJ_SUCCESS);  // no call 0 either
    selected_call.store(-1);
    // Covers 0, small ids without a call, a negative id and a large one. Joining fails and leaves
    // no entry, so the leave that follows has nothing to do and answers true.
    for (int32_t id : {0, 2, 3, -5, 600}) {
        SCOPED_TRACE(id);
        tVariant joined = call(u"ConfConnect", {int_variant(id)}, int_variant(kPassed));
        expect_bool(joined, false);
        EXPECT_TRUE(table_is_free());
        EXPECT_EQ(selected_call.load(), -1);
        tVariant left = call(u"ConfDisconnect", {int_variant(id)}, int_variant(kPassed));
        expect_bool(left, true);
    }
}

TEST_F(ConferenceWithoutCalls, ListedIdWithoutACallIsFoundAsCallZero) {
    // A call that is gone is looked up as call 0.
    conference_calls[10] = 0;
    // Id 3 is looked up as call 0, which entry 10 already lists. The join therefore answers true
    // without media and adds no second entry.
    tVariant joined = call(u"ConfConnect", {int_variant(3)}, int_variant(kPassed));
    expect_bool(joined, true);
    EXPECT_EQ(entries_of(0), 1);
}

}  // namespace media
