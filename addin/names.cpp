/*
 * Answers the host's questions about the component's name, its properties and its methods. A name
 * is turned into a number by a search through a table of names, and the number then serves as the
 * index for names, parameter counts and result flags. Names returned to the host are copies made
 * through its memory manager, while copies needed only for a search are freed here.
 */
#include "names.h"

#include <array>
#include <cstring>
#include <memory>

#include "component.h"
#include "host_text.h"
#include "method_table.h"

// The position is the property number, so the order must match the Property enumeration that reads
// and writes the values.
const char16_t* const property_names[kPropertyCount] = {
    u"Version", u"Local_port", u"Outbound", u"Registrar", u"Stun_srv",
};

namespace {

const char16_t kExtensionName[] = u"Fonaxis";

// The loop ends at the first difference or at the end of a; the last comparison is then true only
// if both texts ended together. "Dump" against "DumpConfig" stops at zero against C and fails.
bool same_text(const char16_t* a, const WCHAR_T* b) {
    for (; *a && *a == static_cast<char16_t>(*b); ++a, ++b) {
    }
    return *a == static_cast<char16_t>(*b);
}

// Both alias tables hold the same names, so alias 0 and 1 share one table.
bool valid_alias(long alias) {
    return alias == 0 || alias == 1;
}

const char16_t* method_name_at(long number) {
    const MethodInfo* info = find_method_info(number);
    return info ? info->name : nullptr;
}

// The search needs a plain array of names, but the method table holds whole records. The names are
// gathered once, on the first call, and kept.
const char16_t* const* method_names() {
    static const auto names = [] {
        std::array<const char16_t*, kMethodCount> table{};
        for (long i = 0; i < kMethodCount; ++i)
            table[i] = method_table[i].name;
        return table;
    }();
    return names.data();
}

}  // namespace

long find_name_index(const char16_t* const* table, long count, const WCHAR_T* name) {
    for (long i = 0; i < count; ++i)
        if (same_text(table[i], name))
            return i;
    return -1;
}

// The count includes the terminator: with count 4, "Version" becomes "Ver" and a zero. A target
// passed in must hold count units, as all of them are cleared first; one allocated here must be
// released with delete[].
WCHAR_T* copy_wide_string(size_t count, WCHAR_T* target, const WCHAR_T* text) {
    size_t length = text_length(text);
    if (count == 0)
        count = length + 1;
    if (!target)
        target = new WCHAR_T[count];
    std::memset(target, 0, count * sizeof(WCHAR_T));
    size_t copied = length < count - 1 ? length : count - 1;
    std::memcpy(target, text, copied * sizeof(WCHAR_T));
    return target;
}

WCHAR_T* dup_wide_string(WCHAR_T* target, const WCHAR_T* text) {
    return copy_wide_string(text_length(text) + 1, target, text);
}

bool CAddInNative::RegisterExtensionAs(WCHAR_T** name) {
    if (!memory_manager || !name)
        return false;
    if (WCHAR_T* copy = host_copy(memory_manager, kExtensionName))
        *name = copy;
    return true;
}

long CAddInNative::GetNProps() {
    return kPropertyCount;
}

long CAddInNative::FindProp(const WCHAR_T* name) {
    if (!name)
        return -1;
    std::unique_ptr<WCHAR_T[]> copy(dup_wide_string(nullptr, name));
    return find_name_index(property_names, kPropertyCount, copy.get());
}

const WCHAR_T* CAddInNative::GetPropName(long num, long alias) {
    if (num < 0 || num >= kPropertyCount || !valid_alias(alias))
        return nullptr;
    return host_copy(memory_manager, property_names[num]);
}

bool CAddInNative::IsPropReadable(long num) {
    return num >= 0 && num < kPropertyCount;
}

// Starts at 1 because property 0, the version, is read-only.
bool CAddInNative::IsPropWritable(long num) {
    return num >= 1 && num < kPropertyCount;
}

long CAddInNative::GetNMethods() {
    return kMethodCount;
}

long CAddInNative::FindMethod(const WCHAR_T* name) {
    if (!name)
        return -1;
    std::unique_ptr<WCHAR_T[]> copy(dup_wide_string(nullptr, name));
    return find_name_index(method_names(), kMethodCount, copy.get());
}

const WCHAR_T* CAddInNative::GetMethodName(long num, long alias) {
    const char16_t* name = method_name_at(num);
    if (!name || !valid_alias(alias))
        return nullptr;
    return host_copy(memory_manager, name);
}

long CAddInNative::GetNParams(long num) {
    const MethodInfo* info = find_method_info(num);
    return info ? info->params : 0;
}

bool CAddInNative::GetParamDefValue(long num, long param, tVariant* value) {
    if (!value)
        return false;
    value->vt = VTYPE_EMPTY;
    if (num >= 0 && num <= 17 && param == 3) {
        value->vt = VTYPE_BOOL;
        value->bVal = false;
    }
    return false;
}

bool CAddInNative::HasRetVal(long num) {
    const MethodInfo* info = find_method_info(num);
    return info && info->has_result;
}

void CAddInNative::SetLocale(const WCHAR_T* locale) {
    set_process_locale(locale);
}
