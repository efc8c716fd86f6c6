// Host strings in blocks of the host's memory manager; the conversion
// itself is the platform layer's.
#pragma once

#include <pjsua-lib/pjsua.h>

#include "../host/native_api.h"
#include "../host/platform_text.h"

// Hands a stack string to the host in a block of its memory manager.
bool put_string_variant(const pj_str_t& text, tVariant* value, IMemoryManager* memory_manager);

// A copy of a wide text in a block of the host's memory manager, or null.
WCHAR_T* host_copy(IMemoryManager* memory_manager, const char16_t* text);
