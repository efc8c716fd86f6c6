#include "web_registration.h"

#include <algorithm>
#include <cctype>

#include "../host/platform_socket.h"
#include "host_text.h"
#include "service.h"
#include "variants.h"

namespace {

constexpr size_t kReplyBudget = 1024;
constexpr size_t kReplyPiece = 4;

bool is_name_byte(unsigned char c) {
    return c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

bool is_unreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Bytes that are not unreserved become '%' and two hex digits: '@' (0x40) gives "%40", and 0xE9
// gives "%E9" from its halves 14 and 9. The loop variable is unsigned so that c >> 4 stays within
// 0 to 15 for bytes above 0x7F.
std::string percent_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

using Clock = SocketClock;

// What is left of the time before the deadline, in whole milliseconds
// rounded up, so that a socket time-out set from it ends at the deadline or
// after it, never before; 0 once it has passed.
long milliseconds_left(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Up to the budget, at most four bytes at a time, as the server sends them,
// until the peer closes or fails, or the deadline passes (false).
bool read_reply(platform_socket socket, Clock::time_point deadline, std::string& reply) {
    char piece[kReplyPiece];
    size_t budget = kReplyBudget;
    while (budget > 0) {
        const long left = milliseconds_left(deadline);
        if (left == 0)
            return false;
        // Set again for each piece, because the time left shrinks: a server that sends a few bytes
        // now and then cannot stretch the exchange past the deadline.
        set_socket_timeouts(socket, left);
        long received = receive_some(socket, piece, sizeof piece);
        if (received == kReceiveWaitEnded)
            continue;  // the deadline decides
        // A close or an error ends the reply with whatever has arrived; register_new_user_at sorts
        // out the case where that is nothing.
        if (received <= 0)
            return true;
        reply.append(piece, static_cast<size_t>(received));
        // The last piece can be longer than the budget left. With 1 left and 4 received, 1 is
        // subtracted, so the unsigned budget stops at 0 instead of wrapping round.
        budget -= std::min(budget, static_cast<size_t>(received));
    }
    return true;
}

bool connect_and_send(platform_socket socket, uint32_t address, uint16_t port,
                      const std::string& request, Clock::time_point deadline) {
    if (!connect_ipv4(socket, address, port, deadline))
        return false;
    const long left = milliseconds_left(deadline);
    if (left == 0)
        return false;
    set_socket_timeouts(socket, left);
    return send_all(socket, request.data(), request.size());
}

// The lookup, the connection, the request and the whole reply share the
// one deadline.
int exchange(const std::string& host, uint16_t port, const std::string& request,
             std::chrono::milliseconds limit, std::string& reply) {
    const Clock::time_point deadline = Clock::now() + limit;
    uint32_t address = 0;
    if (!resolve_ipv4(host, deadline, address))
        return registration_code::kLookupFailed;
    platform_socket socket = open_tcp_socket();
    if (socket == kInvalidSocket)
        return registration_code::kSocketFailed;
    int code = 0;
    if (!connect_and_send(socket, address, port, request, deadline) ||
        !read_reply(socket, deadline, reply))
        code = registration_code::kConnectOrSendFailed;
    close_socket(socket);
    return code;
}

// The host hands the password with every byte complemented; a byte that
// becomes zero ends it.
std::string plain_password(const std::string& transformed) {
    std::string plain;
    for (char c : transformed) {
        // For example 0x9E becomes 0x61, 'a', and 0xFF becomes zero and ends the password. The
        // complement is computed as an int, and the cast keeps its low byte.
        char byte = static_cast<char>(~static_cast<unsigned char>(c));
        if (byte == '\0')
            break;
        plain.push_back(byte);
    }
    return plain;
}

void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
}

}  // namespace

bool is_acceptable_user_name(const std::string& name) {
    if (name.empty())
        return false;
    bool non_digit = false;
    for (unsigned char c : name) {
        if (!is_name_byte(c))
            return false;
        // One byte that is not a digit is enough: "123" is refused, while "123." and "_" pass.
        non_digit = non_digit || !std::isdigit(c);
    }
    return non_digit;
}

std::string registration_request(const std::string& host, const std::string& name,
                                 const std::string& email, const std::string& password) {
    return "GET http://" + host + "/reg.php?name=" + percent_encode(name) +
           "&email=" + percent_encode(email) + "&password=" + percent_encode(password) +
           " HTTP/1.0\nHost: " + host + "\nAccept: */*\n\n";
}

// A reply ending in "3" gives 3 and one ending in "12" gives 2. One that ends in a line break or a
// letter gives 0, the same as an empty reply.
int reply_code(const std::string& reply) {
    if (reply.empty())
        return 0;
    const unsigned char last = static_cast<unsigned char>(reply.back());
    return std::isdigit(last) ? last - '0' : 0;
}

int register_new_user_at(const std::string& host, uint16_t port, const std::string& name,
                         const std::string& email, const std::string& password,
                         std::chrono::milliseconds deadline) {
    if (!is_acceptable_user_name(name))
        return registration_code::kNameRefused;
    if (!sockets_startup())
        return registration_code::kSocketsStartFailed;
    std::string request = registration_request(host, name, email, password);
    std::string reply;
    int code = exchange(host, port, request, deadline, reply);
    // The request holds the encoded password, so it is overwritten as soon as the exchange is
    // over. This and the socket cleanup come before the test of the code, so that a failed
    // exchange goes through them too.
    wipe(request);
    sockets_cleanup();
    if (code != 0)
        return code;
    // A server that closes without a byte of reply has not answered.
    return reply.empty() ? registration_code::kConnectOrSendFailed : reply_code(reply);
}

int register_new_user(const std::string& name, const std::string& email,
                      const std::string& password) {
    return register_new_user_at(kServiceDomain, static_cast<uint16_t>(kRegistrationPort), name,
                                email, password);
}

bool register_new_user_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR || params[1].vt != VTYPE_PWSTR || params[2].vt != VTYPE_PWSTR)
        return false;
    std::string transformed = wide_to_narrow(params[1].pwstrVal);
    std::string password = plain_password(transformed);
    wipe(transformed);
    result->vt = VTYPE_I1;
    const std::string email = wide_to_narrow(params[2].pwstrVal);
    const std::string name = wide_to_narrow(params[0].pwstrVal);
    set_int8_result(result, register_new_user(name, email, password));
    wipe(password);
    return true;
}
