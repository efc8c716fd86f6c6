// Hand-made WAV files and header edits for the playback tests.
#pragma once

#include <cstdint>
#include <string>

namespace media {

// The fields of a canonical 44-byte header.
struct WavHeader {
    uint16_t format = 1;  // 1 PCM, 7 mu-law
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t data_size = 0;
};

std::string header_bytes(const WavHeader& header);
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
// Overwrites the little-endian value of that many bytes at the offset.
void patch_le(const std::string& path, size_t offset, uint32_t value, size_t bytes);
uint32_t read_le(const std::string& bytes, size_t offset, size_t count);

}  // namespace media
