#include "platform_text.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <vector>
#else
#include <climits>
#endif

namespace {

constexpr char32_t kNoCodePoint = 0xFFFFFFFF;
constexpr char16_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at text[i], advancing i; kNoCodePoint on a lone
// surrogate.
char32_t next_code_point(const WCHAR_T* text, size_t& i) {
    char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        char32_t low = text[i];
        if (low < 0xDC00 || low > 0xDFFF)
            return kNoCodePoint;
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return kNoCodePoint;
    return unit;
}

bool has_lone_surrogate(const WCHAR_T* text, size_t units) {
    for (size_t i = 0; i < units;)
        if (next_code_point(text, i) == kNoCodePoint)
            return true;
    return false;
}

#ifdef _WIN32
// GB 18030 encodes every code point.
constexpr unsigned kGb18030 = 54936;

// The code page of the locale the host named; CP_ACP until one is known.
std::atomic<unsigned> narrow_code_page{CP_ACP};

unsigned current_code_page() {
    const unsigned code_page = narrow_code_page.load();
    return code_page == CP_ACP ? GetACP() : code_page;
}

// The code pages whose conversions take no flags at all.
bool takes_no_flags(unsigned code_page) {
    return code_page == 42 || (code_page >= 50220 && code_page <= 50229) ||
           (code_page >= 57002 && code_page <= 57011) || code_page == 65000;
}

DWORD to_wide_flags(unsigned code_page) {
    return takes_no_flags(code_page) ? 0 : MB_ERR_INVALID_CHARS;
}

// Converts the whole of the bytes or fails; nothing is replaced.
bool exact_to_wide(unsigned code_page, const char* text, size_t length, std::wstring& out) {
    const int count = static_cast<int>(length);
    const DWORD flags = to_wide_flags(code_page);
    const int size = MultiByteToWideChar(code_page, flags, text, count, nullptr, 0);
    if (size <= 0)
        return false;
    out.assign(static_cast<size_t>(size), L'\0');
    return MultiByteToWideChar(code_page, flags, text, count, &out[0], size) == size;
}

bool is_utf8_name(const std::string& code_page) {
    return _stricmp(code_page.c_str(), ".utf8") == 0 || _stricmp(code_page.c_str(), ".utf-8") == 0;
}

// The runtime's code page after a locale was set: "Russian_Russia.1251"
// carries it in its name, and so does the last category of a mixed answer
// ("LC_COLLATE=...;LC_TIME=Russian_Russia.65001"); where a name carries
// none, the runtime knows it.
unsigned runtime_code_page(const char* taken) {
    const char* dot = std::strrchr(taken, '.');
    if (dot) {
        if (is_utf8_name(dot))
            return CP_UTF8;
        char* end = nullptr;
        const unsigned long number = std::strtoul(dot + 1, &end, 10);
        if (end != dot + 1 && *end == 0)
            return static_cast<unsigned>(number);
    }
    return ___lc_codepage_func();
}

// The spellings of a locale name that the runtime may know, the name as
// given first: "ru_RU" also as "ru-RU" and the other way round; the code
// page "UTF-8" also as "65001"; "C.UTF-8" also as ".65001".
std::vector<std::string> runtime_spellings(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string language = name.substr(0, dot);
    const std::string code_page = dot == std::string::npos ? std::string() : name.substr(dot);
    std::vector<std::string> languages{language};
    std::string swapped = language;
    for (char& c : swapped)
        c = c == '_' ? '-' : c == '-' ? '_' : c;
    if (swapped != language)
        languages.push_back(swapped);
    if (!code_page.empty() &&
        (_stricmp(language.c_str(), "C") == 0 || _stricmp(language.c_str(), "POSIX") == 0))
        languages.push_back(std::string());
    std::vector<std::string> code_pages{code_page};
    if (is_utf8_name(code_page))
        code_pages.push_back(".65001");
    std::vector<std::string> spellings;
    for (const std::string& page : code_pages)
        for (const std::string& part : languages)
            spellings.push_back(part + page);
    return spellings;
}
#else
void append_code_point(std::u16string& out, char32_t code_point) {
    if (code_point >= 0x10000) {
        code_point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code_point));
    }
}
#endif

}  // namespace

