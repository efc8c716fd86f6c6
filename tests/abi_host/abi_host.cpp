#include "abi_host.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace abi_host {

void SlotRecordingConnection::record(const char* slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace_back(slot);
}

void SlotRecordingConnection::AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) {
    record("AddError");
}

void SlotRecordingConnection::Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) {
    record("Read");
}

void SlotRecordingConnection::Write(WCHAR_T*, tVariant*) {
    record("Write");
}

void SlotRecordingConnection::RegisterProfileAs(WCHAR_T*) {
    record("RegisterProfileAs");
}

bool SlotRecordingConnection::SetEventBufferDepth(long depth) {
    // Locks here instead of calling record, so that the slot and the depth change together; record
    // would lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace_back("SetEventBufferDepth");
    depth_ = depth;
    return true;
}

long SlotRecordingConnection::GetEventBufferDepth() {
    // record must have released the mutex before the next line takes it, or the thread would
    // deadlock.
    record("GetEventBufferDepth");
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_;
}

bool SlotRecordingConnection::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    const RaisedEvent event{utf16ToUtf8(source), utf16ToUtf8(message), utf16ToUtf8(data),
                            std::this_thread::get_id()};
    std::function<void(const RaisedEvent&)> reaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.emplace_back("ExternalEvent");
        events_.push_back(event);
        reaction = reaction_;
    }
    arrived_.notify_all();
    if (reaction)
        reaction(event);
    return true;
}

void SlotRecordingConnection::set_reaction(std::function<void(const RaisedEvent&)> reaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    reaction_ = std::move(reaction);
}

void SlotRecordingConnection::CleanEventBuffer() {
    record("CleanEventBuffer");
}

bool SlotRecordingConnection::SetStatusLine(WCHAR_T*) {
    record("SetStatusLine");
    return true;
}

void SlotRecordingConnection::ResetStatusLine() {
    record("ResetStatusLine");
}

std::vector<std::string> SlotRecordingConnection::slots() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_;
}

std::vector<RaisedEvent> SlotRecordingConnection::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

long SlotRecordingConnection::depth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_;
}

bool SlotRecordingConnection::wait_for(const std::string& name, std::chrono::milliseconds timeout,
                                       RaisedEvent* found, std::size_t count) {
    // The predicate counts from the start of events_ at each wake-up, so events that came before
    // the call count too. With events A, B, A, the name A and a count of 2, the third entry
    // matches.
    std::unique_lock<std::mutex> lock(mutex_);
    const RaisedEvent* match = nullptr;
    const bool seen = arrived_.wait_for(lock, timeout, [&] {
        std::size_t seen_count = 0;
        for (const RaisedEvent& event : events_)
            if (event.name == name && ++seen_count == count) {
                match = &event;
                return true;
            }
        return false;
    });
    // match points into events_, whose elements move when it grows, so the copy is made while the
    // lock is still held.
    if (seen && found)
        *found = *match;
    return seen;
}

// Frees what was never given back. As a member of Component it goes after the body of ~Component,
// when the object that used the blocks is already destroyed.
TrackingMemory::~TrackingMemory() {
    for (void* block : blocks_)
        std::free(block);
}

// malloc(0) may return null, so a size of 0 asks for one byte; null then means failure alone.
bool TrackingMemory::AllocMemory(void** block, unsigned long size) {
    *block = std::malloc(size ? size : 1);
    if (!*block)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.insert(*block);
    return true;
}

void TrackingMemory::FreeMemory(void** block) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a block that AllocMemory gave and that is still held is freed; other pointers, null
    // among them, are left as they are.
    if (blocks_.erase(*block)) {
        std::free(*block);
        *block = nullptr;
    }
}

bool TrackingMemory::owns(const void* block) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.count(const_cast<void*>(block)) > 0;
}

tVariant empty_value() {
    tVariant value;
    std::memset(&value, 0, sizeof value);
    return value;
}

tVariant int_value(std::int32_t number) {
    tVariant value = empty_value();
    value.vt = VTYPE_I4;
    value.lVal = number;
    return value;
}

