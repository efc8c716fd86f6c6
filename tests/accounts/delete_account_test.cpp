// "DelAcnt" on ids with and without an account and on parameters that are
// not account ids.
#include <gtest/gtest.h>

#include <string>

#include <pjsua-lib/pjsua.h>

#include "account_fixture.h"

using test_host::empty_variant;
using test_host::int_variant;
using test_host::text_variant;

namespace accounts {
namespace {

// Starts each test with three accounts: 0 and 1, present after start(), and dave's at 2. The
// counts of 3 below rest on this.
class DelAcnt : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        start();
        tVariant added =
            add_account(AccountParams{"sip:dave@127.0.0.1", "", "", "dave", "Dave-pass1"});
        ASSERT_EQ(added.vt, VTYPE_R8);
        ASSERT_EQ(added.dblVal, 2);
    }

    void expect_true(const tVariant& result) {
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_TRUE(result.bVal);
    }
};

}  // namespace

TEST_F(DelAcnt, DeletesAddedAndLocalAccounts) {
    // Dave's account goes first, then the two that start() brought, which can be deleted in the
    // same way.
    for (pjsua_acc_id id : {2, 0, 1}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(pjsua_acc_is_valid(id));
        expect_true(call_func(u"DelAcnt", int_variant(id)));
        EXPECT_FALSE(pjsua_acc_is_valid(id));
    }
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
}

// Ids 3 and 7 lie within the eight possible ones but are free, 8 and 100 lie beyond them. All give
// true, so a true result does not prove that an account was there.
TEST_F(DelAcnt, IdWithoutAnAccountGivesTrue) {
    for (int32_t id : {3, 7, 8, 100}) {
        SCOPED_TRACE(id);
        expect_true(call_func(u"DelAcnt", int_variant(id)));
    }
    EXPECT_EQ(pjsua_acc_get_count(), 3u);
}

TEST_F(DelAcnt, NegativeOrNonIntegerLeavesTheResultAsPassed) {
    std::u16string text = u"2";
    tVariant real = empty_variant(VTYPE_R8);
    real.dblVal = 2;
    const tVariant params[] = {int_variant(-1), int_variant(-100), text_variant(text), real,
                               empty_variant()};
    for (const tVariant& param : params) {
        SCOPED_TRACE(param.vt);
        tVariant result = call_func(u"DelAcnt", param, int_variant(0x5EED));
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 0x5EED);
    }
    EXPECT_TRUE(pjsua_acc_is_valid(2));
    EXPECT_EQ(pjsua_acc_get_count(), 3u);
}

}  // namespace accounts
