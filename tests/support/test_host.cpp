/*
 * Plays the host's part towards a component object and supplies the helpers tests need around it.
 * A Session creates the object, hands it the recording connection and the tracking memory manager,
 * and turns names into numbers before each property or method call. Events and allocations may
 * come from other threads, so both recorders guard their data with a mutex and give out copies.
 * Captured log lines are process-wide and stay until cleared, so they carry over from one test to
 * the next.
 */
#include "test_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

namespace test_host {

// Null text gives an empty string. An unpaired surrogate is not rejected but encoded as a
// three-byte sequence.
std::string to_utf8(const char16_t* text) {
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        // Looking at text[i + 1] stays in bounds, because text[i] is not the terminator and so at
        // least the terminator follows.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i then skips
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For U+20AC the three bytes are E2 82 AC: the top 4 bits, the middle 6 and the low 6.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string to_utf8(const std::u16string& text) {
    // Going through c_str() means that the conversion ends at the first embedded null.
    return to_utf8(text.c_str());
}

// Expects well-formed UTF-8; a sequence cut off by the end of the text is the one error it
// reports.
std::u16string from_utf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The last continuation byte sits at i + extra, so that index must be inside the text.
        if (extra && i + extra >= text.size())
            throw std::invalid_argument("truncated UTF-8 in a test text");
        // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one,
        // two or three continuation bytes.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            // Reverses the pairing in to_utf8: 0x1F600 leaves 0xF600, whose upper part 0x3D gives
            // D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool RecordingConnection::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The texts are converted to strings of their own here, so the record does not depend on
        // the caller's buffers after the return.
        events_.push_back(HostEvent{to_utf8(source), to_utf8(message), to_utf8(data)});
    }
    arrived_.notify_all();
    return true;
}

std::vector<HostEvent> RecordingConnection::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

size_t RecordingConnection::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
}

// Events recorded before the call count too, and the earliest one of that name is reported. To
// wait for a repeated event, compare events() or count() instead.
bool RecordingConnection::wait_for(const std::string& name, std::chrono::milliseconds timeout,
                                   HostEvent* found) {
    std::unique_lock<std::mutex> lock(mutex_);
    const HostEvent* match = nullptr;
    bool seen = arrived_.wait_for(lock, timeout, [&] {
        for (const HostEvent& event : events_)
            if (event.name == name) {
                // The pointer into events_ stays valid because the lock is held from this match
                // until the copy below; a push_back in between could move the elements.
                match = &event;
                return true;
            }
        return false;
    });
    // On a time-out the caller's found is left untouched.
    if (seen && found)
        *found = *match;
    return seen;
}

// Takes no lock, so the component must be done with the manager by now.
TrackingMemory::~TrackingMemory() {
    for (void* block : blocks_)
        std::free(block);
}

bool TrackingMemory::AllocMemory(void** block, unsigned long size) {
    if (!block)
        return false;
    *block = std::malloc(size ? size : 1);
    // A zero size was raised to one byte above, so null here means that memory ran out and not
    // that the request was empty.
    if (!*block)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.insert(*block);
    return true;
}

void TrackingMemory::FreeMemory(void** block) {
    if (!block || !*block)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing tests and removes the block in one step under the lock, so of two threads
        // freeing the same block only one reaches free(). A foreign block is left alone and its
        // pointer is not cleared.
        if (blocks_.erase(*block) == 0)
            return;  // not ours
    }
    std::free(*block);
    *block = nullptr;
}

size_t TrackingMemory::live_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

bool TrackingMemory::owns(const void* block) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.count(const_cast<void*>(block)) != 0;
}

namespace {

// Port 0 lets the kernel choose. Answers -1 on failure; otherwise the caller owns the descriptor
// and must close it.
int bind_loopback(int type, uint16_t port) {
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Answers 0 on failure, which is never the port of a bound socket.
uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

}  // namespace

// The kernel picks a free UDP port and the same number is then tried for TCP. If TCP has it taken,
// another round starts, up to 50 in all. Both sockets are closed before the return, so the port is
// not reserved and should be bound soon.
uint16_t free_loopback_port() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int udp = bind_loopback(SOCK_DGRAM, 0);
        if (udp < 0)
            continue;
        uint16_t port = bound_port(udp);
        // The UDP socket stays open during this attempt, so the number cannot be lost for UDP
        // while TCP is tested.
        int tcp = port ? bind_loopback(SOCK_STREAM, port) : -1;
        ::close(udp);
        if (tcp >= 0) {
            ::close(tcp);
            return port;
        }
    }
    throw std::runtime_error("no free loopback port for both UDP and TCP");
}

void run_on_other_thread(std::function<void()> body, std::chrono::milliseconds timeout) {
    std::packaged_task<void()> task(std::move(body));
    // The future has to be taken before the task is moved into the thread.
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    // packaged_task stores an exception from the body in the future, so a body that throws also
    // counts as ready.
    if (done.wait_for(timeout) != std::future_status::ready) {
        // The body still refers to the caller's locals: nothing may go on.
        std::fprintf(stderr, "run_on_other_thread: the body did not end in time\n");
        std::abort();
    }
    thread.join();
    done.get();  // passes on what the body threw
}

