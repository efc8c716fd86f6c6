// Property and method names and the metadata the host reads.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/test_host.h"

using test_host::units;
using test_host::empty_variant;
using test_host::Session;
using test_host::to_utf8;

namespace {

// Checks the component's name lookup and metadata against tables written out here: methods with
// number, name, parameter count and whether they return a value, and properties in number order. A
// test asks through its own Session, and the lookups run both ways, from name to number and from
// number to name, so a table row is checked in both directions. Names handed to the host live in
// memory from the host's memory manager, which Session(false) leaves unset, while the lookups that
// return a number do without it. Nothing here starts the stack.
struct MethodCase {
    int32_t number;
    const char16_t* name;
    int32_t params;
    bool has_result;
};

// U+0421 (Cyrillic Es) stands in place of the Latin C in methods 1 and 2.
const MethodCase kMethods[] = {
    {0, u"InitEnv", 0, true},
    {1, u"Make\u0421all", 2, true},
    {2, u"MakeMultiple\u0421alls", 0, true},
    {3, u"AnswerCall", 1, true},
    {4, u"HangupCall", 1, true},
    {5, u"HoldCall", 1, true},
    {6, u"ReInvite", 1, true},
    {7, u"UPDATErequest", 0, true},
    {8, u"SelectNextCall", 0, true},
    {9, u"SelectPreviousCall", 0, true},
    {10, u"TransferCall", 2, true},
    {11, u"SendDTMFwith283", 0, true},
    {12, u"SendDTMFwithSIPinfo", 0, true},
    {13, u"Dump", 0, true},
    {14, u"SendArbitraryRequest", 0, true},
    {15, u"AddBuddy", 0, true},
    {16, u"DeleteBuddy", 0, true},
    {17, u"SendIM", 4, true},
    {18, u"SubscribePresence", 0, true},
    {19, u"UnsubscribePresence", 0, true},
    {20, u"ToggleOnlineState", 0, true},
    {21, u"CustomPresenceText", 0, true},
    {22, u"AddAccount", 5, true},
    {23, u"DelAcnt", 1, true},
    {24, u"ModifyAcnt", 5, true},
    {25, u"ReReg", 1, false},
    {26, u"Unreg", 1, false},
    {27, u"SelectNextAcnt", 1, true},
    {28, u"SelectPrevAcnt", 1, true},
    {29, u"ConfList", 0, true},
    {30, u"ConfConnect", 1, true},
    {31, u"ConfDisconnect", 1, true},
    {32, u"AdjustVol", 2, true},
    {33, u"ArrangeCodecPriorities", 0, true},
    {34, u"DumpStatus", 0, true},
    {35, u"DumpDetStat", 0, true},
    {36, u"DumpConfig", 0, true},
    {37, u"WriteSettings", 0, true},
    {38, u"Quit", 0, true},
    {39, u"SuspKeybrdInp", 0, true},
    {40, u"CntrlCommEcho", 0, true},
    {41, u"DetectNetworkType", 0, true},
    {42, u"DestroyEnv", 0, false},
    {43, u"WriteConvInFile", 1, true},
    {44, u"StopWritingConvInFile", 0, true},
    {45, u"PlayFile", 1, true},
    {46, u"SendMSGHasBeenRead", 3, true},
    {47, u"RegNewUser", 3, true},
};

// The index is the property number: PropertyNames compares entry 0 with GetPropName(0, ...) and so
// on up to entry 4, so the order matters.
const char16_t* const kProperties[] = {u"Version", u"Local_port", u"Outbound", u"Registrar",
                                       u"Stun_srv"};

}  // namespace

