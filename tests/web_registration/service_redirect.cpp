#include "service_redirect.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "addin/service.h"

namespace web_registration {

namespace {

std::atomic<int> redirect_port{0};
std::atomic<int> lookups{0};

struct Hold {
    std::mutex mutex;  // guards the fields below
    std::condition_variable released_changed;
    std::string name;  // empty: no hold
    bool released = false;
    int waiting = 0;
    int returned = 0;
};
Hold hold;

// Waits while the name is held; true when it was.
bool wait_if_held(const char* node) {
    std::unique_lock<std::mutex> lock(hold.mutex);
    if (hold.name.empty() || hold.name != node)
        return false;
    ++hold.waiting;
    hold.released_changed.wait_for(lock, std::chrono::seconds(10), [] { return hold.released; });
    --hold.waiting;
    ++hold.returned;
    return true;
}

template <typename Function>
Function next_definition(const char* name) {
    // RTLD_NEXT skips this binary's own definition; calling the function by name would recurse.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

ServiceRedirect::ServiceRedirect(uint16_t stub_port) {
    redirect_port.store(stub_port);
}

ServiceRedirect::~ServiceRedirect() {
    // There is a single slot, so redirects do not nest: ending one ends any other.
    redirect_port.store(0);
}

int service_lookups() {
    return lookups.load();
}

LookupHold::LookupHold(const char* name) {
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.name = name;
    hold.released = false;
    hold.returned = 0;
}

LookupHold::~LookupHold() {
    release();
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.name.clear();
}

void LookupHold::release() {
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.released = true;
    hold.released_changed.notify_all();
}

int LookupHold::waiting() const {
    std::lock_guard<std::mutex> lock(hold.mutex);
    return hold.waiting;
}

int LookupHold::returned() const {
    std::lock_guard<std::mutex> lock(hold.mutex);
    return hold.returned;
}

}  // namespace web_registration

using web_registration::lookups;
using web_registration::redirect_port;

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
    using Function = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Function real = web_registration::next_definition<Function>("getaddrinfo");
    if (node && web_registration::wait_if_held(node))
        return EAI_AGAIN;
    if (node && std::strcmp(node, kServiceDomain) == 0) {
        lookups.fetch_add(1);
        // Without a redirect the name must not reach a name server.
        if (redirect_port.load() == 0)
            return EAI_NONAME;
        node = "127.0.0.1";
    }
    return real(node, service, hints, found);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Function = int (*)(int, const sockaddr*, socklen_t);
    static const Function real = web_registration::next_definition<Function>("connect");
    const int port = redirect_port.load();
    if (port != 0 && address && address->sa_family == AF_INET &&
        length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in target;
        // The caller's address is const, so the port is changed in a copy.
        std::memcpy(&target, address, sizeof target);
        if (target.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ntohs(target.sin_port) == kRegistrationPort) {
            target.sin_port = htons(static_cast<uint16_t>(port));
            return real(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    }
    return real(fd, address, length);
}
