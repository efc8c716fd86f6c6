/*
 * Gives TCP over IPv4 in which looking up a name and connecting are both held to a deadline.
 * getaddrinfo takes no time limit, so each lookup runs on its own thread and leaves its outcome in
 * a Lookup that thread and waiter share, whichever ends first. A thread that outlives its deadline
 * moves to one process-wide list, which later lookups thin out and finish_lookups empties.
 * Connecting makes the socket non-blocking for a while; sends and receives block, bounded by
 * set_socket_timeouts. On Windows, sockets_startup must succeed before sockets are used.
 */
#include "platform_socket.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One lookup's outcome, shared by its thread and whoever waits for it.
struct Lookup {
    std::mutex mutex;  // guards done, found and address
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    uint32_t address = 0;
};

struct UnfinishedLookup {
    std::thread thread;
    std::shared_ptr<Lookup> lookup;
};

// Lookup threads whose caller stopped waiting for them.
class UnfinishedLookups {
public:
    ~UnfinishedLookups() {
        // Reached only when the host unloads the library without destroying
        // its objects; joining under the loader lock could dead-lock.
        for (UnfinishedLookup& entry : entries_)
            entry.thread.detach();
    }

    void add(UnfinishedLookup entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    // Joins the threads that are done, or all of them.
    void join(bool all) {
        // Entries are moved out under the lock and joined after it is released, so a slow join
        // does not hold up add on another thread.
        std::vector<UnfinishedLookup> leaving;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The predicate picks what stays: with A running, B done and C running, the order
            // becomes A, C, B and only B leaves. With all set, nothing stays.
            auto running = std::stable_partition(
                entries_.begin(), entries_.end(),
                [all](UnfinishedLookup& entry) { return !all && !is_done(*entry.lookup); });
            std::move(running, entries_.end(), std::back_inserter(leaving));
            entries_.erase(running, entries_.end());
        }
        for (UnfinishedLookup& entry : leaving)
            entry.thread.join();
    }

private:
    // Called with mutex_ held, so the order is mutex_ first, then the lookup's mutex; run_lookup
    // takes only the second, so the two cannot dead-lock.
    static bool is_done(Lookup& lookup) {
        std::lock_guard<std::mutex> lock(lookup.mutex);
        return lookup.done;
    }

    std::mutex mutex_;  // guards entries_
    std::vector<UnfinishedLookup> entries_;
};

UnfinishedLookups unfinished_lookups;

bool look_up_now(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // The AF_INET hint makes the result a sockaddr_in, and its address is already in network byte
    // order.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// The references point at copies held by the std::thread, so they stay valid after the caller has
// returned.
void run_lookup(const std::string& host, const std::shared_ptr<Lookup>& lookup) {
    // Its own hold on Windows Sockets: the caller may have let go of its own.
    const bool started = sockets_startup();
    uint32_t address = 0;
    const bool found = started && look_up_now(host, address);
    if (started)
        sockets_cleanup();
    // The outcome is published under the mutex, and done is set for a failed lookup too, so the
    // waiter wakes at once instead of sitting out the deadline.
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->done = true;
    lookup->found = found;
    lookup->address = address;
    lookup->finished.notify_all();
}

void set_blocking(platform_socket socket, bool blocking) {
#ifdef _WIN32
    u_long non_blocking = blocking ? 0 : 1;
    ioctlsocket(socket, FIONBIO, &non_blocking);
#else
    const int flags = fcntl(socket, F_GETFL, 0);
    fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
#endif
}

// What is left before the deadline in whole milliseconds, rounded up; 0
// once it has passed.
long milliseconds_until(SocketClock::time_point deadline) {
    const auto left = deadline - SocketClock::now();
    if (left <= SocketClock::duration::zero())
        return 0;
    // Rounding up keeps 0 for a deadline that has passed: 0.3 ms left gives 1, not 0.
    return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for a connection in progress to be made or refused.
bool wait_connected(platform_socket socket, SocketClock::time_point deadline) {
    for (;;) {
        const long left = milliseconds_until(deadline);
        if (left == 0)
            return false;
#ifdef _WIN32
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval wait{left / 1000, left % 1000 * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;  // the deadline decides
        // Windows reports a refused connection in the exception set, not the writable one.
        if (FD_ISSET(socket, &failed))
            return false;
#else
        pollfd entry{socket, POLLOUT, 0};
        // The cap keeps the cast to int in range; if it cuts a wait short, the loop computes what
        // is left and polls again.
        const int ready = poll(&entry, 1, static_cast<int>(std::min(left, 1L << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
#endif
        // A refused connection also makes the socket writable, so the pending error tells the two
        // apart.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            return false;
        return error == 0;
    }
}

}  // namespace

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

bool resolve_ipv4(const std::string& host, SocketClock::time_point deadline, uint32_t& address) {
    // Joins finished threads from earlier calls, so they do not pile up; these have set done, so
    // the join is short.
    unfinished_lookups.join(false);
    auto lookup = std::make_shared<Lookup>();
    std::thread thread;
    try {
        thread = std::thread(run_lookup, host, lookup);
    } catch (const std::system_error&) {
        return false;
    }
    bool done = false;
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        // The predicate covers a lookup that ended before the wait began and wake-ups without
        // cause; at the deadline its last value is returned.
        done = lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; });
        if (done && lookup->found) {
            found = true;
            address = lookup->address;
        }
    }
    // Destroying a std::thread that is still joinable ends the process, so it is either joined
    // here or handed to the list.
    if (done)
        thread.join();
    else
        unfinished_lookups.add({std::move(thread), std::move(lookup)});
    return found;
}

// Can block for as long as the slowest remaining lookup takes.
void finish_lookups() {
    unfinished_lookups.join(true);
}

platform_socket open_tcp_socket() {
    return socket(AF_INET, SOCK_STREAM, 0);
}

void set_socket_timeouts(platform_socket socket, long milliseconds) {
#ifdef _WIN32
    DWORD timeout = static_cast<DWORD>(milliseconds);
#else
    // 1500 ms becomes 1 s and 500000 µs. Zero means no time limit on either platform.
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

// The address is in network byte order, the port in host order. On failure the socket stays open
// and the caller closes it.
bool connect_ipv4(platform_socket socket, uint32_t address, uint16_t port,
                  SocketClock::time_point deadline) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    set_blocking(socket, false);
    bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected) {
#ifdef _WIN32
        const bool in_progress = WSAGetLastError() == WSAEWOULDBLOCK;
#else
        // After a signal the connection goes on being made in the background, just as with
        // EINPROGRESS.
        const bool in_progress = errno == EINPROGRESS || errno == EINTR;
#endif
        connected = in_progress && wait_connected(socket, deadline);
    }
    set_blocking(socket, true);
    return connected;
}

bool send_all(platform_socket socket, const char* data, size_t length) {
#ifdef _WIN32
    const int flags = 0;
#else
    // Without this flag, sending to a closed connection raises SIGPIPE, which by default ends the
    // whole host process.
    const int flags = MSG_NOSIGNAL;
#endif
    // A send may take only part: of 1000 bytes, 600 may go first and 400 next. The time-out
    // applies to each send, not to the whole buffer.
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
    const long received = recv(socket, data, static_cast<int>(length), 0);
    if (received >= 0)
        return received;
#ifdef _WIN32
    const int error = WSAGetLastError();
    return error == WSAETIMEDOUT || error == WSAEINTR ? kReceiveWaitEnded : -1;
#else
    // On POSIX a receive time-out shows up as EAGAIN or EWOULDBLOCK.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kReceiveWaitEnded : -1;
#endif
}
