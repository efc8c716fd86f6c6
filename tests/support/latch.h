#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Opened once; waiters see it open or give up at their time-out.
class Latch {
public:
    // Notifies under the lock: a waiter may destroy the latch once it sees
    // it open.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return opened_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;  // guards open_
    std::condition_variable opened_;
    bool open_ = false;
};
