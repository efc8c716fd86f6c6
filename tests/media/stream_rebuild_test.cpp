// A re-INVITE that changes a call's media makes the stack rebuild the call's
// audio stream. The recording of the call and its conference partner must
// hear it afterwards as before: sipp callers re-offer, test sockets carry
// the RTP, sox judges the recording and what each caller is sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/media_methods.h"
#include "app/app_common.h"
#include "app/call_callbacks.h"
#include "media_fixture.h"
#include "rtp_peer.h"
#include "wav_files.h"

using test_host::int_variant;
using test_host::SippPeer;

namespace media {
namespace {

constexpr double kTone = 1000;
// What a tone sent at half of full scale keeps through the calls and the
// bridge is far above it; silence and other tones stay far below it.
constexpr double kHeard = 0.1;
constexpr double kNotHeard = 0.03;
// Audio judged in each stretch, and the time skipped before it while the
// new stream fills its jitter buffer.
constexpr double kJudged = 1.5;
constexpr double kSettle = 0.5;
constexpr milliseconds kAudioTimeout{15000};
const char kMuLaw[] = "-t ul -r 8000 -c 1";

class StreamRebuild : public CallsTest {
public:
    using MediaTest::call;

    void TearDown() override {
        for (pjsua_call_id id = 0; id < static_cast<int>(peers.size()); ++id)
            call(u"HangupCall", {int_variant(id)});
        for (const std::unique_ptr<SippPeer>& peer : peers)
            EXPECT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
        peers.clear();
        CallsTest::TearDown();
    }

    // A sipp caller with that scenario whose audio is at rtp's port (and
    // moves to moved's); the component answers and the tone starts.
    void call_in(const std::string& scenario, RtpPeer& rtp, const RtpPeer* moved = nullptr) {
        if (peers.empty())
            bind_media_to_loopback();
        const pjsua_call_id id = static_cast<pjsua_call_id>(peers.size());
        peers.push_back(std::make_unique<SippPeer>(
            test_host::sipp_scenario(scenario), test_host::free_loopback_port(), target(),
            std::vector<std::string>{"-m", "1", "-mi", "127.0.0.1", "-key", "rtp_port",
                                     std::to_string(rtp.port()), "-key", "moved_port",
                                     std::to_string(moved ? moved->port() : rtp.port())}));
        ASSERT_TRUE(answer(id)) << peers.back()->diagnostics();
        rtp.send_to(component_rtp_port(id));
    }

    // The component's RTP port for the call.
    static uint16_t component_rtp_port(pjsua_call_id id) {
        pjmedia_transport_info info;
        pjmedia_transport_info_init(&info);
        if (pjsua_call_get_med_transport_info(id, 0, &info) != PJ_SUCCESS)
            return 0;
        return pj_sockaddr_get_port(&info.sock_info.rtp_addr_name);
    }

    // Tells the caller to send its next re-INVITE.
    void cue(pjsua_call_id id) {
        const pj_str_t info = pj_str(const_cast<char*>("INFO"));
        ASSERT_EQ(pjsua_call_send_request(id, &info, nullptr), PJ_SUCCESS);
    }

    size_t events_of(const std::string& name, pjsua_call_id id) const {
        size_t count = 0;
        for (const test_host::HostEvent& event : host.events())
            count += event.name == name && event.data == std::to_string(id);
        return count;
    }

    // Waits until the event has come for the call once more than before.
    bool wait_for_another(const std::string& name, pjsua_call_id id, size_t before) {
        return wait_until([&] { return events_of(name, id) > before; }, kEventTimeout);
    }

    // Cues the caller's hold and then its resume, each awaited by its event.
    void peer_holds_and_resumes(pjsua_call_id id) {
        const size_t held = events_of("RemoteHold", id);
        const size_t active = events_of("CallIsActive", id);
        cue(id);
        ASSERT_TRUE(wait_for_another("RemoteHold", id, held));
        cue(id);
        ASSERT_TRUE(wait_for_another("CallIsActive", id, active));
    }

