/*
 * Writes records as whole lines under a lock and turns text and numbers into a form that fits on
 * one such line. reserveStandardOutput has to run before the Output that uses its stream is built.
 * Escaping goes character by character through appendEscaped, and both number formats share one
 * template.
 */
#include "output.h"

#include <unistd.h>

#include <locale>
#include <sstream>

Output::Output(std::FILE* stream) : stream_(stream) {}

void Output::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

std::FILE* reserveStandardOutput() {
    // Text still buffered in stdout must leave before descriptor 1 is redirected, or it would come
    // out on standard error.
    std::fflush(stdout);
    const int records = dup(STDOUT_FILENO);
    if (records < 0)
        return stdout;
    std::FILE* stream = fdopen(records, "w");
    if (stream == nullptr) {
        close(records);
        return stdout;
    }
    // The copy was made first, so the original target stays reachable through stream once
    // descriptor 1 is replaced.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return stdout;
    }
    return stream;
}

namespace {

// Gives two upper-case digits, high half first: byte 0x1B becomes \x1B.
void appendHexEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

void appendEscaped(std::string& out, char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test below.
    // As unsigned they do not, so UTF-8 text goes through unescaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        appendHexEscape(out, byte);
    } else {
        out.push_back(c);
    }
}

template <typename Number>
std::string formatWithPrecision(Number value, int precision) {
    std::ostringstream stream;
    // The classic locale keeps the decimal point a '.' and adds no digit grouping, whatever the
    // global locale is.
    stream.imbue(std::locale::classic());
    stream.precision(precision);
    stream << value;
    return stream.str();
}

}  // namespace

std::string escapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        appendEscaped(out, c);
    return out;
}

std::string quoted(const std::string& text) {
    return "\"" + escapeText(text) + "\"";
}

std::string formatDouble(double value) {
    return formatWithPrecision(value, 10);
}

std::string formatFloat(float value) {
    return formatWithPrecision(static_cast<double>(value), 7);
}
