// The first bytes of a WAV file the host names, read for its duration.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "addin/media_methods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const float seconds = wav_header_seconds_part(data, size);
    // A seconds part; rounding to float may reach the full minute.
    if (!std::isfinite(seconds) || seconds < 0.0f || seconds > 60.0f)
        __builtin_trap();
    return 0;
}
