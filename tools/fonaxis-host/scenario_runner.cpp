/*
 * Reads a script line by line and carries out each command on the component, printing the outcome
 * through Output. A line is trimmed, its variables are substituted, it is parsed, and execute
 * picks the handler. Handlers that reach the component first turn the name into an index, then
 * make the call, print the record and release strings. Variables and the line number last for the
 * whole run, and failed_ is never cleared once set.
 */
#include "scenario_runner.h"

#include <chrono>
#include <thread>

#include "event_log.h"
#include "memory_manager.h"
#include "output.h"
#include "utf.h"
#include "variant_io.h"

namespace {

const char utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// The '\r' is included so that files with Windows line ends work, as getline removes just the
// '\n'.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Expects trimmed text, so an indented '#' counts as well. A '#' later in the line does not start
// a comment.
bool isIgnored(const std::string& line) {
    return line.empty() || line[0] == '#';
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

// The optional '-' and the digits at the start of text, after blanks.
std::string leadingInteger(const std::string& text) {
    std::size_t position = text.find_first_not_of(" \t");
    if (position == std::string::npos)
        return std::string();
    const std::size_t start = position;
    if (text[position] == '-')
        ++position;
    // Marks where digits must begin. If position has not moved past it, there was no digit, so "-"
    // or "abc" gives an empty string, while " -42 rows" gives "-42".
    const std::size_t digits = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
        ++position;
    if (position == digits)
        return std::string();
    return text.substr(start, position - start);
}

}  // namespace

ScenarioRunner::ScenarioRunner(IComponentBase& component, MemoryManager& memory, EventLog& events,
                               Output& output)
    : component_(component), memory_(memory), events_(events), output_(output) {}

void ScenarioRunner::run(std::istream& input) {
    std::string line;
    while (std::getline(input, line)) {
        // Blank and comment lines count too, so error messages match the line numbers of the
        // script.
        ++lineNumber_;
        // A byte order mark would otherwise become part of the first keyword. Lines shorter than
        // three bytes compare unequal.
        if (lineNumber_ == 1 && line.compare(0, 3, utf8ByteOrderMark) == 0)
            line.erase(0, 3);
        runLine(trimmed(line));
        // Runs after each line, even an ignored or failed one, so a script can use blank lines as
        // further delivery points.
        events_.deliverQueued();
    }
}

bool ScenarioRunner::passed() const {
    return !failed_;
}

void ScenarioRunner::runLine(const std::string& line) {
    if (isIgnored(line))
        return;
    std::string substituted;
    std::string error;
    Command command;
    // Substitution comes first, so a variable may supply any part of the command, even the
    // keyword. If it fails, || skips the parse and its error is the one reported.
    if (!variables_.substitute(line, substituted, error) ||
        !parseCommand(substituted, command, error)) {
        reportError(error);
        failed_ = true;
        return;
    }
    execute(command);
}

void ScenarioRunner::execute(const Command& command) {
    switch (command.type) {
        case CommandType::Set:
            runSet(command);
            break;
        case CommandType::Get:
            runGet(command);
            break;
        case CommandType::Func:
            runFunc(command);
            break;
        case CommandType::Proc:
            runProc(command);
            break;
        case CommandType::Wait:
            runWait(command);
            break;
        case CommandType::Sleep:
            runSleep(command);
            break;
        case CommandType::Echo:
            runEcho(command);
            break;
        case CommandType::Expect:
            runExpect(command);
            break;
    }
}

// A false result from the component is printed as ok=0 but does not fail the run; the same goes
// for get, func and proc.
void ScenarioRunner::runSet(const Command& command) {
    long index = -1;
    if (!findProperty(command.name, index))
        return;
    VariantParams value(command.params);
    const bool ok = component_.SetPropVal(index, value.data());
    // Must follow the call, since the component may have replaced strings in the parameters while
    // it ran.
    value.releaseReplacedStrings(memory_);
    output_.line("set " + escapeText(command.name) + " ok=" + flag(ok));
}

void ScenarioRunner::runGet(const Command& command) {
    long index = -1;
    if (!findProperty(command.name, index))
        return;
    tVariant value = emptyVariant();
    const bool ok = component_.GetPropVal(index, &value);
    // The text is built before releaseVariantString below, as the variant's string may be gone
    // after that. text.value is a separate copy for the variable.
    const VariantText text = describeVariant(value);
    output_.line("get " + escapeText(command.name) + " ok=" + flag(ok) + " " + text.record);
    releaseVariantString(value, memory_);
    // The variable is set even with ok=0, so it then holds the text of whatever the variant
    // contains.
    storeResult(command, text.value);
}

void ScenarioRunner::runFunc(const Command& command) {
    long index = -1;
    if (!findMethod(command.name, index))
        return;
    // The platform calls a method without a return value only as a procedure.
    if (!component_.HasRetVal(index)) {
        refuse(quoted(command.name) + " has no return value");
        return;
    }
    // Refused calls end here or above, before the component's method has run and without a func
    // record.
    VariantParams params(command.params);
    if (!completeParams(index, command.name, params))
        return;
    tVariant result = emptyVariant();
    const bool ok = component_.CallAsFunc(index, &result, params.data(), params.count());
    const VariantText text = describeVariant(result);
    output_.line("func " + escapeText(command.name) + " ok=" + flag(ok) + " " + text.record);
    // The record is already printed and text.value holds its own string, so both releases can come
    // before the result is stored.
    releaseVariantString(result, memory_);
    params.releaseReplacedStrings(memory_);
    storeResult(command, text.value);
}

void ScenarioRunner::runProc(const Command& command) {
    long index = -1;
    if (!findMethod(command.name, index))
        return;
    VariantParams params(command.params);
    if (!completeParams(index, command.name, params))
        return;
    const bool ok = component_.CallAsProc(index, params.data(), params.count());
    output_.line("proc " + escapeText(command.name) + " ok=" + flag(ok));
    params.releaseReplacedStrings(memory_);
}

void ScenarioRunner::runWait(const Command& command) {
    // An empty result means that no matching event came within the time. Unlike a false result
    // from get or func, that fails the run, and the result variable keeps its old value.
    const auto event = events_.take(command.name, std::chrono::milliseconds(command.milliseconds));
    if (!event) {
        output_.line("wait " + escapeText(command.name) + " ok=0 timeout");
        failed_ = true;
        return;
    }
    output_.line("wait " + escapeText(command.name) + " ok=1 data=" + quoted(event->data));
    // The record above shows the full data; the variable gets just the number at its start.
    storeLeadingInteger(command, event->data);
}

void ScenarioRunner::runSleep(const Command& command) {
    std::this_thread::sleep_for(std::chrono::milliseconds(command.milliseconds));
}

void ScenarioRunner::runEcho(const Command& command) {
    // Empty text prints a bare "echo" without a trailing blank.
    output_.line(command.text.empty() ? "echo" : "echo " + escapeText(command.text));
}

void ScenarioRunner::runExpect(const Command& command) {
    const auto got = variables_.get(command.name);
    // There is no return here: an unknown variable gives the error line and then also the ok=0
    // record with an empty got, and the run fails.
    if (!got)
        reportError("unknown variable " + quoted(command.name));
    // Compares plain text, so "1" and "1.0" differ. The stored value has to match the script
    // character for character.
    if (got && *got == command.text) {
        output_.line("expect " + escapeText(command.name) + " ok=1");
        return;
    }
    output_.line("expect " + escapeText(command.name) + " ok=0 got=" + quoted(got.value_or("")) +
                 " want=" + quoted(command.text));
    failed_ = true;
}

// The platform passes exactly GetNParams parameters: those the script
// leaves out come from GetParamDefValue, and without a default the call is
// a script error.
bool ScenarioRunner::completeParams(long method, const std::string& name, VariantParams& params) {
    const long wanted = component_.GetNParams(method);
    // Checked before any default is fetched; the loop below can then only add.
    if (params.count() > wanted) {
        refuse("too many parameters for " + quoted(name));
        return false;
    }
    // Starts at the first position the script left out. With three wanted and one given, positions
    // 1 and 2 are filled from defaults; with all given, the loop does not run. Each default is
    // appended in order, so its place in the array equals its position.
    for (long position = params.count(); position < wanted; ++position) {
        tVariant value = emptyVariant();
        if (!component_.GetParamDefValue(method, position, &value)) {
            refuse("too few parameters for " + quoted(name));
            return false;
        }
        params.append(value);
    }
    return true;
}

// For script mistakes found after parsing. It differs from reportError in that it also makes
// passed() return false.
void ScenarioRunner::refuse(const std::string& message) {
    reportError(message);
    failed_ = true;
}

// An unknown name is reported without setting failed_, so the script goes on and passed() is not
// affected. The same holds for findMethod.
bool ScenarioRunner::findProperty(const std::string& name, long& index) {
    // The temporary string lives to the end of this statement, so the pointer is valid during the
    // call but not after it.
    index = component_.FindProp(utf8ToUtf16(name).c_str());
    if (index >= 0)
        return true;
    reportError("unknown property " + quoted(name));
    return false;
}

bool ScenarioRunner::findMethod(const std::string& name, long& index) {
    index = component_.FindMethod(utf8ToUtf16(name).c_str());
    if (index >= 0)
        return true;
    reportError("unknown method " + quoted(name));
    return false;
}

// Without "-> NAME" the name is empty and the value is dropped.
void ScenarioRunner::storeResult(const Command& command, const std::string& value) {
    if (!command.resultVariable.empty())
        variables_.set(command.resultVariable, value);
}

void ScenarioRunner::storeLeadingInteger(const Command& command, const std::string& data) {
    if (command.resultVariable.empty())
        return;
    const std::string number = leadingInteger(data);
    // A result was asked for but the data does not begin with a number, so the run fails and the
    // variable keeps its old value. Data such as "12;done" would store "12".
    if (number.empty()) {
        reportError("event data has no leading integer for " + quoted(command.resultVariable));
        failed_ = true;
        return;
    }
    variables_.set(command.resultVariable, number);
}

// Prints only; callers that want the run to fail set failed_ themselves or go through refuse.
void ScenarioRunner::reportError(const std::string& message) {
    output_.line("error line " + std::to_string(lineNumber_) + ": " + message);
}
