// Life of the command line: start, command loop, log routing and stop, and
// the commands sleep, network, shutdown and restart.
#include "pjsua_app_cli.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "../app/app_lifecycle.h"
#include "../app/app_settings.h"
#include "cli_internal.h"

#define THIS_FILE "pjsua_app_cli"

std::atomic<pj_cli_t*> cli_handle{nullptr};
pj_cli_sess* cli_console_session = nullptr;
pj_cli_front_end* cli_telnet_front_end = nullptr;
pj_caching_pool cli_pool_factory;
int cli_runtime_initialised = 0;
int cli_pool_initialised = 0;
char* restart_argv[kRestartWords];
char restart_text[kRestartTextSize];

namespace {

constexpr unsigned kLineSize = 512;
constexpr unsigned kIdleMs = 200;
// Longest "sleep": an hour.
constexpr unsigned long kMaxSleepMs = 3600000;

// Console input line. The console's input thread can still be reading into
// the buffer after the loop has returned, so it lives for the process.
char console_line[kLineSize];

// Set once every front end is made, cleared when the command line stops.
// The telnet worker starts before the console front end exists, and a quit
// walks the list of front ends that the console joins: a quit is refused
// until this is set, and reading it orders the console's making before the
// walk. A quit that waited instead would reach the console before its input
// thread exists, and the console would not see it.
std::atomic<bool> front_ends_built{false};

// False, with a word to the session, while the front ends are not all made.
bool quit_allowed(pj_cli_cmd_val* val, const char* command) {
    if (front_ends_built.load(std::memory_order_acquire))
        return true;
    PJ_LOG(3, (THIS_FILE, "The command line is still starting: %s refused", command));
    if (val && val->sess)
        cli_write(val->sess, "The command line is still starting; type it again\n");
    return false;
}

// A stop ends the sleeps that commands are in, so that destroying the front
// ends, which waits for their threads, does not wait for a sleep.
std::mutex sleep_mutex;  // guards sleeps_stopped and sleeps_running
std::condition_variable sleep_stop_signal;
bool sleeps_stopped = false;
unsigned sleeps_running = 0;

void stop_sleeps(bool stopped) {
    {
        std::lock_guard<std::mutex> lock(sleep_mutex);
        sleeps_stopped = stopped;
    }
    if (stopped)
        sleep_stop_signal.notify_all();
}

// A whole decimal number of milliseconds up to kMaxSleepMs; a negative
// number stands for 0. False for anything else, or a number too large.
bool parse_sleep_ms(const pj_str_t& text, unsigned long& ms) {
    const char* p = text.ptr;
    const char* end = p + text.slen;
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end)
        return false;
    unsigned long value = 0;
    for (; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        if (value <= kMaxSleepMs)  // keeps counting digits without overflow
            value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (negative) {
        ms = 0;
        return true;
    }
    if (value > kMaxSleepMs)
        return false;
    ms = value;
    return true;
}

pj_status_t create_command_line() {
    pj_cli_cfg& config = app_settings.cli_config;
    config.pf = &cli_pool_factory.factory;
    config.name = pj_str(const_cast<char*>("pjsua_cli"));
    config.title = pj_str(const_cast<char*>("Pjsua CLI Application"));
    pj_cli_t* cli = nullptr;
    pj_status_t status = pj_cli_create(&config, &cli);
    if (status == PJ_SUCCESS)
        cli_handle.store(cli);
    return status;
}

pj_status_t create_front_ends() {
    pj_cli_t* cli = cli_handle.load();
    if (app_settings.cli_front_ends & kCliTelnet) {
        pj_status_t status =
            pj_cli_telnet_create(cli, &app_settings.cli_telnet_config, &cli_telnet_front_end);
        if (status != PJ_SUCCESS)
            return status;
    }
    if (app_settings.cli_front_ends & kCliConsole) {
        app_settings.cli_console_config.quit_command = pj_str(const_cast<char*>("shutdown"));
        pj_status_t status = pj_cli_console_create(cli, &app_settings.cli_console_config,
                                                   &cli_console_session, nullptr);
        if (status != PJ_SUCCESS)
            return status;
    }
    return PJ_SUCCESS;
}

pj_status_t build_command_line() {
    pj_status_t status = pjlib_util_init();
    if (status != PJ_SUCCESS)
        return status;
    pj_caching_pool_init(&cli_pool_factory, nullptr, 0);
    cli_pool_initialised = 1;
    status = create_command_line();
    if (status != PJ_SUCCESS)
        return status;
    status = cli_register_commands();
    if (status != PJ_SUCCESS)
        return status;
    status = create_front_ends();
    if (status == PJ_SUCCESS)
        front_ends_built.store(true, std::memory_order_release);
    return status;
}

void quit_from(pj_cli_cmd_val* val, pj_bool_t restart) {
    pj_cli_t* cli = val && val->sess && val->sess->fe ? val->sess->fe->cli : cli_handle.load();
    if (cli)
        pj_cli_quit(cli, val ? val->sess : nullptr, restart);
}

// Copies the words of one option behind the words already kept.
unsigned keep_words(const pj_str_t* words, unsigned count, unsigned next, size_t& position) {
    unsigned kept = 0;
    for (unsigned j = 0; j < count && next + kept < kRestartWords; ++j) {
        const size_t length = static_cast<size_t>(words[j].slen);
        if (position + length + 1 > sizeof restart_text)
            break;
        char* copy = restart_text + position;
        std::memcpy(copy, words[j].ptr, length);
        copy[length] = '\0';
        restart_argv[next + kept] = copy;
        position += length + 1;
        ++kept;
    }
    return kept;
}

}  // namespace

