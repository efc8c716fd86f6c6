// "PlayFile" with WAV files made by sox or by hand at test time.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <cerrno>

#include <pjsua-lib/pjsua.h>

#include "media_fixture.h"
#include "wav_files.h"

using test_host::int_variant;

namespace media {
namespace {

// Goes in as the result's starting value: a refused call must leave an integer variant holding it,
// while a successful one replaces it with VTYPE_R4.
constexpr int32_t kPassed = 0x5EED;

// Conference slots of the stack, and the one whose port is named so.
// Silence of that length; what a file holds does not matter here.
void sox_wav(const std::string& file, const std::string& format, double seconds) {
    // sox's null input is endless silence, so "trim 0 N" is what gives the file an end.
    make_sound(format + " " + shell_quote(file) + " trim 0 " + std::to_string(seconds));
}

// One file and what "PlayFile" must make of it. The test calls make with the full path before it
// plays that path.
struct PlayCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(const std::string&)> make;
    bool playable;   // the stack makes a player of it
    // What is left after whole minutes are taken off: 75.5 gives 15.5, 60 gives 0 and 3600.25
    // gives 0.25. Not looked at when playable is false.
    float expected;  // the result when it does
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const PlayCase& c, std::ostream* out) {
    *out << c.name;
}

class PlayFile : public MediaTest, public ::testing::WithParamInterface<PlayCase> {};
class PlayMissingFile : public MediaTest {};
class PlayOnce : public MediaTest {};
class PlayFileName : public MediaTest {};

// A name that is no regular file: made in the scratch folder, or a device.
struct NotAFile {
    const char* name;
    // Returns the name to play, which need not lie in the scratch folder.
    std::function<std::string(const std::string& dir)> make;
    int error;  // the error number written
};

void PrintTo(const NotAFile& c, std::ostream* out) {
    *out << c.name;
}

class PlayNotAFile : public MediaTest, public ::testing::WithParamInterface<NotAFile> {};

}  // namespace

TEST_P(PlayFile, AnswersTheSecondsPartAndPlaysToTheSoundDeviceOnly) {
    const PlayCase& c = GetParam();
    const std::string file = path("play.wav");
    c.make(file);
    // Counted just before the call, so a difference of one afterwards is the player.
    const size_t slots_before = conf_slots().size();

    tVariant result;
    // Standard output must stay empty even for the unplayable files: they exist and open, and the
    // "Failed open file" message belongs to names that cannot be opened as files.
    const std::string printed = capture_stdout(
        [&] { result = call_with_text(u"PlayFile", file, int_variant(kPassed)); });
    EXPECT_EQ(printed, "");

    // The stack names a player's port after its file, which is how the test finds the slot without
    // an id from the component.
    const pjsua_conf_port_id player = slot_named(file);
    // A refusal has to leave no trace: the result is as passed in, and no slot stays taken in the
    // bridge.
    if (!c.playable) {
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, kPassed);
        EXPECT_EQ(player, PJSUA_INVALID_ID);
        EXPECT_EQ(conf_slots().size(), slots_before);
        return;
    }
    // Fatal, because fltVal means something only once the variant is known to hold a float.
    ASSERT_EQ(result.vt, VTYPE_R4);
    EXPECT_FLOAT_EQ(result.fltVal, c.expected);
    ASSERT_NE(player, PJSUA_INVALID_ID);
    EXPECT_EQ(conf_slots().size(), slots_before + 1);
    // Slot 0 is the bridge's sound device. Comparing the whole list also rules out calls or
    // recorders as further listeners.
    EXPECT_EQ(listeners_of(player), std::vector<int>{0});
    // The player's own slot is among those checked, so a loop back into itself would fail too.
    for (pjsua_conf_port_id slot : conf_slots())
        EXPECT_FALSE(slot_feeds(slot, player)) << "slot " << slot << " feeds the player";
}

