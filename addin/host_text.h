// Conversion between the host's UTF-16 text and the stack's 8-bit text in
// the process locale. Nothing else converts host text.
#pragma once

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "../host/native_api.h"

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

// A character the locale cannot represent gives the empty text.
std::string wide_to_narrow(const WCHAR_T* text);
// Each byte that does not convert in the locale becomes U+FFFD.
std::u16string narrow_to_wide(const char* text);
std::u16string narrow_to_wide(const char* text, size_t length);

// Hands a stack string to the host in a block of its memory manager.
bool put_string_variant(const pj_str_t& text, tVariant* value, IMemoryManager* memory_manager);

// A copy of a wide text in a block of the host's memory manager, or null.
WCHAR_T* host_copy(IMemoryManager* memory_manager, const char16_t* text);

// Sets the process locale from the host's locale name.
void set_process_locale(const WCHAR_T* name);
