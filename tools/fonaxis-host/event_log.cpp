#include "event_log.h"

#include <utility>

#include "output.h"
#include "utf.h"

namespace {

const auto programStart = std::chrono::steady_clock::now();

}  // namespace

long long elapsedMilliseconds() {
    const auto elapsed = std::chrono::steady_clock::now() - programStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string formatEvent(const Event& event) {
    return "event t=" + std::to_string(event.milliseconds) +
           " thread=" + std::to_string(event.thread) + " source=" + quoted(event.source) +
           " name=" + quoted(event.name) + " data=" + quoted(event.data);
}

EventLog::EventLog(ArrivalHandler onArrival) : onArrival_(std::move(onArrival)) {
    threadNumbers_[std::this_thread::get_id()] = 0;
}

int EventLog::threadNumber(std::thread::id id) {
    const auto found = threadNumbers_.find(id);
    if (found != threadNumbers_.end())
        return found->second;
    const int number = static_cast<int>(threadNumbers_.size());
    threadNumbers_[id] = number;
    return number;
}

void EventLog::record(std::string source, std::string name, std::string data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Event event{std::move(source), std::move(name), std::move(data), elapsedMilliseconds(),
                    threadNumber(std::this_thread::get_id())};
        if (onArrival_)
            onArrival_(event);
        pending_[event.name].push_back(std::move(event));
    }
    arrived_.notify_all();
}

std::optional<Event> EventLog::take(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto& queue = pending_[name];
    const bool found = arrived_.wait_for(lock, timeout, [&queue] { return !queue.empty(); });
    if (!found)
        return std::nullopt;
    Event event = std::move(queue.front());
    queue.pop_front();
    return event;
}

Connection::Connection(EventLog& log) : log_(log) {}

bool Connection::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    log_.record(utf16ToUtf8(source), utf16ToUtf8(message), utf16ToUtf8(data));
    return true;
}
