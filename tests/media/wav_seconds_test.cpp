// wav_seconds_part on headers written by the test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "addin/media_methods.h"
#include "media_fixture.h"
#include "wav_files.h"

namespace media {
namespace {

class WavSecondsPart : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/fonaxis-wav-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw when a removal fails, so cleaning up cannot fail
        // a test that way.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

WavHeader header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_size) {
    WavHeader h;
    h.channels = channels;
    h.rate = rate;
    h.bits = bits;
    h.data_size = data_size;
    return h;
}

}  // namespace

TEST_F(WavSecondsPart, CanonicalHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        float expected;
    };
    // The expected value is data size / (rate * channels * bits / 8), modulo 60: 1208000 / 16000 =
    // 75.5 gives 15.5, and 13318200 / 176400 gives the same. Headers with a zero or a cut field
    // give 0. The 10-byte case passes its length, because the literal holds zero bytes that would
    // end it early.
    const Case cases[] = {
        {"75.5 s 16-bit mono 8 kHz", header_bytes(header(1, 8000, 16, 1208000)), 15.5f},
        {"75.5 s 16-bit stereo 44.1 kHz", header_bytes(header(2, 44100, 16, 13318200)), 15.5f},
        {"exactly 120 s", header_bytes(header(1, 8000, 16, 1920000)), 0.0f},
        {"59 s 8-bit mono 1 Hz", header_bytes(header(1, 1, 8, 59)), 59.0f},
        {"no data", header_bytes(header(1, 8000, 16, 0)), 0.0f},
        {"bits 7", header_bytes(header(1, 8000, 7, 604000)), 0.0f},
        {"channels 0", header_bytes(header(0, 8000, 16, 1208000)), 0.0f},
        {"rate 0", header_bytes(header(1, 0, 16, 1208000)), 0.0f},
        {"44 bytes of zeros", std::string(44, '\0'), 0.0f},
        {"43 bytes of a header", header_bytes(header(1, 8000, 16, 1208000)).substr(0, 43), 0.0f},
        {"10 bytes", std::string("RIFF\x10\0\0\0WA", 10), 0.0f},
        {"empty", std::string(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/case.wav";
        // Truncates the file of the round before, so a short case leaves no old bytes behind.
        write_bytes(file, c.bytes);
        EXPECT_FLOAT_EQ(wav_seconds_part(file), c.expected);
    }
}

TEST_F(WavSecondsPart, HugeDataSizeGivesASecondsPartBelowAMinute) {
    struct Case {
        const char* name;
        WavHeader header;
        double expected;  // data size / bytes per second, modulo 60
    };
    const Case cases[] = {
        // 4294967295 s = 71582788 min 15 s; in single precision the
        // minutes would not fit and the answer would be 256.
        {"8-bit mono 1 Hz", header(1, 1, 8, 0xFFFFFFFFu), 15.0},
        // 134217.727... s = 2236 min 57.727... s.
        {"16-bit stereo 8 kHz", header(2, 8000, 16, 0xFFFFFFFFu), 57.7279},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/huge.wav";
        write_bytes(file, header_bytes(c.header));
        const float seconds = wav_seconds_part(file);
        EXPECT_GE(seconds, 0.0f);
        EXPECT_LT(seconds, 60.0f);
        // The tolerance is tighter than single precision reaches before the minutes are taken off:
        // near 134217 a float moves in steps of 1/64 s, which would give 57.734 instead of 57.728.
        EXPECT_NEAR(seconds, c.expected, 0.001);
    }
}

TEST_F(WavSecondsPart, MissingFileGivesZeroAndReportsErrno) {
    // Starts at -1, so the 0 has to come from the function.
    float seconds = -1;
    const std::string printed =
        capture_stdout([&] { seconds = wav_seconds_part(dir + "/missing.wav"); });
    EXPECT_FLOAT_EQ(seconds, 0.0f);
    EXPECT_EQ(printed, "Failed open file, error 2");
}

}  // namespace media
