/*
 * Buffers events raised on any thread until the scenario takes them. An offered event enters a
 * bounded queue or is counted as lost; delivery moves the queue, oldest first, into lists by name,
 * where events stay until a take asks for that name. One mutex guards this state and is held while
 * the handlers run, so a handler must not call back into the log. Connection feeds the log from
 * the component's calls.
 */
#include "event_log.h"

#include <utility>

#include "output.h"
#include "utf.h"

namespace {

const auto programStart = std::chrono::steady_clock::now();

std::string describe(const Event& event) {
    return "t=" + std::to_string(event.milliseconds) + " thread=" + std::to_string(event.thread) +
           " source=" + quoted(event.source) + " name=" + quoted(event.name) +
           " data=" + quoted(event.data);
}

}  // namespace

long long elapsedMilliseconds() {
    const auto elapsed = std::chrono::steady_clock::now() - programStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string formatEvent(const Event& event) {
    return "event " + describe(event);
}

std::string formatLostEvent(const Event& event) {
    return "lost " + describe(event);
}

EventLog::EventLog(Handler onDelivered, Handler onLost)
    : onDelivered_(std::move(onDelivered)), onLost_(std::move(onLost)) {
    threadNumbers_[std::this_thread::get_id()] = 0;
}

int EventLog::threadNumber(std::thread::id id) {
    const auto found = threadNumbers_.find(id);
    if (found != threadNumbers_.end())
        return found->second;
    // The size is read before the insertion, so numbers have no gaps: with only the main thread
    // known as 0, the next thread gets 1.
    const int number = static_cast<int>(threadNumbers_.size());
    threadNumbers_[id] = number;
    return number;
}

bool EventLog::offer(std::string source, std::string name, std::string data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Time and thread number are taken under the lock, so queued events are in time order and
        // a lost event's thread gets a number too.
        Event event{std::move(source), std::move(name), std::move(data), elapsedMilliseconds(),
                    threadNumber(std::this_thread::get_id())};
        if (queue_.size() >= depth_) {
            ++lost_;
            if (onLost_)
                onLost_(event);
            return false;
        }
        queue_.push_back(std::move(event));
    }
    arrived_.notify_all();
    return true;
}

void EventLog::setDepth(long depth) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero and negative depths become 1. Events already queued beyond a lowered depth stay; only
    // new offers are refused.
    depth_ = depth > 0 ? static_cast<std::size_t>(depth) : 1;
}

long EventLog::depth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(depth_);
}

long EventLog::lostCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

void EventLog::deliverQueued() {
    std::lock_guard<std::mutex> lock(mutex_);
    deliverQueuedLocked();
}

void EventLog::deliverQueuedLocked() {
    while (!queue_.empty()) {
        Event event = std::move(queue_.front());
        queue_.pop_front();
        // The handler runs before the move below, while the event still has its strings.
        if (onDelivered_)
            onDelivered_(event);
        delivered_[event.name].push_back(std::move(event));
    }
}

std::optional<Event> EventLog::take(const std::string& name, std::chrono::milliseconds timeout) {
    // A fixed deadline, so events of other names that wake the wait do not prolong it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // Stays valid while delivery adds other names, since inserting into a std::map does not move
    // its elements.
    auto& events = delivered_[name];
    for (;;) {
        deliverQueuedLocked();
        if (!events.empty())
            break;
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // An event may have been queued between the timeout and getting the mutex back, so the
            // queue is emptied once more before giving up.
            deliverQueuedLocked();
            if (events.empty())
                return std::nullopt;
            break;
        }
    }
    Event event = std::move(events.front());
    events.pop_front();
    return event;
}

Connection::Connection(EventLog& log, Output& output) : log_(log), output_(output) {}

void Connection::reportUnexpected(const char* operation) {
    output_.line(std::string("error connection ") + operation + " called");
}

void Connection::AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) {
    reportUnexpected("AddError");
}

void Connection::Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) {
    reportUnexpected("Read");
}

void Connection::Write(WCHAR_T*, tVariant*) {
    reportUnexpected("Write");
}

void Connection::RegisterProfileAs(WCHAR_T*) {
    reportUnexpected("RegisterProfileAs");
}

bool Connection::SetEventBufferDepth(long depth) {
    log_.setDepth(depth);
    // Reads the depth back to print the one in force: a request for 0 shows depth=1.
    output_.line("event-buffer depth=" + std::to_string(log_.depth()));
    return true;
}

long Connection::GetEventBufferDepth() {
    reportUnexpected("GetEventBufferDepth");
    return log_.depth();
}

bool Connection::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    // Passes on the log's answer, so the component gets false for a lost event.
    return log_.offer(utf16ToUtf8(source), utf16ToUtf8(message), utf16ToUtf8(data));
}

void Connection::CleanEventBuffer() {
    reportUnexpected("CleanEventBuffer");
}

bool Connection::SetStatusLine(WCHAR_T*) {
    reportUnexpected("SetStatusLine");
    return true;
}

void Connection::ResetStatusLine() {
    reportUnexpected("ResetStatusLine");
}
