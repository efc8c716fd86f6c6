// A destination text as the call and message methods read it, with the
// stack created so that URLs go through its parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "addin/destination.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pj_log_set_level(0);
    if (pjsua_create() != PJ_SUCCESS)
        std::abort();
    pj_log_set_level(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string destination(reinterpret_cast<const char*>(data), size);
    const std::string given = destination;
    const DestinationReports quiet{[] {}, "fuzz"};
    DestinationChoice choice;
    const int accepted = parse_destination(destination, choice, quiet);
    if (accepted != 0 && accepted != 1)
        __builtin_trap();
    // Only trailing CR and LF are ever cut from the caller's text.
    if (destination.size() > given.size() || given.compare(0, destination.size(), destination))
        __builtin_trap();
    if (choice.has_uri && (!accepted || choice.number != -2 || choice.uri.empty()))
        __builtin_trap();
    return 0;
}