namespace {

// Guards log_lines, since logging may happen on a different thread from the one reading the lines.
std::mutex log_mutex;
std::vector<LogLine> log_lines;

}  // namespace

void capture_log(int level, const char* data, int length) {
    // The text is taken by length and needs no terminator; a zero or negative length gives an
    // empty line.
    std::string text(data, length > 0 ? static_cast<size_t>(length) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::lock_guard<std::mutex> lock(log_mutex);
    log_lines.push_back(LogLine{level, std::move(text)});
}

std::vector<LogLine> captured_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_lines;
}

void clear_captured_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_lines.clear();
}

tVariant int_variant(int32_t value) {
    tVariant v = empty_variant(VTYPE_I4);
    v.lVal = value;
    return v;
}

// wstrLen counts UTF-16 units without the terminator. Resizing storage may move its buffer and
// leave the variant pointing at freed memory.
tVariant text_variant(std::u16string& storage) {
    tVariant v = empty_variant(VTYPE_PWSTR);
    v.pwstrVal = units(&storage[0]);
    v.wstrLen = static_cast<uint32_t>(storage.size());
    return v;
}

tVariant empty_variant(TYPEVAR type) {
    tVariant v;
    // Zeroing the whole variant makes its pointers null and its lengths 0, so wide_of() can tell
    // an unwritten text from a real one.
    std::memset(&v, 0, sizeof v);
    v.vt = type;
    return v;
}

// Copies by wstrLen and ignores vt, so the variant must hold a text or be zeroed. Embedded nulls
// are kept.
std::u16string wide_of(const tVariant& value) {
    if (!value.pwstrVal)
        return std::u16string();
    return std::u16string(chars(value.pwstrVal), value.wstrLen);
}

Session::Session(bool with_memory) {
    if (GetClassObject(units(u"CAddInNative"), &object) == 0 || !object)
        throw std::runtime_error("GetClassObject made no object");
    // The object keeps working with connection and memory, which are members of this session, so
    // it must be gone before they are.
    object->Init(&connection);
    if (with_memory)
        object->setMemManager(&memory);
    object->SetLocale(units(u"C.UTF-8"));
}

Session::~Session() {
    // The body runs before the members are destroyed, so connection and memory still exist while
    // the object shuts down.
    destroy();
}

void Session::destroy() {
    if (object)
        DestroyObject(&object);
}

long Session::prop(const char16_t* name) const {
    long number = object->FindProp(units(name));
    // An unknown name throws here, so a misspelt name in a test is not mistaken for a call that
    // the component refused.
    if (number < 0)
        throw std::invalid_argument("no such property: " + to_utf8(name));
    return number;
}

long Session::method(const char16_t* name) const {
    long number = object->FindMethod(units(name));
    if (number < 0)
        throw std::invalid_argument("no such method: " + to_utf8(name));
    return number;
}

bool Session::set_int(const char16_t* name, int32_t value) {
    tVariant v = int_variant(value);
    return object->SetPropVal(prop(name), &v);
}

bool Session::set_text(const char16_t* name, const std::u16string& value) {
    // A writable copy is needed for text_variant(). It lives only until this method returns, so
    // the pointer is good just for the SetPropVal call.
    std::u16string storage = value;
    tVariant v = text_variant(storage);
    return object->SetPropVal(prop(name), &v);
}

// passed_type is the vt the component finds in the variant on entry, which lets a test pass in
// something other than an empty one. The caller receives the variant as the component left it,
// including ownership of any text in it.
tVariant Session::read(const char16_t* name, TYPEVAR passed_type) {
    tVariant v = empty_variant(passed_type);
    if (!object->GetPropVal(prop(name), &v))
        throw std::runtime_error("GetPropVal failed for " + to_utf8(name));
    return v;
}

int32_t Session::read_int(const char16_t* name) {
    tVariant v = read(name);
    // lVal is meaningful only for this type, so another type throws and is not read as a number.
    if (v.vt != VTYPE_I4)
        throw std::runtime_error(to_utf8(name) + " is not VTYPE_I4");
    return v.lVal;
}

std::u16string Session::read_text(const char16_t* name) {
    // Nothing here frees the variant's text after copying it, so a block that came from memory
    // still counts in live_blocks().
    return wide_of(read(name));
}

bool Session::init_env() {
    tVariant result = empty_variant();
    return object->CallAsFunc(method(u"InitEnv"), &result, nullptr, 0);
}

bool Session::destroy_env() {
    return object->CallAsProc(method(u"DestroyEnv"), nullptr, 0);
}

bool Session::start_on(uint16_t port) {
    // A refused port stops the sequence, and InitEnv is then not called.
    return set_int(u"Local_port", port) && init_env();
}

}  // namespace test_host
