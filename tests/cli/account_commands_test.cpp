// The "acc" group over telnet against the running stack.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_lifecycle.h"
#include "cli_session.h"
#include "support/sipp_peer.h"
#include "white_box.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

// Runs the account commands against a live pjsua stack and compares what they print with what the
// stack's own API reports. The fixture builds a stack per test, waits until it runs, opens a
// telnet client and registers the test thread, so a test can mix typed commands with direct pjsua
// calls. Where the command parser would refuse an argument before the handler sees it, a test
// builds the parsed value by hand, calls the handler itself and reads the reply from a recording
// session. The stack starts with accounts 0 and 1, and 1 is the default.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Accepts both forms of the log prefix: PJLIB puts "!" before the text when the line comes from
// another thread than the previous line, and a space otherwise. Which one appears depends on
// thread timing, so a test must not fix either.
bool has_log_line(const std::string& out, const std::string& text) {
    return contains(out, "pjsua_app_cli  " + text) || contains(out, "pjsua_app_cli !" + text);
}

// A pj_str_t carries a length and need not end in a zero byte, so the copy goes by slen. A null
// pointer or a length of zero or less gives an empty string.
std::string text_of(const pj_str_t& s) {
    return std::string(s.ptr ? s.ptr : "", s.ptr && s.slen > 0 ? static_cast<size_t>(s.slen) : 0);
}

// The expected "acc show" output, built from the stack's own account data,
// with the front end's line ends.
std::string expected_show() {
    ensure_stack_thread_registered();
    std::string out = "Account list:\r\n";
    pjsua_acc_id ids[16];
    // In pjsua's enumeration calls the count goes in as the room in the array and comes back as
    // the number of ids filled in.
    unsigned count = PJ_ARRAY_SIZE(ids);
    pjsua_enum_accs(ids, &count);
    for (unsigned i = 0; i < count; ++i) {
        pjsua_acc_info info;
        pjsua_acc_get_info(ids[i], &info);
        char status[80];
        if (info.has_registration)
            std::snprintf(status, sizeof status, "%d/%s (expires=%d)", info.status,
                          text_of(info.status_text).c_str(), info.expires);
        else
            std::snprintf(status, sizeof status, "%s", text_of(info.status_text).c_str());
        char line[160];
        // The "%2d" pads the id to two places, so the default account 1 begins " *[ 1] " and
        // account 0 begins "  [ 0] ".
        std::snprintf(line, sizeof line, " %c[%2d] %s: %s\r\n",
                      ids[i] == pjsua_acc_get_default() ? '*' : ' ', ids[i],
                      text_of(info.acc_uri).c_str(), status);
        out += line;
        out += "       Online status: " + text_of(info.online_status_text) + "\r\n";
    }
    return out;
}

class Accounts : public ::testing::Test {
protected:
    // The order matters: the telnet port is of use only once the stack runs, and a failed
    // assertion here keeps the test body from running with a null client.
    void SetUp() override {
        ASSERT_TRUE(stack.wait_running(30s));
        client = std::make_unique<TelnetClient>(stack.telnet_port());
        ASSERT_TRUE(client->connected());
        // PJLIB requires a thread it did not create to be registered before it calls into the
        // library, and the tests call pjsua from the GoogleTest thread.
        ensure_stack_thread_registered();
    }

    CliStack stack;
    // Declared after the stack, so it is destroyed first and the telnet connection closes while
    // the stack still exists.
    std::unique_ptr<TelnetClient> client;
};

TEST_F(Accounts, ShowListsTheLocalAccounts) {
    ASSERT_EQ(pjsua_acc_get_count(), 2u);
    const std::string out = client->run("acc show");
    EXPECT_EQ(out, expected_show());
    // The TCP account is the default one after the start.
    const std::string port = std::to_string(stack.sip_port());
    // These fixed fragments pin the layout and the default mark apart from expected_show(), which
    // formats its text from the same account data as the command.
    EXPECT_TRUE(contains(out, "  [ 0] <sip:")) << out;
    EXPECT_TRUE(contains(out, " *[ 1] <sip:")) << out;
    EXPECT_TRUE(contains(out, ":" + port + ";transport=TCP>: ")) << out;
    EXPECT_EQ(client->run("l"), out);
}

