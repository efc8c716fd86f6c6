// Raw SIP over loopback sockets: requests exactly as written, byte for byte,
// and the responses the component sends back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hostile_sip {

// An INVITE or OPTIONS for the component at 127.0.0.1:port. The request
// carries the headers given (each ending in CRLF) and the body as is;
// Content-Length is written only when the headers do not have one.
std::string request(const std::string& method, const std::string& transport, uint16_t to_port,
                    uint16_t from_port, const std::string& call_id, const std::string& headers,
                    const std::string& body);

// A socket bound on 127.0.0.1, UDP or connected TCP.
class WireClient {
public:
    // transport is "UDP" or "TCP".
    WireClient(const std::string& transport, uint16_t component_port);
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    uint16_t local_port() const { return local_port_; }
    // Sends the bytes in one datagram or one write.
    bool send(const std::string& bytes);
    // Waits for a response whose Call-ID is call_id and whose CSeq names the
    // method, skipping provisional ones when final is set; the status line
    // and headers, or empty on time-out.
    std::string response(const std::string& call_id, const std::string& method, bool final,
                         std::chrono::milliseconds timeout);

private:
    bool tcp_ = false;
    int fd_ = -1;
    uint16_t local_port_ = 0;
    std::string pending_;  // TCP bytes not yet split into messages
};

// The status code of a response's status line, or 0.
int status_of(const std::string& response);

}  // namespace hostile_sip
