/*
 * Converts strings between UTF-8 and UTF-16 one code point at a time. Each conversion loops over
 * its input: a decoder reads a code point at the current position and moves that position on, then
 * an appender writes it in the other encoding. Malformed input does not stop a conversion; it
 * yields U+FFFD and decoding resumes after what was consumed.
 */
#include "utf.h"

#include <cstdint>

namespace {

static_assert(sizeof(WCHAR_T) == 2, "WCHAR_T must be one UTF-16 code unit");

const char32_t replacementCharacter = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the sequence a lead byte opens, 0 for an invalid lead byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only open overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    // Leads above 0xF4 would encode values beyond 0x10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool inValidRange(char32_t code, std::size_t length) {
    // Indexed by sequence length. A smaller value is an overlong form: E0 80 80 decodes to 0,
    // below the 0x800 required of three bytes.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF)
        return false;
    return code < 0xD800 || code > 0xDFFF;
}

// Decodes one code point at position, advancing it past what was read.
char32_t decodeUtf8(const std::string& text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    const std::size_t length = sequenceLength(lead);
    if (length == 0) {
        ++position;
        return replacementCharacter;
    }
    if (length == 1) {
        ++position;
        return lead;
    }
    // The shift keeps the payload bits of the lead: mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const std::size_t at = position + i;
        if (at >= text.size() || !isContinuation(static_cast<unsigned char>(text[at]))) {
            // Stops on the offending byte without consuming it, so E2 41 gives U+FFFD and then
            // 'A'. The lead is already behind, so the caller's loop still makes progress.
            position = at;
            return replacementCharacter;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    }
    position += length;
    return inValidRange(code, length) ? code : replacementCharacter;
}

void appendUtf16(WString& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<WCHAR_T>(code));
        return;
    }
    // Leaves 20 bits, split ten and ten over a surrogate pair: U+1F600 becomes 0xF600, giving D83D
    // and DE00.
    code -= 0x10000;
    out.push_back(static_cast<WCHAR_T>(0xD800 + (code >> 10)));
    out.push_back(static_cast<WCHAR_T>(0xDC00 + (code & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one code point at position, advancing it past what was read.
char32_t decodeUtf16(const WCHAR_T* text, std::size_t length, std::size_t& position) {
    const char32_t unit = static_cast<std::uint16_t>(text[position++]);
    if (isLowSurrogate(unit))
        return replacementCharacter;
    if (!isHighSurrogate(unit))
        return unit;
    if (position >= length)
        return replacementCharacter;
    const char32_t next = static_cast<std::uint16_t>(text[position]);
    // The position still points at this unit, so it is decoded on its own by the next call instead
    // of being lost.
    if (!isLowSurrogate(next))
        return replacementCharacter;
    ++position;
    return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
}

}  // namespace

WString utf8ToUtf16(const std::string& text) {
    WString out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes; four
    // bytes give two units.
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
        appendUtf16(out, decodeUtf8(text, position));
    return out;
}

std::string utf16ToUtf8(const WCHAR_T* text, std::size_t length) {
    std::string out;
    if (text == nullptr)
        return out;
    // Only a starting size: one unit can need three bytes, and the string then grows.
    out.reserve(length);
    std::size_t position = 0;
    while (position < length)
        appendUtf8(out, decodeUtf16(text, length, position));
    return out;
}

std::string utf16ToUtf8(const WCHAR_T* text) {
    if (text == nullptr)
        return std::string();
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return utf16ToUtf8(text, length);
}
