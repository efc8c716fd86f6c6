// Cases of the host text conversion that hold in the Linux and the Windows
// builds alike, in a UTF-8 code page and in one that holds neither the
// full-width look-alikes nor accented Latin, CJK or emoji (ASCII on Linux,
// 1251 on Windows).
#pragma once

namespace text_cases {

struct BytesToHost {
    const char* narrow;
    const char16_t* wide;
};

// A byte that does not convert becomes U+FFFD; the rest is kept.
inline const BytesToHost kUtf8BytesToHost[] = {
    {"\xC3", u"\uFFFD"},                  // cut lead byte
    {"abc\xE2\x82", u"abc\uFFFD\uFFFD"},  // cut at the end
    {"\xFF", u"\uFFFD"},                  // never valid
    {"abc\x80"
     "def",
     u"abc\uFFFDdef"},                                                        // stray continuation
    {"\xC0\xAF", u"\uFFFD\uFFFD"},                                            // overlong
    {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                                  // encoded surrogate
    {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},                        // above U+10FFFF
    {"Jos\xe9 <sip:jose@example.com>", u"Jos\uFFFD <sip:jose@example.com>"},  // Latin-1
    {"7; Call_info=\"\xe9\xe8\" \xD0\x96", u"7; Call_info=\"\uFFFD\uFFFD\" \u0416"},
    {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
};

struct HostToBytes {
    const char16_t* wide;
    const char* narrow;
};

inline const char16_t kLoneHigh[] = {u'a', 0xD800, u'b', 0};
inline const char16_t kLoneLow[] = {u'a', 0xDC00, u'b', 0};
inline const char16_t kHighAtEnd[] = {u'a', u'b', 0xD83D, 0};
inline const char16_t kReversedPair[] = {0xDE00, 0xD83D, 0};

inline const HostToBytes kUtf8HostToBytes[] = {
    {u"", ""},
    {u"plain ASCII text", "plain ASCII text"},
    {u"\u041f\u0440\u0438\u0432\u0435\u0442", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {u"sip:bob\uFF20evil.example",
     "sip:bob\xEF\xBC\xA0"
     "evil.example"},
    {u"ab\u4E2D", "ab\xE4\xB8\xAD"},
    {u"\U0001F600\U0001F4DE call", "\xF0\x9F\x98\x80\xF0\x9F\x93\x9E call"},
    {kLoneHigh, ""},
    {kLoneLow, ""},
    {kHighAtEnd, ""},
    {kReversedPair, ""},
};

// Texts that a code page without these characters must not rewrite: a
// best fit or a default character would make another address or path.
inline const char16_t* const kUnrepresentable[] = {
    u"sip:bob\uFF20evil.example",                     // full-width commercial at
    u"rec\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E\uFF3Cx.wav",  // full-width dots and backslash
    u"a\uFF02b",                                      // full-width quotation mark
    u"caf\u00E9",
    u"ab\u4E2D",
    u"\U0001F600",
    u"call \U0001F4DE now",
};

}  // namespace text_cases
