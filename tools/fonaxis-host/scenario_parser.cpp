/*
 * Turns one line of script into a Command. parseCommand looks up the first word in a table and
 * hands the cursor to that command's parser, which reads the remaining fields from left to right.
 * The parsers share the cursor, so each helper starts where the previous one stopped. The first
 * failure fills error and ends the parse, and the Command is to be used only when the result is
 * true.
 */
#include "scenario_parser.h"

#include <charconv>
#include <map>

#include "line_cursor.h"
#include "output.h"
#include "variables.h"

namespace {

// The whole text must be the number: "12x" fails because parsing stops before end, and
// "3000000000" fails for a 32-bit value as out of range. from_chars takes no leading '+', so it is
// skipped here; an empty text or a lone "+" is refused.
template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseBool(const std::string& text, bool& value) {
    if (text == "true" || text == "false") {
        value = text == "true";
        return true;
    }
    return false;
}

// The first two characters select the type and the rest is the value. "s:" alone is a valid empty
// string, whereas "i:" fails in parseNumber. An unknown prefix leaves ok false and ends in the
// same error.
bool parseBareParam(const std::string& token, Param& param, std::string& error) {
    const std::string kind = token.substr(0, 2);
    const std::string value = token.size() > 2 ? token.substr(2) : std::string();
    bool ok = false;
    if (token == "e") {
        param.type = ParamType::Empty;
        ok = true;
    } else if (kind == "i:") {
        param.type = ParamType::Int;
        ok = parseNumber(value, param.intValue);
    } else if (kind == "d:") {
        param.type = ParamType::Double;
        ok = parseNumber(value, param.doubleValue);
    } else if (kind == "b:") {
        param.type = ParamType::Bool;
        ok = parseBool(value, param.boolValue);
    } else if (kind == "s:") {
        param.type = ParamType::String;
        param.text = value;
        ok = true;
    }
    if (!ok)
        error = "bad parameter " + quoted(token);
    return ok;
}

bool parseParam(LineCursor& cursor, Param& param, std::string& error) {
    // The quoted form has to be recognised before word() takes a token. Skipping the two
    // characters of "s:" leaves the cursor on the opening quote, where parseExpect also starts
    // quotedString.
    if (cursor.nextStartsWith("s:\"")) {
        cursor.skip(2);
        param.type = ParamType::String;
        return cursor.quotedString(param.text, error);
    }
    return parseBareParam(cursor.word(), param, error);
}

bool parseName(LineCursor& cursor, std::string& name, std::string& error) {
    name = cursor.word();
    if (!name.empty())
        return true;
    error = "missing name";
    return false;
}

// Zero is allowed; a negative number parses but is refused, with the same message as text that is
// no number.
bool parseMilliseconds(LineCursor& cursor, long long& milliseconds, std::string& error) {
    const std::string token = cursor.word();
    if (parseNumber(token, milliseconds) && milliseconds >= 0)
        return true;
    error = "bad milliseconds " + quoted(token);
    return false;
}

// Makes leftover text an error instead of ignoring it, so a mistyped or surplus word does not go
// unnoticed.
bool expectEnd(LineCursor& cursor, std::string& error) {
    if (cursor.atEnd())
        return true;
    error = "unexpected " + quoted(cursor.rest());
    return false;
}

// An optional "-> NAME", which must end the line.
bool parseOptionalResult(LineCursor& cursor, Command& command, std::string& error) {
    if (cursor.nextIsArrow()) {
        // Consumes the arrow itself; the next word is the name.
        cursor.word();
        command.resultVariable = cursor.word();
        if (!isVariableName(command.resultVariable)) {
            error = "bad variable name " + quoted(command.resultVariable);
            return false;
        }
    }
    return expectEnd(cursor, error);
}

// Stops in front of the arrow without consuming it. parseFunc then reads it as the result, while
// parseProc reports it as unexpected, since a procedure has nothing to store.
bool parseParamsUntilArrow(LineCursor& cursor, Command& command, std::string& error) {
    while (!cursor.atEnd() && !cursor.nextIsArrow()) {
        // A new Param each time, so no field carries over from the parameter before.
        Param param;
        if (!parseParam(cursor, param, error))
            return false;
        command.params.push_back(param);
    }
    return true;
}

bool parseSet(LineCursor& cursor, Command& command, std::string& error) {
    Param param;
    if (!parseName(cursor, command.name, error))
        return false;
    // Checked separately so that a missing value gets its own message instead of "bad parameter".
    if (cursor.atEnd()) {
        error = "missing value";
        return false;
    }
    if (!parseParam(cursor, param, error))
        return false;
    command.params.push_back(param);
    return expectEnd(cursor, error);
}

bool parseGet(LineCursor& cursor, Command& command, std::string& error) {
    return parseName(cursor, command.name, error) && parseOptionalResult(cursor, command, error);
}

// The && chain fixes the field order and stops at the first failure, so its message is not
// overwritten. Example: func Add i:2 i:3 -> SUM gives two parameters and the result name SUM.
bool parseFunc(LineCursor& cursor, Command& command, std::string& error) {
    return parseName(cursor, command.name, error) &&
           parseParamsUntilArrow(cursor, command, error) &&
           parseOptionalResult(cursor, command, error);
}

bool parseProc(LineCursor& cursor, Command& command, std::string& error) {
    return parseName(cursor, command.name, error) &&
           parseParamsUntilArrow(cursor, command, error) && expectEnd(cursor, error);
}

// Example: wait Done 500 -> N waits up to 500 ms for Done and names N as the result.
bool parseWait(LineCursor& cursor, Command& command, std::string& error) {
    return parseName(cursor, command.name, error) &&
           parseMilliseconds(cursor, command.milliseconds, error) &&
           parseOptionalResult(cursor, command, error);
}

bool parseSleep(LineCursor& cursor, Command& command, std::string& error) {
    return parseMilliseconds(cursor, command.milliseconds, error) && expectEnd(cursor, error);
}

// Takes the rest of the line as it stands, so quotes and arrows have no special meaning here. It
// cannot fail, not even on empty text.
bool parseEcho(LineCursor& cursor, Command& command, std::string&) {
    command.text = cursor.rest();
    return true;
}

// The expected value is either a quoted string or the rest of the line.
bool parseExpect(LineCursor& cursor, Command& command, std::string& error) {
    if (!parseName(cursor, command.name, error))
        return false;
    // An empty expected value has to be written as "", because a bare end of line is refused.
    if (cursor.atEnd()) {
        error = "missing expected value";
        return false;
    }
    if (!cursor.nextStartsWith("\"")) {
        command.text = cursor.rest();
        return true;
    }
    return cursor.quotedString(command.text, error) && expectEnd(cursor, error);
}

using Parser = bool (*)(LineCursor&, Command&, std::string&);

struct CommandSyntax {
    CommandType type;
    Parser parse;
};

// The table is built on the first call and shared afterwards. A new command needs an entry here, a
// CommandType and a case in the runner's switch.
const std::map<std::string, CommandSyntax>& commandTable() {
    static const std::map<std::string, CommandSyntax> table = {
        {"set", {CommandType::Set, parseSet}},    {"get", {CommandType::Get, parseGet}},
        {"func", {CommandType::Func, parseFunc}}, {"proc", {CommandType::Proc, parseProc}},
        {"wait", {CommandType::Wait, parseWait}}, {"sleep", {CommandType::Sleep, parseSleep}},
        {"echo", {CommandType::Echo, parseEcho}}, {"expect", {CommandType::Expect, parseExpect}},
    };
    return table;
}

}  // namespace

bool parseCommand(const std::string& line, Command& command, std::string& error) {
    LineCursor cursor(line);
    const std::string keyword = cursor.word();
    const auto found = commandTable().find(keyword);
    if (found == commandTable().end()) {
        error = "unknown command " + quoted(keyword);
        return false;
    }
    // Clears what an earlier line may have left, since the parsers append to params and set only
    // their own fields. An unknown keyword returns before this and leaves the caller's Command
    // untouched.
    command = Command();
    command.type = found->second.type;
    return found->second.parse(cursor, command, error);
}
