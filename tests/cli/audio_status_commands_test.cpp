// The "audio" and "stat" groups over telnet against the running stack.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_lifecycle.h"
#include "cli_session.h"
#include "white_box.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

// Checks the conference, volume, codec and status commands in two ways: by the text they return
// and by the state they leave in the stack or in the application's settings. The helpers read that
// state through pjsua calls, and expected_list() rebuilds the port listing from it. Typed commands
// travel over telnet through the parser, while hand-made values go straight to a handler, which
// gives access to its status code and to arguments the parser would stop. Handler errors go to the
// log, so tests that look for them first raise the session's log level.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool has_log_line(const std::string& out, const std::string& text) {
    return contains(out, "pjsua_app_cli  " + text) || contains(out, "pjsua_app_cli !" + text);
}

// An unknown port and a port without listeners both give an empty list, so an empty result does
// not prove that the port exists.
std::vector<pjsua_conf_port_id> listeners_of(pjsua_conf_port_id id) {
    pjsua_conf_port_info info;
    if (pjsua_conf_get_port_info(id, &info) != PJ_SUCCESS)
        return {};
    return std::vector<pjsua_conf_port_id>(info.listeners, info.listeners + info.listener_cnt);
}

std::string expected_list() {
    std::string out = "Conference ports:\r\n";
    pjsua_conf_port_id ids[254];
    unsigned count = PJ_ARRAY_SIZE(ids);
    pjsua_enum_conf_ports(ids, &count);
    for (unsigned i = 0; i < count; ++i) {
        pjsua_conf_port_info info;
        // A port can disappear between the enumeration and this query; it is then left out of the
        // expected text.
        if (pjsua_conf_get_port_info(ids[i], &info) != PJ_SUCCESS)
            continue;
        std::string listeners;
        for (unsigned k = 0; k < info.listener_cnt; ++k)
            listeners += "#" + std::to_string(info.listeners[k]) + " ";
        char line[256];
        // The frame time comes from the sample count: 320 samples at 16000 Hz on one channel give
        // 320 * 1000 / 1 / 16000 = 20 ms. The name is not zero-terminated, so its length is passed
        // as the precision; it is right-aligned to 20 columns. The listener text is cut to 15
        // characters, enough for "#0 #2 " but not for four two-digit ports.
        std::snprintf(line, sizeof line, "Port #%02d[%2uKHz/%ums/%u] %20.*s  transmitting to: %s\r\n",
                      info.slot_id, info.clock_rate / 1000,
                      info.samples_per_frame * 1000 / info.channel_count / info.clock_rate,
                      info.channel_count, static_cast<int>(info.name.slen), info.name.ptr,
                      listeners.substr(0, 15).c_str());
        out += line;
    }
    return out;
}

// Looks for an exact match of the whole codec id. 0xEE, which is 238, stands for "not found", so a
// test should not set that priority itself.
pj_uint8_t priority_of(const std::string& codec) {
    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    pjsua_enum_codecs(codecs, &count);
    for (unsigned i = 0; i < count; ++i)
        if (std::string(codecs[i].codec_id.ptr, codecs[i].codec_id.slen) == codec)
            return codecs[i].priority;
    return 0xEE;
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack.wait_running(30s));
        client = std::make_unique<TelnetClient>(stack.telnet_port());
        ASSERT_TRUE(client->connected());
        ensure_stack_thread_registered();
    }

    // One stack serves a whole test, so levels, connections and priorities carry over from one
    // command to the next within it.
    CliStack stack;
    std::unique_ptr<TelnetClient> client;
};

TEST_F(Audio, ListShowsEveryPort) {
    // A lower bound only: the exact listing is compared with the bridge's own port data below.
    ASSERT_GE(pjsua_conf_get_active_ports(), 3u);  // sound device, ring, ringback
    const std::string out = client->run("audio list");
    EXPECT_EQ(out, expected_list());
    EXPECT_TRUE(contains(out, "Port #00[")) << out;
    EXPECT_EQ(client->run("cl"), out);
}

