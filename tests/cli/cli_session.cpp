/*
 * Runs a component's blocking "InitEnv" on a background thread and talks over loopback to the
 * command line it starts. CliStack takes the telnet port from the captured log, so waiting for a
 * start means polling the log and the stack state; the end of "InitEnv" is passed on by a flag
 * under a mutex and a condition variable. TelnetClient moves received bytes through a negotiation
 * filter into one buffer, from which its reads cut their answers, and its command runner relies on
 * the prompt stored while connecting.
 */
#include "cli_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_lifecycle.h"
#include "cli/cli_internal.h"

namespace cli_test {

namespace {

// This archive carries the component's objects too; referring to the entry
// points here pulls them in before fonaxis_test_support, which needs them.
__attribute__((used)) const void* const kEntryPoints[] = {
    reinterpret_cast<const void*>(&GetClassObject),
    reinterpret_cast<const void*>(&DestroyObject),
};

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDo = 253;
constexpr unsigned char kEcho = 1;

// Port in a "Telnet to <address>:<port>" log line, 0 when none came yet.
uint16_t logged_telnet_port() {
    // The first line with a valid port wins, so while an earlier start's line is still in the
    // captured log, a later start's port is not returned.
    for (const test_host::LogLine& line : test_host::captured_log()) {
        const size_t start = line.text.find("Telnet to ");
        if (start == std::string::npos)
            continue;
        const size_t colon = line.text.find(':', start);
        if (colon == std::string::npos)
            continue;
        const long port = std::strtol(line.text.c_str() + colon + 1, nullptr, 10);
        if (port > 0 && port < 65536)
            return static_cast<uint16_t>(port);
    }
    return 0;
}

}  // namespace

CliStack::CliStack(unsigned front_ends, uint16_t sip_port)
    : session_(new test_host::Session()), front_ends_(front_ends),
      sip_port_(sip_port ? sip_port : test_host::free_loopback_port()) {
    app_settings.logging_config.cb = &test_host::capture_log;
    app_settings.cli_enabled = 1;
    app_settings.cli_front_ends = front_ends;
    app_settings.cli_telnet_config.port = 0;
    session_->set_int(u"Local_port", sip_port_);
    // Started in the body, when the mutex, the signal and the flag declared after thread_ are
    // already constructed and the global settings are filled.
    thread_ = std::thread([this] {
        session_->init_env();
        {
            // Changing the flag under the mutex keeps a waiter from missing the notification
            // between its check of the flag and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            returned_ = true;
        }
        returned_signal_.notify_all();
    });
}

// The order matters: the command line must quit before "InitEnv" returns, and the thread must be
// joined before the session it uses is destroyed.
CliStack::~CliStack() {
    quit_if_running();
    // Joining a thread that never ends would hang without a message, so the process is aborted
    // instead.
    if (!wait_init_env_returned(std::chrono::seconds(30))) {
        std::fprintf(stderr, "CliStack: \"InitEnv\" did not return\n");
        std::abort();
    }
    thread_.join();
    session_->destroy();
}

// Tries the `shutdown` command over telnet first. If there is no telnet, no connection or no
// return within 10 seconds, it falls through to quitting the command line directly.
void CliStack::quit_if_running() {
    if (wait_init_env_returned(std::chrono::milliseconds(0)))
        return;
    // "InitEnv" may still be building the stack.
    wait_running(std::chrono::seconds(20));
    if ((front_ends_ & kCliTelnet) && telnet_port()) {
        TelnetClient client(telnet_port());
        if (client.connected()) {
            client.send_line("shutdown");
            if (wait_init_env_returned(std::chrono::seconds(10)))
                return;
        }
    }
    // pjlib requires a thread it did not create to be registered before it calls into the library.
    ensure_stack_thread_registered();
    if (pj_cli_t* cli = cli_handle.load())
        pj_cli_quit(cli, nullptr, PJ_FALSE);
}

test_host::Session& CliStack::session() {
    return *session_;
}

uint16_t CliStack::sip_port() const {
    return sip_port_;
}

uint16_t CliStack::telnet_port() const {
    return logged_telnet_port();
}

// Polls every 20 ms. The running state is tested before the deadline, so a zero timeout still
// succeeds on a stack that is up, and an "InitEnv" that has already returned ends the wait early
// when the start failed.
bool CliStack::wait_running(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool running = pjsua_get_state() == PJSUA_STATE_RUNNING &&
                             (!(front_ends_ & kCliTelnet) || telnet_port() != 0);
        if (running)
            return true;
        if (std::chrono::steady_clock::now() >= deadline ||
            wait_init_env_returned(std::chrono::milliseconds(0)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool CliStack::wait_init_env_returned(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and a return that came before this call; a zero
    // timeout just reads the flag.
    return returned_signal_.wait_for(lock, timeout, [this] { return returned_; });
}

// Does not throw on failure: an early return leaves connected_ false, and the destructor closes
// whatever socket was opened.
TelnetClient::TelnetClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    // The first prompt ends with "> " (the framework's prompt sign).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The size check comes first because size() - 2 would wrap around on a shorter buffer.
    while (buffer_.size() < 2 || buffer_.compare(buffer_.size() - 2, 2, "> ") != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive_some(left))
            return;
    }
    // Emptying the buffer here makes the first command's answer start with its own output rather
    // than with the first prompt.
    prompt_ = buffer_;
    buffer_.clear();
    connected_ = true;
}

TelnetClient::~TelnetClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TelnetClient::connected() const {
    return connected_;
}

void TelnetClient::send_line(const std::string& line) {
    send_raw(line + "\r\n");
}

void TelnetClient::send_raw(const std::string& data) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < data.size()) {
        // send may take only part of the data, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process.
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// Receives what arrives within the timeout; false on timeout or end.
bool TelnetClient::receive_some(std::chrono::milliseconds timeout) {
    if (fd_ < 0)
        return false;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    // A sequence may be split between two reads. If one chunk ends with IAC WILL, those two bytes
    // wait in raw_tail_ and are put before the next chunk, which brings the option byte.
    std::string raw = raw_tail_ + std::string(chunk, static_cast<size_t>(n));
    raw_tail_.clear();
    size_t i = 0;
    while (i < raw.size()) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c != kIac) {
            buffer_.push_back(raw[i++]);
            continue;
        }
        if (i + 1 >= raw.size())
            break;
        const unsigned char command = static_cast<unsigned char>(raw[i + 1]);
        if (command == kIac) {  // an escaped 255
            buffer_.push_back(raw[i + 1]);
            i += 2;
        } else if (command >= 251) {  // WILL, WONT, DO, DONT + option
            if (i + 2 >= raw.size())
                break;
            // The server echoes typed characters (and rings no bell for
            // each) once the client agrees to its WILL ECHO.
            if (command == kWill && static_cast<unsigned char>(raw[i + 2]) == kEcho) {
                const char reply[] = {char(kIac), char(kDo), char(kEcho)};
                ::send(fd_, reply, sizeof reply, MSG_NOSIGNAL);
            }
            i += 3;
        } else if (command == kSb) {  // up to IAC SE
            // Until the closing IAC SE has arrived, i stays on the opening IAC, so the whole
            // subnegotiation is kept and parsed again with the next chunk.
            size_t end = raw.find(std::string{char(kIac), char(kSe)}, i + 2);
            if (end == std::string::npos)
                break;
            i = end + 2;
        } else {
            i += 2;
        }
    }
    // Empty when everything was consumed, since i then equals the size. After a break it starts at
    // the IAC of the unfinished sequence.
    raw_tail_ = raw.substr(i);
    // True means that bytes arrived, not that buffer_ grew: a chunk of pure negotiation adds
    // nothing, so callers check the buffer again in a loop.
    return true;
}

