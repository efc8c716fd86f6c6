// Destination texts of the call, message and presence commands: a buddy
// number, -1 for all buddies, 0 for the current dialog, or a URL. The rules
// are the host methods'; the reports go to the session and the command
// line's log.
#include <cstring>
#include <string>

#include "cli_internal.h"

#define THIS_FILE "pjsua_app_cli"

void cli_parse_destination(char* text, pj_cli_cmd_val* val, DestinationChoice& choice) {
    choice = DestinationChoice{};
    if (!text)
        return;
    pj_cli_sess* session = val ? val->sess : nullptr;
    const DestinationReports to_session{[session] { cli_write(session, "Invalid input\n"); },
                                        THIS_FILE};
    std::string destination(text);
    parse_destination(destination, choice, to_session);
    // The text only ever gets shorter: its trailing CR and LF are cut.
    std::memcpy(text, destination.c_str(), destination.size() + 1);
}