TEST_F(Audio, ConnectAndDisconnect) {
    // The steps build on each other: port 1 starts without listeners, gains 0 and then 2, loses 0
    // and then 2. The bridge is asked after each change, so the "Success" text alone is not enough
    // to pass.
    ASSERT_TRUE(listeners_of(1).empty());
    EXPECT_EQ(client->run("audio conf_con 1 0"), "Success\r\n");
    EXPECT_EQ(listeners_of(1), std::vector<pjsua_conf_port_id>{0});
    EXPECT_EQ(client->run("cc 1 2"), "Success\r\n");
    EXPECT_EQ(listeners_of(1), (std::vector<pjsua_conf_port_id>{0, 2}));
    const std::string out = client->run("audio list");
    EXPECT_EQ(out, expected_list());
    EXPECT_TRUE(contains(out, "  transmitting to: #0 #2 \r\n")) << out;
    EXPECT_EQ(client->run("audio conf_dis 1 0"), "Success\r\n");
    EXPECT_EQ(listeners_of(1), std::vector<pjsua_conf_port_id>{2});
    EXPECT_EQ(client->run("cd 1 2"), "Success\r\n");
    EXPECT_TRUE(listeners_of(1).empty());
    // The stack answers success for a pair that is not connected.
    EXPECT_EQ(client->run("audio conf_dis 1 2"), "Success\r\n");
}

// The handler both writes a text and returns the status of the bridge call. Port 200 does not
// exist, so it fails once as the sink of a disconnect and once as the source of a connect, and
// each failure writes its own "ERROR!!" line.
TEST_F(Audio, ConnectStatusIsTheHandlersResult) {
    cli_test::RecordingSession sess;
    cli_test::HandMadeValue good(sess.get(), {"conf_con", "2", "0"});
    EXPECT_EQ(cli_conference_connect(&good.val, true), PJ_SUCCESS);
    cli_test::HandMadeValue bad(sess.get(), {"conf_dis", "2", "200"});
    EXPECT_NE(cli_conference_connect(&bad.val, false), PJ_SUCCESS);
    cli_test::HandMadeValue missing(sess.get(), {"conf_con", "200", "0"});
    EXPECT_NE(cli_conference_connect(&missing.val, true), PJ_SUCCESS);
    EXPECT_EQ(sess.written(), "Success\nERROR!!\nERROR!!\n");
}

TEST_F(Audio, AdjustVolumeTexts) {
    struct Case {
        const char* line;
        const char* out;
        float mic, speaker;
    };
    // The cases depend on their order, because each reply names the level the case before it left:
    // the microphone goes 1.0, 1.5, 0.0, 12.25. A word reads as 0, and a negative level is taken
    // as given. 12.25 is stored in full but printed as 12.2, since the exact half rounds to the
    // even digit.
    const Case cases[] = {
        {"audio adjust_vol 1.5 0.5",
         "Adjust mic level: [ 1.0x] -> [ 1.5x]\r\nAdjust speaker level: [ 1.0x] -> [ 0.5x]\r\n",
         1.5f, 0.5f},
        {"V word 2",
         "Adjust mic level: [ 1.5x] -> [ 0.0x]\r\nAdjust speaker level: [ 0.5x] -> [ 2.0x]\r\n",
         0.0f, 2.0f},
        {"V 12.25 -3",
         "Adjust mic level: [ 0.0x] -> [12.2x]\r\nAdjust speaker level: [ 2.0x] -> [-3.0x]\r\n",
         12.25f, -3.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client->run(c.line), c.out) << c.line;
        // Exact comparison works because 1.5, 0.5, 12.25 and the other levels have exact binary
        // forms.
        EXPECT_EQ(app_settings.mic_level, c.mic) << c.line;
        EXPECT_EQ(app_settings.speaker_level, c.speaker) << c.line;
    }
    // Only the first 15 characters of a number are read.
    char expected[160];
    // The expected text is computed, because a float cannot hold 123456789012345 exactly: at that
    // size neighbouring floats are 8388608 apart.
    std::snprintf(expected, sizeof expected,
                  "Adjust mic level: [12.2x] -> [%4.1fx]\r\nAdjust speaker level: [-3.0x] -> [ 1.0x]\r\n",
                  static_cast<double>(123456789012345.0f));
    EXPECT_EQ(client->run("V 1234567890123456789 1"), expected);
    EXPECT_EQ(app_settings.mic_level, 123456789012345.0f);
}

