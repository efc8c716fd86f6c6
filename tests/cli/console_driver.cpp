// Starts the stack with the console front end only; the console reads the
// commands from standard input. Prints "INITENV RETURNED init_allowed=<n>"
// when "InitEnv" has returned.
#include <cstdio>

#include "addin/host_globals.h"
#include "cli_session.h"

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    {
        cli_test::CliStack stack(kCliConsole);
        if (!stack.wait_init_env_returned(std::chrono::seconds(120))) {
            std::printf("INITENV TIMEOUT\n");
            return 2;
        }
        std::printf("INITENV RETURNED init_allowed=%d\n", static_cast<int>(init_allowed.load()));
    }
    return 0;
}
