// UTF-8 <-> UTF-16 conversion, independent of the C locale.
#pragma once

#include <cstddef>
#include <string>

#include "platform_layout.h"

using WString = std::basic_string<WCHAR_T>;

// Invalid or truncated sequences become U+FFFD.
WString utf8ToUtf16(const std::string& text);

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const WCHAR_T* text, std::size_t length);

// Null-terminated input; a null pointer gives an empty string.
std::string utf16ToUtf8(const WCHAR_T* text);
