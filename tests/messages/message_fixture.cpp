/*
 * Collects host events and log lines as they arrive, lets a test wait for them, and drives the
 * component through its call interface and through sipp peers. Both recorders work alike: an entry
 * is appended under a mutex, then waiters are woken and search the whole list again, so an entry
 * that came before the wait is found too. Events belong to one fixture object, while log lines are
 * kept for the whole process, including those of earlier tests. SetUp has to finish before the
 * call helpers or send_message are used.
 */
#include "message_fixture.h"

#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <pjsua-lib/pjsua.h>

#include "app/app_settings.h"
#include "sipp_trace.h"

namespace messages {

// These strings are constructed at start-up, in no fixed order relative to globals of other source
// files, so use them inside functions and not to initialise such globals.
const std::string kSo = "\x0e";
const std::string kDeliveryPrefix = "\r\x0e\rOK";
const std::string kReadPrefix = "\r\x0e\rIsRead";

// The time is read before the lock is taken, so waiting for the mutex does not delay it. The lock
// is released before the notification, so that a woken waiter does not run straight into a held
// mutex.
bool TimedEvents::ExternalEvent(WCHAR_T*, WCHAR_T* message, WCHAR_T* data) {
    TimedEvent event{test_host::to_utf8(message), test_host::to_utf8(data), Clock::now()};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    arrived_.notify_all();
    return true;
}

std::vector<TimedEvent> TimedEvents::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> TimedEvents::names() const {
    std::vector<std::string> found;
    // Walks a copy, so no lock is held here and events arriving meanwhile do not disturb the loop.
    for (const TimedEvent& event : events())
        found.push_back(event.name);
    return found;
}

std::vector<std::string> TimedEvents::data_of(const std::string& name) const {
    std::vector<std::string> found;
    for (const TimedEvent& event : events())
        if (event.name == name)
            found.push_back(event.data);
    return found;
}

bool TimedEvents::wait_for(const std::string& name, size_t count, milliseconds timeout,
                           TimedEvent* found) {
    // The count starts at 1 and covers every event since the recorder was made, not since this
    // call: with one such event already stored, a count of 2 waits for the next. A count of 0
    // matches nothing and runs into the timeout.
    std::unique_lock<std::mutex> lock(mutex_);
    const TimedEvent* match = nullptr;
    const bool seen = arrived_.wait_for(lock, timeout, [&] {
        size_t seen_count = 0;
        for (const TimedEvent& event : events_)
            if (event.name == name && ++seen_count == count) {
                match = &event;
                return true;
            }
        return false;
    });
    // The pointer leads into the vector, which may move its elements when it grows; the lock is
    // still held here, so it is valid. On a timeout *found stays as it was.
    if (seen && found)
        *found = *match;
    return seen;
}

namespace {

// Kept at file level because the logging callback is a plain function with no object to reach them
// through.
std::mutex log_mutex;
std::condition_variable log_arrived;
std::vector<TimedLine> log_lines;

// "12:34:56.789 pjsua_app      message": the time, the sender in its
// field, then the message; indentation and a thread mark may precede it.
// The length of what precedes the message, or 0 for another line.
size_t app_prefix_length(const std::string& text) {
    const char time_form[] = "dd:dd:dd.ddd";
    const size_t time_length = sizeof time_form - 1;
    if (text.size() < time_length)
        return 0;
    for (size_t i = 0; i < time_length; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (time_form[i] == 'd' ? !digit : text[i] != time_form[i])
            return 0;
    }
    // At least one blank must separate time and sender. The test for npos has to come before
    // compare(), which throws on a position past the end.
    size_t at = text.find_first_not_of(' ', time_length);
    const std::string sender = "pjsua_app";
    if (at == time_length || at == std::string::npos || text.compare(at, sender.size(), sender))
        return 0;
    at += sender.size();
    // The name must end here: a sender such as "pjsua_app.c" is not the component.
    if (at >= text.size() || text[at] != ' ')
        return 0;
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos)
        return text.size();
    // In "12:34:56.789 pjsua_app  ..text" the sender ends at 22, the blanks at 24 and the dots at
    // 26, which is returned. A message that itself begins with '!' or '.' loses those characters
    // too.
    const size_t message = text.find_first_not_of("!.", at);
    return message == std::string::npos ? text.size() : message;
}

}  // namespace

