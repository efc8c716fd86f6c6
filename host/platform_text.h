// Conversion between the host's UTF-16 text and the stack's 8-bit text in
// the code page of the locale the host names. Nothing else converts host
// text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "native_api.h"

// Host text is UTF-16 in WCHAR_T units; inside the component it is char16_t.
using HostString = std::vector<WCHAR_T>;  // zero-terminated
HostString to_host_text(const std::u16string& text);

// Units before the terminating zero, of host or component text.
template <typename Unit>
size_t text_length(const Unit* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// A text holding a character that the code page cannot represent exactly
// (a lone surrogate included) gives the empty text: nothing is mapped to a
// look-alike or a default character.
std::string wide_to_narrow(const WCHAR_T* text);
// Each byte that does not start a character of the code page becomes
// U+FFFD; the rest converts.
std::u16string narrow_to_wide(const char* text);
std::u16string narrow_to_wide(const char* text, size_t length);

// Sets the process locale, and with it the code page, from the host's
// locale name; a name the runtime refuses changes neither.
void set_process_locale(const WCHAR_T* name);