// The same object is asked twice, so a refusal for want of a memory manager must not stick once
// the manager is set.
TEST(Names, RegisterExtensionAsNeedsTheMemoryManager) {
    Session session(false);
    // The pointer starts at a real array instead of null, so a failing call that cleared or
    // replaced it would show.
    WCHAR_T untouched[] = {u'x', 0};
    WCHAR_T* name = untouched;
    EXPECT_FALSE(session->RegisterExtensionAs(&name));
    EXPECT_EQ(name, untouched);

    ASSERT_TRUE(session->setMemManager(&session.memory));
    EXPECT_TRUE(session->RegisterExtensionAs(&name));
    ASSERT_NE(name, untouched);
    EXPECT_TRUE(session.memory.owns(name));
    EXPECT_EQ(to_utf8(name), "Fonaxis");
}

// Numbers start at 0, so the last valid ones are 4 and 47; the tests of the bounds below use 5 and
// 48 as the first invalid ones.
TEST(Names, Counts) {
    Session session;
    EXPECT_EQ(session->GetNProps(), 5);
    EXPECT_EQ(session->GetNMethods(), 48);
}

TEST(Names, FindPropMatchesExactly) {
    struct Case {
        const char16_t* name;
        int32_t number;
    };
    // The near misses differ by case, a missing or extra letter, a trailing space or the
    // underscore, and all give -1, the answer for an unknown name.
    const Case cases[] = {
        {u"Version", 0},   {u"Local_port", 1}, {u"Outbound", 2},    {u"Registrar", 3},
        {u"Stun_srv", 4},  {u"version", -1},   {u"VERSION", -1},    {u"Versio", -1},
        {u"Version ", -1}, {u"VersionX", -1},  {u"local_port", -1}, {u"Localport", -1},
        {u"", -1},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.name));
        EXPECT_EQ(session->FindProp(units(c.name)), c.number);
    }
}

TEST(Names, FindMethodMatchesExactly) {
    struct Case {
        const char16_t* name;
        int32_t number;
    };
    // The Latin and Cyrillic letters look alike on screen but are different UTF-16 units, so a
    // host that types the name in Latin letters gets -1.
    const Case cases[] = {
        {u"Make\u0421all", 1},
        {u"MakeCall", -1},  // Latin C
        {u"MakeMultiple\u0421alls", 2},
        {u"MakeMultipleCalls", -1},
        {u"InitEnv", 0},
        {u"initenv", -1},
        {u"INITENV", -1},
        {u"InitEn", -1},
        {u"InitEnvs", -1},
        {u"DestroyEnv", 42},
        {u"RegNewUser", 47},
        {u"", -1},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.name));
        EXPECT_EQ(session->FindMethod(units(c.name)), c.number);
    }
}

TEST(Names, CyrillicLetterPositions) {
    const std::u16string make_call = kMethods[1].name;
    const std::u16string make_calls = kMethods[2].name;
    ASSERT_EQ(make_call.size(), 8u);
    EXPECT_EQ(make_call[4], u'\u0421');
    ASSERT_EQ(make_calls.size(), 17u);
    EXPECT_EQ(make_calls[12], u'\u0421');  // the 13th letter
}

TEST(Names, MethodTable) {
    Session session;
    // Catches a row dropped from or added to the table, which the loop below could not notice by
    // itself.
    ASSERT_EQ(std::size(kMethods), 48u);
    for (const MethodCase& m : kMethods) {
        SCOPED_TRACE("method " + std::to_string(m.number) + " " + to_utf8(m.name));
        EXPECT_EQ(session->FindMethod(units(m.name)), m.number);
        // Aliases 0 and 1 must give the same spelling; 2 and -1 are refused in
        // NamesOutsideTheTablesAreNull.
        for (int32_t alias : {0, 1}) {
            const WCHAR_T* name = session->GetMethodName(m.number, alias);
            // An ASSERT, because the name is read through this pointer two lines later.
            ASSERT_NE(name, nullptr);
            // The returned text must be a block from the session's memory manager, not a pointer
            // into the component's own tables.
            EXPECT_TRUE(session.memory.owns(name));
            EXPECT_EQ(std::u16string(test_host::chars(name)), m.name);
        }
        EXPECT_EQ(session->GetNParams(m.number), m.params);
        EXPECT_EQ(session->HasRetVal(m.number), m.has_result);
    }
}

