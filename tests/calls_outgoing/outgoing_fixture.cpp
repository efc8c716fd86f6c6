/*
 * Records what the stack under test logs, reports and prints, and drives the component through the
 * calls a host would make. The log and media taps run as stack callbacks, store what they see
 * under one mutex and wake the waiting test through one condition variable. SetUp fixes the order:
 * the taps are emptied and the log tap is configured before the stack starts, and the media tap is
 * hooked in afterwards. The call helpers then go through CallAsFunc, while the bridge helpers ask
 * the stack directly which slots are connected.
 */
#include "outgoing_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <regex>

#include <pjsua-lib/pjsua_internal.h>

#include "app/app_settings.h"

namespace outgoing {

namespace {

std::mutex tap_mutex;
// Signalled for new log lines and for new media reports alike, so each waiter checks its own
// condition again after a wake-up.
std::condition_variable tap_changed;
std::vector<LogEntry> entries;  // guarded by tap_mutex
size_t media_report_count = 0;  // guarded by tap_mutex
// The component's own callback, saved when the tap is installed. The tap calls it without a null
// check, so it has to be set before the tap takes its place.
void (*component_media_report)(pjsua_call_id) = nullptr;

// "hh:mm:ss.mmm", the sender right-aligned, a space, the thread-switch mark
// and the indent dots (the stack's default decoration).
const std::regex& decoration() {
    // For "10:20:30.456         main  ..No current call" the group holds "main" and the match ends
    // after the two dots, which leaves "No current call". Dots that belong to the start of a
    // message are taken as indent too.
    static const std::regex pattern(R"(^\d\d:\d\d:\d\d\.\d{3} +(\S+) [ !]\.*)");
    return pattern;
}

// A line without the decoration is kept whole with an empty sender, so it can still be found by
// its text.
LogEntry split(int level, std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::smatch match;
    if (!std::regex_search(text, match, decoration()))
        return LogEntry{level, std::string(), text};
    return LogEntry{level, match[1].str(), text.substr(static_cast<size_t>(match.length(0)))};
}

// Counts only after the component's callback has returned. A test that sees the count reach n can
// therefore rely on the component having finished its work for n reports.
void media_report_tap(pjsua_call_id call_id) {
    component_media_report(call_id);
    {
        std::lock_guard<std::mutex> lock(tap_mutex);
        ++media_report_count;
    }
    tap_changed.notify_all();
}

}  // namespace

// Runs on whichever thread logs. The line is split before the lock is taken, to hold the mutex
// only for the append, and a length of zero or less gives an empty entry.
void log_tap(int level, const char* data, int length) {
    test_host::capture_log(level, data, length);
    LogEntry entry = split(level, std::string(data, length > 0 ? static_cast<size_t>(length) : 0));
    {
        std::lock_guard<std::mutex> lock(tap_mutex);
        entries.push_back(std::move(entry));
    }
    tap_changed.notify_all();
}

// Returns a copy, so the caller can walk it without the lock while the stack goes on logging.
std::vector<LogEntry> log_entries() {
    std::lock_guard<std::mutex> lock(tap_mutex);
    return entries;
}

size_t log_count(const std::string& text) {
    std::lock_guard<std::mutex> lock(tap_mutex);
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const LogEntry& e) { return e.message == text; }));
}

// Counts every line since the last clear_taps, including those logged before the wait began, so a
// line that came early is not missed. Gives false when the time runs out.
bool wait_for_log(const std::string& text, size_t times, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(tap_mutex);
    return tap_changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(
                   std::count_if(entries.begin(), entries.end(),
                                 [&](const LogEntry& e) { return e.message == text; })) >= times;
    });
}

void clear_taps() {
    std::lock_guard<std::mutex> lock(tap_mutex);
    entries.clear();
    media_report_count = 0;
}

// Swaps the callback in the running stack's own settings, which are filled when the stack starts.
// Call it once per start: a second call would save the tap as the component's callback and make it
// call itself.
void install_media_report_tap() {
    component_media_report = pjsua_var.ua_cfg.cb.on_call_media_state;
    ASSERT_NE(component_media_report, nullptr);
    pjsua_var.ua_cfg.cb.on_call_media_state = &media_report_tap;
}

size_t media_reports() {
    std::lock_guard<std::mutex> lock(tap_mutex);
    return media_report_count;
}

bool wait_for_media_reports(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(tap_mutex);
    return tap_changed.wait_for(lock, timeout, [&] { return media_report_count >= count; });
}

