// The "im" group over telnet: buddies, presence and messages.
#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include "app/app_lifecycle.h"
#include "cli_calls_fixture.h"

namespace cli_calls {
namespace {

// A buddy URI on a loopback port where nothing answers.
std::string dead_buddy(const std::string& user, uint16_t port) {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(port);
}

// The number a buddy is shown under is its index plus one, and it stays with the buddy for life:
// deleting one leaves a gap instead of renumbering the others. The test also runs the short forms
// +b, -b and bl, which must give the same texts as the long commands.
TEST_F(CliCallsTest, BuddiesAreNumberedFromOne) {
    EXPECT_EQ(run("im bud_list").text, "Buddy list:\n -none-\n");
    const uint16_t port = peer_port();
    const std::string a = dead_buddy("alice", port), b = dead_buddy("bob", port),
                      c = dead_buddy("carol", port);
    EXPECT_EQ(run("im add_b " + a).text, "New buddy '" + a + "' added at index 1\n");
    EXPECT_EQ(run("im add_b " + b).text, "New buddy '" + b + "' added at index 2\n");
    EXPECT_EQ(run("+b " + c).text, "New buddy '" + c + "' added at index 3\n");
    EXPECT_EQ(run("im bud_list").text,
              "Buddy list:\n [ 1] <?>  " + a + "\n [ 2] <?>  " + b + "\n [ 3] <?>  " + c + "\n");
    // The choice counts from one but the reply counts from zero, so choice 1 answers "Buddy 0
    // deleted" and choice 3 below answers "Buddy 2 deleted".
    EXPECT_EQ(run("im del_b 1").text, "Buddy 0 deleted\n");
    EXPECT_EQ(run("bl").text, "Buddy list:\n [ 2] <?>  " + b + "\n [ 3] <?>  " + c + "\n");
    EXPECT_EQ(run("-b 3").text, "Buddy 2 deleted\n");
    EXPECT_EQ(run("im bud_list").text, "Buddy list:\n [ 2] <?>  " + b + "\n");
    EXPECT_EQ(run("im add_b notauri").text, "Invalid URI 'notauri'\n");
    // The refused URI must not leave a half-made entry behind, so the list is compared again.
    EXPECT_EQ(run("im bud_list").text, "Buddy list:\n [ 2] <?>  " + b + "\n");
}

// The choice of del_b is validated: a number that no buddy offers is refused
// by the framework (a caret under the argument) before the handler runs.
TEST_F(CliCallsTest, DeleteOfUnofferedNumberIsRefusedByTheFramework) {
    const uint16_t port = peer_port();
    EXPECT_EQ(run("im add_b " + dead_buddy("alice", port)).text,
              "New buddy '" + dead_buddy("alice", port) + "' added at index 1\n");
    // The caret stands under the first character of the argument: the prompt, then the 9
    // characters of "im del_b " including its last space.
    const std::string caret = std::string(client->prompt().size() + 9, ' ') + "^\n";
    // With one buddy only 1 is offered, so these are the neighbours on either side of the valid
    // range.
    for (const char* number : {"0", "2"})
        EXPECT_EQ(run(std::string("im del_b ") + number).text, caret) << number;
    EXPECT_EQ(run("im bud_list").text, "Buddy list:\n [ 1] <?>  " + dead_buddy("alice", port) + "\n");
}

// Destinations that send_im, sub_pre and unsub_pre refuse, with no call.
struct Refused {
    // googletest finds this friend through the argument's type and prints the command when a case
    // fails, instead of the bytes of the struct.
    friend void PrintTo(const Refused& c, std::ostream* out) { *out << c.command; }
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    const char* command;
    const char* text;
};

// Each case gets a fixture of its own, which is why the cases can count on having no buddies and
// no call.
class ImRefusal : public CliCallsTest, public ::testing::WithParamInterface<Refused> {};

// The whole text is compared, so an empty expected text asserts that the command session got
// nothing. Log lines are kept apart in the reply and show up only in the dump.
TEST_P(ImRefusal, WritesExactly) {
    const Reply reply = run(GetParam().command);
    EXPECT_EQ(reply.text, GetParam().text) << reply.dump();
}

// The destination decides the outcome: -1 means all buddies, 0 the current call, a positive number
// a buddy, and anything with a URI an address. Buddy numbers are not checked by the framework here
// as they are for del_b, so 2 without any buddy reaches the handler and gives "Invalid input".
// Subscribing to all of no buddies, or sending to a call that is not there, writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, ImRefusal,
    ::testing::Values(
        Refused{"BroadcastIm", "im send_im -1 hello", "you can't send broadcast im like that!\n"},
        Refused{"SubscribeUrl", "im sub_pre sip:someone@127.0.0.1",
                "Sorry, can only subscribe to buddy's presence, not arbitrary URL (for now)\n"},
        Refused{"UnsubscribeUrl", "im unsub_pre sip:someone@127.0.0.1",
                "Sorry, can only subscribe to buddy's presence, not arbitrary URL (for now)\n"},
        Refused{"SubscribeDialog", "im sub_pre 0",
                "Sorry, can only subscribe to buddy's presence, not from existing call\n"},
        Refused{"UnsubscribeDialog", "im unsub_pre 0",
                "Sorry, can only subscribe to buddy's presence, not from existing call\n"},
        Refused{"SubscribeMissingBuddy", "im sub_pre 2", "Invalid input\n"},
        Refused{"SubscribeAllWithoutBuddies", "im sub_pre -1", ""},
        Refused{"ImToMissingBuddy", "im send_im 1 hello", "Invalid input\n"},
        Refused{"ImToDialogWithoutCall", "im send_im 0 hello", ""}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// One im command sends two requests, first the typing indication and then the text. Outside a
// dialog sipp counts each as a call of its own, hence "-m 2".
TEST_F(CliCallsTest, ImToUrl) {
    const uint16_t port = peer_port();
    auto peer = uas("message_uas_checks_text_body.xml", port,
                    {"-m", "2", "-set", "expected", "hello over there"});
    EXPECT_EQ(run("im send_im " + url("im", port) + " \"hello over there\"").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> messages = received_requests(peer->diagnostics(), "MESSAGE");
    // An assertion that stops the test, because both elements are indexed below.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].head.find("Content-Type: application/im-iscomposing+xml"),
              std::string::npos);
    EXPECT_EQ(messages[1].body, "hello over there");
}

// Adding the buddy brings a SUBSCRIBE, so sipp has three calls to serve: that one, the typing
// indication and the text.
TEST_F(CliCallsTest, ImToBuddyNumber) {
    const uint16_t port = peer_port();
    auto peer = uas("cli_uas_buddy_messages.xml", port,
                    {"-m", "3", "-set", "expected", "to the buddy"});
    const std::string buddy = url("buddy", port);
    EXPECT_EQ(run("im add_b " + buddy).text, "New buddy '" + buddy + "' added at index 1\n");
    // Waiting here fixes the order in which the peer meets the requests, with the subscription
    // ahead of the messages.
    ASSERT_TRUE(wait_for_requests(*peer, "SUBSCRIBE", 1)) << peer->diagnostics();
    EXPECT_EQ(run("i 1 \"to the buddy\"").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> messages = received_requests(peer->diagnostics(), "MESSAGE");
    ASSERT_EQ(messages.size(), 2u);
    // Searching backwards from position 0 is a test for a prefix. The request line must carry the
    // buddy's URI, which shows that number 1 was resolved to it.
    EXPECT_EQ(messages[0].head.rfind("MESSAGE " + buddy + " SIP/2.0\r\n", 0), 0u);
    EXPECT_EQ(messages[1].body, "to the buddy");
}

// Both messages travel inside the dialog of the call, so to sipp the whole exchange is a single
// call and "-m 1" is enough.
TEST_F(CliCallsTest, ImToCurrentCall) {
    const uint16_t port = peer_port();
    auto peer = uas("cli_uas_call_typing_then_message.xml", port,
                    {"-m", "1", "-set", "expected", "inside the call"});
    EXPECT_EQ(run("call new " + url("service", port)).text, "(You currently have 0 calls)\n");
    // Destination 0 needs an established call; without one the command silently does nothing, as
    // the refusal cases show.
    ASSERT_TRUE(wait_for_log("Call 0 state changed to CONFIRMED"));
    EXPECT_EQ(run("im send_im 0 \"inside the call\"").text, "");
    // Both messages have to arrive before the hangup, or the end of the call could overtake them.
    ASSERT_TRUE(wait_for_requests(*peer, "MESSAGE", 2)) << peer->diagnostics();
    EXPECT_EQ(run("call hangup").text, "");
    EXPECT_EQ(peer->wait(kSippWait), 0) << peer->diagnostics();
    const std::vector<TracedRequest> messages = received_requests(peer->diagnostics(), "MESSAGE");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].body, "inside the call");
}

// The default account's URI and online flag, read white-box.
std::pair<std::string, bool> default_account_state() {
    // PJLIB demands that a thread it did not create be registered before it calls into the
    // library, and this runs on the test's own thread.
    ensure_stack_thread_registered();
    pjsua_acc_info info;
    pjsua_acc_get_info(pjsua_acc_get_default(), &info);
    // A pj_str_t has a length and no promised terminator, so the copy goes by slen.
    return {std::string(info.acc_uri.ptr, static_cast<size_t>(info.acc_uri.slen)),
            info.online_status != 0};
}

TEST_F(CliCallsTest, ToggleOnlineStateTwice) {
    const auto [uri, online] = default_account_state();
    // The expected texts below assume an account that starts online, so any other start ends the
    // test here.
    ASSERT_TRUE(online);
    EXPECT_EQ(run("im tog_state").text, "Setting " + uri + " online status to offline\n");
    EXPECT_FALSE(default_account_state().second);
    EXPECT_EQ(run("im tog_state").text, "Setting " + uri + " online status to online\n");
    EXPECT_TRUE(default_account_state().second);
}

struct Presence {
    friend void PrintTo(const Presence& c, std::ostream* out) { *out << c.choice; }
    const char* choice;
    bool online;
    pjrpid_activity activity;
    // An empty string also stands for a note that was not set at all.
    const char* note;
};

class PresenceText : public CliCallsTest, public ::testing::WithParamInterface<Presence> {};

TEST_P(PresenceText, SetsTheDefaultAccount) {
    const Presence& c = GetParam();
    EXPECT_EQ(run(std::string("im pre_text ") + c.choice).text, "");
    ensure_stack_thread_registered();
    // Reads the account record inside pjsua directly, which is what the include of
    // pjsua_internal.h is for.
    const pjsua_acc& account = pjsua_var.acc[pjsua_acc_get_default()];
    EXPECT_EQ(account.online_status != 0, c.online);
    EXPECT_EQ(account.rpid.type, PJRPID_ELEMENT_TYPE_PERSON);
    EXPECT_EQ(account.rpid.activity, c.activity);
    // The note's pointer can be null when there is no note, and a std::string must not be built
    // from a null pointer.
    EXPECT_EQ(std::string(account.rpid.note.ptr ? account.rpid.note.ptr : "",
                          static_cast<size_t>(account.rpid.note.slen)),
              c.note);
}

// Several choices differ in one field only: 2 and 3 share the busy activity and are told apart by
// the note, 4 and 6 have no known activity and rely on the note alone, and 7 differs from 1 just
// in the online flag.
INSTANTIATE_TEST_SUITE_P(
    Choices, PresenceText,
    ::testing::Values(Presence{"1", true, PJRPID_ACTIVITY_UNKNOWN, ""},
                      Presence{"2", true, PJRPID_ACTIVITY_BUSY, "Busy"},
                      Presence{"3", true, PJRPID_ACTIVITY_BUSY, "On the phone"},
                      Presence{"4", true, PJRPID_ACTIVITY_UNKNOWN, "Idle"},
                      Presence{"5", true, PJRPID_ACTIVITY_AWAY, "Away"},
                      Presence{"6", true, PJRPID_ACTIVITY_UNKNOWN, "Be right back"},
                      Presence{"7", false, PJRPID_ACTIVITY_UNKNOWN, ""}),
    [](const ::testing::TestParamInfo<Presence>& info) {
        return std::string("State") + info.param.choice;
    });

}  // namespace
}  // namespace cli_calls
