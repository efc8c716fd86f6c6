// Events the component raises through the host connection, and waiting
// for them by name.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native_api.h"

struct Event {
    std::string source;
    std::string name;
    std::string data;
    long long milliseconds;
    int thread;
};

// Milliseconds since the program started.
long long elapsedMilliseconds();

// The "event ..." output record.
std::string formatEvent(const Event& event);

class EventLog {
public:
    using ArrivalHandler = std::function<void(const Event&)>;

    // Must be constructed on the main thread, which becomes thread 0.
    explicit EventLog(ArrivalHandler onArrival);

    // Stamps the event, hands it to the arrival handler, then queues it.
    void record(std::string source, std::string name, std::string data);

    // Takes the oldest unconsumed event of that name, waiting up to timeout.
    std::optional<Event> take(const std::string& name, std::chrono::milliseconds timeout);

private:
    int threadNumber(std::thread::id id);

    ArrivalHandler onArrival_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, std::deque<Event>> pending_;
    std::map<std::thread::id, int> threadNumbers_;
};

// The connection handed to Init; every ExternalEvent goes to the log.
class Connection : public IAddInDefBase {
public:
    explicit Connection(EventLog& log);
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

private:
    EventLog& log_;
};
