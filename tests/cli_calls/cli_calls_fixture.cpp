/*
 * Drives a running application over two telnet sessions, one for commands and one for log lines,
 * and plays the remote side with sipp processes. run() types a command and then uses a command on
 * the log session as a marker to gather what was logged. Log text passes through absorb(), which
 * keeps an unfinished line in partial_ and adds finished ones to history_, where wait_for_log()
 * counts them. Requests that sipp received are recovered from its message trace. The waiting
 * helpers poll until a deadline.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <regex>
#include <thread>

#include "cli_calls_fixture.h"

namespace cli_calls {

namespace {

// "hh:mm:ss.mmm", the sender right-aligned, a space, the thread-switch mark
// and the indent dots.
const std::regex& decoration() {
    // Group 1 is the sender. The match covers everything up to the message, so its length tells
    // where the message begins. Building the pattern once saves compiling it for each line.
    static const std::regex pattern(R"(^\d\d:\d\d:\d\d\.\d{3} +(\S+) [ !]\.*)");
    return pattern;
}

std::string without(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

}  // namespace

bool Reply::has_log(const std::string& sender, const std::string& message) const {
    return std::any_of(logs.begin(), logs.end(), [&](const LogEntry& entry) {
        return entry.sender == sender && entry.message == message;
    });
}

std::string Reply::dump() const {
    std::string out = "text: [" + text + "]\nlogs:\n";
    for (const LogEntry& entry : logs)
        out += "  " + entry.sender + " | " + entry.message + "\n";
    return out;
}

// Sorts lines into logs and text by whether they begin with a log decoration. Blank lines vanish
// and each text line ends in one newline, so "\r\nfoo" becomes "foo\n".
Reply split_reply(const std::string& raw) {
    const std::string clean = without(without(raw, '\a'), '\r');
    Reply reply;
    size_t start = 0;
    while (start < clean.size()) {
        size_t end = clean.find('\n', start);
        if (end == std::string::npos)
            end = clean.size();
        const std::string line = clean.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::smatch match;
        // For example, "12:00:00.000  pjsua_acc.c !..Adding" gives the sender "pjsua_acc.c" and
        // the message "Adding".
        if (std::regex_search(line, match, decoration()))
            reply.logs.push_back(
                LogEntry{match[1].str(), line.substr(static_cast<size_t>(match.length(0)))});
        else
            reply.text += line + "\n";
    }
    return reply;
}

std::vector<TracedRequest> received_requests(const std::string& diagnostics,
                                             const std::string& method) {
    std::vector<TracedRequest> found;
    const std::string marker = "message received [";
    // Everything before this heading is skipped. Without the heading the position is npos, the
    // loop does not start and the result is empty.
    size_t at = diagnostics.find("\nsipp messages:\n");
    while (at != std::string::npos) {
        at = diagnostics.find(marker, at);
        if (at == std::string::npos)
            break;
        const size_t start = diagnostics.find("\n\n", at);
        if (start == std::string::npos)
            break;
        at = start + 2;
        // The blank after the method keeps a longer method name from matching. Responses begin
        // with "SIP/2.0", so they are passed over too.
        if (diagnostics.compare(at, method.size() + 1, method + " ") != 0)
            continue;
        // The trace may be read while sipp is still writing it. A request whose head is unfinished
        // is not counted until a later read.
        const size_t head_end = diagnostics.find("\r\n\r\n", at);
        if (head_end == std::string::npos)
            break;
        TracedRequest request;
        // The extra 2 keeps the line break of the last header, so each header line in head ends
        // the same way.
        request.head = diagnostics.substr(at, head_end + 2 - at);
        static const std::regex length(R"((?:^|\r\n)(?:Content-Length|l) *: *(\d+))",
                                       std::regex::icase);
        std::smatch match;
        size_t body_length = 0;
        if (std::regex_search(request.head, match, length))
            body_length = static_cast<size_t>(std::strtoul(match[1].str().c_str(), nullptr, 10));
        // The length comes from the header, in its long or short form, so text that sipp writes
        // after the message stays out of the body. Without the header the body is empty.
        request.body = diagnostics.substr(head_end + 4, body_length);
        found.push_back(request);
        at = head_end + 4;
    }
    return found;
}

// The command session has logging turned down to 0 so that replies hold only command output, and
// the log session gets level 3. Both must be set before the first run(), which relies on that
// split.
void CliCallsTest::SetUp() {
    stack = std::make_unique<cli_test::CliStack>();
    ASSERT_TRUE(stack->wait_running(kWait));
    client = std::make_unique<cli_test::TelnetClient>(stack->telnet_port());
    ASSERT_TRUE(client->connected());
    log_client = std::make_unique<cli_test::TelnetClient>(stack->telnet_port());
    ASSERT_TRUE(log_client->connected());
    ASSERT_EQ(split_reply(client->run("log 0", kWait)).text, "");
    ASSERT_EQ(split_reply(log_client->run("log 3", kWait)).text, "");
    // Calls to sipp go over UDP: the UDP account becomes the default one.
    const Reply selected = run("acc next 0");
    ASSERT_TRUE(selected.has_log("pjsua_app_cli", "Current account changed to 0"))
        << selected.dump();
}

// The clients close before the stack that serves them goes away.
void CliCallsTest::TearDown() {
    log_client.reset();
    client.reset();
    stack.reset();
}

// Takes text in pieces of any size. With "ab\ncd" the line "ab" is recorded and "cd" waits for its
// line end in the next piece.
std::vector<LogEntry> CliCallsTest::absorb(const std::string& raw) {
    partial_ += raw;
    const size_t end = partial_.rfind('\n');
    if (end == std::string::npos)
        return {};
    const Reply lines = split_reply(partial_.substr(0, end + 1));
    partial_.erase(0, end + 1);
    history_.insert(history_.end(), lines.logs.begin(), lines.logs.end());
    return lines.logs;
}

size_t CliCallsTest::logged(const std::string& message) const {
    return static_cast<size_t>(std::count_if(history_.begin(), history_.end(),
                                             [&](const LogEntry& e) { return e.message == message; }));
}

Reply CliCallsTest::run(const std::string& command) {
    Reply reply;
    std::string text = without(without(client->run(command, kWait), '\a'), '\r');
    // Only one leading newline is dropped. Other blank lines stay in the text, unlike in
    // split_reply().
    if (!text.empty() && text[0] == '\n')
        text.erase(0, 1);
    reply.text = text;
    // The log session's own command comes after every line logged meanwhile.
    log_client->send_line("log 3");
    std::string raw = log_client->read_until(log_client->prompt(), kWait);
    const std::string& prompt = log_client->prompt();
    // After a timeout the prompt may be missing, so it is cut off only when it is really there.
    if (raw.size() >= prompt.size() &&
        raw.compare(raw.size() - prompt.size(), prompt.size(), prompt) == 0)
        raw.erase(raw.size() - prompt.size());
    // The added newline closes the last line, so nothing is left in partial_ to run into the next
    // output.
    reply.logs = absorb(raw + "\n");
    return reply;
}

// Counts from the start of the test, so a message that an earlier run() already collected
// satisfies the wait at once. To wait for a repeat, pass a higher count.
bool CliCallsTest::wait_for_log(const std::string& message, size_t times, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (logged(message) < times) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        absorb(log_client->read_until("\n", left));
    }
    return true;
}

bool CliCallsTest::wait_for_call_count(int count, milliseconds timeout) {
    const std::string wanted = "You have " + std::to_string(count) + " active call";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Reply reply = run("call list");
        // The character after "call" is compared too: a newline for 0 or 1, an "s" for more.
        if (reply.text.compare(0, wanted.size() + 1, wanted + (count > 1 ? "s" : "\n")) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(100));
    }
}

bool CliCallsTest::wait_udp_listening(uint16_t port, milliseconds timeout) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ifstream table("/proc/net/udp");
        std::string line;
        // The kernel lists ports in hexadecimal, so 5060 is searched as ":13C4 ". The position
        // limit keeps the match within the address columns.
        while (std::getline(table, line))
            if (line.find(wanted) != std::string::npos && line.find(wanted) < 30)
                return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

bool CliCallsTest::wait_for_requests(const test_host::SippPeer& peer, const std::string& method,
                                     size_t count, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (received_requests(peer.diagnostics(), method).size() >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(50));
    }
}

uint16_t CliCallsTest::peer_port() {
    for (;;) {
        const uint16_t port = test_host::free_loopback_port();
        // A peer on the stack's own port would clash with it.
        if (port != stack->sip_port())
            return port;
    }
}

std::string CliCallsTest::stack_address() const {
    return "127.0.0.1:" + std::to_string(stack->sip_port());
}

std::string CliCallsTest::url(const std::string& user, uint16_t port) {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(port);
}

std::unique_ptr<test_host::SippPeer> CliCallsTest::uas(const std::string& scenario, uint16_t port,
                                                       std::vector<std::string> extra) {
    std::vector<std::string> args = {"-ci", "127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto peer = std::make_unique<test_host::SippPeer>(test_host::sipp_scenario(scenario), port, "",
                                                      args);
    // The INVITE must not be sent before sipp listens. This is a non-fatal check because the
    // function has to return the peer.
    EXPECT_TRUE(wait_udp_listening(port)) << scenario;
    return peer;
}

// No listening check is needed, as sipp sends first here and the tests wait for its call to
// appear.
std::unique_ptr<test_host::SippPeer> CliCallsTest::caller(const std::string& scenario,
                                                          std::vector<std::string> extra) {
    std::vector<std::string> args = {"-ci", "127.0.0.1", "-m", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<test_host::SippPeer>(test_host::sipp_scenario(scenario), peer_port(),
                                                 stack_address(), args);
}

}  // namespace cli_calls