    // Waits until both callers got a stretch of audio more, and checks that
    // each was sent the other's tone and not its own.
    void expect_each_hears_the_other(RtpPeer& first, double first_hz, RtpPeer& second,
                                     double second_hz, const std::string& when) {
        SCOPED_TRACE(when);
        const size_t first_mark = first.received_size();
        const size_t second_mark = second.received_size();
        const size_t wanted = static_cast<size_t>((kSettle + kJudged) * 8000);
        const bool got = wait_until(
            [&] {
                return first.received_size() >= first_mark + wanted &&
                       second.received_size() >= second_mark + wanted;
            },
            kAudioTimeout);
        // The component sends next to nothing while a call gets silence.
        EXPECT_TRUE(got) << "audio sent to the callers: " << first.received_size() - first_mark
                         << " and " << second.received_size() - second_mark << " samples";
        if (!got)
            return;
        const struct {
            const char* name;
            std::string audio;
            double own_hz, other_hz;
        } callers[] = {{"first", first.received().substr(first_mark), first_hz, second_hz},
                       {"second", second.received().substr(second_mark), second_hz, first_hz}};
        for (const auto& c : callers) {
            SCOPED_TRACE(c.name);
            const std::string file = path(std::string(c.name) + ".ul");
            write_bytes(file, c.audio);
            double other = 0;
            double own = 0;
            ASSERT_TRUE(band_rms(kMuLaw, file, kSettle, kJudged, c.other_hz, &other));
            ASSERT_TRUE(band_rms(kMuLaw, file, kSettle, kJudged, c.own_hz, &own));
            EXPECT_GE(other, kHeard) << "the caller does not hear its partner";
            EXPECT_LT(own, kNotHeard) << "the caller hears itself";
        }
    }

    std::vector<std::unique_ptr<SippPeer>> peers;
};

// The recording: its length on disk in seconds of audio, waits on it.
class Recording {
public:
    explicit Recording(std::string file) : file_(std::move(file)) {
        pjsua_conf_port_info info;
        const pjsua_conf_port_id slot = pjsua_recorder_get_conf_port(recorder_id);
        if (pjsua_conf_get_port_info(slot, &info) == PJ_SUCCESS)
            bytes_per_second_ = 2.0 * info.clock_rate * info.channel_count;
    }

    double seconds() const {
        struct stat facts;
        if (stat(file_.c_str(), &facts) != 0 || facts.st_size < 44 || bytes_per_second_ <= 0)
            return 0;
        return (static_cast<double>(facts.st_size) - 44) / bytes_per_second_;
    }