std::string TelnetClient::read_until(const std::string& marker, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looking before receiving lets a marker that is already buffered be returned even with a
        // zero timeout.
        const size_t found = buffer_.find(marker);
        if (found != std::string::npos) {
            std::string out = buffer_.substr(0, found + marker.size());
            buffer_.erase(0, found + marker.size());
            return out;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive_some(left)) {
            std::string out;
            // Swapping also empties buffer_, so the leftovers of a timed-out read do not show up
            // in the next one.
            out.swap(buffer_);
            return out;
        }
    }
}

std::string TelnetClient::run(const std::string& command, std::chrono::milliseconds timeout) {
    send_line(command);
    // The full first prompt is the safer marker, because a bare "> " could also occur inside a
    // command's output.
    const std::string marker = prompt_.empty() ? std::string("> ") : prompt_;
    std::string out = read_until(marker, timeout);
    // After a timeout the text need not end with the prompt, so it is cut only when it is there.
    if (out.size() >= marker.size() && out.compare(out.size() - marker.size(), marker.size(), marker) == 0)
        out.erase(out.size() - marker.size());
    // The echo of the typed line, then the line end for the return key.
    if (out.compare(0, command.size(), command) == 0)
        out.erase(0, command.size());
    // compare limits its length to the string's, so an empty or one-character answer just does not
    // match.
    if (out.compare(0, 2, "\r\n") == 0)
        out.erase(0, 2);
    return out;
}

int wait_child_exit(pid_t pid, std::chrono::milliseconds timeout, bool& exited) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG keeps the deadline in force. A match also reaps the child, so once exited is
        // true the caller must not signal or wait for this pid again.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            // A child ended by a signal gives -1 with exited true, which tells it from a timeout.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace cli_test
