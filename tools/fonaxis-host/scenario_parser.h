// Parsing one scenario line (after variable substitution) into a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ParamType { Int, Double, String, Bool, Empty };

// A typed parameter: i:123, d:1.5, s:TEXT, s:"text", b:true, e.
struct Param {
    ParamType type = ParamType::Empty;
    std::int32_t intValue = 0;
    double doubleValue = 0;
    bool boolValue = false;
    std::string text;
};

enum class CommandType { Set, Get, Func, Proc, Wait, Sleep, Echo, Expect };

struct Command {
    CommandType type = CommandType::Echo;
    // Property, method, event or variable name.
    std::string name;
    std::vector<Param> params;
    // Echo text or expected value.
    std::string text;
    // Wait timeout or sleep time.
    long long milliseconds = 0;
    // The NAME of a trailing "-> NAME", empty when absent.
    std::string resultVariable;
};

// The line must be neither blank nor a comment.
bool parseCommand(const std::string& line, Command& command, std::string& error);
