// The few socket calls of the web registration client, where Windows
// Sockets and POSIX differ.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
using platform_socket = SOCKET;
constexpr platform_socket kInvalidSocket = INVALID_SOCKET;
#else
using platform_socket = int;
constexpr platform_socket kInvalidSocket = -1;
#endif

using SocketClock = std::chrono::steady_clock;

// Windows Sockets 1.1 start-up and clean-up; nothing to do on POSIX.
bool sockets_startup();
void sockets_cleanup();

// The first IPv4 address of a host name, in network byte order, when the
// lookup ends before the deadline. A lookup still running then goes on
// alone on a thread of its own, touching nothing but its own result.
bool resolve_ipv4(const std::string& host, SocketClock::time_point deadline, uint32_t& address);
// Waits for the lookups that outlived their deadline; the component calls
// it before the library can be unloaded.
void finish_lookups();

platform_socket open_tcp_socket();
// Bounds each later send and receive on the socket to that many
// milliseconds.
void set_socket_timeouts(platform_socket socket, long milliseconds);
void close_socket(platform_socket socket);
// Connects without blocking and waits for the answer until the deadline.
bool connect_ipv4(platform_socket socket, uint32_t address, uint16_t port,
                  SocketClock::time_point deadline);
// Sends the whole buffer; false on failure.
bool send_all(platform_socket socket, const char* data, size_t length);
// One receive of at most length bytes: the count, 0 when the peer closed,
// kReceiveWaitEnded when its time-out passed or a signal came first, other
// values below 0 on failure.
constexpr long kReceiveWaitEnded = -2;
long receive_some(platform_socket socket, char* data, size_t length);
