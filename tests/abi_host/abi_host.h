// A host built on the platform's layout alone (tools/fonaxis-host's
// platform_layout.h, never the component's header): it loads the library,
// records every operation the component calls on its connection, and makes
// parameter arrays the way the platform does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform_layout.h"
#include "utf.h"

namespace abi_host {

struct RaisedEvent {
    std::string source;
    std::string name;
    std::string data;
    std::thread::id thread;  // the one ExternalEvent was called on
};

// Implements all ten operations and records which ones are called.
class SlotRecordingConnection : public IAddInDefBase {
public:
    void HOST_API AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override;
    void HOST_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override;
    void HOST_API Write(WCHAR_T*, tVariant*) override;
    void HOST_API RegisterProfileAs(WCHAR_T*) override;
    bool HOST_API SetEventBufferDepth(long depth) override;
    long HOST_API GetEventBufferDepth() override;
    bool HOST_API ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;
    void HOST_API CleanEventBuffer() override;
    bool HOST_API SetStatusLine(WCHAR_T*) override;
    void HOST_API ResetStatusLine() override;

    // What the host does inside ExternalEvent, once the event is recorded
    // and with no lock of this connection held.
    void set_reaction(std::function<void(const RaisedEvent&)> reaction);

    std::vector<std::string> slots() const;
    std::vector<RaisedEvent> events() const;
    long depth() const;
    // Waits for the count-th event of that name (1 = the first).
    bool wait_for(const std::string& name, std::chrono::milliseconds timeout,
                  RaisedEvent* found = nullptr, std::size_t count = 1);

private:
    void record(const char* slot);

    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable arrived_;
    std::vector<std::string> slots_;
    std::vector<RaisedEvent> events_;
    long depth_ = 1;
    std::function<void(const RaisedEvent&)> reaction_;
};

class TrackingMemory : public IMemoryManager {
public:
    ~TrackingMemory() override;
    bool HOST_API AllocMemory(void** block, unsigned long size) override;
    void HOST_API FreeMemory(void** block) override;
    bool owns(const void* block) const;

private:
    mutable std::mutex mutex_;
    std::set<void*> blocks_;
};

tVariant empty_value();
tVariant int_value(std::int32_t value);
// The variant points into storage, which must outlive it.
tVariant text_value(WString& storage);
std::string text_of(const tVariant& value);

// One object of the loaded library, brought up as the platform does, on
// its own connection or on the one given, which must outlive it.
class Component {
public:
    explicit Component(SlotRecordingConnection* given = nullptr);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    IComponentBase* operator->() const { return object_; }
    long prop(const std::string& name) const;
    long method(const std::string& name) const;

    bool func(const std::string& name, std::vector<tVariant> params, tVariant& result);
    bool proc(const std::string& name, std::vector<tVariant> params);

    SlotRecordingConnection connection;
    TrackingMemory memory;

private:
    SlotRecordingConnection* attached_;
    void* library_ = nullptr;
    DestroyObjectPtr destroy_ = nullptr;
    IComponentBase* object_ = nullptr;
};

// Ends the process with a message when not disarmed in time: a thread hung
// inside the component cannot be joined, nor the test go on.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;  // guards disarmed_
    std::condition_variable disarm_;
    bool disarmed_ = false;
    std::thread thread_;
};

// A port free on 127.0.0.1 for UDP and TCP a moment ago.
std::uint16_t free_loopback_port();

}  // namespace abi_host
