// Sends the real "RegNewUser" to a local stub. The test binary defines
// getaddrinfo and connect over the C library's: while a ServiceRedirect
// lives, the service domain resolves to 127.0.0.1 and connections to
// 127.0.0.1 on the registration port go to the stub's port instead.
// Everything else passes through unchanged.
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

}  // namespace web_registration
