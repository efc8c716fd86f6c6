// Serialised line output and the escaping used inside output records.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// Writes whole lines to a stream, one writer at a time, flushed.
class Output {
public:
    explicit Output(std::FILE* stream = stdout);
    void line(const std::string& text);

private:
    std::FILE* stream_;
    std::mutex mutex_;
};

// A stream on the original standard output, reserved for the records;
// file descriptor 1 then goes to standard error, so whatever the component
// itself prints cannot break the record lines. Falls back to stdout.
std::FILE* reserveStandardOutput();

// Escapes backslash, double quote and control characters (\r \n \t \xHH).
std::string escapeText(const std::string& text);

// escapeText wrapped in double quotes.
std::string quoted(const std::string& text);

// Shortest %g-like form: 10 significant digits for double, 7 for float.
std::string formatDouble(double value);
std::string formatFloat(float value);
