// A registration page stand-in on 127.0.0.1: a thread that accepts
// connections, records each request's bytes up to its blank line, sends the
// configured reply and closes. With a byte pause it trickles the reply, one
// byte and then the pause, until the reply ends, the client leaves or the
// stub stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web_registration {

class HttpStub {
public:
    explicit HttpStub(std::string reply,
                      std::chrono::milliseconds byte_pause = std::chrono::milliseconds(0));
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    uint16_t port() const { return port_; }
    // Waits until `count` connections have had their reply and been closed.
    bool wait_served(size_t count, std::chrono::milliseconds timeout);
    // The bytes of each request served so far.
    std::vector<std::string> requests() const;
    // Stops serving; answers how many connections were made to it, counting
    // those still waiting to be accepted.
    size_t stop();

private:
    void serve();
    void serve_one(int client);
    // False when the client left or the stub was stopped.
    bool trickle(int client);

    std::string reply_;
    std::chrono::milliseconds byte_pause_;
    uint16_t port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable served_;
    std::vector<std::string> requests_;
    size_t connections_ = 0;
    bool stopped_ = false;
};

}  // namespace web_registration
