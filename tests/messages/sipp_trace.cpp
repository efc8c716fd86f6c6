/*
 * Turns the message trace in a sipp peer's diagnostics into structured SIP messages that tests can
 * query. The trace is walked entry by entry, using the byte count sipp prints to cut out each raw
 * message, which is then split into start line, headers and body. The filters for received
 * messages and for requests of one method build on that walk and keep the trace order. Text that
 * lacks a trace gives an empty list, not an error.
 */
#include "sipp_trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace messages {

namespace {

const char kTraceStart[] = "\nsipp messages:\n";
const char kSeparator[] = "----------------------------------------------- ";

std::string lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

TracedMessage parse_message(const std::string& raw, bool received) {
    TracedMessage message;
    message.received = received;
    // Without an empty line the whole text counts as headers and the body stays empty.
    size_t end_of_headers = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, end_of_headers);
    if (end_of_headers != std::string::npos)
        message.body = raw.substr(end_of_headers + 4);
    size_t start = 0;
    bool first = true;
    // The last line has no line break after it, so end falls back to the size of head and start
    // then moves past it, which ends the loop. Empty input still gives one pass with an empty
    // start line.
    while (start <= head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(start, end - start);
        if (first) {
            message.start_line = line;
            first = false;
        } else if (!line.empty()) {
            size_t colon = line.find(':');
            message.headers.emplace_back(
                trimmed(line.substr(0, colon)),
                colon == std::string::npos ? std::string() : trimmed(line.substr(colon + 1)));
        }
        start = end + 2;
    }
    return message;
}

}  // namespace

bool TracedMessage::is_request(const std::string& method) const {
    // The added space keeps a method from matching a longer one that starts with the same letters.
    return start_line.compare(0, method.size() + 1, method + " ") == 0;
}

bool TracedMessage::is_response(int code) const {
    const std::string prefix = "SIP/2.0 " + std::to_string(code);
    return start_line.compare(0, prefix.size(), prefix) == 0 &&
           (start_line.size() == prefix.size() || start_line[prefix.size()] == ' ');
}

std::vector<std::string> TracedMessage::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& header : headers)
        if (lower(header.first) == lower(name))
            found.push_back(header.second);
    return found;
}

// Gives the first of repeated headers. A missing header and an empty one both give an empty
// string.
std::string TracedMessage::value(const std::string& name) const {
    std::vector<std::string> found = values(name);
    return found.empty() ? std::string() : found.front();
}

std::vector<std::string> TracedMessage::header_names() const {
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header.first);
    return names;
}

// Each entry: the separator line, "UDP message received [N] bytes :" or
// "UDP message sent (N bytes):", an empty line, then the N bytes.
std::vector<TracedMessage> traced_messages(const std::string& diagnostics) {
    std::vector<TracedMessage> found;
    // The last start marker counts, so an earlier copy of that text in the diagnostics is passed
    // over.
    size_t at = diagnostics.rfind(kTraceStart);
    if (at == std::string::npos)
        return found;
    at += sizeof kTraceStart - 1;
    for (;;) {
        at = diagnostics.find(kSeparator, at);
        if (at == std::string::npos)
            break;
        size_t line = diagnostics.find('\n', at);
        if (line == std::string::npos)
            break;
        size_t line_end = diagnostics.find('\n', line + 1);
        if (line_end == std::string::npos)
            break;
        const std::string what = diagnostics.substr(line + 1, line_end - line - 1);
        at = line_end;
        const bool received = what.find("message received [") != std::string::npos;
        const bool sent = what.find("message sent (") != std::string::npos;
        if (!received && !sent)
            continue;
        size_t digits = what.find_first_of("0123456789");
        if (digits == std::string::npos)
            continue;
        // For "UDP message received [412] bytes :" the first digit found starts 412, and strtoul
        // stops at the bracket.
        const size_t length = std::strtoul(what.c_str() + digits, nullptr, 10);
        const size_t raw_start = line_end + 2;  // after the empty line
        // An entry cut off before its full length ends the walk; the complete ones before it are
        // kept.
        if (raw_start + length > diagnostics.size())
            break;
        found.push_back(parse_message(diagnostics.substr(raw_start, length), received));
        // Jumping by the byte count keeps a separator inside a message body from being taken for a
        // new entry.
        at = raw_start + length;
    }
    return found;
}

std::vector<TracedMessage> received(const std::string& diagnostics) {
    std::vector<TracedMessage> found;
    for (TracedMessage& message : traced_messages(diagnostics))
        if (message.received)
            found.push_back(std::move(message));
    return found;
}

std::vector<TracedMessage> received_requests(const std::string& diagnostics,
                                             const std::string& method) {
    std::vector<TracedMessage> found;
    for (TracedMessage& message : received(diagnostics))
        if (message.is_request(method))
            found.push_back(std::move(message));
    return found;
}

std::string visible(const std::string& text) {
    std::string out;
    // Read as unsigned, so UTF-8 bytes above 0x7F are not negative and pass unchanged. A line
    // break becomes \x0D\x0A.
    for (unsigned char c : text) {
        if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace messages
