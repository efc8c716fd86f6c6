/*
 * Stores scenario variables and expands ${NAME} references in a line. Expansion looks each name up
 * through the same path as a direct query, so stored values take precedence over the process
 * environment in both cases.
 */
#include "variables.h"

#include <cstdlib>

#include "output.h"

void Variables::set(const std::string& name, const std::string& value) {
    values_[name] = value;
}

std::optional<std::string> Variables::get(const std::string& name) const {
    // A stored value wins even when it is empty; the environment is consulted only if the name was
    // never set.
    const auto found = values_.find(name);
    if (found != values_.end())
        return found->second;
    const char* fromEnvironment = std::getenv(name.c_str());
    if (fromEnvironment != nullptr)
        return std::string(fromEnvironment);
    return std::nullopt;
}

bool Variables::substitute(const std::string& line, std::string& out, std::string& error) const {
    // Cleared before line is read, so the two must be different strings. After a failure out may
    // hold a partly expanded line.
    out.clear();
    std::size_t position = 0;
    while (true) {
        const std::size_t start = line.find("${", position);
        if (start == std::string::npos)
            break;
        const std::size_t end = line.find('}', start + 2);
        if (end == std::string::npos) {
            error = "unterminated ${";
            return false;
        }
        const std::string name = line.substr(start + 2, end - start - 2);
        const auto value = get(name);
        if (!value) {
            error = "unknown variable " + quoted(name);
            return false;
        }
        out.append(line, position, start - position);
        out += *value;
        // Continues behind the brace in the original line, so a ${...} inside an inserted value is
        // not expanded. In "a${X}b" start is 1, end is 4 and scanning resumes at 5.
        position = end + 1;
    }
    out.append(line, position, std::string::npos);
    return true;
}

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool isVariableName(const std::string& name) {
    if (name.empty() || isAsciiDigit(name[0]))
        return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_')
            return false;
    }
    return true;
}
