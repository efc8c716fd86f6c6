// Commands while the stack is initialised but not started: init_app builds
// the stack and the command line (no front end) as "InitEnv" does before
// pjsua_start, and lines are run through the framework.
#include <gtest/gtest.h>

#include "addin/host_globals.h"
#include "app/app_lifecycle.h"
#include "cli/pjsua_app_cli.h"
#include "support/test_host.h"
#include "white_box.h"

using cli_test::exec_line;
using cli_test::HandMadeValue;
using cli_test::RecordingSession;

namespace {

// Runs command lines against a stack kept in PJSUA_STATE_INIT and checks which part of the command
// line answers. SetUp brings the stack up anew for each test and opens a recording session on the
// live cli_handle. Most tests pass a line to exec_line, which gives two results: the framework's
// own status as return value, and the handler's through a pointer. Presetting the latter to -1
// shows whether a handler ran at all. Group commands are expected to fail with PJ_EINVALIDOP and
// no output, while sleep, shutdown and restart must succeed in this state.
class NotRunning : public ::testing::Test {
protected:
    void SetUp() override {
        app_settings.cli_enabled = 1;  // so that destroying the object stops the command line
        app_settings.cli_front_ends = 0;
        ensure_stack_thread_registered();
        app_settings.logging_config.cb = &test_host::capture_log;
        // The checks here are fatal because googletest skips the test body after a fatal failure
        // in SetUp; a body that ran anyway would dereference a null sess.
        ASSERT_TRUE(session.set_int(u"Local_port", test_host::free_loopback_port()));
        ASSERT_EQ(init_app(), PJ_SUCCESS);
        ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_INIT);
        sess = std::make_unique<RecordingSession>(cli_handle.load());
    }

    // Members are destroyed in reverse order, so sess goes before session; keep this order of
    // declaration.
    test_host::Session session;
    std::unique_ptr<RecordingSession> sess;
};

struct LineCase {
    const char* line;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Failure reports then show the command line itself.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.line;
}

// A new fixture is built for each parameter, so every line meets a freshly initialised stack.
class NotRunningGroupLine : public NotRunning, public ::testing::WithParamInterface<LineCase> {};

// Every group command whose arguments the framework accepts reaches its
// group handler, which answers 70013 and writes nothing.
TEST_P(NotRunningGroupLine, AnswersInvalidOperationAndWritesNothing) {
    // -1 is neither PJ_SUCCESS nor 70013, so a line that never reached its handler fails the
    // second check even if the framework accepted it.
    pj_status_t handler = -1;
    EXPECT_EQ(exec_line(sess->get(), GetParam().line, &handler), PJ_SUCCESS);
    EXPECT_EQ(handler, PJ_EINVALIDOP);
    EXPECT_EQ(sess->written(), "");
    // A refused command must not have started or torn down the stack on the way.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_INIT);
}

// Full names and shortcuts are both listed, such as "acc del 0" and "-a 1". Without a name
// generator, googletest numbers the cases by position, so a line inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    AllReachable, NotRunningGroupLine,
    ::testing::Values(
        LineCase{"call new sip:x@127.0.0.1"}, LineCase{"call multi 2 sip:x@127.0.0.1"},
        LineCase{"call answer 200"}, LineCase{"call hangup"}, LineCase{"call hangup_all"},
        LineCase{"call hold"}, LineCase{"call reinvite"}, LineCase{"call update"},
        LineCase{"call next"}, LineCase{"call previous"}, LineCase{"call transfer -1"},
        LineCase{"call transfer_replaces 1"}, LineCase{"call redirect 1"},
        LineCase{"call d_2833 12"}, LineCase{"call d_info 12"}, LineCase{"call dump_q"},
        LineCase{"call send_arb OPTIONS sip:x@127.0.0.1"}, LineCase{"call list"},
        LineCase{"g"}, LineCase{"hA"}, LineCase{"H"}, LineCase{"v"}, LineCase{"U"},
        LineCase{"]"}, LineCase{"["}, LineCase{"x 0"}, LineCase{"X 3"}, LineCase{"R 0"},
        LineCase{"# 1"}, LineCase{"* 1"}, LineCase{"dq"}, LineCase{"S INFO 0"},
        LineCase{"im add_b sip:b@127.0.0.1"}, LineCase{"im send_im 0 hello"},
        LineCase{"im sub_pre -1"}, LineCase{"im unsub_pre URL"}, LineCase{"im tog_state"},
        LineCase{"im pre_text 2"}, LineCase{"im bud_list"}, LineCase{"+b sip:b@127.0.0.1"},
        LineCase{"i 0 hi"}, LineCase{"T 7"}, LineCase{"bl"},
        LineCase{"acc add sip:a@127.0.0.1 sip:127.0.0.1 r u p"}, LineCase{"acc reg"},
        LineCase{"acc unreg"}, LineCase{"acc show"}, LineCase{"+a sip:a@127.0.0.1 x r u p"},
        LineCase{"rr"}, LineCase{"ru"}, LineCase{"l"}, LineCase{"audio list"},
        LineCase{"audio adjust_vol 1 1"}, LineCase{"audio speakertog"}, LineCase{"cl"},
        LineCase{"V 2 2"}, LineCase{"stat dump_stat"}, LineCase{"stat dump_detail"},
        LineCase{"stat dump_conf"}, LineCase{"stat write_setting /nonexistent/x"},
        LineCase{"ds"}, LineCase{"dd"}, LineCase{"dc"}, LineCase{"f out"},
        LineCase{"network"}, LineCase{"acc del 0"}, LineCase{"acc mod 0 a b c d e"},
        LineCase{"acc next 0"}, LineCase{"acc prev 1"}, LineCase{"-a 1"}, LineCase{"> 0"},
        LineCase{"audio conf_con 0 1"}, LineCase{"audio conf_dis 0 1"}, LineCase{"cc 1 0"},
        LineCase{"audio codec_prio PCMU/8000/1 10"}, LineCase{"Cp PCMU/8000/1 0"}));

