// A running component on a free loopback port with a scratch folder, its
// host events recorded and the stack's log captured; helpers for sox,
// the conference bridge and the component's methods.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace media {

using std::chrono::milliseconds;

constexpr milliseconds kEventTimeout{20000};
constexpr milliseconds kSippTimeout{40000};

// Host connection recording every event, with waits on name and data.
class HostLog : public test_host::ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;
    std::vector<test_host::HostEvent> events() const;
    // Waits for an event of that name whose data starts so.
    bool wait_for(const std::string& name, const std::string& data_start, milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<test_host::HostEvent> events_;
};

// Runs a shell command; its standard output and error, and its exit status.
struct CommandResult {
    int status;
    std::string output;
};
CommandResult run_command(const std::string& command);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

// What sox and soxi tell of a sound file.
struct SoundFacts {
    unsigned rate = 0;
    unsigned channels = 0;
    double seconds = 0;   // soxi -D
    double rms = 0;       // of the whole file
    double tone_rms = 0;  // after a band-pass around 1 kHz
};
// False with a message when soxi or sox cannot read the file.
::testing::AssertionResult read_sound_facts(const std::string& path, SoundFacts* facts);

// The RMS amplitude, after a band-pass of 200 Hz around hz, of the stretch
// of a sound that starts at start seconds and lasts length; input is what
// sox takes before the file's name (e.g. "-t ul -r 8000 -c 1").
::testing::AssertionResult band_rms(const std::string& input, const std::string& path, double start,
                                    double length, double hz, double* rms);

// Makes a file with sox: "sox -n OPTIONS PATH synth ..." style arguments.
void make_sound(const std::string& sox_arguments);

// The slots the bridge sends the slot's audio to; empty for no slot.
std::vector<int> listeners_of(pjsua_conf_port_id slot);
bool slot_feeds(pjsua_conf_port_id source, pjsua_conf_port_id sink);
// Every slot of the bridge in use, and the one whose port has the name.
std::vector<pjsua_conf_port_id> conf_slots();
pjsua_conf_port_id slot_named(const std::string& name);

// Polls the condition until it holds; false on time-out.
bool wait_until(const std::function<bool()>& condition, milliseconds timeout);

// Whether the stack logged the message from that sender.
bool logged(const std::string& sender, const std::string& message);
std::string captured_log_text();

// Standard output written while the body runs.
std::string capture_stdout(const std::function<void()>& body);

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the method as a function; the result starts as given and
    // *answered gets what CallAsFunc answered (expected true when null).
    tVariant call(const char16_t* method, std::vector<tVariant> params,
                  tVariant result = test_host::empty_variant(), bool* answered = nullptr);
    tVariant call_with_text(const char16_t* method, const std::string& text,
                            tVariant result = test_host::empty_variant());

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }

    // The recorder outlives the session, whose destruction still raises
    // the events of the calls it ends.
    HostLog host;
    test_host::Session session;
    uint16_t port = 0;
    std::string dir;  // scratch folder, also the working folder
};

// A fixture with sipp callers that stream media_peer_audio.ul.
class CallsTest : public MediaTest {
protected:
    void TearDown() override;

    // Binds the calls' RTP to loopback and offers it from there.
    void bind_media_to_loopback();
    // Writes the peer's audio: raw 8 kHz mu-law from sox synth arguments
    // (e.g. "sine 1000"), 30 seconds of it.
    void write_peer_audio(const std::string& synth);
    // Starts sipp placing that many calls with the peer audio, and has
    // the calls' media bound to loopback.
    void start_callers(int calls);
    // Answers the ringing call and waits until it is confirmed and the
    // component has made it the talk slot; false on time-out.
    bool answer(pjsua_call_id call_id);
    // Hangs up every call and waits for sipp to end well.
    void hang_up_all();

    std::unique_ptr<test_host::SippPeer> callers;
    int call_count = 0;
    bool hung_up = false;
};

}  // namespace media