HostString to_host_text(const std::u16string& text) {
    HostString out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::string wide_to_narrow(const WCHAR_T* text) {
    if (!text)
        return std::string();
    const size_t units = text_length(text);
    if (units == 0 || has_lone_surrogate(text, units))
        return std::string();
#ifdef _WIN32
    // The whole text at once, so that a surrogate pair reaches the code page
    // as one character. No best fit ('＠' is not '@') and no default
    // character: either would hand the stack another text than the host's.
    const unsigned code_page = current_code_page();
    DWORD flags = 0;
    BOOL used_default = FALSE;
    BOOL* report_default = nullptr;
    if (code_page == CP_UTF8 || code_page == kGb18030) {
        flags = WC_ERR_INVALID_CHARS;
    } else if (!takes_no_flags(code_page)) {
        flags = WC_NO_BEST_FIT_CHARS;
        report_default = &used_default;
    }
    const int length = static_cast<int>(units);
    const int size =
        WideCharToMultiByte(code_page, flags, text, length, nullptr, 0, nullptr, report_default);
    if (size <= 0 || used_default)
        return std::string();
    std::string converted(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(code_page, flags, text, length, &converted[0], size, nullptr,
                            report_default) != size ||
        used_default)
        return std::string();
    // What comes back must be the host's text itself, also in the code
    // pages that report no default character.
    std::wstring back;
    if (!exact_to_wide(code_page, converted.data(), converted.size(), back) ||
        back.compare(0, std::wstring::npos, text, units) != 0)
        return std::string();
    return converted;
#else
    std::string out;
    out.reserve(units * MB_CUR_MAX + 1);
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (size_t i = 0; i < units;) {
        const char32_t code_point = next_code_point(text, i);
        const size_t written = std::wcrtomb(bytes, static_cast<wchar_t>(code_point), &state);
        if (written == static_cast<size_t>(-1))
            return std::string();
        out.append(bytes, written);
    }
    return out;
#endif
}

std::u16string narrow_to_wide(const char* text) {
    return text ? narrow_to_wide(text, std::strlen(text)) : std::u16string();
}

std::u16string narrow_to_wide(const char* text, size_t length) {
    length = std::find(text, text + length, '\0') - text;
#ifdef _WIN32
    if (length == 0)
        return std::u16string();
    const unsigned code_page = current_code_page();
    std::wstring wide;
    if (exact_to_wide(code_page, text, length, wide))
        return std::u16string(wide.begin(), wide.end());
    // Character by character: the shortest run of up to four bytes that
    // converts is one character; a byte that starts none becomes U+FFFD.
    std::u16string out;
    out.reserve(length + 1);
    for (size_t i = 0; i < length;) {
        size_t used = 0;
        for (size_t n = 1; n <= 4 && i + n <= length && used == 0; ++n)
            if (exact_to_wide(code_page, text + i, n, wide))
                used = n;
        if (used == 0) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        out.append(wide.begin(), wide.end());
        i += used;
    }
    return out;
#else
    std::u16string out;
    out.reserve(length + 1);
    std::mbstate_t state{};
    for (size_t i = 0; i < length;) {
        wchar_t character = 0;
        size_t used = std::mbrtowc(&character, text + i, length - i, &state);
        // glibc decodes a UTF-8 form past U+10FFFF, which UTF-16 cannot hold.
        const bool no_character = used == static_cast<size_t>(-1) ||
                                  used == static_cast<size_t>(-2) ||
                                  static_cast<char32_t>(character) > 0x10FFFF;
        if (no_character) {
            // The byte that starts what does not convert is replaced, and
            // the rest is read again from a clean state.
            out.push_back(kReplacementCharacter);
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        if (used == 0)
            break;
        append_code_point(out, static_cast<char32_t>(character));
        i += used;
    }
    return out;
#endif
}

void set_process_locale(const WCHAR_T* name) {
    if (!name)
        return;
    // Locale names are ASCII; any other character makes a name no runtime
    // knows.
    std::string narrow;
    for (const WCHAR_T* p = name; *p; ++p)
        narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
#ifdef _WIN32
    for (const std::string& spelling : runtime_spellings(narrow)) {
        if (const char* taken = std::setlocale(LC_ALL, spelling.c_str())) {
            narrow_code_page.store(runtime_code_page(taken));
            return;
        }
    }
#else
    if (std::setlocale(LC_ALL, narrow.c_str()))
        return;
    std::setlocale(LC_ALL, (narrow + ".UTF-8").c_str());
#endif
}