// Without buddies the framework refuses any buddy number before a handler.
TEST_F(NotRunning, DeleteBuddyWithoutBuddiesIsRefusedByTheFramework) {
    for (const char* line : {"im del_b 1", "-b 1"}) {
        pj_status_t handler = -1;
        EXPECT_EQ(exec_line(sess->get(), line, &handler), PJ_CLI_EMISSINGARG) << line;
        // Still the preset value: the missing argument was reported before any handler ran.
        EXPECT_EQ(handler, -1) << line;
    }
    EXPECT_EQ(sess->written(), "");
}

using GroupHandler = pj_status_t (*)(pj_cli_cmd_val*);

// The handlers of those commands, called directly, answer 70013 as well.
TEST_F(NotRunning, GroupHandlersCalledDirectlyAnswerInvalidOperation) {
    // Each entry holds a handler and its words without the group name, so "acc del 0" becomes
    // "del", "0". Calling directly skips the framework's argument checks, which is how "del_b 1",
    // refused in the test above, gets to its handler here.
    const std::vector<std::pair<GroupHandler, std::vector<std::string>>> cases = {
        {&cli_account_commands, {"del", "0"}},
        {&cli_account_commands, {"next", "0"}},
        {&cli_account_commands, {"mod", "0", "a", "b", "c", "d", "e"}},
        {&cli_audio_commands, {"conf_con", "0", "0"}},
        {&cli_audio_commands, {"codec_prio", "PCMU/8000/1", "10"}},
        {&cli_im_commands, {"del_b", "1"}},
        {&cli_call_commands, {"list"}},
        {&cli_status_commands, {"dump_stat"}},
        {&cli_detect_nat, {"network"}},
    };
    for (const auto& entry : cases) {
        HandMadeValue value(sess->get(), entry.second);
        // cli_call_commands reads the command id before it checks the state.
        if (entry.first == &cli_call_commands)
            value.val.cmd = cli_test::command_of("call list");
        EXPECT_EQ(entry.first(&value.val), PJ_EINVALIDOP) << entry.second[0];
    }
    EXPECT_EQ(sess->written(), "");
}

TEST_F(NotRunning, SleepWorks) {
    pj_status_t handler = -1;
    EXPECT_EQ(exec_line(sess->get(), "sleep 10", &handler), PJ_SUCCESS);
    EXPECT_EQ(handler, PJ_SUCCESS);
    // A negative number is accepted too and must not be reported as an error.
    EXPECT_EQ(exec_line(sess->get(), "sleep -5", &handler), PJ_SUCCESS);
    EXPECT_EQ(handler, PJ_SUCCESS);
}

TEST_F(NotRunning, ShutdownWorksAndClearsInitAllowed) {
    pj_status_t handler = -1;
    EXPECT_EQ(exec_line(sess->get(), "shutdown", &handler), PJ_SUCCESS);
    EXPECT_EQ(handler, PJ_SUCCESS);
    EXPECT_TRUE(pj_cli_is_quitting(cli_handle.load()));
    EXPECT_EQ(init_allowed.load(), 0);
}

TEST_F(NotRunning, RestartWorksAndKeepsInitAllowed) {
    // Cleared first, so that the 1 expected at the end can only have been set by the restart
    // command.
    init_allowed = 0;
    pj_status_t handler = -1;
    EXPECT_EQ(exec_line(sess->get(), "restart x", &handler), PJ_SUCCESS);
    EXPECT_EQ(handler, PJ_SUCCESS);
    EXPECT_TRUE(pj_cli_is_quitting(cli_handle.load()));
    EXPECT_EQ(init_allowed.load(), 1);
    // Fatal, since the next lines index argv. For "restart x" the count is 2: slot 0 stays null
    // and the argument sits in slot 1.
    ASSERT_EQ(app_hooks.argc, 2);
    EXPECT_EQ(app_hooks.argv[0], nullptr);
    EXPECT_STREQ(app_hooks.argv[1], "x");
}

}  // namespace
