// Name tables and wide-text helpers of the host interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../host/native_api.h"

constexpr long kPropertyCount = 5;
extern const char16_t* const property_names[kPropertyCount];

// First index whose name equals the given one exactly, or -1.
long find_name_index(const char16_t* const* table, long count, const WCHAR_T* name);

// Copies text into target (count units, or length + 1 when count is 0),
// allocating target with new[] when null; always terminated.
WCHAR_T* copy_wide_string(size_t count, WCHAR_T* target, const WCHAR_T* text);
WCHAR_T* dup_wide_string(WCHAR_T* target, const WCHAR_T* text);