TEST_F(Audio, CodecPriorityIsClamped) {
    const std::string codec = "PCMU/8000/1";
    ASSERT_NE(priority_of(codec), 0xEE);
    // The codec manager keeps 255 only for the first codec it sorts and
    // makes any other 255 a 254: 300 must give what 255 gives, not 44.
    const pj_str_t id{const_cast<char*>(codec.data()), static_cast<pj_ssize_t>(codec.size())};
    ASSERT_EQ(pjsua_codec_set_priority(&id, 255),
              PJ_SUCCESS);
    // The priority that 255 really yields is measured first and later serves as the expected
    // result for 300.
    const pj_uint8_t highest = priority_of(codec);
    // Moves the codec away from the highest value, so that the command below has to raise it again
    // and cannot pass on what the direct call left behind.
    ASSERT_EQ(pjsua_codec_set_priority(&id, 1),
              PJ_SUCCESS);
    EXPECT_EQ(client->run("audio codec_prio " + codec + " 300"), "");
    EXPECT_EQ(priority_of(codec), highest);
    EXPECT_GE(highest, 254);
    EXPECT_EQ(client->run("Cp " + codec + " 77"), "");
    EXPECT_EQ(priority_of(codec), 77);
    // Checks the lower end: -5 has to become 0, whereas a plain cut to eight bits would give 251.
    EXPECT_EQ(client->run("audio codec_prio " + codec + " -5"), "");
    EXPECT_EQ(priority_of(codec), 0);
}

TEST_F(Audio, CodecPriorityThatTheStackRefusesIsLogged) {
    ASSERT_EQ(client->run("log 1"), "");
    cli_test::RecordingSession sess;
    // The codec does not exist, so the parser would not let it through; the handler gets it
    // directly and passes the stack's failure on as its status.
    cli_test::HandMadeValue value(sess.get(), {"codec_prio", "NOSUCH/1", "10"});
    EXPECT_NE(cli_set_codec_priority(&value.val), PJ_SUCCESS);
    EXPECT_EQ(sess.written(), "");
    // The direct call leaves no command to wait for, so one line is read from the telnet session.
    // At level 1 it should be the error.
    const std::string out = client->read_until("\r\n", 5s);
    EXPECT_TRUE(has_log_line(out, "Error setting codec priority: ")) << out;
}

TEST_F(Audio, SpeakerToggleOnTheNullDevice) {
    // The message looked for at the end is a warning, which level 1 would hide.
    ASSERT_EQ(client->run("log 2"), "");
    const int before = output_route.load();
    cli_test::RecordingSession sess;
    cli_test::HandMadeValue value(sess.get(), {"speakertog"});
    value.val.cmd = cli_test::command_of("audio speakertog");
    ASSERT_NE(value.val.cmd, nullptr);
    // The null device has no route control; the route still toggles.
    const pj_status_t first = cli_audio_commands(&value.val);
    // A route of 1 becomes 0 and any other value becomes 1. The second call must therefore return
    // to the start value, which holds when the route starts as 0 or 1.
    EXPECT_EQ(output_route.load(), before == 1 ? 0 : 1);
    const pj_status_t second = cli_audio_commands(&value.val);
    EXPECT_EQ(output_route.load(), before);
    (void)first;
    (void)second;
    const std::string out = client->run("audio speakertog");
    EXPECT_TRUE(has_log_line(out, "Warning: unable to retrieve route setting: ")) << out;
    EXPECT_EQ(sess.written(), "");
}

TEST_F(Audio, StatusCommandsWriteNothingToTheSession) {
    // Runs the long forms and then the short ones, without raising the log level first.
    // DumpsGoToTheLog runs the statistics dumps after "log 3" and does get their text back.
    for (const char* line : {"stat dump_stat", "stat dump_detail", "stat dump_conf",
                             "stat write_setting /nonexistent/file", "ds", "dd", "dc", "f x"})
        EXPECT_EQ(client->run(line), "") << line;
}

TEST_F(Audio, DumpsGoToTheLog) {
    ASSERT_EQ(client->run("log 3"), "");
    const std::string stat = client->run("stat dump_stat");
    EXPECT_TRUE(contains(stat, "Start dumping application states:")) << stat;
    const std::string detail = client->run("stat dump_detail");
    EXPECT_TRUE(contains(detail, "Start dumping application states:")) << detail;
    // Both dumps begin with the same line, so the size is what tells the detailed one from the
    // short one.
    EXPECT_GT(detail.size(), stat.size());
    EXPECT_EQ(client->run("stat dump_conf"), "");
    EXPECT_EQ(client->run("stat write_setting out"), "");
}

}  // namespace
