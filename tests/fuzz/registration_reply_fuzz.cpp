// What the registration server sends back, and the request texts built
// from what the host passes in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addin/web_registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const int code = reply_code(input);
    if (code < 0 || code > 9)
        __builtin_trap();

    // The same bytes as the host's name, e-mail and password.
    const size_t third = size / 3;
    const std::string name = input.substr(0, third);
    const std::string email = input.substr(third, third);
    const std::string password = input.substr(2 * third);
    if (is_acceptable_user_name(name)) {
        const std::string request = registration_request("127.0.0.1", name, email, password);
        // The values are encoded: nothing of theirs ends the request line
        // or the request early.
        const std::string line = request.substr(0, request.find('\n'));
        size_t spaces = 0;
        for (char c : line)
            spaces += c == ' ' ? 1 : 0;
        if (spaces != 2 || request.find("\n\n") != request.size() - 2)
            __builtin_trap();
    }
    return 0;
}