// The hour-long case uses 100 Hz, which keeps its samples to 720,050 bytes; at 8000 Hz they would
// take 57,604,000.
INSTANTIATE_TEST_SUITE_P(
    Files, PlayFile,
    ::testing::Values(
        PlayCase{"Mono75AndAHalfSeconds",
                 [](const std::string& f) { sox_wav(f, "-r 8000 -c 1 -b 16", 75.5); }, true,
                 15.5f},
        PlayCase{"ExactlyOneMinute",
                 [](const std::string& f) { sox_wav(f, "-r 8000 -c 1 -b 16", 60); }, true, 0.0f},
        PlayCase{"AnHourAndAQuarterSecondAt100Hz",
                 [](const std::string& f) { sox_wav(f, "-r 100 -c 1 -b 16", 3600.25); }, true,
                 0.25f},
        PlayCase{"Stereo75AndAHalfSeconds",
                 [](const std::string& f) { sox_wav(f, "-r 8000 -c 2 -b 16", 75.5); }, true,
                 15.5f},
        PlayCase{"MuLaw8Bit75AndAHalfSeconds",
                 [](const std::string& f) {
                     WavHeader h;
                     h.format = 7;
                     h.bits = 8;
                     // One byte a sample at 8000 a second: 604000 / 8000 = 75.5 seconds.
                     h.data_size = 604000;
                     // 0xFF is the mu-law code for zero, so the data is silence.
                     write_bytes(f, header_bytes(h) + std::string(h.data_size, '\xFF'));
                 },
                 true, 15.5f},
        // The stack plays 16-bit PCM and 8-bit G.711 only.
        PlayCase{"Pcm8Bit", [](const std::string& f) { sox_wav(f, "-r 8000 -c 1 -b 8", 75.5); },
                 false, 0},
        PlayCase{"ZeroChannels",
                 [](const std::string& f) {
                     sox_wav(f, "-r 8000 -c 1 -b 16", 75.5);
                     // Bytes 22 and 23 of a plain WAV header hold the channel count; the rest of
                     // the file stays valid.
                     patch_le(f, 22, 0, 2);
                 },
                 false, 0},
        // The stack still makes a player of a file that gives no rate.
        PlayCase{"ZeroRate",
                 [](const std::string& f) {
                     sox_wav(f, "-r 8000 -c 1 -b 16", 75.5);
                     // Bytes 24 to 27 hold the sample rate. No length can be worked out without
                     // it, yet the answer must still be a float, 0, and not the value passed in.
                     patch_le(f, 24, 0, 4);
                 },
                 true, 0},
        PlayCase{"FortyThreeBytes",
                 [](const std::string& f) {
                     sox_wav(f, "-r 8000 -c 1 -b 16", 1);
                     // One byte short of the 44-byte header of a plain PCM WAV file.
                     write_bytes(f, read_bytes(f).substr(0, 43));
                 },
                 false, 0},
        PlayCase{"Empty", [](const std::string& f) { write_bytes(f, std::string()); }, false, 0}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return info.param.name; });

TEST_F(PlayMissingFile, ReportsErrnoAndLeavesTheResult) {
    tVariant result;
    const std::string printed = capture_stdout([&] {
        result = call_with_text(u"PlayFile", path("missing.wav"), int_variant(kPassed));
    });
    // Error 2 is ENOENT. The comparison is exact, so even a line break after the number would fail
    // it.
    EXPECT_EQ(printed, "Failed open file, error 2");
    EXPECT_EQ(result.vt, VTYPE_I4);
    EXPECT_EQ(result.lVal, kPassed);
    EXPECT_EQ(slot_named(path("missing.wav")), PJSUA_INVALID_ID);
}

