#include "host_text.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacementNone = 0xFFFFFFFF;
constexpr char16_t kReplacementCharacter = 0xFFFD;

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

void append_code_point(std::u16string& out, char32_t code_point) {
    if (code_point >= 0x10000) {
        code_point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code_point));
    }
}

template <typename Unit>
size_t wide_length(const Unit* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

HostString to_host_text(const std::u16string& text) {
    HostString out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::u16string from_host_text(const WCHAR_T* text) {
    if (!text)
        return std::u16string();
    return std::u16string(text, text + wide_length(text));
}

std::string wide_to_narrow(const WCHAR_T* text) {
    if (!text)
        return std::string();
    size_t units = wide_length(text);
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
}

std::u16string narrow_to_wide(const char* text) {
    return text ? narrow_to_wide(text, std::strlen(text)) : std::u16string();
}

std::u16string narrow_to_wide(const char* text, size_t length) {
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
}

WCHAR_T* host_copy(IMemoryManager* memory_manager, const char16_t* text) {
    if (!memory_manager)
        return nullptr;
    size_t units = wide_length(text) + 1;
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
    if (std::setlocale(LC_ALL, narrow.c_str()))
        return;
#ifndef _WIN32
    std::setlocale(LC_ALL, (narrow + ".UTF-8").c_str());
#endif
}
