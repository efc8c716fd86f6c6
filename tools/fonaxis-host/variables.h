// Scenario variables and ${NAME} substitution.
#pragma once

#include <map>
#include <optional>
#include <string>

class Variables {
public:
    void set(const std::string& name, const std::string& value);

    // A scenario variable, else an environment variable of that name.
    std::optional<std::string> get(const std::string& name) const;

    // Replaces every ${NAME}; fails on an unknown name or a missing '}'.
    bool substitute(const std::string& line, std::string& out, std::string& error) const;

private:
    std::map<std::string, std::string> values_;
};

// Letters, digits and '_', not starting with a digit.
bool isVariableName(const std::string& name);