// wstrLen counts UTF-16 units, not characters, and leaves out the terminator.
tVariant text_value(WString& storage) {
    tVariant value = empty_value();
    value.vt = VTYPE_PWSTR;
    value.pwstrVal = &storage[0];
    value.wstrLen = static_cast<std::uint32_t>(storage.size());
    return value;
}

// The length comes from the variant, not from a terminator. A null wide pointer counts as length 0
// whatever wstrLen says, and types other than the two texts give an empty string.
std::string text_of(const tVariant& value) {
    if (value.vt == VTYPE_PWSTR)
        return utf16ToUtf8(value.pwstrVal, value.pwstrVal ? value.wstrLen : 0);
    if (value.vt == VTYPE_PSTR && value.pstrVal)
        return std::string(value.pstrVal, value.strLen);
    return std::string();
}

Component::Component(SlotRecordingConnection* given) : attached_(given ? given : &connection) {
    // FONAXIS_ABI_LIBRARY names another build to check.
    const char* path = std::getenv("FONAXIS_ABI_LIBRARY");
    library_ = dlopen(path ? path : FONAXIS_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_)
        throw std::runtime_error(dlerror());
    auto create = reinterpret_cast<GetClassObjectPtr>(dlsym(library_, "GetClassObject"));
    destroy_ = reinterpret_cast<DestroyObjectPtr>(dlsym(library_, "DestroyObject"));
    if (!create || !destroy_)
        throw std::runtime_error("entry points missing");
    create(utf8ToUtf16("CAddInNative").c_str(), &object_);
    if (!object_)
        throw std::runtime_error("no object");
    object_->Init(attached_);
    object_->setMemManager(&memory);
    object_->SetLocale(utf8ToUtf16("C.UTF-8").c_str());
}

// The order matters: Done needs the live object, and destroy_ is code of the library, so dlclose
// comes last.
Component::~Component() {
    if (object_) {
        object_->Done();
        destroy_(&object_);
    }
    dlclose(library_);
}

long Component::prop(const std::string& name) const {
    return object_->FindProp(utf8ToUtf16(name).c_str());
}

long Component::method(const std::string& name) const {
    return object_->FindMethod(utf8ToUtf16(name).c_str());
}

// params is a copy, so writes by the component do not reach the caller's variants. result is
// cleared first, so a value left from an earlier call cannot pass for an answer.
bool Component::func(const std::string& name, std::vector<tVariant> params, tVariant& result) {
    const long number = method(name);
    result = empty_value();
    return object_->CallAsFunc(number, &result, params.empty() ? nullptr : params.data(),
                               static_cast<long>(params.size()));
}

bool Component::proc(const std::string& name, std::vector<tVariant> params) {
    const long number = method(name);
    return object_->CallAsProc(number, params.empty() ? nullptr : params.data(),
                               static_cast<long>(params.size()));
}

Watchdog::Watchdog(std::chrono::seconds limit, std::string what) {
    thread_ = std::thread([this, limit, what] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!disarm_.wait_for(lock, limit, [this] { return disarmed_; })) {
            std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::_Exit(3);
        }
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disarmed_ = true;
    }
    disarm_.notify_all();
    thread_.join();
}

namespace {

// The socket is closed at once, so the answer holds only for that moment.
bool bindable(int type, std::uint16_t port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::uint16_t free_loopback_port() {
    // The start depends on the process, so test programs running side by side seldom try the same
    // ports: process 1234 starts at 20000 + 8638 = 28638. next moves on at each try, so a second
    // call does not give the same port again while the first is still unbound.
    static std::uint16_t next = static_cast<std::uint16_t>(20000 + (getpid() * 7) % 30000);
    for (int tries = 0; tries < 2000; ++tries) {
        const std::uint16_t port = next;
        next = static_cast<std::uint16_t>(next >= 60000 ? 20000 : next + 2);
        if (bindable(SOCK_DGRAM, port) && bindable(SOCK_STREAM, port))
            return port;
    }
    throw std::runtime_error("no free port");
}

}  // namespace abi_host