pj_status_t start_cli() {
    // A command line left over from an earlier start (after "restart") goes
    // first: its telnet port and runtime reference would be in the way.
    if (cli_handle.load() || cli_pool_initialised || cli_runtime_initialised)
        stop_cli();
    pj_status_t status = pj_init();
    if (status != PJ_SUCCESS)
        return status;
    stop_sleeps(false);
    cli_runtime_initialised = 1;
    status = build_command_line();
    if (status != PJ_SUCCESS)
        stop_cli();
    return status;
}

void describe_cli_telnet(char* buffer) {
    if (!buffer)
        return;
    pj_cli_telnet_info info;
    pj_bzero(&info, sizeof info);
    if (cli_telnet_front_end)
        pj_cli_telnet_get_info(cli_telnet_front_end, &info);
    const char* address = info.ip_address.ptr ? info.ip_address.ptr : "";
    const int length = info.ip_address.ptr ? static_cast<int>(info.ip_address.slen) : 0;
    cli_format(buffer, 128, "Telnet to %.*s:%d", length, address, info.port);
}

int run_cli_loop() {
    app_settings.logging_config.cb = &cli_log_sink;
    pjsua_reconfigure_logging(&app_settings.logging_config);
    pj_cli_t* cli = cli_handle.load();
    if (!cli)
        return 0;
    if ((app_settings.cli_front_ends & kCliConsole) && cli_console_session) {
        while (!pj_cli_is_quitting(cli))
            pj_cli_console_process(cli_console_session, console_line, kLineSize);
    } else {
        while (!pj_cli_is_quitting(cli))
            pj_thread_sleep(kIdleMs);
    }
    return 0;
}

void stop_cli() {
    stop_sleeps(true);
    front_ends_built.store(false, std::memory_order_release);
    // Cleared before the destruction, so that log lines written meanwhile
    // are dropped instead of reaching a half-destroyed command line.
    pj_cli_t* cli = cli_handle.exchange(nullptr);
    if (cli)
        pj_cli_destroy(cli);
    cli_console_session = nullptr;
    cli_telnet_front_end = nullptr;
    if (cli_pool_initialised) {
        pj_caching_pool_destroy(&cli_pool_factory);
        cli_pool_initialised = 0;
    }
    if (cli_runtime_initialised) {
        pj_shutdown();
        cli_runtime_initialised = 0;
    }
}