void record_log(int level, const char* data, int length) {
    // The length decides where the text ends, and a negative one gives an empty line. One trailing
    // newline is then dropped, as it would spoil the exact comparison of messages.
    TimedLine line{level, std::string(data, length > 0 ? static_cast<size_t>(length) : 0),
                   Clock::now()};
    if (!line.text.empty() && line.text.back() == '\n')
        line.text.pop_back();
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        log_lines.push_back(std::move(line));
    }
    log_arrived.notify_all();
}

std::vector<TimedLine> logged_lines() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_lines;
}

bool app_message(const TimedLine& line, std::string* message) {
    const size_t prefix = app_prefix_length(line.text);
    if (prefix == 0)
        return false;
    *message = line.text.substr(prefix);
    return true;
}

std::vector<std::string> app_messages() {
    std::vector<std::string> found;
    for (const TimedLine& line : logged_lines()) {
        std::string message;
        if (app_message(line, &message))
            found.push_back(message);
    }
    return found;
}

std::string app_log() {
    std::string text = "component log:\n";
    for (const std::string& message : app_messages())
        text += visible(message) + "\n";
    return text;
}

bool wait_for_app_message(const std::string& message, milliseconds timeout, TimedLine* found) {
    // Reads log_lines directly, because logged_lines() would lock the same non-recursive mutex
    // again. The earliest matching line wins.
    std::unique_lock<std::mutex> lock(log_mutex);
    return log_arrived.wait_for(lock, timeout, [&] {
        for (const TimedLine& line : log_lines) {
            std::string text;
            if (app_message(line, &text) && text == message) {
                if (found)
                    *found = line;
                return true;
            }
        }
        return false;
    });
}

std::string local_stamp() {
    // The component's clock: time() reads a coarser one, which can still
    // be in the last second when the component's is in the next.
    timeval precise{};
    gettimeofday(&precise, nullptr);
    std::time_t now = precise.tv_sec;
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

::testing::AssertionResult matches_with_stamp(const std::string& expected,
                                              const std::string& actual, const std::string& before,
                                              const std::string& after) {
    const std::string mark = "{NOW}";
    const size_t at = expected.find(mark);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "no {NOW} in " << visible(expected);
    const std::string head = expected.substr(0, at);
    const std::string tail = expected.substr(at + mark.size());
    auto failure = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << "\n  expected: " << visible(expected)
                                             << "\n    actual: " << visible(actual);
    };
    // The size is compared first, which keeps the offsets below within the text. For "A/{NOW}|x"
    // the head and the tail have 2 characters each, so actual must have 2 + 14 + 2 = 18.
    if (actual.size() != head.size() + 14 + tail.size() || actual.compare(0, head.size(), head) ||
        actual.compare(head.size() + 14, std::string::npos, tail))
        return failure("texts differ");
    const std::string stamp = actual.substr(head.size(), 14);
    for (char c : stamp)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return failure("the stamp is not 14 digits");
    // With fourteen digits on each side, comparing as text is comparing by time; both ends are
    // included.
    if (stamp < before || stamp > after)
        return failure("the stamp " + stamp + " is not between " + before + " and " + after);
    return ::testing::AssertionSuccess();
}

namespace {

// Whether /proc/net/udp lists a socket bound to the port on 127.0.0.1 or
// on every address; reading it leaves the port alone.
bool udp_port_bound(uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column titles
    char wanted[16];
    // The table gives ports as four upper-case hex digits: 5060 becomes ":13C4".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || local.substr(colon) != wanted)
            continue;
        const std::string address = local.substr(0, colon);
        if (address == "0100007F" || address == "00000000")
            return true;
    }
    return false;
}

