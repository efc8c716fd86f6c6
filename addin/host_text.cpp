#include "host_text.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#endif

namespace {

constexpr char32_t kReplacementNone = 0xFFFFFFFF;
constexpr char16_t kReplacementCharacter = 0xFFFD;

#ifdef _WIN32
// GB 18030 encodes every code point.
constexpr unsigned kGb18030 = 54936;

// The code page of the locale the host named; 0 (CP_ACP) until one is known.
std::atomic<unsigned> narrow_code_page{CP_ACP};

// "Russian_Russia.1251" gives 1251, ".utf8" gives CP_UTF8.
unsigned code_page_of(const char* locale) {
    const char* dot = locale ? std::strrchr(locale, '.') : nullptr;
    if (!dot)
        return CP_ACP;
    if (_stricmp(dot + 1, "utf8") == 0 || _stricmp(dot + 1, "utf-8") == 0)
        return CP_UTF8;
    char* end = nullptr;
    unsigned long number = std::strtoul(dot + 1, &end, 10);
    return end != dot + 1 && *end == 0 ? static_cast<unsigned>(number) : CP_ACP;
}
#endif

// Decodes one code point at text[i], advancing i; kReplacementNone on a
// lone surrogate.
char32_t next_code_point(const WCHAR_T* text, size_t& i) {
    char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        char32_t low = text[i];
        if (low < 0xDC00 || low > 0xDFFF)
            return kReplacementNone;
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return kReplacementNone;
    return unit;
}

#ifndef _WIN32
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
    size_t units = text_length(text);
#ifdef _WIN32
    // The whole text at once, so a surrogate pair reaches the code page as
    // one character.
    for (size_t i = 0; i < units;)
        if (next_code_point(text, i) == kReplacementNone)
            return std::string();
    if (units == 0)
        return std::string();
    const unsigned code_page = narrow_code_page.load();
    std::wstring wide(text, text + units);
    if (code_page != CP_UTF8 && code_page != kGb18030) {
        // A code page without characters above U+FFFF gets one '?' for
        // each, not one for each half.
        std::wstring whole;
        for (size_t i = 0; i < units;) {
            size_t start = i;
            char32_t code_point = next_code_point(text, i);
            if (code_point >= 0x10000)
                whole.push_back(L'?');
            else
                whole.append(text + start, text + i);
        }
        wide.swap(whole);
    }
    const int length = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), length, &converted[0], size, nullptr, nullptr);
    return converted;
#else
    std::string out;
    out.reserve(units * MB_CUR_MAX + 1);
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (size_t i = 0; i < units;) {
        char32_t code_point = next_code_point(text, i);
        if (code_point == kReplacementNone)
            return std::string();
        size_t written = std::wcrtomb(bytes, static_cast<wchar_t>(code_point), &state);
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
#ifdef _WIN32
    // Bytes that do not convert come out as U+FFFD (or the code page's
    // default character); characters above U+FFFF as surrogate pairs.
    length = std::find(text, text + length, '\0') - text;
    if (length == 0)
        return std::u16string();
    const unsigned code_page = narrow_code_page.load();
    int size = MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), nullptr, 0);
    if (size <= 0)
        return std::u16string(length, kReplacementCharacter);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), &wide[0], size);
    return std::u16string(wide.begin(), wide.end());
#else
    std::u16string out;
    out.reserve(length + 1);
    std::mbstate_t state{};
    for (size_t i = 0; i < length;) {
        wchar_t character = 0;
        size_t used = std::mbrtowc(&character, text + i, length - i, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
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

WCHAR_T* host_copy(IMemoryManager* memory_manager, const char16_t* text) {
    if (!memory_manager)
        return nullptr;
    size_t units = text_length(text) + 1;
    void* block = nullptr;
    if (!memory_manager->AllocMemory(&block, static_cast<unsigned long>(units * sizeof(WCHAR_T))) ||
        !block)
        return nullptr;
    WCHAR_T* copy = static_cast<WCHAR_T*>(block);
    std::copy(text, text + units, copy);
    return copy;
}

bool put_string_variant(const pj_str_t& text, tVariant* value, IMemoryManager* memory_manager) {
    static WCHAR_T empty_text[1] = {0};
    if (text.slen <= 0) {
        value->pwstrVal = empty_text;
        value->wstrLen = 0;
        return true;
    }
    std::u16string wide = narrow_to_wide(text.ptr, static_cast<size_t>(text.slen));
    WCHAR_T* block = host_copy(memory_manager, wide.c_str());
    if (!block)
        return false;
    value->vt = VTYPE_PWSTR;
    value->pwstrVal = block;
    value->wstrLen = static_cast<uint32_t>(wide.size());
    return true;
}

void set_process_locale(const WCHAR_T* name) {
    if (!name)
        return;
    // Locale names are ASCII.
    std::string narrow;
    for (const WCHAR_T* p = name; *p; ++p)
        narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
#ifdef _WIN32
    // The runtime knows "ru-RU" or "Russian_Russia" rather than "ru_RU".
    std::string dashed = narrow;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    const char* taken = std::setlocale(LC_ALL, narrow.c_str());
    if (!taken)
        taken = std::setlocale(LC_ALL, dashed.c_str());
    if (taken)
        narrow_code_page.store(code_page_of(taken));
    else if (code_page_of(narrow.c_str()) != CP_ACP)
        // "en_US.UTF-8": the runtime has no such locale, the code page is known.
        narrow_code_page.store(code_page_of(narrow.c_str()));
#else
    if (std::setlocale(LC_ALL, narrow.c_str()))
        return;
    std::setlocale(LC_ALL, (narrow + ".UTF-8").c_str());
#endif
}
