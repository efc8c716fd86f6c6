// A stand-in for the host platform: a recording connection, a tracking
// memory manager, text helpers, free ports and a component session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/native_api.h"

namespace test_host {

// The tests write host text as char16_t literals; the host's WCHAR_T is
// another 16-bit type holding the same UTF-16 units.
static_assert(sizeof(WCHAR_T) == sizeof(char16_t), "UTF-16 units on both sides");
inline const WCHAR_T* units(const char16_t* text) {
    return reinterpret_cast<const WCHAR_T*>(text);
}
inline WCHAR_T* units(char16_t* text) {
    return reinterpret_cast<WCHAR_T*>(text);
}
inline const char16_t* chars(const WCHAR_T* text) {
    return reinterpret_cast<const char16_t*>(text);
}

// UTF-16 <-> UTF-8 of the tests' own; they do not depend on any locale.
std::string to_utf8(const char16_t* text);
inline std::string to_utf8(const WCHAR_T* text) {
    return to_utf8(chars(text));
}
std::string to_utf8(const std::u16string& text);
std::u16string from_utf8(const std::string& text);

struct HostEvent {
    std::string source;
    std::string name;
    std::string data;
};

// A host connection whose operations other than ExternalEvent do nothing;
// the component calls only SetEventBufferDepth besides.
class ConnectionBase : public IAddInDefBase {
public:
    void AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override {}
    void Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override {}
    void Write(WCHAR_T*, tVariant*) override {}
    void RegisterProfileAs(WCHAR_T*) override {}
    bool SetEventBufferDepth(long) override { return true; }
    long GetEventBufferDepth() override { return 0; }
    void CleanEventBuffer() override {}
    bool SetStatusLine(WCHAR_T*) override { return true; }
    void ResetStatusLine() override {}
};

// Host connection that records every external event.
class RecordingConnection : public ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

    std::vector<HostEvent> events() const;
    size_t count() const;
    // Waits until an event of that name has arrived; false on time-out.
    bool wait_for(const std::string& name, std::chrono::milliseconds timeout,
                  HostEvent* found = nullptr);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<HostEvent> events_;
};

// Memory manager that knows its live blocks and frees them when destroyed.
class TrackingMemory : public IMemoryManager {
public:
    ~TrackingMemory() override;
    bool AllocMemory(void** block, unsigned long size) override;
    void FreeMemory(void** block) override;

    size_t live_blocks() const;
    bool owns(const void* block) const;

private:
    mutable std::mutex mutex_;
    std::set<void*> blocks_;
};

// A port that was free on 127.0.0.1 for both UDP and TCP a moment ago.
uint16_t free_loopback_port();

// Runs body on a new thread and waits for it; a body that does not end in
// time aborts the process.
void run_on_other_thread(std::function<void()> body, std::chrono::milliseconds timeout);

// Records every log line the stack hands to the logging callback.
struct LogLine {
    int level;
    std::string text;  // without the trailing line break
};
void capture_log(int level, const char* data, int length);
std::vector<LogLine> captured_log();
void clear_captured_log();

tVariant int_variant(int32_t value);
// The variant refers to storage, which must outlive it.
tVariant text_variant(std::u16string& storage);
tVariant empty_variant(TYPEVAR type = VTYPE_EMPTY);
std::u16string wide_of(const tVariant& value);

// One component object made the way the host makes it.
class Session {
public:
    // with_memory false leaves setMemManager uncalled.
    explicit Session(bool with_memory = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    IComponentBase* operator->() const { return object; }
    IComponentBase* get() const { return object; }
    void destroy();

    long prop(const char16_t* name) const;
    long method(const char16_t* name) const;

    bool set_int(const char16_t* name, int32_t value);
    bool set_text(const char16_t* name, const std::u16string& value);
    tVariant read(const char16_t* name, TYPEVAR passed_type = VTYPE_EMPTY);
    int32_t read_int(const char16_t* name);
    std::u16string read_text(const char16_t* name);

    // "InitEnv" as a function; answers what CallAsFunc answered.
    bool init_env();
    bool destroy_env();
    // Sets "Local_port" and runs "InitEnv".
    bool start_on(uint16_t port);

    RecordingConnection connection;
    TrackingMemory memory;

private:
    IComponentBase* object = nullptr;
};

}  // namespace test_host
