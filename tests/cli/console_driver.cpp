// Starts the stack with the console front end, and with "both" as its
// argument the telnet front end too; the console reads the commands from
// standard input. Prints "TELNET PORT <n>" once telnet listens, "INITENV
// RETURNED init_allowed=<n>" when "InitEnv" has returned and "DESTROYED"
// once the component object is gone.
#include <cstdio>
#include <cstring>

#include "addin/host_globals.h"
#include "cli_session.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool both = argc > 1 && std::strcmp(argv[1], "both") == 0;
    {
        cli_test::CliStack stack(both ? kCliConsole | kCliTelnet : kCliConsole);
        if (both && stack.wait_running(std::chrono::seconds(60)))
            std::printf("TELNET PORT %u\n", static_cast<unsigned>(stack.telnet_port()));
        if (!stack.wait_init_env_returned(std::chrono::seconds(120))) {
            std::printf("INITENV TIMEOUT\n");
            return 2;
        }
        std::printf("INITENV RETURNED init_allowed=%d\n", static_cast<int>(init_allowed.load()));
    }
    std::printf("DESTROYED\n");
    return 0;
}
