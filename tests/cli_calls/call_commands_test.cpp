// The "call" group over telnet, with sipp answering or calling.
#include <thread>

#include <pjsua-lib/pjsua.h>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "cli_calls_fixture.h"

namespace cli_calls {
namespace {

// Sender name of the application's own log lines. The tests match on it so that lines from the SIP
// stack cannot satisfy or spoil a check.
constexpr char kCli[] = "pjsua_app_cli";

// A refusal without any call: the session text and the log line expected.
struct Refusal {
    // GoogleTest finds this by argument lookup and shows the command in failure output instead of
    // the raw bytes of the struct.
    friend void PrintTo(const Refusal& c, std::ostream* out) { *out << c.command; }
    const char* name;
    const char* command;
    const char* text;
    const char* log;  // "" for none
};

class NoCallRefusal : public CliCallsTest, public ::testing::WithParamInterface<Refusal> {};

// Each refusal is checked on both channels: the session text must match exactly, and the log must
// either hold the expected line or have nothing from the application. The closing list shows that
// the refused command left no call behind.
TEST_P(NoCallRefusal, WritesAndLogsExactly) {
    const Refusal& c = GetParam();
    const Reply reply = run(c.command);
    EXPECT_EQ(reply.text, c.text) << reply.dump();
    const bool cli_logged = std::any_of(reply.logs.begin(), reply.logs.end(),
                                        [](const LogEntry& e) { return e.sender == kCli; });
    // Looks at the first character, so an empty string selects the branch that forbids any
    // application log line. Lines from other senders are still allowed there.
    if (*c.log)
        EXPECT_TRUE(reply.has_log(kCli, c.log)) << reply.dump();
    else
        EXPECT_FALSE(cli_logged) << reply.dump();
    EXPECT_EQ(run("call list").text, "You have 0 active call\n");
}

// The third column is text written to the session and the fourth is a log line; in this table a
// command uses one or the other. "call new 0" and "call new -1" are refused as destinations, while
// 3 gets a different answer because it is looked up as a buddy. The first field becomes the test
// name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Commands, NoCallRefusal,
    ::testing::Values(
        Refusal{"Hangup", "call hangup", "No current call\n", ""},
        Refusal{"HangupShortcut", "g", "No current call\n", ""},
        Refusal{"HangupAll", "call hangup_all", "No current call\n", ""},
        Refusal{"Hold", "call hold", "", "No current call"},
        Refusal{"Reinvite", "call reinvite", "", "No current call"},
        Refusal{"Update", "call update", "", "No current call"},
        Refusal{"Transfer", "call transfer sip:transfer-target@127.0.0.1", "", "No current call"},
        Refusal{"TransferReplaces", "call transfer_replaces 1", "", "No current call"},
        Refusal{"Redirect", "call redirect 1", "", "No current call"},
        Refusal{"Dtmf2833", "call d_2833 12", "", "No current call"},
        Refusal{"DtmfInfo", "call d_info 12", "", "No current call"},
        Refusal{"DumpQuality", "call dump_q", "", "No current call"},
        Refusal{"Answer", "call answer 200", "No pending incoming call\n", ""},
        Refusal{"NextCall", "call next", "", "No current dialog"},
        Refusal{"PreviousCall", "call previous", "", "No current dialog"},
        Refusal{"NewToCurrentDialog", "call new 0",
                "(You currently have 0 calls)\nYou can't do that with make call!\n", ""},
        Refusal{"NewToAllBuddies", "call new -1",
                "(You currently have 0 calls)\nYou can't do that with make call!\n", ""},
        Refusal{"NewToMissingBuddy", "call new 3", "(You currently have 0 calls)\nInvalid input\n",
                ""},
        Refusal{"SendArbitraryInNoCall", "call send_arb FOOBAR 0",
                "Send arbitrary request to remote host\nNo current call\n", ""},
        Refusal{"SendArbitraryToAllBuddies", "call send_arb FOOBAR -1",
                "Send arbitrary request to remote host\nSorry you can't do that!\n", ""},
        Refusal{"List", "call list", "You have 0 active call\n", ""}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Walks one outgoing call through its life. The commands in the middle are all refused and must
// leave the call up, since the hangup at the end has to find it and the peer has to receive its
// BYE.
TEST_F(CliCallsTest, NewCallIsListedThenHungUp) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_answers_then_waits_for_bye.xml", port, {"-m", "1"});
    const std::string target = url("service", port);
    EXPECT_EQ(run("call new " + target).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    Reply reply = run("call list");
    EXPECT_EQ(reply.text, "You have 1 active call\nCurrent call id=0 to " + target + " [CONFIRMED]\n")
        << reply.dump();
    // An outgoing call is no pending incoming one; one call has no other.
    EXPECT_EQ(run("call answer 200").text, "No pending incoming call\n");
    // Call 0 is the current and only call, so the command stops at the missing second call before
    // it looks at the number given.
    EXPECT_EQ(run("call transfer_replaces 0").text, "There are no other calls\n");
    reply = run("call new 0");
    EXPECT_EQ(reply.text, "(You currently have 1 calls)\nYou can't do that with make call!\n");
    reply = run("call hangup");
    EXPECT_EQ(reply.text, "") << reply.dump();
    EXPECT_TRUE(wait_for_call_count(0));
    // sipp exits with 0 only when its scenario ran to the end, so this also proves the BYE
    // arrived. It must come after the hangup, because the peer waits for that BYE.
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    EXPECT_EQ(run("call list").text, "You have 0 active call\n");
}

// The quotes keep the three blanks inside one argument. The list then has to show the bare URL,
// which proves that the blanks were dropped before the call was made.
TEST_F(CliCallsTest, NewCallToUrlBehindBlanks) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_answers_then_waits_for_bye.xml", port, {"-m", "1"});
    const std::string target = url("service", port);
    EXPECT_EQ(run("call new \"   " + target + "\"").text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    EXPECT_EQ(run("call list").text,
              "You have 1 active call\nCurrent call id=0 to " + target + " [CONFIRMED]\n");
    EXPECT_EQ(run("g").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
}

TEST_F(CliCallsTest, NewCallToTextThatIsNoUrl) {
    const Reply reply = run("call new notaurl");
    EXPECT_EQ(reply.text, "(You currently have 0 calls)\n") << reply.dump();
    // Only the start of the message is compared, since an error text follows it. The session text
    // shows no error, so the log is the only sign of the refusal.
    EXPECT_TRUE(std::any_of(reply.logs.begin(), reply.logs.end(), [](const LogEntry& e) {
        return e.sender == kCli && e.message.rfind("Invalid URL: ", 0) == 0;
    })) << reply.dump();
    EXPECT_EQ(run("call list").text, "You have 0 active call\n");
}

// sipp calls; the component answers with each code in turn.
struct Answer {
    // Cases are shown by scenario name, because the command lists are too long to tell failures
    // apart quickly.
    friend void PrintTo(const Answer& c, std::ostream* out) { *out << c.scenario; }
    const char* name;
    const char* scenario;
    std::vector<std::string> commands;
    std::vector<std::string> texts;
};

class AnswerCall : public CliCallsTest, public ::testing::WithParamInterface<Answer> {};

// The roles are reversed here: sipp calls in, and the listed commands are typed one after another
// while the call is still ringing. The peer's exit code decides whether the answers on the wire
// were the right ones in the right order.
TEST_P(AnswerCall, SippSeesTheAnswers) {
    const Answer& c = GetParam();
    auto peer = caller(c.scenario);
    // Commands typed before the INVITE arrives would only get the "No pending incoming call"
    // refusal, so the call must be visible first.
    ASSERT_TRUE(wait_for_call_count(1)) << peer->diagnostics();
    const Reply listed = run("call list");
    EXPECT_EQ(listed.text, "You have 1 active call\nCurrent call id=0 to \"sipp caller\" "
                           "<sip:caller@127.0.0.1> [EARLY]\n")
        << listed.dump();
    // commands and texts are read with the same index, so every case must give both lists the same
    // length.
    for (size_t i = 0; i < c.commands.size(); ++i) {
        const Reply reply = run(c.commands[i]);
        EXPECT_EQ(reply.text, c.texts[i]) << c.commands[i] << "\n" << reply.dump();
        // A provisional answer leaves the call open. Waiting for the state change makes sure the
        // 183 has been handled before the 200 is typed.
        if (c.commands[i] == "call answer 183") {
            EXPECT_TRUE(wait_for_log("Call 0 state changed to EARLY (183 Session Progress)"));
        }
    }
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    // Holds for both endings: a 200 after which the caller hangs up, and a 302 that ends the call
    // at once.
    EXPECT_TRUE(wait_for_call_count(0));
}

// Commands before the last one in a case mostly must not settle the call. In "Redirect", for
// example, a 302 without a URL only prints the prompt, and the second 302 with a contact is the
// one that sipp receives.
INSTANTIATE_TEST_SUITE_P(
    Codes, AnswerCall,
    ::testing::Values(
        // Codes out of range do nothing at all before the 200.
        Answer{"Ok", "caller_hangs_up.xml",
               {"call answer 99", "call answer 700", "call answer abc", "call answer 200"},
               {"", "", "", ""}},
        Answer{"ProgressThenOk", "cli_caller_answered_183_then_200.xml",
               {"call answer 183", "call answer 200"},
               {"", ""}},
        Answer{"Redirect", "cli_caller_redirected_302.xml",
               {"call answer 302", "call answer 302 <sip:moved-here@127.0.0.1>"},
               {"Enter URL to be put in Contact\n", ""}},
        // A blank quoted URL is no URL: nothing is sent for it.
        Answer{"RedirectBlankUrl", "cli_caller_redirected_302.xml",
               {"call answer 302 ''", "call answer 302 \"   \"",
                "call answer 302 \" <sip:moved-here@127.0.0.1> \""},
               {"Enter URL to be put in Contact\n", "Enter URL to be put in Contact\n", ""}}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// Checks the media direction of each offer in a call that is put on hold and taken back. The peer
// ends this call, so no hangup is typed.
TEST_F(CliCallsTest, HoldThenReinvite) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_hold_then_unhold.xml", port, {"-m", "1"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    EXPECT_EQ(run("call hold").text, "");
    // The first ACK belongs to the initial INVITE and the second to the hold. Sending the next
    // offer before that second ACK would overlap two INVITE transactions in one dialog.
    ASSERT_TRUE(wait_for_requests(*peer, "ACK", 2)) << peer->diagnostics();
    EXPECT_EQ(run("call reinvite").text, "");
    // sipp checks both offers and hangs up.
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    EXPECT_TRUE(wait_for_call_count(0));
    const std::vector<TracedRequest> invites = received_requests(peer->diagnostics(), "INVITE");
    // Index 0 is the offer that set up the call, 1 is the hold and 2 is the reinvite. The count is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(invites.size(), 3u);
    EXPECT_NE(invites[1].body.find("a=sendonly"), std::string::npos) << invites[1].body;
    EXPECT_NE(invites[2].body.find("a=sendrecv"), std::string::npos) << invites[2].body;
}

// Two calls: selection, and the refusals of transfer_replaces.
TEST_F(CliCallsTest, TwoCallsNextPreviousAndReplacesRefusals) {
    const uint16_t port = peer_port();
    // One sipp process serves both calls and exits after the second has ended, so both must be
    // hung up before waiting for it.
    auto peer = uas("uas_answers_then_waits_for_bye.xml", port, {"-m", "2"});
    const std::string first = url("first", port);
    const std::string second = url("second", port);
    EXPECT_EQ(run("call new " + first).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    EXPECT_EQ(run("call new " + second).text, "(You currently have 1 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 1 state changed to CONFIRMED"));
    // The newest call becomes the current one, so the list names call 1 and its URL.
    EXPECT_EQ(run("call list").text,
              "You have 2 active calls\nCurrent call id=1 to " + second + " [CONFIRMED]\n");

    // With two calls, a step in either direction lands on the other one. Starting at call 1 the
    // four steps give 0, 1, 0, 1, which covers both long commands, both shortcuts and the
    // wrap-around at each end.
    Reply reply = run("call next");
    EXPECT_EQ(reply.text, "");
    EXPECT_TRUE(reply.has_log(kCli, "Current dialog: " + first)) << reply.dump();
    EXPECT_EQ(run("call list").text,
              "You have 2 active calls\nCurrent call id=0 to " + first + " [CONFIRMED]\n");
    reply = run("]");
    EXPECT_TRUE(reply.has_log(kCli, "Current dialog: " + second)) << reply.dump();
    reply = run("call previous");
    EXPECT_TRUE(reply.has_log(kCli, "Current dialog: " + first)) << reply.dump();
    reply = run("[");
    EXPECT_TRUE(reply.has_log(kCli, "Current dialog: " + second)) << reply.dump();

    // Call 1 is current after the steps above, so "1" names the call being transferred. Only calls
    // 0 and 1 exist, so the other three numbers name no call. "0" is left out because it would be
    // a valid destination.
    const std::pair<const char*, const char*> refusals[] = {
        {"1", "Destination call number must not be the same as the call being transferred\n"},
        {"-1", "Invalid destination call number\n"},
        {"512", "Invalid destination call number\n"},
        {"3", "Invalid destination call number\n"},
    };
    for (const auto& refusal : refusals) {
        reply = run(std::string("call transfer_replaces ") + refusal.first);
        EXPECT_EQ(reply.text, refusal.second) << refusal.first << "\n" << reply.dump();
    }
    // The refusals must also be silent on the wire, not just in the session text.
    EXPECT_EQ(received_requests(peer->diagnostics(), "REFER").size(), 0u);

    // Ends the calls 0 and 1 together; a plain hangup would leave the peer waiting for its second
    // BYE.
    EXPECT_EQ(run("call hangup_all").text, "");
    EXPECT_TRUE(wait_for_call_count(0));
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
}

// Tries two destinations that are refused and then a real one on the same call. The refusals must
// leave the call usable, and the single REFER counted at the end shows that they sent nothing.
TEST_F(CliCallsTest, TransferSendsRefer) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_accepts_refer_then_notifies_200.xml", port, {"-m", "1"});
    const std::string target = url("service", port);
    EXPECT_EQ(run("call new " + target).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    // The heading is printed before the destination is judged, so it precedes the refusals too.
    // The number in brackets is the index of the call.
    const std::string heading = "Transferring current call [0] " + target + "\n";
    EXPECT_EQ(run("call transfer 0").text, heading + "You can't do that with transfer call!\n");
    EXPECT_EQ(run("call transfer -1").text, heading + "You can't do that with transfer call!\n");
    const Reply reply = run("call transfer sip:transfer-target@127.0.0.1");
    EXPECT_EQ(reply.text, heading) << reply.dump();
    // The application drops the call itself once the transfer is reported successful, so the test
    // types no hangup.
    EXPECT_TRUE(wait_for_log("Call 0: call transferred successfully, disconnecting call"));
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> refers = received_requests(peer->diagnostics(), "REFER");
    ASSERT_EQ(refers.size(), 1u);
    // suppress_refer_sub is not set.
    EXPECT_EQ(refers[0].head.find("Refer-Sub"), std::string::npos) << refers[0].head;
}

// The call is redirected by sipp and waits for the operator's decision.
struct RedirectCase {
    friend void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.option; }
    const char* option;
    bool target_called;
    const char* target_to;  // the To user the target sees, when called
};

class RedirectCall : public CliCallsTest, public ::testing::WithParamInterface<RedirectCase> {};

// One peer answers with a 302 that points to a second peer, and the call then stays open until an
// option is typed. Whether the second peer gets an INVITE, and with which To header, tells the
// options apart.
TEST_P(RedirectCall, DecisionReachesTheStack) {
    const RedirectCase& c = GetParam();
    const uint16_t target_port = peer_port();
    uint16_t port = peer_port();
    // Neither port is bound yet, so the same free port may be handed out twice. Both peers need
    // their own.
    while (port == target_port)
        port = peer_port();
    // Must be set before the call is made. Otherwise the redirection could be settled without
    // waiting for the typed command.
    app_settings.redirect_decision = PJSIP_REDIRECT_PENDING;
    // The target listens before the call starts, since it may be called as soon as the option is
    // typed.
    auto target = uas("uas_answers_then_waits_for_bye.xml", target_port, {"-m", "1"});
    auto redirector = uas("uas_redirects_302.xml", port,
                          {"-m", "1", "-key", "redirect_port", std::to_string(target_port)});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    // The redirector finishing means that the 302 has been delivered. The call must still be
    // counted after that, which shows it is pending and not dropped.
    ASSERT_EQ(redirector->wait(kSippWait), 0) << redirector->diagnostics();
    // Compares only the first line, because the state shown for a pending call is not what this
    // test is about.
    EXPECT_EQ(run("call list").text.rfind("You have 1 active call\n", 0), 0u);
    const Reply reply = run(std::string("call redirect ") + c.option);
    EXPECT_EQ(reply.text, "") << reply.dump();
    if (c.target_called) {
        ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
        EXPECT_EQ(run("call hangup").text, "");
        EXPECT_EQ(target->wait(kSippWait), 0) << target->diagnostics();
        const std::vector<TracedRequest> invites =
            received_requests(target->diagnostics(), "INVITE");
        ASSERT_EQ(invites.size(), 1u);
        const std::string& head = invites[0].head;
        const size_t to = head.find("\r\nTo: ");
        ASSERT_NE(to, std::string::npos) << head;
        // The match begins at the line break before the header, and "\r\nTo: " is 6 characters
        // long. With to at 100 and the next line break at 150, the value starts at 106 and is 44
        // long. Searching from to + 2 skips the line break already matched.
        const std::string to_line = head.substr(to + 6, head.find("\r\n", to + 2) - to - 6);
        EXPECT_NE(to_line.find(std::string("sip:") + c.target_to + "@127.0.0.1"),
                  std::string::npos)
            << to_line;
    } else {
        // No hangup is typed: these options must end the call by themselves. The target is not
        // waited for, since it never gets the call it was started for.
        EXPECT_TRUE(wait_for_call_count(0));
        EXPECT_EQ(received_requests(target->diagnostics(), "INVITE").size(), 0u);
    }
    EXPECT_TRUE(wait_for_call_count(0));
}

// Options 0 and 1 both follow the redirection. 0 takes the user of the new target into the To
// header, and 1 keeps the user that was dialled, "service". Options 2 and 3 give up the call.
INSTANTIATE_TEST_SUITE_P(Options, RedirectCall,
                         ::testing::Values(RedirectCase{"0", true, "redirected"},
                                           RedirectCase{"1", true, "service"},
                                           RedirectCase{"2", false, ""},
                                           RedirectCase{"3", false, ""}),
                         [](const ::testing::TestParamInfo<RedirectCase>& info) {
                             return std::string("Option") + info.param.option;
                         });

// Sends digits both ways in one call. The peer's trace shows only the INFO requests; for digits
// sent in the media, the session text is the evidence.
TEST_F(CliCallsTest, DtmfAsInfoAndInMedia) {
    const uint16_t port = peer_port();
    auto peer = uas("cli_uas_checks_dtmf_info.xml", port, {"-m", "1"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    EXPECT_EQ(run("call d_info 1#").text, "");
    Reply reply = run("call d_2833 12");
    EXPECT_EQ(reply.text, "DTMF digits enqueued for transmission\n") << reply.dump();
    // The shortcut must give the same answer as "call d_2833".
    reply = run("# 3");
    EXPECT_EQ(reply.text, "DTMF digits enqueued for transmission\n") << reply.dump();
    // "1#" becomes two requests, one for each digit. Hanging up before both have arrived could end
    // the dialog with the second still to come.
    ASSERT_TRUE(wait_for_requests(*peer, "INFO", 2)) << peer->diagnostics();
    EXPECT_EQ(run("call hangup").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> infos = received_requests(peer->diagnostics(), "INFO");
    ASSERT_EQ(infos.size(), 2u);
    // The bodies are compared whole, so the order of the digits, the duration and the lack of a
    // final line end all count.
    EXPECT_EQ(infos[0].body, "Signal=1\nDuration=160");
    EXPECT_EQ(infos[1].body, "Signal=#\nDuration=160");
}

// This peer does not offer telephone events, so the digit is refused by the media layer. The error
// goes to the log and the session text stays empty.
TEST_F(CliCallsTest, Dtmf2833ToPeerWithoutTelephoneEvent) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_answers_then_waits_for_bye.xml", port, {"-m", "1"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    const Reply reply = run("call d_2833 1");
    EXPECT_EQ(reply.text, "") << reply.dump();
    EXPECT_TRUE(reply.has_log(kCli, "Unable to send DTMF: Remote does not support RFC 2833 "
                                    "(PJMEDIA_RTP_EREMNORFC2833) [status=220107]"))
        << reply.dump();
    EXPECT_EQ(run("call hangup").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
}

// The call is held at 180 Ringing, so there is no media yet and the digit is refused by the
// application.
TEST_F(CliCallsTest, Dtmf2833BeforeMedia) {
    const uint16_t port = peer_port();
    auto peer = uas("uas_rings_until_cancel.xml", port, {"-m", "1"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to EARLY (180 Ringing)"));
    const Reply reply = run("call d_2833 1");
    EXPECT_EQ(reply.text, "") << reply.dump();
    EXPECT_TRUE(reply.has_log(kCli, "Media is not established yet!")) << reply.dump();
    // Hanging up an unanswered outgoing call sends CANCEL, which is what this scenario waits for.
    EXPECT_EQ(run("call hangup").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
}

// Sends a request with no call in place. The peer has exited before its trace is read, so the
// trace is complete.
TEST_F(CliCallsTest, SendArbitraryRequestToUrl) {
    const uint16_t port = peer_port();
    auto peer = uas("cli_uas_answers_foobar.xml", port, {"-m", "1"});
    const Reply reply = run("call send_arb FOOBAR " + url("arb", port));
    EXPECT_EQ(reply.text, "Send arbitrary request to remote host\n") << reply.dump();
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> requests = received_requests(peer->diagnostics(), "FOOBAR");
    ASSERT_EQ(requests.size(), 1u);
    // Checks the whole request line from its first character, so both the method and the target
    // URI must be exact.
    EXPECT_EQ(requests[0].head.rfind("FOOBAR " + url("arb", port) + " SIP/2.0\r\n", 0), 0u)
        << requests[0].head;
}

// Here 0 means the dialog of the current call, the same argument that is refused when there is
// none.
TEST_F(CliCallsTest, SendArbitraryRequestInCall) {
    const uint16_t port = peer_port();
    auto peer = uas("cli_uas_call_then_foobar.xml", port, {"-m", "1"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    const Reply reply = run("S FOOBAR 0");
    EXPECT_EQ(reply.text, "Send arbitrary request to remote host\n") << reply.dump();
    // The request must be seen before the hangup, or the BYE could overtake it and break the order
    // the peer expects.
    ASSERT_TRUE(wait_for_requests(*peer, "FOOBAR", 1)) << peer->diagnostics();
    EXPECT_EQ(run("call hangup").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
}

}  // namespace
}  // namespace cli_calls