StdoutCapture::StdoutCapture() {
    // Text still buffered from before belongs to the real output and must leave before the
    // descriptor changes.
    std::fflush(stdout);
    file_ = std::tmpfile();
    // Working on the descriptor also catches output that does not go through this stdout stream.
    // The copy kept here is the way back.
    saved_ = ::dup(STDOUT_FILENO);
    if (file_ && saved_ >= 0)
        ::dup2(fileno(file_), STDOUT_FILENO);
}

// Gives standard output back even when a failed ASSERT leaves the test before finish() is called.
StdoutCapture::~StdoutCapture() {
    finish();
}

// A null file_ marks the capture as finished, so a second call, such as the destructor's, returns
// an empty text.
std::string StdoutCapture::finish() {
    if (!file_)
        return std::string();
    // Must come before the descriptor is restored, or the last buffered text would go to the real
    // output and be absent from the result.
    std::fflush(stdout);
    if (saved_ >= 0) {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string text;
    // The redirected descriptor shares its file position with file_, which therefore stands at the
    // end of what was written.
    std::rewind(file_);
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        text.append(buffer, got);
    std::fclose(file_);
    file_ = nullptr;
    return text;
}

std::vector<int> listeners_of(int slot) {
    pjsua_conf_port_info info;
    if (slot < 0 || pjsua_conf_get_port_info(slot, &info) != PJ_SUCCESS)
        return {};
    return std::vector<int>(info.listeners, info.listeners + info.listener_cnt);
}

// Looks in one direction only; two-way audio needs a second check with the slots exchanged.
bool conf_connected(int from, int to) {
    const std::vector<int> listeners = listeners_of(from);
    return std::find(listeners.begin(), listeners.end(), to) != listeners.end();
}

uint16_t other_free_port(std::initializer_list<uint16_t> taken) {
    for (;;) {
        const uint16_t port = test_host::free_loopback_port();
        if (std::find(taken.begin(), taken.end(), port) == taken.end())
            return port;
    }
}

void OutgoingCallTest::SetUp() {
    test_host::clear_captured_log();
    clear_taps();
    // Has to be set before the start, when the stack takes over its logging settings.
    app_settings.logging_config.cb = &log_tap;
    local_port = test_host::free_loopback_port();
    peer_port = other_free_port({local_port});
    ASSERT_TRUE(session.start_on(local_port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    install_media_report_tap();
}

std::unique_ptr<test_host::SippPeer> OutgoingCallTest::start_peer(const std::string& scenario,
                                                                  std::vector<std::string> extra,
                                                                  uint16_t port) {
    // With "-m 1" sipp ends after one call, which lets a test wait for its exit status. The extra
    // arguments follow these.
    std::vector<std::string> args = {"-ci", "127.0.0.1", "-m", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<test_host::SippPeer>(test_host::sipp_scenario(scenario),
                                                 port ? port : peer_port, "", args);
}

std::u16string OutgoingCallTest::peer_uri(uint16_t port) const {
    return test_host::from_utf8("sip:service@127.0.0.1:" + std::to_string(port ? port : peer_port));
}

tVariant OutgoingCallTest::call(const char16_t* method, std::vector<tVariant> params,
                                bool* answered, tVariant passed) {
    // The result starts as the value passed in, so a test can see whether the method wrote to it.
    tVariant result = passed;
    const bool done = session->CallAsFunc(session.method(method), &result,
                                          params.empty() ? nullptr : params.data(),
                                          static_cast<int32_t>(params.size()));
    if (answered)
        *answered = done;
    return result;
}

tVariant OutgoingCallTest::make_call(std::u16string destination, int32_t account) {
    // The fifth letter is the Cyrillic capital U+0421, not a Latin C; the Latin spelling would
    // look up a different name.
    return call(u"Make\u0421all",
                {test_host::text_variant(destination), test_host::int_variant(account)});
}

// A result that is not a number also becomes -1, the same as a refused call.
int OutgoingCallTest::make_call_to_peer() {
    tVariant result = make_call(peer_uri());
    if (result.vt != VTYPE_R8)
        return -1;
    return static_cast<int>(result.dblVal);
}

bool OutgoingCallTest::wait_event(const std::string& name, test_host::HostEvent* found) {
    return session.connection.wait_for(name, kWait, found);
}

std::vector<std::string> OutgoingCallTest::event_texts(const std::string& name) const {
    std::vector<std::string> texts;
    for (const test_host::HostEvent& event : session.connection.events())
        if (event.name == name)
            texts.push_back(event.data);
    return texts;
}

}  // namespace outgoing
