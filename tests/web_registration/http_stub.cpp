/*
 * Serves a fixed reply over loopback TCP, one connection at a time, on a thread of its own. The
 * constructor listens before it starts the thread, so clients can connect as soon as the object
 * exists. The thread polls the listener together with a wake pipe; stop() writes to that pipe,
 * joins the thread and then counts what is left in the backlog. The mutex guards the recorded
 * requests and the connection count, which the thread and the test share.
 */
#include "http_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/test_host.h"

namespace web_registration {

namespace {

// How long one connection may take to send its request.
constexpr int kRequestTimeoutMs = 10000;

// send() may take only part of the data, so the loop goes on from where it stopped. It gives up
// quietly once the client is gone.
void send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// Accepts bare line feeds as well as CRLF, so a request with either line ending is recognised as
// complete.
bool has_blank_line(const std::string& text) {
    return text.find("\n\n") != std::string::npos || text.find("\r\n\r\n") != std::string::npos;
}

}  // namespace

HttpStub::HttpStub(std::string reply, std::chrono::milliseconds byte_pause)
    : reply_(std::move(reply)), byte_pause_(byte_pause) {
    port_ = test_host::free_loopback_port();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("the HTTP stub cannot listen on 127.0.0.1");
    // Started last, because serve() uses the listener and the wake pipe at once.
    thread_ = std::thread([this] { serve(); });
}

HttpStub::~HttpStub() {
    // The thread must be joined before the descriptors it polls are closed.
    stop();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool HttpStub::wait_served(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // count is a total since construction, not a number of further requests, so a total already
    // reached returns at once.
    return served_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<std::string> HttpStub::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// May be called again, as the destructor does: the thread is joined once, the backlog is counted
// once, and later calls answer the same number.
size_t HttpStub::stop() {
    if (thread_.joinable()) {
        // This byte is never read, so the pipe stays readable. One write therefore ends both a
        // running trickle() and the loop in serve().
        const char wake = 1;
        (void)!::write(wake_[1], &wake, 1);
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_) {
        stopped_ = true;
        // Connections the kernel completed but the thread never accepted.
        pollfd pending{listener_, POLLIN, 0};
        // The zero timeout keeps accept() from blocking when the backlog is empty.
        while (::poll(&pending, 1, 0) == 1) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                break;
            ++connections_;
            ::close(client);
        }
    }
    return connections_;
}

void HttpStub::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The wake pipe is checked before the listener, so a stop wins over a waiting connection,
        // which is then left for stop() to count.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before it is served, so a client that sends nothing is included too.
            ++connections_;
        }
        serve_one(client);
    }
}

void HttpStub::serve_one(int client) {
    std::string request;
    char buffer[512];
    while (!has_blank_line(request)) {
        pollfd readable{client, POLLIN, 0};
        // The limit applies to each wait for more bytes. The wake pipe is not watched here, so
        // stop() may have to wait for a silent client to time out.
        if (::poll(&readable, 1, kRequestTimeoutMs) != 1)
            break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // Takes whatever arrived, so bytes following the blank line in the same chunk are recorded
        // as well.
        request.append(buffer, static_cast<size_t>(n));
    }
    // The reply goes out even if the request was cut short by a time-out or a close.
    if (byte_pause_.count() > 0)
        trickle(client);
    else
        send_all(client, reply_);
    ::close(client);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded only after the close, so wait_served() returns when the exchange is over.
        // Partial requests and broken-off replies count as served too.
        requests_.push_back(request);
    }
    served_.notify_all();
}

bool HttpStub::trickle(int client) {
    for (char byte : reply_) {
        if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1)
            return false;
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {client, POLLIN, 0}};
        // The poll timeout is the pause itself, so a stop or a leaving client ends it early. The
        // pause also follows the last byte: 100 bytes at 50 ms take about 5 seconds.
        const int ready = ::poll(fds, 2, static_cast<int>(byte_pause_.count()));
        if (ready < 0 || (fds[0].revents & POLLIN))
            return false;
        // The client closed (or sent more, which it never does).
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            return false;
    }
    return true;
}

}  // namespace web_registration
