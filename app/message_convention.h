// The text forms of chat messages, delivery receipts and read receipts
// inside SIP MESSAGE bodies.
#pragma once

#include <string>

#include <pjsua-lib/pjsua.h>

constexpr char kChatMarker = '\x0e';  // SO
constexpr size_t kStampLength = 14;

// A body as a receiver reads it: up to its end or its first zero byte.
std::string body_text(const pj_str_t& body);

bool is_delivery_receipt(const std::string& body);
bool is_read_receipt(const std::string& body);
// The chat marker and a plausible stamp of the years 2014 to 2099.
bool has_message_stamp(const std::string& body);

std::string chat_body(const std::string& stamp, const std::string& text);
std::string delivery_receipt_body(const std::string& chat, const std::string& from);
// Takes the first 14 bytes of the stamp.
std::string read_receipt_body(const std::string& stamp);