// Nothing signals that a socket was bound or closed: look again soon.
bool wait_until_port(uint16_t port, bool bound, milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    // The state is looked at before the deadline, so a port already as wanted succeeds even with
    // no time left.
    while (udp_port_bound(port) != bound) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

}  // namespace

bool wait_until_bound(uint16_t port, milliseconds timeout) {
    return wait_until_port(port, true, timeout);
}

std::unique_ptr<test_host::SippPeer> start_listening_peer(const std::string& scenario,
                                                          uint16_t port,
                                                          std::vector<std::string> extra) {
    // A fixed port (5060) may still be held by a process outside this run.
    if (!wait_until_port(port, false, milliseconds(30000)))
        ADD_FAILURE() << "UDP port " << port << " on 127.0.0.1 stays taken by another process";
    std::vector<std::string> args = {"-ci", "127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto peer =
        std::make_unique<test_host::SippPeer>(test_host::sipp_scenario(scenario), port, "", args);
    // This wait proves something only because the port was seen free before: a socket of another
    // process would satisfy it as well. A failure is recorded without stopping, and the peer is
    // returned all the same.
    if (!wait_until_bound(port, milliseconds(10000)))
        ADD_FAILURE() << "sipp does not listen on port " << port << "\n" << peer->diagnostics();
    return peer;
}

std::string typing_body(bool active) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">"
               "<state>") +
           (active ? "active" : "idle") +
           "</state><contenttype>text/plain</contenttype></isComposing>";
}

tVariant text_param(std::u16string& storage, const std::string& text) {
    storage = test_host::from_utf8(text);
    return test_host::text_variant(storage);
}

void MessageTest::SetUp() {
    session->Init(&host);
    // pjsua takes its logging settings when it is initialised, so the callback is set before
    // start_on. If an assertion below fails, the test body does not run.
    app_settings.logging_config.cb = &record_log;
    port = test_host::free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

bool MessageTest::call(const char16_t* method, std::vector<tVariant> params, tVariant* result) {
    *result = test_host::empty_variant();
    return session->CallAsFunc(session.method(method), result,
                               params.empty() ? nullptr : params.data(),
                               static_cast<int32_t>(params.size()));
}

int MessageTest::add_account(const std::string& uri, const std::string& realm,
                             const std::string& user, const std::string& password) {
    // The variants refer to these strings, so they are declared here to last beyond the call.
    std::u16string storage[5];
    std::vector<tVariant> params = {text_param(storage[0], uri), text_param(storage[1], ""),
                                    text_param(storage[2], realm), text_param(storage[3], user),
                                    text_param(storage[4], password)};
    tVariant result;
    // -100 stands for a failed call or a result that is not a double.
    if (!call(u"AddAccount", params, &result) || result.vt != VTYPE_R8)
        return -100;
    return static_cast<int>(result.dblVal);
}

bool MessageTest::delete_account(int id) {
    tVariant result;
    // The type is checked before bVal is read, since the variant's values share storage.
    return call(u"DelAcnt", {test_host::int_variant(id)}, &result) && result.vt == VTYPE_BOOL &&
           result.bVal;
}

int MessageTest::send_message(const std::string& from, const std::string& to,
                              const std::string& content_type, const std::string& body,
                              std::string* diagnostics) {
    // "-m 1" ends sipp after one call, so the wait below can finish before its timeout. The "-key"
    // pairs fill in the scenario's keywords.
    test_host::SippPeer sender(test_host::sipp_scenario("message_sends_one.xml"),
                               test_host::free_loopback_port(), target(),
                               {"-ci", "127.0.0.1", "-m", "1", "-key", "from", from, "-key", "to",
                                to, "-key", "content_type", content_type, "-key", "body", body});
    const int status = sender.wait(kSippTimeout);
    if (diagnostics)
        *diagnostics = sender.diagnostics();
    return status;
}

}  // namespace messages