// Neither the header read nor the stack's player may wait on a FIFO
// without a writer: the host thread comes back at once, as for a missing file.
TEST_P(PlayNotAFile, IsRefusedWithoutWaiting) {
    const std::string name = GetParam().make(dir);
    tVariant result;
    std::string printed;
    // An open that waited for the FIFO's writer would never come back by itself, so the call runs
    // on another thread with a limit of ten seconds.
    test_host::run_on_other_thread(
        [&] {
            printed = capture_stdout(
                [&] { result = call_with_text(u"PlayFile", name, int_variant(kPassed)); });
        },
        milliseconds(10000));
    EXPECT_EQ(printed, "Failed open file, error " + std::to_string(GetParam().error));
    EXPECT_EQ(result.vt, VTYPE_I4);
    EXPECT_EQ(result.lVal, kPassed);
    EXPECT_EQ(slot_named(name), PJSUA_INVALID_ID);

    // A real file still plays.
    const std::string file = path("after.wav");
    // Shows that the refusal left the component able to play the next file.
    sox_wav(file, "-r 8000 -c 1 -b 16", 75.5);
    tVariant played = call_with_text(u"PlayFile", file, int_variant(kPassed));
    ASSERT_EQ(played.vt, VTYPE_R4);
    EXPECT_FLOAT_EQ(played.fltVal, 15.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlayNotAFile,
    ::testing::Values(NotAFile{"Fifo",
                               [](const std::string& dir) {
                                   const std::string fifo = dir + "/pipe.wav";
                                   // EXPECT and not ASSERT, since a fatal assertion returns
                                   // without a value and this lambda has to return the name.
                                   // Nothing here opens the FIFO for writing.
                                   EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                                   return fifo;
                               },
                               ENXIO},
                      NotAFile{"Folder",
                               [](const std::string& dir) {
                                   const std::string folder = dir + "/folder.wav";
                                   EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
                                   return folder;
                               },
                               EISDIR},
                      NotAFile{"CharacterDevice",
                               [](const std::string&) { return std::string("/dev/zero"); }, ENXIO}),
    [](const ::testing::TestParamInfo<NotAFile>& info) { return info.param.name; });

TEST_F(PlayFileName, NonAsciiNameReachesTheStack) {
    const std::string file = path("\u0437\u0432\u0443\u043a.wav");
    sox_wav(file, "-r 8000 -c 1 -b 16", 75.5);
    tVariant result = call_with_text(u"PlayFile", file, int_variant(kPassed));
    ASSERT_EQ(result.vt, VTYPE_R4);
    EXPECT_FLOAT_EQ(result.fltVal, 15.5f);
    // The lookup uses the same bytes that were passed in, so a name garbled on its way to the
    // stack would fail here even if the length had been read correctly.
    EXPECT_NE(slot_named(file), PJSUA_INVALID_ID);
}

TEST_F(PlayOnce, PlayerStopsAtTheEndOfTheFile) {
    const std::string file = path("short_tone.wav");
    // Half a second of tone: long enough to be caught by the recorder, short enough to be well
    // over before the wait ends.
    make_sound("-r 16000 -c 1 -b 16 " + shell_quote(file) + " synth 0.5 sine 1000");
    tVariant result = call_with_text(u"PlayFile", file);
    ASSERT_EQ(result.vt, VTYPE_R4);
    const pjsua_conf_port_id player = slot_named(file);
    ASSERT_NE(player, PJSUA_INVALID_ID);

    // A recorder listening to the player hears the tone once, then nothing.
    const std::string heard = path("heard.wav");
    // pj_str only points at the characters, so heard has to outlive the call that uses name.
    pj_str_t name = pj_str(const_cast<char*>(heard.c_str()));
    pjsua_recorder_id recorder = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_recorder_create(&name, 0, nullptr, 0, 0, &recorder), PJ_SUCCESS);
    // The player is already running by now, so the recorder gets the tone from here on and not
    // from its first sample.
    ASSERT_EQ(pjsua_conf_connect(player, pjsua_recorder_get_conf_port(recorder)), PJ_SUCCESS);
    std::this_thread::sleep_for(milliseconds(2000));  // four times the file's length
    // Destroying the recorder closes the file and completes its header, which sox needs to read it
    // below.
    ASSERT_EQ(pjsua_recorder_destroy(recorder), PJ_SUCCESS);

    SoundFacts whole;
    ASSERT_TRUE(read_sound_facts(heard, &whole));
    // The recording must go on well past the half second of tone, or the quiet tail would prove
    // nothing.
    EXPECT_GT(whole.seconds, 1.5);
    // Proves the recorder was really connected. Silence dilutes the figure: a tone filling a
    // quarter of the file has half its own RMS over the whole.
    EXPECT_GT(whole.tone_rms, 0.05);
    const std::string tail = path("tail.wav");
    // The tone is over by 0.5 seconds at the latest, so cutting at 0.8 leaves a margin of 0.3 for
    // delays in the bridge.
    ASSERT_EQ(run_command("sox " + shell_quote(heard) + " " + shell_quote(tail) + " trim 0.8")
                  .status,
              0);
    SoundFacts after_the_end;
    ASSERT_TRUE(read_sound_facts(tail, &after_the_end));
    // A player that started over would fill this tail with tone.
    EXPECT_LT(after_the_end.rms, 0.01);
}

}  // namespace media