// The framework takes an empty quoted argument as a missing one.
TEST_F(Accounts, EmptyQuotedRegistrarIsRefusedByTheFramework) {
    // The caret stands under the argument after the address: "acc add " takes 8 characters, the
    // address 19 and the space 1, which makes 28 after the prompt.
    EXPECT_EQ(client->run("acc add sip:alice@127.0.0.1 \"\" realm alice secret"),
              std::string(client->prompt().size() + 28, ' ') +
                  "^\r\n  <registrar_url>  URL of the registrar\r\n");
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
}

TEST_F(Accounts, AddWithoutRegistrarBecomesTheDefault) {
    cli_test::RecordingSession sess;
    // Calls the handler directly, because the parser refuses this argument over telnet, as the
    // test above shows. With no parser at work, the command node has to be looked up and set by
    // hand.
    cli_test::HandMadeValue value(
        sess.get(), {"add", "sip:alice@127.0.0.1", "", "realm", "alice", "secret"});
    value.val.cmd = cli_test::command_of("acc add a b c d e");
    ASSERT_NE(value.val.cmd, nullptr);
    EXPECT_EQ(cli_account_commands(&value.val), PJ_SUCCESS);
    EXPECT_EQ(sess.written(), "");
    ASSERT_EQ(pjsua_acc_get_count(), 3u);
    // The handler does not report the new id. It makes the new account the default, so the id is
    // read from there.
    const pjsua_acc_id added = pjsua_acc_get_default();
    pjsua_acc_info info;
    ASSERT_EQ(pjsua_acc_get_info(added, &info), PJ_SUCCESS);
    EXPECT_EQ(text_of(info.acc_uri), "sip:alice@127.0.0.1");
    EXPECT_FALSE(info.has_registration);
    pjsua_acc_config config;
    // The strings in the fetched config are allocated from this pool, so it may be released only
    // after the last check on config.
    pj_pool_t* pool = pjsua_pool_create("acc-test", 1000, 1000);
    ASSERT_EQ(pjsua_acc_get_config(added, pool, &config), PJ_SUCCESS);
    EXPECT_EQ(text_of(config.reg_uri), "");
    ASSERT_EQ(config.cred_count, 1u);
    EXPECT_EQ(text_of(config.cred_info[0].realm), "realm");
    EXPECT_EQ(text_of(config.cred_info[0].scheme), "Digest");
    EXPECT_EQ(text_of(config.cred_info[0].username), "alice");
    EXPECT_EQ(text_of(config.cred_info[0].data), "secret");
    EXPECT_EQ(config.cred_info[0].data_type, PJSIP_CRED_DATA_PLAIN_PASSWD);
    pj_pool_release(pool);
    const std::string out = client->run("acc show");
    EXPECT_EQ(out, expected_show());
    EXPECT_TRUE(contains(out, " *[ 2] sip:alice@127.0.0.1: ")) << out;
}

TEST_F(Accounts, AddThatTheStackRefusesLogsTheError) {
    // Log lines reach the telnet session up to the level set here. Level 1 lets errors through and
    // keeps other log text out of the output.
    ASSERT_EQ(client->run("log 1"), "");
    const std::string out = client->run("acc add not-a-uri sip:127.0.0.1 r u p");
    EXPECT_TRUE(has_log_line(out, "Error adding new account: ")) << out;
    // A refused add must leave the state alone: still two accounts, with the default still on 1.
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
    EXPECT_EQ(pjsua_acc_get_default(), 1);
}

TEST_F(Accounts, DeleteWritesTheDeletedId) {
    EXPECT_EQ(client->run("acc del 0"), "Account 0 deleted\r\n");
    EXPECT_FALSE(pjsua_acc_is_valid(0));
    EXPECT_EQ(pjsua_acc_get_count(), 1u);
    // The framework offers only existing accounts, so an id of none is
    // refused before the handler.
    EXPECT_EQ(client->run("acc del 0"), std::string(client->prompt().size() + 8, ' ') + "^\r\n");
}

// The handler answers PJ_SUCCESS for a bad id too; the refusal shows only in the text. All three
// values share one session, so the texts collect in loop order. They end in "\n" here, while the
// telnet front end delivers "\r\n".
TEST_F(Accounts, DeleteOfAnInvalidIdWritesTheInvalidText) {
    cli_test::RecordingSession sess;
    for (const char* id : {"7", "-1", "0x"}) {
        cli_test::HandMadeValue value(sess.get(), {"del", id});
        EXPECT_EQ(cli_delete_account(&value.val), PJ_SUCCESS);
    }
    // "0x" reads as 0, a valid account.
    EXPECT_EQ(sess.written(), "Invalid account id 7\nInvalid account id -1\nAccount 0 deleted\n");
}

