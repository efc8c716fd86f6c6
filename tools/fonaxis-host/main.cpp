// fonaxis-host: a stand-in for the platform that loads the component
// library, brings one object up and drives it from a line-based scenario.
//
// Usage: fonaxis-host [--lib PATH] [--locale NAME] [--quiet-events] [SCENARIO|-]
//   --lib PATH       the library (default: the built one, else ./libfonaxis.so)
//   --locale NAME    passed to SetLocale (default C.UTF-8)
//   --quiet-events   no "event" records (waits still see the events)
//   SCENARIO         scenario file; standard input when absent or "-"
//
// Scenario (UTF-8, one command a line, '#' starts a comment line):
//   set PROP VALUE
//   get PROP [-> VAR]
//   func METHOD [PARAM...] [-> VAR]
//   proc METHOD [PARAM...]
//   wait EVENT TIMEOUT_MS [-> VAR]     VAR gets the leading integer of the data
//   sleep MS
//   echo TEXT
//   expect VAR VALUE                   VALUE is the rest of the line or "quoted"
// ${NAME} anywhere is replaced by a scenario variable, else an environment
// variable. Parameters: i:123  d:1.5  s:TEXT  s:"with blanks, \" and \\"
// b:true  b:false  e
//
// Output: one record a line on standard output, flushed per line:
//   classes NAMES
//   event-buffer depth=N               the component set the queue depth
//   extension NAME
//   set PROP ok=1
//   get PROP ok=1 vt=3 value=5060
//   func METHOD ok=1 vt=22 len=3 value="abc"
//   proc METHOD ok=1
//   event t=MS thread=N source="..." name="..." data="..."
//   wait EVENT ok=1 data="..."  |  wait EVENT ok=0 timeout
//   echo TEXT
//   expect VAR ok=1  |  expect VAR ok=0 got="..." want="..."
//   lost t=MS thread=N source="..." name="..." data="..."   queue was full
//   error MESSAGE
//   events lost=N
//   blocks live=N
//   done exit=N
// Values by type: vt=0 value=  vt=3|13 value=INT  vt=4|5 value=NUMBER
// vt=8 value="..."  vt=11 value=true|false  vt=22 len=UNITS value="..."
// any other type: value=?. Quoted text escapes \" \\ \r \n \t and \xHH.
// Thread 0 is the main thread; others are numbered as they first appear.
//
// Exit status: 0 when every wait and expect passed, 1 otherwise (also after
// a line that does not parse or a start-up step that answered false; an
// unknown property or method name does not count), 2 for a usage error, a
// scenario file that cannot be opened, a library that does not load or no
// object from GetClassObject.
//
// Like the platform: the event queue holds one event until the component
// sets a depth, and the scenario takes events only in a wait or between
// lines; exactly GetNParams parameters are passed, the missing ones from
// GetParamDefValue (a script error where it has none); a method without a
// return value is only called as a procedure.
//
// Start-up: GetClassNames, GetClassObject(first name), Init, setMemManager,
// SetLocale, RegisterExtensionAs. End: Done, DestroyObject, "blocks live",
// dlclose. Strings the component hands over are freed after printing when
// they are memory-manager blocks. The records go to the original standard
// output; file descriptor 1 is pointed at standard error, so anything the
// component prints itself lands there.

#include <fstream>
#include <iostream>
#include <string>

#include "component_library.h"
#include "component_session.h"
#include "event_log.h"
#include "memory_manager.h"
#include "output.h"
#include "scenario_runner.h"
#include "utf.h"

namespace {

#ifdef FONAXIS_DEFAULT_LIB
const char defaultLibrary[] = FONAXIS_DEFAULT_LIB;
#else
const char defaultLibrary[] = "./libfonaxis.so";
#endif

const int exitPassed = 0;
const int exitFailed = 1;
const int exitUsage = 2;

struct Options {
    std::string library = defaultLibrary;
    std::string locale = "C.UTF-8";
    std::string scenario = "-";
    bool quietEvents = false;
    bool help = false;
};

void printUsage(std::ostream& stream) {
    stream << "usage: fonaxis-host [--lib PATH] [--locale NAME] [--quiet-events] [SCENARIO|-]\n"
              "default library: "
           << defaultLibrary << "\n";
}

bool takeValue(int argc, char** argv, int& index, std::string& value) {
    if (index + 1 >= argc)
        return false;
    value = argv[++index];
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    bool scenarioGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--lib") {
            if (!takeValue(argc, argv, i, options.library))
                return false;
        } else if (argument == "--locale") {
            if (!takeValue(argc, argv, i, options.locale))
                return false;
        } else if (argument == "--quiet-events") {
            options.quietEvents = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return false;
        } else if (scenarioGiven) {
            return false;
        } else {
            options.scenario = argument;
            scenarioGiven = true;
        }
    }
    return true;
}

// Loads the library and creates the object of its first class.
IComponentBase* createComponent(ComponentLibrary& library, const Options& options, Output& output) {
    std::string error;
    if (!library.open(options.library, error)) {
        output.line("error cannot load " + quoted(options.library) + ": " + escapeText(error));
        return nullptr;
    }
    const std::string classNames = utf16ToUtf8(library.classNames());
    output.line("classes " + escapeText(classNames));
    IComponentBase* component = library.createObject(utf8ToUtf16(firstClassName(classNames)));
    if (component == nullptr)
        output.line("error GetClassObject gave no object");
    return component;
}

int finish(int exitStatus, Output& output) {
    output.line("done exit=" + std::to_string(exitStatus));
    return exitStatus;
}

int runHost(const Options& options, std::istream& scenario) {
    Output output(reserveStandardOutput());
    MemoryManager memory(output);
    EventLog events(
        [&output, &options](const Event& event) {
            if (!options.quietEvents)
                output.line(formatEvent(event));
        },
        [&output](const Event& event) { output.line(formatLostEvent(event)); });
    Connection connection(events, output);
    ComponentLibrary library;

    IComponentBase* component = createComponent(library, options, output);
    if (component == nullptr)
        return finish(exitUsage, output);
    const bool started = startComponent(*component, connection, memory, options.locale, output);
    ScenarioRunner runner(*component, memory, events, output);
    runner.run(scenario);
    stopComponent(library, component, output);
    events.deliverQueued();
    output.line("events lost=" + std::to_string(events.lostCount()));
    output.line("blocks live=" + std::to_string(memory.liveBlocks()));
    library.close();
    return finish(started && runner.passed() ? exitPassed : exitFailed, output);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage(std::cerr);
        return exitUsage;
    }
    if (options.help) {
        printUsage(std::cout);
        return exitPassed;
    }
    if (options.scenario == "-")
        return runHost(options, std::cin);
    std::ifstream file(options.scenario);
    if (!file) {
        std::cerr << "fonaxis-host: cannot open " << options.scenario << "\n";
        return exitUsage;
    }
    return runHost(options, file);
}
