/*
 * Gives the rest of the program one set of blocking IPv4 TCP client calls over Winsock and POSIX
 * sockets. The usual order is startup, resolve, open, set timeouts, connect, send and receive,
 * then close and cleanup. Addresses stay in network byte order from resolve_ipv4 to connect_ipv4,
 * while ports are passed in host order.
 */
#include "platform_socket.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

bool sockets_startup() {
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(0x0101, &data) == 0;
#else
    return true;
#endif
}

void sockets_cleanup() {
#ifdef _WIN32
    WSACleanup();
#endif
}

bool resolve_ipv4(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // Only the first result is used. The hints ask for AF_INET, which makes the cast to
    // sockaddr_in valid.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

platform_socket open_tcp_socket() {
    return socket(AF_INET, SOCK_STREAM, 0);
}

void set_socket_timeouts(platform_socket socket, long milliseconds) {
#ifdef _WIN32
    DWORD timeout = static_cast<DWORD>(milliseconds);
#else
    // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Windows takes the
    // milliseconds directly.
    timeval timeout{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
#endif
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
}

void close_socket(platform_socket socket) {
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
}

bool connect_ipv4(platform_socket socket, uint32_t address, uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    return connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

bool send_all(platform_socket socket, const char* data, size_t length) {
#ifdef _WIN32
    const int flags = 0;
#else
    // Without this flag, sending after the peer has closed would raise SIGPIPE, which ends the
    // process by default.
    const int flags = MSG_NOSIGNAL;
#endif
    while (length > 0) {
        long sent = send(socket, data, static_cast<int>(length), flags);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

long receive_some(platform_socket socket, char* data, size_t length) {
    // Zero means the peer closed its side; kReceiveWaitEnded means only that the wait timed out or
    // was interrupted.
    const long received = recv(socket, data, static_cast<int>(length), 0);
    if (received >= 0)
        return received;
#ifdef _WIN32
    const int error = WSAGetLastError();
    return error == WSAETIMEDOUT || error == WSAEINTR ? kReceiveWaitEnded : -1;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kReceiveWaitEnded : -1;
#endif
}