// Despite their names, both commands take the id to select and do not step through the list. The
// default goes from 1 to 0, to 1 and back to 0, so every command has to change it and one without
// effect would fail.
TEST_F(Accounts, NextAndPrevBothSelectTheGivenAccount) {
    ASSERT_EQ(client->run("log 3"), "");
    std::string out = client->run("acc next 0");
    EXPECT_TRUE(has_log_line(out, "Current account changed to 0\r\n")) << out;
    EXPECT_EQ(pjsua_acc_get_default(), 0);
    out = client->run("acc prev 1");
    EXPECT_TRUE(has_log_line(out, "Current account changed to 1\r\n")) << out;
    EXPECT_EQ(pjsua_acc_get_default(), 1);
    out = client->run("< 0");
    EXPECT_TRUE(contains(out, "Current account changed to 0")) << out;
    EXPECT_EQ(pjsua_acc_get_default(), 0);
}

TEST_F(Accounts, SelectOfAnInvalidIdLogsIt) {
    ASSERT_EQ(client->run("log 3"), "");
    cli_test::RecordingSession sess;
    // Id 5 does not exist, and the parser offers only existing accounts, so the value is made by
    // hand.
    cli_test::HandMadeValue value(sess.get(), {"next", "5"});
    EXPECT_EQ(cli_select_account(&value.val), PJ_SUCCESS);
    EXPECT_EQ(sess.written(), "");
    // The handler ran on the test thread and not through the client, so there is no command to
    // wait for. The log line still arrives on the telnet connection and is read up to its end.
    const std::string out = client->read_until("Invalid account id 5\r\n", 5s);
    EXPECT_TRUE(has_log_line(out, "Invalid account id 5\r\n")) << out;
    EXPECT_EQ(pjsua_acc_get_default(), 1);
}

// Tries the long form on account 0 and the short form on account 1, then compares the whole
// account list with the one taken before.
TEST_F(Accounts, ModDoesNothing) {
    const std::string before = client->run("acc show");
    EXPECT_EQ(client->run("acc mod 0 sip:bob@127.0.0.1 sip:127.0.0.1 r u p"), "");
    EXPECT_EQ(client->run("!a 1 sip:bob@127.0.0.1 sip:127.0.0.1 r u p"), "");
    EXPECT_EQ(client->run("acc show"), before);
}

TEST_F(Accounts, RegAndUnregOfALocalAccountAnswerSuccess) {
    EXPECT_EQ(client->run("acc reg"), "");
    EXPECT_EQ(client->run("acc unreg"), "");
    EXPECT_EQ(client->run("acc show"), expected_show());
}

TEST_F(Accounts, RegistrarOnLoopback) {
    // The port is chosen first because both sides need it: the peer listens on it and the
    // registrar address names it. The peer is created before the account is added, since adding
    // starts the registration.
    const uint16_t sipp_port = test_host::free_loopback_port();
    test_host::SippPeer registrar(test_host::sipp_scenario("account_registrar.xml"), sipp_port,
                                  "", {"-m", "1"});
    const std::string registrar_uri = "sip:127.0.0.1:" + std::to_string(sipp_port);
    EXPECT_EQ(client->run("acc add sip:alice@127.0.0.1 " + registrar_uri + " r alice pw"), "");
    const pjsua_acc_id added = pjsua_acc_get_default();
    pjsua_acc_info info{};
    // Registration finishes in the background, so the status is polled up to 200 times at 50 ms,
    // about 10 seconds. If it never turns 200, the assertion after the loop stops the test and
    // prints the peer's diagnostics.
    for (int i = 0; i < 200; ++i) {
        pjsua_acc_get_info(added, &info);
        if (info.status == 200)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(info.status, 200) << registrar.diagnostics();
    const std::string out = client->run("acc show");
    EXPECT_TRUE(contains(out, " *[ 2] sip:alice@127.0.0.1: 200/OK (expires=")) << out;
    EXPECT_EQ(out, expected_show());
    // "reg" refreshes, "unreg" ends the registration, which ends sipp.
    EXPECT_EQ(client->run("acc reg"), "");
    EXPECT_EQ(client->run("acc unreg"), "");
    // With "-m 1" sipp exits after one call, and exit code 0 means that its scenario ran through
    // to the end.
    EXPECT_EQ(registrar.wait(20s), 0) << registrar.diagnostics();
}

}  // namespace