    bool wait_for_seconds(double seconds) const {
        return wait_until([&] { return this->seconds() >= seconds; }, kAudioTimeout);
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
    double bytes_per_second_ = 0;
};

struct Reoffer {
    const char* name;
    const char* scenario;
    // Has the media re-offered, from where the call is answered and recorded
    // with the tone coming from rtp, until its audio is back.
    void (*run)(StreamRebuild& test, RtpPeer& rtp, RtpPeer& moved);
};

void PrintTo(const Reoffer& c, std::ostream* out) {
    *out << c.name;
}

class RecordingAcrossReoffer : public StreamRebuild,
                               public ::testing::WithParamInterface<Reoffer> {};

void peer_holds_and_resumes(StreamRebuild& t, RtpPeer&, RtpPeer&) {
    t.peer_holds_and_resumes(0);
}

void component_holds_and_releases(StreamRebuild& t, RtpPeer&, RtpPeer&) {
    const size_t active = t.events_of("CallIsActive", 0);
    tVariant held = t.call(u"HoldCall", {int_variant(0)});
    ASSERT_EQ(held.vt, VTYPE_BOOL);
    ASSERT_TRUE(held.bVal);
    ASSERT_TRUE(wait_until(
        [] {
            pjsua_call_info info;
            return pjsua_call_get_info(0, &info) == PJ_SUCCESS &&
                   info.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD;
        },
        kEventTimeout));
    tVariant released = t.call(u"ReInvite", {int_variant(0)});
    ASSERT_EQ(released.vt, VTYPE_BOOL);
    ASSERT_TRUE(released.bVal);
    ASSERT_TRUE(t.wait_for_another("CallIsActive", 0, active));
}

void peer_moves_its_rtp(StreamRebuild& t, RtpPeer& rtp, RtpPeer& moved) {
    const size_t active = t.events_of("CallIsActive", 0);
    moved.send_to(StreamRebuild::component_rtp_port(0));
    rtp.send_to(0);
    t.cue(0);
    ASSERT_TRUE(t.wait_for_another("CallIsActive", 0, active));
    pjsua_stream_info stream;
    ASSERT_EQ(pjsua_call_get_stream_info(0, 0, &stream), PJ_SUCCESS);
    EXPECT_EQ(pj_sockaddr_get_port(&stream.info.aud.rem_addr), moved.port());
}

void peer_changes_codec(StreamRebuild& t, RtpPeer& rtp, RtpPeer&) {
    const size_t active = t.events_of("CallIsActive", 0);
    t.cue(0);
    rtp.send_to(StreamRebuild::component_rtp_port(0), RtpPeer::kPcma);
    ASSERT_TRUE(t.wait_for_another("CallIsActive", 0, active));
    pjsua_stream_info stream;
    ASSERT_EQ(pjsua_call_get_stream_info(0, 0, &stream), PJ_SUCCESS);
    EXPECT_EQ(stream.info.aud.fmt.pt, RtpPeer::kPcma);
}

}  // namespace

TEST_P(RecordingAcrossReoffer, TheToneIsRecordedBeforeAndAfter) {
    RtpPeer rtp(kTone);
    RtpPeer moved(kTone);
    call_in(GetParam().scenario, rtp, &moved);
    ASSERT_TRUE(call_with_text(u"WriteConvInFile", path("call.wav")).bVal);
    Recording recording(path("call.wav"));
    ASSERT_TRUE(recording.wait_for_seconds(kSettle + kJudged));
    const double before = recording.seconds();

    GetParam().run(*this, rtp, moved);
    if (HasFatalFailure())
        return;
    const double after = recording.seconds();
    ASSERT_TRUE(recording.wait_for_seconds(after + kSettle + kJudged))
        << "the recording stopped growing";
    ASSERT_TRUE(call(u"StopWritingConvInFile", {}).bVal);

    double tone_before = 0;
    double tone_after = 0;
    ASSERT_TRUE(band_rms("", recording.file(), before - kJudged, kJudged, kTone, &tone_before));
    ASSERT_TRUE(band_rms("", recording.file(), after + kSettle, kJudged, kTone, &tone_after));
    EXPECT_GE(tone_before, kHeard);
    EXPECT_GE(tone_after, kHeard) << "the tone is gone from the recording after the re-offer";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingAcrossReoffer,
    ::testing::Values(Reoffer{"PeerHoldsAndResumes", "media_caller_holds_and_resumes.xml",
                              &peer_holds_and_resumes},
                      Reoffer{"ComponentHoldsAndReleases", "media_caller_answers_reinvites.xml",
                              &component_holds_and_releases},
                      Reoffer{"PeerMovesItsRtp", "media_caller_moves_rtp.xml", &peer_moves_its_rtp},
                      Reoffer{"PeerChangesCodec", "media_caller_changes_codec.xml",
                              &peer_changes_codec}),
    [](const ::testing::TestParamInfo<Reoffer>& info) { return info.param.name; });

TEST_F(StreamRebuild, ConferenceCallersHearEachOtherAfterOneHoldsAndResumes) {
    constexpr double kFirstTone = 700;
    constexpr double kSecondTone = 1500;
    RtpPeer first(kFirstTone);
    RtpPeer second(kSecondTone);
    call_in("media_caller_holds_and_resumes.xml", first);
    call_in("media_caller_talks_until_bye.xml", second);
    ASSERT_EQ(talk_slot.load(), pjsua_call_get_conf_port(1));
    tVariant joined = call(u"ConfConnect", {int_variant(0)});
    ASSERT_EQ(joined.vt, VTYPE_BOOL);
    ASSERT_TRUE(joined.bVal);
    expect_each_hears_the_other(first, kFirstTone, second, kSecondTone, "before the hold");

    ASSERT_NO_FATAL_FAILURE(peer_holds_and_resumes(0));
    expect_each_hears_the_other(first, kFirstTone, second, kSecondTone, "after the resume");
}

// "ConfDisconnect" and "StopWritingConvInFile" end their links for good:
// a later re-offer brings back neither the partner nor the recorder, even
// when the recorder's slot has gone to a player since.
TEST_F(StreamRebuild, LinksTheHostEndedStayEnded) {
    RtpPeer first(kTone);
    RtpPeer second(kTone);
    call_in("media_caller_holds_and_resumes.xml", first);
    call_in("media_caller_talks_until_bye.xml", second);
    ASSERT_TRUE(call(u"ConfConnect", {int_variant(0)}).bVal);
    ASSERT_TRUE(call(u"ConfDisconnect", {int_variant(0)}).bVal);
    selected_call.store(0);
    ASSERT_TRUE(call_with_text(u"WriteConvInFile", path("call.wav")).bVal);
    const pjsua_conf_port_id recorder = recorder_slot;
    ASSERT_TRUE(call(u"StopWritingConvInFile", {}).bVal);
    const std::string music = path("music.wav");
    make_sound("-r 16000 -c 1 -b 16 " + shell_quote(music) + " synth 30 sine 440");
    ASSERT_EQ(call_with_text(u"PlayFile", music).vt, VTYPE_R4);
    ASSERT_EQ(slot_named(music), recorder) << "the player was to take the recorder's slot";

    ASSERT_NO_FATAL_FAILURE(peer_holds_and_resumes(0));
    const pjsua_conf_port_id held = pjsua_call_get_conf_port(0);
    const pjsua_conf_port_id other = pjsua_call_get_conf_port(1);
    EXPECT_EQ(listeners_of(held), std::vector<int>{0});
    EXPECT_EQ(listeners_of(other), std::vector<int>{0});
}

}  // namespace media