void cli_log_sink(int level, const char* text, int length) {
    pj_cli_t* cli = cli_handle.load();
    if (cli)
        pj_cli_write_log(cli, level, text, length);
}

pj_status_t cli_sleep(pj_cli_cmd_val* val) {
    unsigned long delay = 0;
    if (!parse_sleep_ms(cli_arg(val, 1), delay))
        return PJ_CLI_EINVARG;
    std::unique_lock<std::mutex> lock(sleep_mutex);
    ++sleeps_running;
    sleep_stop_signal.wait_for(lock, std::chrono::milliseconds(delay),
                               [] { return sleeps_stopped; });
    --sleeps_running;
    return PJ_SUCCESS;
}

unsigned cli_sleeps_running() {
    std::lock_guard<std::mutex> lock(sleep_mutex);
    return sleeps_running;
}

pj_status_t cli_detect_nat(pj_cli_cmd_val*) {
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    pj_status_t status = pjsua_detect_nat_type();
    if (status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "Error", status);
    return status;
}

pj_status_t cli_quit(pj_cli_cmd_val* val) {
    if (!quit_allowed(val, "shutdown"))
        return PJ_SUCCESS;
    PJ_LOG(3, (THIS_FILE, "Quitting app.."));
    // The hook runs before the quit wakes the host's thread, so that
    // "InitEnv" cannot return before init_allowed has its new value.
    if (active_hooks.on_stopped)
        active_hooks.on_stopped(PJ_FALSE, 0, nullptr);
    quit_from(val, PJ_FALSE);
    return PJ_SUCCESS;
}

pj_status_t cli_restart(pj_cli_cmd_val* val) {
    if (!quit_allowed(val, "restart"))
        return PJ_SUCCESS;
    PJ_LOG(3, (THIS_FILE, "Restarting app.."));
    unsigned next = 1;
    size_t position = 0;
    const int argc = val ? val->argc : 0;
    for (int i = 1; i < argc && i < PJ_CLI_MAX_ARGS && next < kRestartWords; ++i) {
        pj_str_t words[kRestartWords];
        unsigned count = kRestartWords - next;
        // Words found before a failure are still kept.
        cli_split_options(&val->argv[i], &count, words);
        next += keep_words(words, count, next, position);
    }
    // Entries of an earlier restart would point at overwritten text.
    for (unsigned i = next; i < kRestartWords; ++i)
        restart_argv[i] = nullptr;
    // As for "shutdown", the hook comes before the quit.
    if (active_hooks.on_stopped)
        active_hooks.on_stopped(PJ_TRUE, static_cast<int>(next), restart_argv);
    quit_from(val, PJ_TRUE);
    return PJ_SUCCESS;
}

pj_status_t cli_split_options(const pj_str_t* text, unsigned* count, pj_str_t words[]) {
    if (!text || !text->ptr || !count || !words) {
        if (count)
            *count = 0;
        return PJ_SUCCESS;
    }
    const unsigned room = *count;
    *count = 0;
    pj_scanner scanner;
    PJ_USE_EXCEPTION;
    pj_scan_init(&scanner, text->ptr, static_cast<pj_size_t>(text->slen), PJ_SCAN_AUTOSKIP_WS,
                 &cli_scan_error);
    PJ_TRY {
        while (!pj_scan_is_eof(&scanner) && *count < room) {
            pj_scan_get_until_chr(&scanner, " \t\r\n", &words[*count]);
            if (words[*count].slen > 0)
                ++*count;
            else  // a CR or LF, which the scanner does not skip by itself
                pj_scan_advance_n(&scanner, 1, PJ_TRUE);
        }
    }
    PJ_CATCH_ANY {
        pj_scan_fini(&scanner);
        return PJ_GET_EXCEPTION();
    }
    PJ_END;
    pj_scan_fini(&scanner);
    return PJ_SUCCESS;
}

void cli_scan_error(pj_scanner*) {
    pj_throw_exception_(PJ_EINVAL);
    // The throw jumps back into the splitter; its header does not say so
    // in strict C++ mode.
    __builtin_unreachable();
}
