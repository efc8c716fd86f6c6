// Sends the real "RegNewUser" to a local stub. The test binary defines
// getaddrinfo and connect over the C library's: while a ServiceRedirect
// lives, the service domain resolves to 127.0.0.1 and connections to
// 127.0.0.1 on the registration port go to the stub's port instead, and
// while a LookupHold lives, its name's lookups wait. Everything else passes
// through unchanged.
#pragma once

#include <cstdint>

namespace web_registration {

class ServiceRedirect {
public:
    explicit ServiceRedirect(uint16_t stub_port);
    ~ServiceRedirect();
    ServiceRedirect(const ServiceRedirect&) = delete;
    ServiceRedirect& operator=(const ServiceRedirect&) = delete;
};

// Lookups of the service domain since the process started.
int service_lookups();

// While a LookupHold lives, a lookup of its name waits until release() (or
// ten seconds, so that a caller that does not give up is still seen) and
// then fails.
class LookupHold {
public:
    explicit LookupHold(const char* name);
    ~LookupHold();
    LookupHold(const LookupHold&) = delete;
    LookupHold& operator=(const LookupHold&) = delete;
    void release();
    // Lookups of the name waiting now, and those that have returned.
    int waiting() const;
    int returned() const;
};

}  // namespace web_registration
