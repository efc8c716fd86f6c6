/*
 * Turns scenario parameters into an array of variants for a component call, and variants back into
 * text. The parameter object keeps the UTF-16 buffers its string variants point to, plus a copy of
 * the variants as they were passed. Comparing the two after the call shows which strings were
 * replaced, and those are handed to the memory manager for release. The text helpers pick the
 * union member to read from the type tag.
 */
#include "variant_io.h"

#include <cstring>

#include "memory_manager.h"
#include "output.h"

tVariant emptyVariant() {
    tVariant variant;
    std::memset(&variant, 0, sizeof variant);
    variant.vt = VTYPE_EMPTY;
    return variant;
}

namespace {

tVariant scalarVariant(const Param& param) {
    tVariant variant = emptyVariant();
    switch (param.type) {
        case ParamType::Int:
            variant.vt = VTYPE_I4;
            variant.lVal = param.intValue;
            break;
        case ParamType::Double:
            variant.vt = VTYPE_R8;
            variant.dblVal = param.doubleValue;
            break;
        case ParamType::Bool:
            variant.vt = VTYPE_BOOL;
            variant.bVal = param.boolValue;
            break;
        // The caller routes strings to stringVariant, so here both cases just keep the empty
        // variant.
        case ParamType::String:
        case ParamType::Empty:
            break;
    }
    return variant;
}

tVariant stringVariant(WString& text) {
    tVariant variant = emptyVariant();
    variant.vt = VTYPE_PWSTR;
    // Borrows the buffer, so text must outlive the variant and stay unmodified. Empty text still
    // gives a non-null pointer, to the terminator, with length 0.
    variant.pwstrVal = &text[0];
    variant.wstrLen = static_cast<std::uint32_t>(text.size());
    return variant;
}

bool holdsString(const tVariant& variant) {
    return variant.vt == VTYPE_PSTR || variant.vt == VTYPE_PWSTR;
}

const void* stringPointer(const tVariant& variant) {
    if (variant.vt == VTYPE_PSTR)
        return variant.pstrVal;
    if (variant.vt == VTYPE_PWSTR)
        return variant.pwstrVal;
    return nullptr;
}

bool stringWasReplaced(const tVariant& now, const tVariant& passed) {
    if (!holdsString(now))
        return false;
    // Compares type and address, not content: a string edited in place still sits in the host's
    // own buffer and must not be released.
    return now.vt != passed.vt || stringPointer(now) != stringPointer(passed);
}

VariantText plainText(const tVariant& variant, const std::string& value) {
    return {"vt=" + std::to_string(variant.vt) + " value=" + value, value};
}

VariantText quotedText(const tVariant& variant, const std::string& value) {
    return {"vt=" + std::to_string(variant.vt) + " value=" + quoted(value), value};
}

VariantText wideText(const tVariant& variant) {
    // A null pointer is paired with length 0, whatever wstrLen says.
    const std::string value = utf16ToUtf8(variant.pwstrVal, variant.pwstrVal ? variant.wstrLen : 0);
    return {"vt=22 len=" + std::to_string(variant.wstrLen) + " value=" + quoted(value), value};
}

std::string narrowValue(const tVariant& variant) {
    if (variant.pstrVal == nullptr)
        return std::string();
    return std::string(variant.pstrVal, variant.strLen);
}

}  // namespace

VariantParams::VariantParams(const std::vector<Param>& params) {
    // All strings are stored before any variant takes a pointer to one. A short string may keep
    // its characters inside the WString object, so a later reallocation of strings_ would leave
    // variants pointing at freed memory.
    strings_.reserve(params.size());
    for (const Param& param : params) {
        if (param.type == ParamType::String)
            strings_.push_back(utf8ToUtf16(param.text));
    }
    // Walks strings_ in step with the string parameters, which the first loop stored in the same
    // order.
    auto nextString = strings_.begin();
    for (const Param& param : params) {
        const bool isString = param.type == ParamType::String;
        variants_.push_back(isString ? stringVariant(*nextString++) : scalarVariant(param));
    }
    passed_ = variants_;
}

tVariant* VariantParams::data() {
    return variants_.empty() ? nullptr : variants_.data();
}

void VariantParams::append(const tVariant& value) {
    // Both vectors grow together because releaseReplacedStrings compares them by index. Growth can
    // move the array, so a pointer obtained from data() earlier may no longer be valid.
    variants_.push_back(value);
    passed_.push_back(value);
}

long VariantParams::count() const {
    return static_cast<long>(variants_.size());
}

void VariantParams::releaseReplacedStrings(MemoryManager& memory) {
    for (std::size_t i = 0; i < variants_.size(); ++i) {
        if (stringWasReplaced(variants_[i], passed_[i]))
            releaseVariantString(variants_[i], memory);
    }
}

VariantText describeVariant(const tVariant& variant) {
    switch (variant.vt) {
        case VTYPE_EMPTY:
            return plainText(variant, "");
        case VTYPE_I4:
            return plainText(variant, std::to_string(variant.lVal));
        case VTYPE_R4:
            return plainText(variant, formatFloat(variant.fltVal));
        case VTYPE_R8:
            return plainText(variant, formatDouble(variant.dblVal));
        case VTYPE_PSTR:
            return quotedText(variant, narrowValue(variant));
        case VTYPE_BOOL:
            return plainText(variant, variant.bVal ? "true" : "false");
        case VTYPE_I1:
            return plainText(variant, std::to_string(static_cast<int>(variant.i8Val)));
        case VTYPE_PWSTR:
            return wideText(variant);
        default:
            return plainText(variant, "?");
    }
}

void releaseVariantString(tVariant& variant, MemoryManager& memory) {
    const void* block = stringPointer(variant);
    // Covers null strings and variants that hold no string, which also makes a second release
    // harmless.
    if (block == nullptr)
        return;
    memory.releaseIfOwned(block);
    // Clears the pointer so the released block is not reached again. Type and length stay, so the
    // variant still describes itself as a string, with an empty value.
    if (variant.vt == VTYPE_PSTR)
        variant.pstrVal = nullptr;
    else
        variant.pwstrVal = nullptr;
}
