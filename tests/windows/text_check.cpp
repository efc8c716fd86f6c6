// The host text conversion of the Windows build under Wine: the tables the
// Linux tests use, in code pages 1251 and 65001, bytes of the double-byte
// code page 932, and the code page that each locale name gives.
#include <cstdio>
#include <string>

#include "host/platform_text.h"
#include "support/text_cases.h"

namespace {

int failures = 0;

const WCHAR_T* units(const char16_t* text) {
    return reinterpret_cast<const WCHAR_T*>(text);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string hex(const std::u16string& text) {
    std::string out;
    char unit[8];
    for (char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

void expect(bool ok, const std::string& what, const std::string& got, const std::string& want) {
    if (ok)
        return;
    ++failures;
    std::printf("FAIL %s: got %s, want %s\n", what.c_str(), got.c_str(), want.c_str());
}

void set_locale(const char* name) {
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    set_process_locale(wide.c_str());
}

void expect_narrow(const std::string& where, const char16_t* wide, const std::string& narrow) {
    const std::string got = wide_to_narrow(units(wide));
    expect(got == narrow, where + " to bytes " + hex(std::u16string(wide)), hex(got), hex(narrow));
}

void expect_wide(const std::string& where, const std::string& narrow, const std::u16string& wide) {
    const std::u16string got = narrow_to_wide(narrow.c_str());
    expect(got == wide, where + " from bytes " + hex(narrow), hex(got), hex(wide));
    const std::u16string counted = narrow_to_wide(narrow.data(), narrow.size());
    expect(counted == wide, where + " from counted bytes " + hex(narrow), hex(counted), hex(wide));
}

const std::string kZhuk1251 = "\xC6\xF3\xEA";  // "Жук"
const std::string kZhukUtf8 = "\xD0\x96\xD1\x83\xD0\xBA";
const std::string kZhuk932 = "\x84\x47\x84\x85\x84\x7b";
const char16_t kZhuk[] = u"\u0416\u0443\u043A";

// Which code page each name the runtime takes gives; "Жук" tells.
void locale_forms() {
    struct Form {
        const char* name;
        const std::string& zhuk;
    };
    const Form forms[] = {
        {"Russian_Russia.1251", kZhuk1251},
        {".1251", kZhuk1251},
        {"ru_RU", kZhuk1251},
        {"ru-RU", kZhuk1251},
        {"ru", kZhuk1251},
        {"uk_UA", kZhuk1251},
        {"ru_RU.1251", kZhuk1251},
        {".UTF-8", kZhukUtf8},
        {".utf8", kZhukUtf8},
        {".65001", kZhukUtf8},
        {"en_US.UTF-8", kZhukUtf8},
        {"ru-RU.UTF-8", kZhukUtf8},
        {"C.UTF-8", kZhukUtf8},
        {"Japanese_Japan.932", kZhuk932},
    };
    for (const Form& form : forms) {
        set_locale("C");
        set_locale(form.name);
        expect_narrow(std::string("locale ") + form.name, kZhuk, form.zhuk);
    }
    // A name the runtime refuses leaves the code page as it was.
    for (const char* before : {".1251", ".65001"}) {
        for (const char* refused : {"xx_NOWHERE", "en_XX.nothing", "Klingon_Qonos.1251x", "ru_XX",
                                    "xx_NOWHERE.UTF-8", "xx_NOWHERE.1251", "xx_NOWHERE.65001"}) {
            set_locale(before);
            const std::string want = wide_to_narrow(units(kZhuk));
            set_locale(refused);
            expect_narrow(std::string("after ") + before + " and refused \"" + refused + "\"",
                          kZhuk, want);
        }
    }
}

void code_page_1251() {
    set_locale(".1251");
    for (const char16_t* wide : text_cases::kUnrepresentable)
        expect_narrow("1251", wide, "");
    expect_narrow("1251", u"plain", "plain");
    expect_narrow("1251", kZhuk, kZhuk1251);
    expect_wide("1251", kZhuk1251 + " ok", u"\u0416\u0443\u043A ok");
}

void code_page_utf8() {
    set_locale(".65001");
    for (const text_cases::HostToBytes& c : text_cases::kUtf8HostToBytes)
        expect_narrow("UTF-8", c.wide, c.narrow);
    for (const text_cases::BytesToHost& c : text_cases::kUtf8BytesToHost)
        expect_wide("UTF-8", c.narrow, c.wide);
}

// A byte that starts no character becomes U+FFFD, not the code page's
// default character; the pairs that are characters convert.
void code_page_932() {
    set_locale(".932");
    expect_narrow("932", u"\u3042", "\x82\xA0");
    const text_cases::BytesToHost cases[] = {
        {"\x82\xA0", u"\u3042"},
        {"a\x82", u"a\uFFFD"},
        {"\x82\x20x", u"\uFFFD x"},
        {"\x82\xA0\x82", u"\u3042\uFFFD"},
    };
    for (const text_cases::BytesToHost& c : cases)
        expect_wide("932", c.narrow, c.wide);
}

}  // namespace

int main() {
    locale_forms();
    code_page_1251();
    code_page_utf8();
    code_page_932();
    std::printf("text-check: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
