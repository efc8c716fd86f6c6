/*
 * Builds and recognises the message bodies. A chat is the marker, a 14-digit stamp, "|" and the
 * text; a receipt is its prefix and the stamp of the chat it confirms, with the sender added for a
 * delivery. Builders and tests share the prefixes, so both sides change together.
 */
#include "message_convention.h"

#include <cstring>

namespace {

// The lengths, 5 here and 9 below, are built into the offsets of msg_received_text and
// msg_read_text.
const char kDeliveryPrefix[] = "\r\x0e\rOK";
const char kReadPrefix[] = "\r\x0e\rIsRead";

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool in_range(char c, char low, char high) {
    return c >= low && c <= high;
}

// Years 2014 to 2099: "201" and 4..9, or "20" then 2..9 and any digit.
bool plausible_year(const std::string& body) {
    // Reads up to body[4], so the caller checks the size first.
    if (body[1] != '2' || body[2] != '0')
        return false;
    if (body[3] == '1')
        return in_range(body[4], '4', '9');
    return in_range(body[3], '2', '9') && in_range(body[4], '0', '9');
}

}  // namespace

std::string body_text(const pj_str_t& body) {
    if (body.slen <= 0 || !body.ptr)
        return std::string();
    // Six bytes "ab", zero, "cde" give "ab".
    const void* zero = std::memchr(body.ptr, '\0', static_cast<size_t>(body.slen));
    size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - body.ptr)
                         : static_cast<size_t>(body.slen);
    return std::string(body.ptr, length);
}

bool is_delivery_receipt(const std::string& body) {
    return starts_with(body, kDeliveryPrefix);
}

bool is_read_receipt(const std::string& body) {
    return starts_with(body, kReadPrefix);
}

bool has_message_stamp(const std::string& body) {
    // The size test has to stay first; it covers the indexing here and in the loop.
    if (body.size() < 1 + kStampLength || body[0] != kChatMarker || !plausible_year(body))
        return false;
    // Month, day, hour, minute and second tens and units, as loose as ever.
    const char limits[][2] = {{'0', '1'}, {'0', '9'}, {'0', '3'}, {'0', '9'}, {'0', '2'},
                              {'0', '9'}, {'0', '6'}, {'0', '9'}, {'0', '6'}, {'0', '9'}};
    // Index 5 follows the marker and four year digits. Each digit is tested alone, so day 39
    // passes and day 40 does not.
    for (size_t i = 0; i < 10; ++i)
        if (!in_range(body[5 + i], limits[i][0], limits[i][1]))
            return false;
    return true;
}

std::string chat_body(const std::string& stamp, const std::string& text) {
    return std::string(1, kChatMarker) + stamp + "|" + text;
}

std::string delivery_receipt_body(const std::string& chat, const std::string& from) {
    // Skips the marker and copies the stamp; the chat must not be empty, or substr throws.
    return kDeliveryPrefix + chat.substr(1, kStampLength) + from;
}

std::string read_receipt_body(const std::string& stamp) {
    return kReadPrefix + stamp.substr(0, kStampLength);
}
