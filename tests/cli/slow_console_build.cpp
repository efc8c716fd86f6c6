// Linked into a console driver with --wrap=pj_cli_console_create: the
// console front end is made only once a quit typed on telnet has been
// dealt with, so the quit comes while the front ends are still being
// built. Prints "BUILDING CONSOLE, TELNET PORT <n>" when telnet listens and
// the console is still to come, then "QUIT REFUSED" when the quit was
// refused, or "QUIT BEFORE THE CONSOLE" when it ran before the console was
// in the command line's list of front ends.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/cli_internal.h"
#include "support/test_host.h"

namespace {

bool quit_refused() {
    for (const test_host::LogLine& line : test_host::captured_log())
        if (line.text.find("The command line is still starting") != std::string::npos)
            return true;
    return false;
}

// Waits for the condition until the time given has passed.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

extern "C" pj_status_t __real_pj_cli_console_create(pj_cli_t* cli, const pj_cli_console_cfg* param,
                                                    pj_cli_sess** p_sess, pj_cli_front_end** p_fe);

extern "C" pj_status_t __wrap_pj_cli_console_create(pj_cli_t* cli, const pj_cli_console_cfg* param,
                                                    pj_cli_sess** p_sess, pj_cli_front_end** p_fe) {
    pj_cli_telnet_info info{};
    if (cli_telnet_front_end)
        pj_cli_telnet_get_info(cli_telnet_front_end, &info);
    std::printf("BUILDING CONSOLE, TELNET PORT %u\n", static_cast<unsigned>(info.port));
    const bool dealt_with =
        wait_until([cli] { return quit_refused() || pj_cli_is_quitting(cli) != PJ_FALSE; },
                   std::chrono::seconds(60));
    if (!dealt_with)
        std::printf("NO QUIT TYPED\n");
    else if (quit_refused())
        std::printf("QUIT REFUSED\n");
    else
        std::printf("QUIT BEFORE THE CONSOLE\n");
    return __real_pj_cli_console_create(cli, param, p_sess, p_fe);
}
