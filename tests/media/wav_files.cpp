/*
 * Builds, writes, reads and edits WAV files as plain byte strings. There are two ways to a bad
 * header, both resting on put_le: header_bytes lays out a whole 44-byte header from given fields,
 * while patch_le loads a file, overwrites one field and writes it back. Field values are not
 * checked, so a header can be wrong on purpose.
 */
#include "wav_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace media {

namespace {

void put_le(std::string& out, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string header_bytes(const WavHeader& header) {
    // Whole bytes only: 7 bits / 8 gives 0, so the block align and the byte rate become 0 too.
    const uint32_t block_align = header.channels * (header.bits / 8u);
    std::string out = "RIFF";
    // Wraps at 32 bits: a data size of 0xFFFFFFFF gives 35 here, while the data field keeps the
    // full value.
    put_le(out, 36 + header.data_size, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, header.format, 2);
    put_le(out, header.channels, 2);
    put_le(out, header.rate, 4);
    put_le(out, header.rate * block_align, 4);
    put_le(out, block_align, 2);
    put_le(out, header.bits, 2);
    out += "data";
    put_le(out, header.data_size, 4);
    return out;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void patch_le(const std::string& path, size_t offset, uint32_t value, size_t bytes) {
    std::string content = read_bytes(path);
    if (content.size() < offset + bytes)
        throw std::runtime_error("too short to patch: " + path);
    std::string field;
    put_le(field, value, bytes);
    content.replace(offset, bytes, field);
    write_bytes(path, content);
}

uint32_t read_le(const std::string& bytes, size_t offset, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i - 1));
    return value;
}

}  // namespace media
