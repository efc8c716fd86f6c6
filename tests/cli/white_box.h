// White-box helpers: a session of a recording front end, command values
// made by hand, and the framework's parser over a session.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_internal.h"

namespace cli_test {

// A session whose front end records what handlers write to it.
class RecordingSession {
public:
    explicit RecordingSession(pj_cli_t* cli = nullptr);
    pj_cli_sess* get() { return &sess_; }
    std::string written() const { return written_; }

private:
    static void on_write_log(pj_cli_front_end* fe, int level, const char* data, pj_size_t len);

    struct Front {
        pj_cli_front_end base;  // first, so the framework's pointer is ours
        RecordingSession* owner;
    };
    pj_cli_front_end_op op_{};
    Front front_{};
    pj_cli_sess sess_{};
    std::string written_;
};

// A command value of the words given (entry 0 the command word); cmd null.
struct HandMadeValue {
    HandMadeValue(pj_cli_sess* sess, const std::vector<std::string>& words);
    pj_cli_cmd_val val{};
    std::vector<std::string> storage;
};

// The framework's record of the command that the line names, parsed by the
// running command line; null when it does not parse.
const pj_cli_cmd_spec* command_of(const std::string& line);

// Parses and runs the line (a line end is added) through the framework on
// the session: the framework's status, and the handler's status in
// handler_status (-1 when the framework refused the line).
pj_status_t exec_line(pj_cli_sess* sess, const std::string& line, pj_status_t* handler_status);

}  // namespace cli_test
