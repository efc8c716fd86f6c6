// Running scenario lines against the component and printing the records.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "platform_layout.h"
#include "scenario_parser.h"
#include "variables.h"

class EventLog;
class VariantParams;
class MemoryManager;
class Output;

class ScenarioRunner {
public:
    ScenarioRunner(IComponentBase& component, MemoryManager& memory, EventLog& events,
                   Output& output);

    // Reads and runs lines one at a time until the input ends.
    void run(std::istream& input);
    // False after a failed wait or expect or a line that did not parse.
    bool passed() const;

private:
    void runLine(const std::string& line);
    void execute(const Command& command);
    void runSet(const Command& command);
    void runGet(const Command& command);
    void runFunc(const Command& command);
    void runProc(const Command& command);
    void runWait(const Command& command);
    void runSleep(const Command& command);
    void runEcho(const Command& command);
    void runExpect(const Command& command);

    bool findProperty(const std::string& name, long& index);
    bool findMethod(const std::string& name, long& index);
    bool completeParams(long method, const std::string& name, VariantParams& params);
    void refuse(const std::string& message);
    void storeResult(const Command& command, const std::string& value);
    void storeLeadingInteger(const Command& command, const std::string& data);
    void reportError(const std::string& message);

    IComponentBase& component_;
    MemoryManager& memory_;
    EventLog& events_;
    Output& output_;
    Variables variables_;
    long lineNumber_ = 0;
    bool failed_ = false;
};
