// Random keys at the telnet front end: printable text, control bytes, TAB
// and '?', arrows, DEL, telnet negotiation, long lines and thousands of
// them, from two sessions at once. The front end must stay up and answer a
// fresh session afterwards.
//
// What is typed can never name a network address or hold the front end:
// no ':' occurs anywhere, so no URL can be formed, and no 'e', so neither
// "sleep" nor "network", "restart" or "exit" can be. The random alphabet
// also leaves out the other letters of command names and shortcuts; the
// whole words used are harmless commands. "shutdown" can still be spelled
// from pieces of "acc show"; it only ends the wait of "InitEnv", and the
// sessions go on.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli_session.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

constexpr int kLines = 4000;
constexpr auto kTimeBudget = 20s;

const std::string kAlphabet = "bjkmopqtuwyzBDFGIJKLMNOPQWYZ0123456789 _.,;@/=%&()^~|'\"{}`$";
const std::vector<std::string> kWords = {
    "acc show", "acc", "call list", "call", "im bud_list", "im", "audio list", "audio",
    "stat", "log 0", "log 1", "log 3", "acc p 0", "call u", "im t", "call m 2 0",
};
const std::vector<std::string> kKeys = {
    "\t", "?", "\x7f", "\b", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F",
    "\x1b", "\x1b[", "\x03", std::string(1, '\0'), "\xff\xfb\x01", "\xff\xfd\x01", "\xff\xfe\x01",
    "\xff\xfc\x03", "\xff\xff", "\xff", "\x80", "\xfe",
};
const std::vector<std::string> kLineEnds = {"\r\n", "\r\n", "\r\n", "\r", std::string("\r\0", 2),
                                            "\n", ""};

// True when both ends of the loopback connection between the two ports have
// nothing queued: all that was typed has been read by the front end.
bool connection_drained(uint16_t a, uint16_t b) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    int ends = 0;
    std::getline(tcp, line);  // the heading
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 13 || remote.size() < 13)
            continue;
        const unsigned local_port = std::stoul(local.substr(9), nullptr, 16);
        const unsigned remote_port = std::stoul(remote.substr(9), nullptr, 16);
        if (!((local_port == a && remote_port == b) || (local_port == b && remote_port == a)))
            continue;
        ++ends;
        if (queues != "00000000:00000000")
            return false;
    }
    return ends == 2;
}

// A command whose answer the typed keys cannot bring about.
const std::string kProbeCommand = "call answer 200";
const std::string kProbeAnswer = "No pending incoming call";

// A raw socket that types and throws away what comes back.
class Typist {
public:
    explicit Typist(uint16_t port) : port_(port) { connect_now(); }
    ~Typist() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void type(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            if (fd_ < 0 && !connect_now())
                return;
            pollfd entry{fd_, POLLOUT, 0};
            if (::poll(&entry, 1, 2000) <= 0)
                return;
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                reconnect();
            }
            drain();
        }
    }

    // Reads what has arrived; a closed session is opened again.
    void drain() {
        char chunk[8192];
        while (fd_ >= 0) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                reconnect();
            return;
        }
    }

    // Local port of the connection, 0 when there is none.
    uint16_t local_port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    int reconnects() const { return reconnects_; }

    // Waits until the front end has read all that was typed, and this end
    // has read all the front end sent.
    bool wait_drained(uint16_t server_port, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain();
            if (connection_drained(local_port(), server_port))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    bool connect_now() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }

    void reconnect() {
        ::close(fd_);
        fd_ = -1;
        ++reconnects_;
        connect_now();
    }

    uint16_t port_;
    int fd_ = -1;
    int reconnects_ = 0;
};

unsigned fuzz_seed() {
    const char* text = std::getenv("FONAXIS_FUZZ_SEED");
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20261227u;
}

class LineMaker {
public:
    explicit LineMaker(unsigned seed) : random_(seed) {}

    std::string next() {
        std::string line;
        if (chance(40))
            line += pick(kWords) + " ";
        const int pieces = below(12);
        for (int i = 0; i < pieces; ++i) {
            const int kind = below(100);
            if (kind < 45)
                line += text(1 + below(12));
            else if (kind < 80)
                line += pick(kKeys);
            else if (kind < 88)
                line += std::string(static_cast<size_t>(below(8)), pick(kKeys)[0]);
            else if (kind < 94)
                line += text(200 + below(500));  // past the line buffer
            else
                line += pick(kWords);
        }
        if (chance(8))
            line = std::string(static_cast<size_t>(250 + below(300)), ' ') + line;
        return line + pick(kLineEnds);
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }
    const std::string& pick(const std::vector<std::string>& list) {
        return list[static_cast<size_t>(below(static_cast<int>(list.size())))];
    }
    std::string text(int length) {
        std::string out;
        for (int i = 0; i < length; ++i)
            out += kAlphabet[static_cast<size_t>(below(static_cast<int>(kAlphabet.size())))];
        return out;
    }

    std::mt19937 random_;
};

// The probe session answers once the front end has worked through the keys
// typed before. Sessions see each other's command output, so the probe uses
// a command whose answer the typed keys cannot bring about.
void expect_probe_answers(TelnetClient& probe, int line) {
    probe.send_line(kProbeCommand);
    const std::string shown = probe.read_until(kProbeAnswer, 90s);
    EXPECT_NE(shown.find(kProbeAnswer), std::string::npos) << "after line " << line;
}

TEST(TelnetFuzz, RandomKeysFromTwoSessions) {
    const unsigned seed = fuzz_seed();
    RecordProperty("seed", static_cast<int>(seed));
    CliStack stack;
    ASSERT_TRUE(stack.wait_running(30s));
    const uint16_t port = stack.telnet_port();
    TelnetClient probe(port);
    ASSERT_TRUE(probe.connected());
    Typist first(port);
    Typist second(port);
    LineMaker lines(seed);
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    int line = 0;
    size_t bytes = 0;
    for (; line < kLines && std::chrono::steady_clock::now() < deadline; ++line) {
        const std::string typed = lines.next();
        bytes += typed.size();
        (line % 3 == 2 ? second : first).type(typed);
        if (line % 1000 == 999) {
            expect_probe_answers(probe, line);
            if (HasFailure())
                return;
        }
    }
    expect_probe_answers(probe, line);
    // Everything the two sessions typed has been read, and the probe's
    // answer comes after the last of it has run: nothing typed still runs
    // when the stack goes down.
    for (Typist* typist : {&first, &second})
        EXPECT_TRUE(typist->wait_drained(port, 90s)) << "seed " << seed;
    expect_probe_answers(probe, line);
    // A new session is still taken and served.
    TelnetClient fresh(port);
    ASSERT_TRUE(fresh.connected()) << "seed " << seed;
    fresh.send_line(kProbeCommand);
    EXPECT_NE(fresh.read_until(kProbeAnswer, 30s).find(kProbeAnswer), std::string::npos);
    EXPECT_GT(line, 500) << "seed " << seed;
    std::printf("typed %d lines, %zu bytes (seed %u, %d reconnects)\n", line, bytes, seed,
                first.reconnects() + second.reconnects());
}

}  // namespace
