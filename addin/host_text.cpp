#include "host_text.h"

#include <algorithm>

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