TEST(Names, PropertyNames) {
    Session session;
    for (int32_t number = 0; number < 5; ++number) {
        SCOPED_TRACE(number);
        for (int32_t alias : {0, 1}) {
            const WCHAR_T* name = session->GetPropName(number, alias);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(session.memory.owns(name));
            EXPECT_EQ(std::u16string(test_host::chars(name)), kProperties[number]);
        }
    }
}

TEST(Names, NamesOutsideTheTablesAreNull) {
    Session session;
    // Taken before the refused calls and compared after them, so a call that allocates a block and
    // then returns null is caught.
    const size_t blocks = session.memory.live_blocks();
    EXPECT_EQ(session->GetPropName(0, 2), nullptr);
    EXPECT_EQ(session->GetPropName(0, -1), nullptr);
    EXPECT_EQ(session->GetPropName(-1, 0), nullptr);
    // 5 is one past the last property, as 48 is one past the last method below.
    EXPECT_EQ(session->GetPropName(5, 0), nullptr);
    EXPECT_EQ(session->GetMethodName(0, 2), nullptr);
    EXPECT_EQ(session->GetMethodName(0, -1), nullptr);
    EXPECT_EQ(session->GetMethodName(-1, 0), nullptr);
    EXPECT_EQ(session->GetMethodName(48, 0), nullptr);
    EXPECT_EQ(session.memory.live_blocks(), blocks);
}

TEST(Names, NamesNeedTheMemoryManager) {
    Session session(false);
    EXPECT_EQ(session->GetPropName(0, 0), nullptr);
    EXPECT_EQ(session->GetMethodName(0, 0), nullptr);
    // Finding a number allocates nothing for the host, so it works where the two name getters
    // above have to return null.
    EXPECT_EQ(session->FindMethod(units(u"InitEnv")), 0);
    EXPECT_EQ(session->FindProp(units(u"Version")), 0);
}

TEST(Names, MetadataOutsideTheTable) {
    Session session;
    for (int32_t number : {-1, 48, 1000}) {
        SCOPED_TRACE(number);
        // An unknown number answers like a method without parameters or result, so these two calls
        // cannot tell a host whether the method exists.
        EXPECT_EQ(session->GetNParams(number), 0);
        EXPECT_FALSE(session->HasRetVal(number));
    }
}

TEST(Names, ParamDefaultValues) {
    Session session;

    tVariant v = empty_variant(VTYPE_BOOL);
    // Preset to true, so the false expected below proves that the call wrote the value although it
    // returns false.
    v.bVal = true;
    // Parameter 3 is the last of the four that method 17, SendIM, takes. Its variant keeps the
    // boolean type.
    EXPECT_FALSE(session->GetParamDefValue(17, 3, &v));
    EXPECT_EQ(v.vt, VTYPE_BOOL);
    EXPECT_FALSE(v.bVal);

    v = empty_variant(VTYPE_I4);
    v.lVal = 77;
    // Method 18 takes no parameters, so there is no default to give and the variant, preset to an
    // integer, must come back empty.
    EXPECT_FALSE(session->GetParamDefValue(18, 3, &v));
    EXPECT_EQ(v.vt, VTYPE_EMPTY);

    // A null variant has to be tolerated, not written through.
    EXPECT_FALSE(session->GetParamDefValue(17, 3, nullptr));
}

TEST(Names, PropertyAccess) {
    Session session;
    const bool readable[] = {true, true, true, true, true};
    // Property 0, Version, is the one that cannot be written.
    const bool writable[] = {false, true, true, true, true};
    for (int32_t number = 0; number < 5; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(session->IsPropReadable(number), readable[number]);
        EXPECT_EQ(session->IsPropWritable(number), writable[number]);
    }
    for (int32_t number : {-1, 5}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(session->IsPropReadable(number));
        EXPECT_FALSE(session->IsPropWritable(number));
    }
}
