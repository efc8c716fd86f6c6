/*
 * Runs the component with a recording host, feeds it calls from sipp and measures the sound that
 * results. MediaTest makes a scratch folder, works inside it and starts the session there. Events
 * land in HostLog, where wait_for() blocks on them, while wait_until() polls for state that
 * announces nothing. CallsTest goes from start_callers() through answer() for a call to
 * hang_up_all(), which also checks sipp's exit status. Sound is made and measured by sox commands
 * run through the shell, and the conference bridge is read through pjsua.
 */
#include "media_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "app/app_settings.h"
#include "app/call_callbacks.h"

using test_host::empty_variant;
using test_host::from_utf8;
using test_host::HostEvent;
using test_host::int_variant;
using test_host::to_utf8;

namespace media {

// Stores converted copies, so nothing kept points into the caller's buffers. The lock is released
// before the notification, so a woken waiter does not run straight into a held mutex.
bool HostLog::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(HostEvent{to_utf8(source), to_utf8(message), to_utf8(data)});
    }
    arrived_.notify_all();
    return true;
}

std::vector<HostEvent> HostLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Searches the whole log and removes nothing: an event that came before the call counts, and the
// same event satisfies a second wait. data_start is a prefix, so an empty one accepts whatever
// data the event has.
bool HostLog::wait_for(const std::string& name, const std::string& data_start,
                       milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (const HostEvent& event : events_)
            if (event.name == name && event.data.rfind(data_start, 0) == 0)
                return true;
        return false;
    });
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult run_command(const std::string& command) {
    CommandResult result{-1, std::string()};
    // sox stat prints its report on stderr, so without this redirection the output parsed later
    // would be empty.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int raw = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, the same as a pipe that could not
    // be opened.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

namespace {

// The number after "NAME:" in sox stat's report, or a negative value.
double stat_value(const std::string& report, const std::string& name) {
    // The name goes into the pattern unescaped, which lets callers write \\s+ for the padding
    // inside sox's labels. An RMS is never below zero, so -1 can stand for a missing or unreadable
    // number.
    std::smatch match;
    const std::regex pattern(name + ":\\s*([-0-9.eE+]+)");
    if (!std::regex_search(report, match, pattern))
        return -1;
    try {
        return std::stod(match[1].str());
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

::testing::AssertionResult read_sound_facts(const std::string& path, SoundFacts* facts) {
    const std::string file = shell_quote(path);
    const CommandResult rate = run_command("soxi -r " + file);
    const CommandResult channels = run_command("soxi -c " + file);
    const CommandResult seconds = run_command("soxi -D " + file);
    if (rate.status != 0 || channels.status != 0 || seconds.status != 0)
        return ::testing::AssertionFailure() << "soxi cannot read " << path << ": " << rate.output;
    try {
        facts->rate = static_cast<unsigned>(std::stoul(rate.output));
        facts->channels = static_cast<unsigned>(std::stoul(channels.output));
        facts->seconds = std::stod(seconds.output);
    } catch (const std::exception&) {
        return ::testing::AssertionFailure() << "soxi's answers for " << path << ": "
                                             << rate.output << channels.output << seconds.output;
    }
    const CommandResult whole = run_command("sox " + file + " -n stat");
    // The band filter keeps only 900 to 1100 Hz. For a clean 1000 Hz tone this RMS comes close to
    // the unfiltered one, while for other sound it falls well below.
    const CommandResult tone = run_command("sox " + file + " -n sinc 900-1100 stat");
    if (whole.status != 0 || tone.status != 0)
        return ::testing::AssertionFailure() << "sox stat failed: " << whole.output << tone.output;
    facts->rms = stat_value(whole.output, "RMS\\s+amplitude");
    facts->tone_rms = stat_value(tone.output, "RMS\\s+amplitude");
    if (facts->rms < 0 || facts->tone_rms < 0)
        return ::testing::AssertionFailure() << "no RMS in sox's report: " << whole.output;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult band_rms(const std::string& input, const std::string& path, double start,
                                    double length, double hz, double* rms) {
    // The input text goes into the command unquoted, as sox options for the file that follows. The
    // band reaches 100 Hz to each side: hz 440 filters 340 to 540, and hz must be over 100 for the
    // lower edge to stay positive.
    const std::string command = "sox " + input + " " + shell_quote(path) + " -n trim " +
                                std::to_string(start) + " " + std::to_string(length) + " sinc " +
                                std::to_string(hz - 100) + "-" + std::to_string(hz + 100) + " stat";
    const CommandResult stat = run_command(command);
    *rms = stat.status == 0 ? stat_value(stat.output, "RMS\\s+amplitude") : -1;
    if (*rms < 0)
        return ::testing::AssertionFailure() << command << ": " << stat.output;
    return ::testing::AssertionSuccess();
}

void make_sound(const std::string& sox_arguments) {
    const CommandResult made = run_command("sox -n " + sox_arguments);
    // A fatal assertion leaves only this function; the calling test goes on unless it checks for
    // the failure itself.
    ASSERT_EQ(made.status, 0) << "sox -n " << sox_arguments << ": " << made.output;
}

std::vector<int> listeners_of(pjsua_conf_port_id slot) {
    std::vector<int> found;
    pjsua_conf_port_info info;
    // An invalid or closed slot gives the same empty list as a slot nobody listens to, so
    // slot_feeds() is false for both.
    if (slot < 0 || pjsua_conf_get_port_info(slot, &info) != PJ_SUCCESS)
        return found;
    for (unsigned i = 0; i < info.listener_cnt; ++i)
        found.push_back(info.listeners[i]);
    return found;
}

bool slot_feeds(pjsua_conf_port_id source, pjsua_conf_port_id sink) {
    for (int listener : listeners_of(source))
        if (listener == sink)
            return true;
    return false;
}

std::vector<pjsua_conf_port_id> conf_slots() {
    pjsua_conf_port_id ids[PJSUA_MAX_CONF_PORTS];
    // Goes in as the capacity of the array and comes back as the number of slots filled in.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_conf_ports(ids, &count) != PJ_SUCCESS)
        return {};
    return std::vector<pjsua_conf_port_id>(ids, ids + count);
}

pjsua_conf_port_id slot_named(const std::string& name) {
    for (pjsua_conf_port_id slot : conf_slots()) {
        pjsua_conf_port_info info;
        // A pj_str_t need not be zero-terminated, so the name is built from its pointer and
        // length.
        if (pjsua_conf_get_port_info(slot, &info) == PJ_SUCCESS &&
            std::string(info.name.ptr, static_cast<size_t>(info.name.slen)) == name)
            return slot;
    }
    return PJSUA_INVALID_ID;
}

bool wait_until(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The sender is used as a regular expression, the message is compared literally and in full. The
// pattern swallows leading blanks, dots and exclamation marks, so a message given with one of
// these in front never matches.
bool logged(const std::string& sender, const std::string& message) {
    // "12:34:56.789         sender  message": the time, the sender padded
    // to its field, then the message after blanks and indentation marks.
    const std::regex line("^[0-9:. ]+ " + sender + "[ .!]+(.*)$");
    for (const test_host::LogLine& captured : test_host::captured_log()) {
        std::smatch match;
        if (std::regex_match(captured.text, match, line) && match[1].str() == message)
            return true;
    }
    return false;
}

std::string captured_log_text() {
    std::string text;
    for (const test_host::LogLine& line : test_host::captured_log())
        text += line.text + "\n";
    return text;
}

// Redirects descriptor 1 itself, which also catches output that bypasses stdio. The first flush
// sends earlier text to the real stdout, the second moves the body's text into the file before the
// descriptor is restored. The body has to return normally for the restoring lines to run.
std::string capture_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    char pattern[] = "/tmp/fonaxis-media-stdout-XXXXXX";
    const int sink = mkstemp(pattern);
    if (sink < 0)
        return "(no capture file)";
    const int saved = dup(STDOUT_FILENO);
    dup2(sink, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with sink, which therefore stands at the
    // end of what was written.
    lseek(sink, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got;
    while ((got = read(sink, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(sink);
    unlink(pattern);
    return text;
}

void MediaTest::SetUp() {
    char pattern[] = "/tmp/fonaxis-media-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // sipp finds its audio file in its working folder, which it inherits.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    session->Init(&host);
    test_host::clear_captured_log();
    // pjsua takes its logging configuration when it is initialised, so the callback is set before
    // start_on().
    app_settings.logging_config.cb = &test_host::capture_log;
    port = test_host::free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

void MediaTest::TearDown() {
    // The working folder belongs to the whole process, so it is left before being deleted;
    // otherwise later tests would start in a folder that is gone.
    if (chdir("/") != 0)
        ADD_FAILURE() << "cannot leave the scratch folder";
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

tVariant MediaTest::call(const char16_t* method, std::vector<tVariant> params, tVariant result,
                         bool* answered) {
    // With answered given, the caller judges the outcome and a refusal is no failure; without it,
    // a false return fails the test.
    const bool ok = session->CallAsFunc(session.method(method), &result,
                                        params.empty() ? nullptr : params.data(),
                                        static_cast<int32_t>(params.size()));
    if (answered)
        *answered = ok;
    else
        EXPECT_TRUE(ok) << to_utf8(method);
    return result;
}

tVariant MediaTest::call_with_text(const char16_t* method, const std::string& text,
                                   tVariant result) {
    // A tVariant holds a pointer to its text, so the string needs a named variable that lives
    // until the call has returned.
    std::u16string storage = from_utf8(text);
    return call(method, {test_host::text_variant(storage)}, result);
}

// Calls are ended while the session still runs, unless the test already did so, and sipp is let go
// before the base class deletes the folder it works in.
void CallsTest::TearDown() {
    if (callers && !hung_up)
        hang_up_all();
    callers.reset();
    MediaTest::TearDown();
}

void CallsTest::write_peer_audio(const std::string& synth) {
    // Headerless mu-law at one byte per sample: 30 seconds at 8000 Hz mono make 240000 bytes.
    make_sound("-r 8000 -c 1 -t ul " + shell_quote(path("media_peer_audio.ul")) + " synth 30 " +
               synth);
}

void CallsTest::bind_media_to_loopback() {
    pjsua_acc_id accounts[PJSUA_MAX_ACC];
    unsigned count = PJ_ARRAY_SIZE(accounts);
    ASSERT_EQ(pjsua_enum_accs(accounts, &count), PJ_SUCCESS);
    for (unsigned i = 0; i < count; ++i) {
        pj_pool_t* pool = pjsua_pool_create("media-test", 512, 512);
        pjsua_acc_config config;
        ASSERT_EQ(pjsua_acc_get_config(accounts[i], pool, &config), PJ_SUCCESS);
        // Confines RTP sockets opened for later calls to loopback, which is why start_callers()
        // does this before sipp places its first call.
        config.rtp_cfg.bound_addr = pj_str(const_cast<char*>("127.0.0.1"));
        ASSERT_EQ(pjsua_acc_modify(accounts[i], &config), PJ_SUCCESS);
        pj_pool_release(pool);
    }
}

void CallsTest::start_callers(int calls) {
    bind_media_to_loopback();
    call_count = calls;
    // The total (-m) and the limit of simultaneous calls (-l) are equal, so with 3 all three calls
    // can be open together and sipp finishes after the third.
    callers = std::make_unique<test_host::SippPeer>(
        test_host::sipp_scenario("media_caller_streams_audio.xml"), test_host::free_loopback_port(),
        target(),
        std::vector<std::string>{"-m", std::to_string(calls), "-l", std::to_string(calls), "-mi",
                                 "127.0.0.1", "-mp",
                                 std::to_string(test_host::free_loopback_port())});
}

bool CallsTest::answer(pjsua_call_id call_id) {
    // The semicolon closes the number, so waiting for call 1 is not satisfied by an event of call
    // 10.
    const std::string id = std::to_string(call_id) + ";";
    if (!host.wait_for("IncomingCall", id, kEventTimeout))
        return false;
    call(u"AnswerCall", {int_variant(call_id)});
    if (!host.wait_for("Confirmed", id, kEventTimeout))
        return false;
    // The Confirmed event alone does not show that audio is connected, so this also waits until
    // talk_slot names the bridge slot of the call's first media stream.
    return wait_until(
        [&] {
            pjsua_call_info info;
            return pjsua_call_get_info(call_id, &info) == PJ_SUCCESS &&
                   talk_slot.load() == info.media[0].stream.aud.conf_slot;
        },
        kEventTimeout);
}

// Relies on the calls having ids from 0 upwards, so three calls are 0, 1 and 2. The flag is set
// first, which keeps TearDown() from hanging up again. Callers must have been started, as their
// exit status is read here.
void CallsTest::hang_up_all() {
    hung_up = true;
    for (int id = 0; id < call_count; ++id)
        call(u"HangupCall", {int_variant(id)});
    EXPECT_EQ(callers->wait(kSippTimeout), 0) << callers->diagnostics();
}

}  // namespace media
