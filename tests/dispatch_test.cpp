// CallAsProc and CallAsFunc over the method numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/method_table.h"
#include "support/test_host.h"

using test_host::int_variant;
using test_host::Session;

namespace {

// Numbers the method table gives no function handler yet; with
// proc_fails_only, only those whose procedure form answers false too.
std::vector<int32_t> without_handler(bool proc_fails_only) {
    std::vector<int32_t> numbers;
    // Walks the numbers upwards from 0, so the result is sorted and stays inside the table.
    for (int32_t number = 0; number < kMethodCount; ++number) {
        const MethodInfo& info = method_table[number];
        if (info.func)
            continue;
        if (proc_fails_only && info.proc_kind != ProcKind::Fails)
            continue;
        numbers.push_back(number);
    }
    return numbers;
}

// A value put in beforehand, so that any write to the result shows.
constexpr int32_t kSentinel = 0x5EED;

void expect_untouched(const tVariant& result) {
    // The type is checked as well, since a handler could clear the variant and leave the number in
    // place.
    EXPECT_EQ(result.vt, VTYPE_I4);
    EXPECT_EQ(result.lVal, kSentinel);
}

}  // namespace

// True with an untouched result is the answer for a number without a function, negative ones
// included, so the caller cannot tell it from a method without a result.
TEST(Dispatch, FuncOutsideTheTableAnswersTrue) {
    Session session;
    for (int32_t number : {-1, 48, 1000}) {
        SCOPED_TRACE(number);
        tVariant result = int_variant(kSentinel);
        EXPECT_TRUE(session->CallAsFunc(number, &result, nullptr, 0));
        expect_untouched(result);
    }
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
}

// Number 0 is inside the table but is refused as a procedure, and the state afterwards shows that
// nothing was started.
TEST(Dispatch, ProcRefusesInitEnvAndNumbersOutsideTheTable) {
    Session session;
    for (int32_t number : {0, 48, -1}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(session->CallAsProc(number, nullptr, 0));
    }
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
    // Nothing may have been sent to the host's connection either.
    EXPECT_EQ(session.connection.count(), 0u);
}

TEST(Dispatch, ProcOfTheSelectionsAndReRegistrationsAnswersTrue) {
    Session session;
    tVariant account = int_variant(0);
    for (int32_t number : {8, 9}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(session->CallAsProc(number, nullptr, 0));
    }
    for (int32_t number : {25, 26}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(session->CallAsProc(number, &account, 1));
        // Without the account id the host passes nothing to read.
        EXPECT_FALSE(session->CallAsProc(number, nullptr, 0));
        // The count decides and not the pointer: a valid array with a count of 0 is refused like a
        // null one.
        EXPECT_FALSE(session->CallAsProc(number, &account, 0));
    }
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
}

TEST(Dispatch, FuncOfMethodsWithoutResultLeavesTheResult) {
    Session session;
    // 25 and 26 answer true here even without the account id that their procedure form insists on.
    for (int32_t number : {25, 26, 42}) {
        SCOPED_TRACE(number);
        tVariant result = int_variant(kSentinel);
        EXPECT_TRUE(session->CallAsFunc(number, &result, nullptr, 0));
        expect_untouched(result);
    }
    // "DestroyEnv" called as a function does not shut the stack down.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
}

TEST(Dispatch, MethodsThatDoNotActYet) {
    Session session;
    // Must be at least as long as the largest parameter count passed below, because the count
    // comes from GetNParams.
    tVariant params[5] = {int_variant(1), int_variant(2), int_variant(3), int_variant(4),
                          int_variant(5)};
    const std::vector<int32_t> no_function = without_handler(false);
    const std::vector<int32_t> not_acting = without_handler(true);
    // Keeps the procedure loop from passing on an empty list. It fails once no method is left in
    // that state.
    ASSERT_FALSE(not_acting.empty());
    for (int32_t number : no_function) {
        SCOPED_TRACE(number);
        tVariant result = int_variant(kSentinel);
        EXPECT_TRUE(session->CallAsFunc(number, &result, params, session->GetNParams(number)));
        expect_untouched(result);
    }
    for (int32_t number : not_acting) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(session->CallAsProc(number, params, session->GetNParams(number)));
    }
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
    EXPECT_EQ(session.connection.count(), 0u);
}
