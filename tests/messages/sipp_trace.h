// The SIP messages a sipp peer sent and received, read from its message
// trace (the -trace_msg log that SippPeer::diagnostics() ends with).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace messages {

struct TracedMessage {
    bool received = false;  // by sipp; else sent by sipp
    std::string start_line;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;

    bool is_request(const std::string& method) const;
    bool is_response(int code) const;
    // Values of every header of that name (case-insensitive), in order.
    std::vector<std::string> values(const std::string& name) const;
    std::string value(const std::string& name) const;  // the first, or ""
    std::vector<std::string> header_names() const;
};

std::vector<TracedMessage> traced_messages(const std::string& diagnostics);
// What sipp received, or only the requests of that method.
std::vector<TracedMessage> received(const std::string& diagnostics);
std::vector<TracedMessage> received_requests(const std::string& diagnostics,
                                             const std::string& method);

// Bytes below 0x20 written as \xNN, for readable failure output.
std::string visible(const std::string& text);

}  // namespace messages
