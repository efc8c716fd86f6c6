// Host text conversion (host/platform_text.h) in the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "host/platform_text.h"
#include "support/test_host.h"
#include "support/text_cases.h"

using test_host::to_utf8;
using test_host::units;

namespace {

class HostText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

}  // namespace

TEST_F(HostText, RoundTrips) {
    const char16_t* cases[] = {
        u"",
        u"plain ASCII text",
        u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",  // Cyrillic
        u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",          // CJK
        u"\U0001F600\U0001F4DE call",                                 // outside the BMP
        u"mixed \u00e9 \u20ac \U00010348 end",
    };
    for (const char16_t* wide : cases) {
        SCOPED_TRACE(to_utf8(wide));
        const std::string narrow = wide_to_narrow(units(wide));
        EXPECT_EQ(narrow, to_utf8(wide));
        EXPECT_EQ(narrow_to_wide(narrow.c_str()), std::u16string(wide));
        EXPECT_EQ(narrow_to_wide(narrow.data(), narrow.size()), std::u16string(wide));
    }
}

TEST_F(HostText, LongThreeByteTextConvertsWhole) {
    const std::string narrow = repeat("\u20ac", 200);  // three bytes each
    ASSERT_EQ(narrow.size(), 600u);

    const std::u16string wide = narrow_to_wide(narrow.c_str());
    EXPECT_EQ(wide.size(), 200u);
    EXPECT_EQ(wide, std::u16string(200, u'\u20ac'));

    const std::string back = wide_to_narrow(units(wide.c_str()));
    EXPECT_EQ(back.size(), 600u);
    EXPECT_EQ(back, narrow);
}

TEST_F(HostText, LengthLimitsTheNarrowText) {
    const std::string narrow = "abc\u0416def";
    EXPECT_EQ(narrow_to_wide(narrow.data(), 5), u"abc\u0416");
    EXPECT_EQ(narrow_to_wide(narrow.data(), 0), u"");
}

TEST_F(HostText, BytesThatDoNotConvertBecomeReplacementCharacters) {
    for (const text_cases::BytesToHost& c : text_cases::kUtf8BytesToHost) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.narrow)));
        EXPECT_EQ(narrow_to_wide(c.narrow), c.wide);
        EXPECT_EQ(narrow_to_wide(c.narrow, std::strlen(c.narrow)), c.wide);
    }
}

TEST_F(HostText, HostTextToUtf8) {
    for (const text_cases::HostToBytes& c : text_cases::kUtf8HostToBytes) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.narrow)));
        EXPECT_EQ(wide_to_narrow(units(c.wide)), c.narrow);
    }
}

TEST_F(HostText, CharacterTheLocaleCannotHoldGivesEmpty) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(wide_to_narrow(units(u"plain")), "plain");
    EXPECT_EQ(wide_to_narrow(units(u"\u0416")), "");
    for (const char16_t* wide : text_cases::kUnrepresentable) {
        SCOPED_TRACE(to_utf8(wide));
        EXPECT_EQ(wide_to_narrow(units(wide)), "");
    }
    EXPECT_EQ(narrow_to_wide("caf\xC3\xA9"), u"caf\uFFFD\uFFFD");
}

// The host's locale name sets the code page; one the runtime refuses
// leaves it as it was.
TEST_F(HostText, RefusedLocaleNameKeepsTheCodePage) {
    set_process_locale(units(u"C"));
    EXPECT_EQ(wide_to_narrow(units(u"\u0416")), "");
    set_process_locale(units(u"C.UTF-8"));
    EXPECT_EQ(wide_to_narrow(units(u"\u0416")), "\xD0\x96");
    set_process_locale(units(u"xx_NOWHERE.NOTHING"));
    EXPECT_EQ(wide_to_narrow(units(u"\u0416")), "\xD0\x96");
    set_process_locale(units(u"C"));
    EXPECT_EQ(wide_to_narrow(units(u"\u0416")), "");
}

TEST_F(HostText, NullTextsGiveEmpty) {
    EXPECT_EQ(wide_to_narrow(nullptr), "");
    EXPECT_EQ(narrow_to_wide(nullptr), u"");
}
