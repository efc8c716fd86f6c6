/*
 * Writes SIP requests as plain text and exchanges them with the component over one loopback
 * socket. The constructor binds and connects, so local_port() can go into a request before it is
 * sent. Received bytes gather in pending_, which response() cuts into messages at the blank line
 * and by Content-Length, dropping those that do not match. Bytes of later TCP messages stay there
 * for the next call.
 */
#include "sip_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/loopback.h"

namespace hostile_sip {

namespace {

using Clock = std::chrono::steady_clock;

// The value of the first header of that name (long form only), trimmed.
std::string header(const std::string& message, const std::string& name) {
    // The leading CRLF ties the name to the start of a line, so the start line and header values
    // cannot match. The position found in the lowered copy is used on the original, which relies
    // on lower() keeping the length.
    const std::string wanted = "\r\n" + lower(name) + ":";
    const std::string text = lower(message);
    const size_t at = text.find(wanted);
    if (at == std::string::npos)
        return std::string();
    size_t begin = at + wanted.size();
    const size_t end = message.find("\r\n", begin);
    while (begin < end && message[begin] == ' ')
        ++begin;
    return message.substr(begin, end - begin);
}

}  // namespace

std::string request(const std::string& method, const std::string& transport, uint16_t to_port,
                    uint16_t from_port, const std::string& call_id, const std::string& headers,
                    const std::string& body) {
    const std::string target = "sip:fonaxis@127.0.0.1:" + std::to_string(to_port);
    const std::string self = "127.0.0.1:" + std::to_string(from_port);
    std::string text = method + " " + target + ";transport=" + lower(transport) + " SIP/2.0\r\n";
    // Branch and From tag both come from call_id and CSeq is always 1, so a fresh call_id is what
    // makes a new transaction and dialog.
    text += "Via: SIP/2.0/" + transport + " " + self + ";rport;branch=z9hG4bK-" + call_id + "\r\n";
    text += "Max-Forwards: 70\r\n";
    text += "From: \"hostile\" <sip:hostile@" + self + ">;tag=" + call_id + "\r\n";
    text += "To: <" + target + ">\r\n";
    text += "Call-ID: " + call_id + "\r\n";
    text += "CSeq: 1 " + method + "\r\n";
    text += "Contact: <sip:hostile@" + self + ";transport=" + lower(transport) + ">\r\n";
    text += headers;
    // A Content-Length among the caller's headers goes out untouched, even when it differs from
    // the size of the body.
    if (lower(headers).find("content-length:") == std::string::npos)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    return text;
}

WireClient::WireClient(const std::string& transport, uint16_t component_port)
    : tcp_(transport == "TCP") {
    fd_ = ::socket(AF_INET, tcp_ ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in self = loopback(0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        throw std::runtime_error("bind failed");
    // Connecting the UDP socket too lets send() go without an address and limits what is received
    // to datagrams from the component's port.
    sockaddr_in peer = loopback(component_port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
        throw std::runtime_error("connect failed");
    // The bind asked for port 0, so the port the system chose has to be read back.
    socklen_t size = sizeof self;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &size);
    local_port_ = ntohs(self.sin_port);
}

WireClient::~WireClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool WireClient::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed TCP connection into a false result instead of a
    // SIGPIPE that ends the process. A partial write is false as well.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

std::string WireClient::response(const std::string& call_id, const std::string& method, bool final,
                                 std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Split what TCP has delivered into whole messages first.
        size_t end;
        while ((end = pending_.find("\r\n\r\n")) != std::string::npos) {
            std::string message = pending_.substr(0, end + 4);
            const std::string length = header(message, "Content-Length");
            const size_t body = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
            // With 300 bytes up to and including the blank line and a Content-Length of 120,
            // nothing is taken until 420 bytes are there.
            if (pending_.size() < end + 4 + body)
                break;
            pending_.erase(0, end + 4 + body);
            const int status = status_of(message);
            if (status != 0 && header(message, "Call-ID") == call_id &&
                header(message, "CSeq").find(method) != std::string::npos &&
                (!final || status >= 200))
                return message;
        }
        // Buffered messages were looked at before this point, so even a zero timeout can return
        // one. Less than a millisecond left rounds down to zero and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::string();
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[8192];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (tcp_)
                return std::string();  // the component closed the connection
            continue;
        }
        if (tcp_) {
            pending_.append(buffer, static_cast<size_t>(got));
        } else {
            // A datagram is one message; anything left over is dropped.
            pending_.assign(buffer, static_cast<size_t>(got));
            if (pending_.find("\r\n\r\n") == std::string::npos)
                pending_.clear();
        }
    }
}

int status_of(const std::string& response) {
    const std::string prefix = "SIP/2.0 ";
    if (response.compare(0, prefix.size(), prefix) != 0)
        return 0;
    // atoi stops at the blank after the code: "SIP/2.0 486 Busy Here" gives 486.
    return std::atoi(response.c_str() + prefix.size());
}

}  // namespace hostile_sip
