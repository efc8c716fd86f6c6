// Events the component raises through the host connection: the platform's
// bounded queue, delivery to the scenario when it is idle, and waiting for
// them by name.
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

#include "platform_layout.h"

class Output;

struct Event {
    std::string source;
    std::string name;
    std::string data;
    long long milliseconds;
    int thread;
};

// Milliseconds since the program started.
long long elapsedMilliseconds();

// The "event ..." and "lost ..." output records.
std::string formatEvent(const Event& event);
std::string formatLostEvent(const Event& event);

// Like the platform, the queue holds one event until the component sets a
// depth; an event offered to a full queue is lost. The scenario takes the
// queued events only while it is idle: during a wait and between lines.
class EventLog {
public:
    using Handler = std::function<void(const Event&)>;

    // Must be constructed on the main thread, which becomes thread 0.
    EventLog(Handler onDelivered, Handler onLost);

    // Any thread: queues the event, or counts it lost when the queue is full.
    bool offer(std::string source, std::string name, std::string data);
    void setDepth(long depth);
    long depth() const;
    long lostCount() const;

    // Main thread: hands every queued event to the scenario.
    void deliverQueued();
    // Takes the oldest delivered event of that name, waiting up to timeout.
    std::optional<Event> take(const std::string& name, std::chrono::milliseconds timeout);

private:
    int threadNumber(std::thread::id id);
    void deliverQueuedLocked();

    Handler onDelivered_;
    Handler onLost_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable arrived_;
    std::deque<Event> queue_;
    std::size_t depth_ = 1;
    long lost_ = 0;
    std::map<std::string, std::deque<Event>> delivered_;
    std::map<std::thread::id, int> threadNumbers_;
};

// The connection handed to Init. It answers all ten operations; the
// component should call only SetEventBufferDepth and ExternalEvent, and any
// other call is reported as an error record.
class Connection : public IAddInDefBase {
public:
    Connection(EventLog& log, Output& output);

    void HOST_API AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                           long scode) override;
    void HOST_API Read(WCHAR_T* name, tVariant* value, long* error,
                       WCHAR_T** description) override;
    void HOST_API Write(WCHAR_T* name, tVariant* value) override;
    void HOST_API RegisterProfileAs(WCHAR_T* name) override;
    bool HOST_API SetEventBufferDepth(long depth) override;
    long HOST_API GetEventBufferDepth() override;
    bool HOST_API ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;
    void HOST_API CleanEventBuffer() override;
    bool HOST_API SetStatusLine(WCHAR_T* line) override;
    void HOST_API ResetStatusLine() override;

private:
    void reportUnexpected(const char* operation);

    EventLog& log_;
    Output& output_;
};
