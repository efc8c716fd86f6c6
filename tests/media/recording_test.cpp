// "WriteConvInFile" and "StopWritingConvInFile": a sipp caller streams
// audio into an answered call, the component records it, sox checks it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "addin/media_methods.h"
#include "app/app_common.h"
#include "app/call_callbacks.h"
#include "media_fixture.h"
#include "wav_files.h"

using test_host::int_variant;

namespace media {
namespace {

constexpr int32_t kPassed = 0x5EED;
constexpr milliseconds kRecordTime{3000};

pjsua_conf_port_id call_slot(pjsua_call_id call_id) {
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    // Takes the first media line and reads its audio part without looking at the type, so the call
    // has to have audio there.
    return info.media[0].stream.aud.conf_slot;
}

struct PeerAudio {
    const char* name;
    const char* synth;  // sox synth arguments for the peer's audio
    double min_rms, max_rms;
    double min_tone_rms, max_tone_rms;  // after a band-pass around 1 kHz
};

void PrintTo(const PeerAudio& c, std::ostream* out) {
    *out << c.name;
}

class Recording : public CallsTest, public ::testing::WithParamInterface<PeerAudio> {};
class RecordingWithoutACall : public MediaTest {};
class RecordingTwoCalls : public CallsTest {};
class RecordingNotAFile : public CallsTest {};

}  // namespace

TEST_P(Recording, RecordsWhatThePeerSendsIntoAValidWav) {
    const PeerAudio& c = GetParam();
    // The audio has to be written before the callers start, because they stream it into the
    // answered call.
    write_peer_audio(c.synth);
    start_callers(1);
    ASSERT_TRUE(answer(0)) << callers->diagnostics();
    ASSERT_EQ(selected_call.load(), 0);

    const std::string file = path("conversation.wav");
    tVariant started = call_with_text(u"WriteConvInFile", file, int_variant(kPassed));
    ASSERT_EQ(started.vt, VTYPE_BOOL);
    EXPECT_TRUE(started.bVal);
    const pjsua_conf_port_id talk = call_slot(0);
    EXPECT_EQ(talk_slot.load(), talk);
    EXPECT_EQ(recorder_slot, pjsua_recorder_get_conf_port(recorder_id));
    // Four links make up a recorded talk: the peer and the microphone both go to the recorder, so
    // both sides land in the file, and the last two keep peer and sound device hearing each other.
    EXPECT_TRUE(slot_feeds(talk, recorder_slot));
    EXPECT_TRUE(slot_feeds(0, recorder_slot));
    EXPECT_TRUE(slot_feeds(talk, 0));
    EXPECT_TRUE(slot_feeds(0, talk));

    std::this_thread::sleep_for(kRecordTime);  // audio flows into the file
    tVariant stopped = call(u"StopWritingConvInFile", {}, int_variant(kPassed));
    ASSERT_EQ(stopped.vt, VTYPE_BOOL);
    EXPECT_TRUE(stopped.bVal);
    pjsua_conf_port_info gone;
    // The recorder's port has left the conference, so asking for it by slot has to fail.
    EXPECT_NE(pjsua_conf_get_port_info(recorder_slot, &gone), PJ_SUCCESS);
    // A second stop finds no recorder to destroy and answers false, which differs from leaving the
    // result as passed.
    tVariant again = call(u"StopWritingConvInFile", {}, int_variant(kPassed));
    ASSERT_EQ(again.vt, VTYPE_BOOL);
    EXPECT_FALSE(again.bVal);
    hang_up_all();

    SoundFacts facts;
    ASSERT_TRUE(read_sound_facts(file, &facts));
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_EQ(facts.channels, 1u);
    // The recorder ran for about 3 s. The wide bounds allow for a loaded machine, where sleeping
    // and stopping take longer.
    EXPECT_GT(facts.seconds, 2.0);
    EXPECT_LT(facts.seconds, 6.0);
    // The two levels together tell the sounds apart: a 3 kHz tone is loud overall but falls below
    // 0.05 after the band-pass, while silence stays under 0.01 in both.
    EXPECT_GE(facts.rms, c.min_rms);
    EXPECT_LE(facts.rms, c.max_rms);
    EXPECT_GE(facts.tone_rms, c.min_tone_rms);
    EXPECT_LE(facts.tone_rms, c.max_tone_rms);

    // The header was completed when the recorder was destroyed.
    const std::string bytes = read_bytes(file);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 8 bytes up to and including itself, and the data size leaves
    // out the whole 44-byte header. Both stay too small if the header is not rewritten once the
    // sound is in.
    EXPECT_EQ(read_le(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(read_le(bytes, 40, 4), bytes.size() - 44);
}

INSTANTIATE_TEST_SUITE_P(
    PeerSends, Recording,
    ::testing::Values(PeerAudio{"Tone1kHz", "sine 1000", 0.1, 1.0, 0.1, 1.0},
                      PeerAudio{"Tone3kHz", "sine 3000", 0.1, 1.0, 0.0, 0.05},
                      PeerAudio{"Silence", "sine 1000 vol 0", 0.0, 0.01, 0.0, 0.01}),
    [](const ::testing::TestParamInfo<PeerAudio>& info) { return info.param.name; });

TEST_F(RecordingWithoutACall, NothingSelectedOrConferenceAnswersNoCurrentCall) {
    for (int selection : {-1, CONFERENCE_MARKER}) {
        SCOPED_TRACE(selection);
        // Without this, the line logged for the first selection would satisfy the check for the
        // second.
        test_host::clear_captured_log();
        selected_call.store(selection);
        const std::string file = path("never.wav");
        tVariant result = call_with_text(u"WriteConvInFile", file, int_variant(kPassed));
        ASSERT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_FALSE(result.bVal);
        EXPECT_TRUE(logged("main", "No current call")) << captured_log_text();
        // read_bytes gives an empty string for a missing file, so this holds whether the file was
        // never made or was left empty.
        EXPECT_TRUE(read_bytes(file).empty());
        EXPECT_EQ(talk_slot.load(), 0);
        EXPECT_EQ(selected_call.load(), selection);
    }
}

TEST_F(RecordingWithoutACall, StopWithNothingSelectedLeavesTheResult) {
    selected_call.store(-1);
    // With -1 selected the method returns before it sets an answer, so the integer stays. With
    // CONFERENCE_MARKER, in the next test, it goes on to look for a recorder and answers false.
    tVariant result = call(u"StopWritingConvInFile", {}, int_variant(kPassed));
    EXPECT_EQ(result.vt, VTYPE_I4);
    EXPECT_EQ(result.lVal, kPassed);
    EXPECT_TRUE(logged("main", "No current call")) << captured_log_text();
}

TEST_F(RecordingWithoutACall, StopWithoutARecorderAnswersFalse) {
    selected_call.store(CONFERENCE_MARKER);
    tVariant result = call(u"StopWritingConvInFile", {}, int_variant(kPassed));
    ASSERT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_FALSE(result.bVal);
    EXPECT_FALSE(logged("main", "No current call"));
}

// The recorder would open a FIFO under the stack's lock and hold every SIP
// answer until a reader came: a FIFO or a folder is refused at once, with
// nothing connected, and the call goes on to a normal end.
TEST_F(RecordingNotAFile, FifoOrFolderIsRefusedWithoutWaiting) {
    write_peer_audio("sine 1000");
    start_callers(1);
    ASSERT_TRUE(answer(0)) << callers->diagnostics();
    const std::string fifo = path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = path("folder.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string name;
        int error;
    } cases[] = {{fifo, ENXIO}, {folder, EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set to 0 before each round, so that an id stored by a refused call, such as
        // PJSUA_INVALID_ID, would show in the checks below.
        recorder_id = 0;
        recorder_slot = 0;
        tVariant result;
        test_host::run_on_other_thread(
            [&] { result = call_with_text(u"WriteConvInFile", c.name, int_variant(kPassed)); },
            milliseconds(10000));
        ASSERT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_FALSE(result.bVal);
        // PJ_STATUS_FROM_OS moves an errno value into PJLIB's status range, so the raw number
        // would not match.
        EXPECT_EQ(last_status, PJ_STATUS_FROM_OS(c.error));
        EXPECT_EQ(recorder_id, 0);
        EXPECT_EQ(recorder_slot, 0);
        // The call still feeds the sound device and nothing else, so the refusal left no link to a
        // recorder.
        EXPECT_EQ(listeners_of(call_slot(0)), std::vector<int>{0});
    }
    // A new file is still taken.
    tVariant started = call_with_text(u"WriteConvInFile", path("after.wav"));
    ASSERT_EQ(started.vt, VTYPE_BOOL);
    EXPECT_TRUE(started.bVal);
    EXPECT_TRUE(call(u"StopWritingConvInFile", {}).bVal);
    hang_up_all();
}

TEST_F(RecordingTwoCalls, EmptyNameConnectsTheSelectedCallToTheLatestRecorder) {
    write_peer_audio("sine 1000");
    start_callers(2);
    ASSERT_TRUE(answer(0)) << callers->diagnostics();
    ASSERT_TRUE(answer(1)) << callers->diagnostics();
    const pjsua_conf_port_id first = call_slot(0);
    const pjsua_conf_port_id second = call_slot(1);
    // Equal slots would make the slot_feeds checks below unable to tell the calls apart.
    ASSERT_NE(first, second);

    selected_call.store(0);
    tVariant started = call_with_text(u"WriteConvInFile", path("both.wav"));
    ASSERT_TRUE(started.bVal);
    // Copies of the globals, needed to see later that the second WriteConvInFile kept the recorder
    // instead of making another.
    const int recorder = recorder_id;
    const int slot = recorder_slot;
    EXPECT_TRUE(slot_feeds(first, slot));
    EXPECT_FALSE(slot_feeds(second, slot));

    selected_call.store(1);
    tVariant again = call_with_text(u"WriteConvInFile", "");
    ASSERT_EQ(again.vt, VTYPE_BOOL);
    EXPECT_TRUE(again.bVal);
    EXPECT_EQ(recorder_id, recorder);
    EXPECT_EQ(recorder_slot, slot);
    EXPECT_EQ(talk_slot.load(), second);
    EXPECT_TRUE(slot_feeds(second, slot));
    // Joining the second call does not take the first away, so one file now records both calls.
    EXPECT_TRUE(slot_feeds(first, slot));
    EXPECT_TRUE(slot_feeds(second, 0));
    EXPECT_TRUE(slot_feeds(0, second));

    // One stop is enough for both calls, since they share the recorder.
    tVariant stopped = call(u"StopWritingConvInFile", {});
    EXPECT_TRUE(stopped.bVal);
    hang_up_all();
}

}  // namespace media
