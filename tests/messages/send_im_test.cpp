// "SendIM" and "SendMSGHasBeenRead" to a sipp peer.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "app/app_common.h"
#include "message_fixture.h"
#include "sipp_trace.h"

using test_host::empty_variant;
using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::SippPeer;

namespace messages {
namespace {

const char kAlice[] = "sip:alice@127.0.0.1";
const char kStamp[] = "20260101120000";

// Each test begins with alice registered and a port chosen, but with no peer on that port until
// the test starts one. A test that expects failure and needs no traffic can leave the peer out.
class SendIm : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the account would be added to a half-built fixture.
        if (HasFatalFailure())
            return;
        alice = add_account(kAlice);
        // Later cases rely on this id: bob must then get 3, and the wrongly typed account values
        // in the invalid account test spell the same 2.
        ASSERT_EQ(alice, 2);
        // The port is picked once per test, because peer_uri() and the peers started by the test
        // must agree on it.
        peer_port = free_loopback_port();
    }

    std::string peer_uri() const { return "sip:svc@127.0.0.1:" + std::to_string(peer_port); }

    // "SendIM"; *sent is the result when the call succeeded.
    bool send_im(const std::string& destination, int account, const std::string& text,
                 const std::string* stamp, bool* sent) {
        // One string for each text parameter, kept in this frame until call() has returned.
        std::u16string storage[3];
        // The order is destination, account, text, stamp. A null stamp becomes an empty variant,
        // which asks for the current time; a pointer to an empty string would still be passed as
        // text.
        std::vector<tVariant> params = {text_param(storage[0], destination), int_variant(account),
                                        text_param(storage[1], text),
                                        stamp ? text_param(storage[2], *stamp) : empty_variant()};
        tVariant result;
        const bool done = call(u"SendIM", params, &result);
        // *sent is left untouched when the call itself fails, and a result of the wrong type
        // counts as false. Tests therefore start it at the opposite of the value they expect.
        if (done) {
            EXPECT_EQ(result.vt, VTYPE_BOOL);
            *sent = result.vt == VTYPE_BOOL && result.bVal;
        }
        return done;
    }

    bool send_read(int account, const std::string& destination, const std::string& stamp,
                   bool* sent) {
        std::u16string storage[2];
        // The account comes first here and the destination second, the reverse of "SendIM".
        std::vector<tVariant> params = {int_variant(account), text_param(storage[0], destination),
                                        text_param(storage[1], stamp)};
        tVariant result;
        const bool done = call(u"SendMSGHasBeenRead", params, &result);
        if (done) {
            EXPECT_EQ(result.vt, VTYPE_BOOL);
            *sent = result.vt == VTYPE_BOOL && result.bVal;
        }
        return done;
    }

    // A peer answering `count` MESSAGEs; text/plain ones must be `expected`.
    std::unique_ptr<SippPeer> checking_peer(const std::string& expected, int count = 3) {
        // sipp exits after -m calls, and a MESSAGE outside a dialog is a call of its own. The
        // default of 3 thus covers one whole send: active, idle, then the text.
        return start_listening_peer("message_uas_checks_text_body.xml", peer_port,
                                    {"-m", std::to_string(count), "-set", "expected", expected});
    }

    int alice = -1;
    uint16_t peer_port = 0;
};

// The three MESSAGEs one send makes: two typing indications, active then
// idle, then the text/plain chat body, all from alice to the peer.
void expect_typing_then_chat(const std::string& diagnostics, const std::string& request_uri,
                             const std::string& chat, const std::string& before = "",
                             const std::string& after = "") {
    const std::vector<TracedMessage> requests = received_requests(diagnostics, "MESSAGE");
    // Fatal, because the indexes 0 to 2 are read below without another check.
    ASSERT_EQ(requests.size(), 3u) << diagnostics;
    const char* const states[] = {"<state>active</state>", "<state>idle</state>"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].start_line, "MESSAGE " + request_uri + " SIP/2.0");
        // rfind with position 0 is a prefix test. The tag differs from run to run, so From is
        // compared only up to "tag=".
        EXPECT_EQ(requests[i].value("From").rfind("<sip:alice@127.0.0.1>;tag=", 0), 0u)
            << requests[i].value("From");
        // The stack prints To without the port.
        EXPECT_EQ(requests[i].value("To"), "<sip:svc@127.0.0.1>");
        if (i < 2) {
            EXPECT_EQ(requests[i].value("Content-Type"), "application/im-iscomposing+xml");
            EXPECT_NE(requests[i].body.find(states[i]), std::string::npos) << requests[i].body;
        }
    }
    EXPECT_EQ(requests[2].value("Content-Type"), "text/plain");
    // A chat text holding {NOW} has a stamp the test could not know beforehand, so the two stamps
    // taken around the send go into the comparison. A fixed text must match exactly, with control
    // bytes made readable for the failure output.
    if (chat.find("{NOW}") == std::string::npos)
        EXPECT_EQ(visible(requests[2].body), visible(chat));
    else
        EXPECT_TRUE(matches_with_stamp(chat, requests[2].body, before, after));
}

TEST_F(SendIm, TypingIndicationsThenTheChatBody) {
    // Six Cyrillic letters follow the ASCII part, so the comparison also covers characters that
    // need more than one byte.
    const std::string text = "Hello, sipp: \u041f\u0440\u0438\u0432\u0435\u0442";
    auto peer = checking_peer(kSo + kStamp + "|" + text);
    const std::string stamp = kStamp;
    bool sent = false;
    ASSERT_TRUE(send_im(peer_uri(), alice, text, &stamp, &sent));
    EXPECT_TRUE(sent);
    EXPECT_EQ(last_status, PJ_SUCCESS);
    // Waiting for the peer to end first means that all three MESSAGEs are in the trace when it is
    // read.
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + kStamp + "|" + text);
    // Three requests go out but a single event is raised: the typing indications are not reported
    // to the host.
    EXPECT_EQ(host.names(), std::vector<std::string>{"MSGIsSentOK"});
    // The event puts both addresses in front of the stamp and text, and leaves out the kSo marker
    // that opens the body on the wire.
    EXPECT_EQ(host.data_of("MSGIsSentOK"),
              std::vector<std::string>{"<~From=sip:alice@127.0.0.1~To=" + peer_uri() + ">" +
                                       kStamp + "|" + text});
}

TEST_F(SendIm, WithoutAStampTheCurrentOneIsSent) {
    // The body cannot be given to sipp in advance because its stamp is made during the send, so
    // this scenario takes no expected text and the trace is checked afterwards.
    auto peer = start_listening_peer("message_uas_answers.xml", peer_port, {"-m", "3"});
    const std::string before = local_stamp();
    bool sent = false;
    ASSERT_TRUE(send_im(peer_uri(), alice, "Now", nullptr, &sent));
    EXPECT_TRUE(sent);
    ASSERT_TRUE(host.wait_for("MSGIsSentOK", 1, kEventTimeout));
    // Taken only after the event has arrived, so the stamp in the message lies between the two
    // even when a second passes: with before ending in 00 and after in 01, either is right.
    const std::string after = local_stamp();
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + "{NOW}|Now", before, after);
    ASSERT_EQ(host.data_of("MSGIsSentOK").size(), 1u);
    EXPECT_TRUE(matches_with_stamp("<~From=sip:alice@127.0.0.1~To=" + peer_uri() + ">{NOW}|Now",
                                   host.data_of("MSGIsSentOK")[0], before, after));
}

TEST_F(SendIm, DestinationZeroSendsInTheSelectedCall) {
    const std::string text = "In the call";
    // One call is enough here, although three MESSAGEs follow: they belong to the dialog of the
    // INVITE, and sipp counts the dialog as one call.
    auto peer = start_listening_peer("message_call_uas_three_messages.xml", peer_port,
                                     {"-m", "1", "-set", "expected", kSo + kStamp + "|" + text});
    std::u16string destination = test_host::from_utf8(peer_uri());
    tVariant placed;
    // The fifth letter of the method name is the Cyrillic U+0421, not a Latin C. The two look
    // alike, but a name typed in plain ASCII is a different string.
    ASSERT_TRUE(call(u"Make\u0421all", {test_host::text_variant(destination), int_variant(alice)},
                     &placed));
    ASSERT_EQ(placed.vt, VTYPE_R8);
    ASSERT_EQ(placed.dblVal, 0);
    // Destination "0" goes to the selected call, so the send has to wait until the call is
    // confirmed and selected_call holds its id.
    ASSERT_TRUE(host.wait_for("Confirmed", 1, kEventTimeout)) << peer->diagnostics();
    ASSERT_EQ(selected_call.load(), 0);

    const std::string stamp = kStamp;
    bool sent = false;
    ASSERT_TRUE(send_im("0", alice, text, &stamp, &sent));
    EXPECT_TRUE(sent);
    // The event repeats the destination as the host gave it, "0", and not the address of the other
    // party.
    EXPECT_EQ(host.data_of("MSGIsSentOK"),
              std::vector<std::string>{"<~From=sip:alice@127.0.0.1~To=0>" + stamp + "|" + text});

    // sipp hangs up once it has answered the three.
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    EXPECT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout));
    const std::string diagnostics = peer->diagnostics();
    const std::vector<TracedMessage> invites = received_requests(diagnostics, "INVITE");
    const std::vector<TracedMessage> requests = received_requests(diagnostics, "MESSAGE");
    ASSERT_EQ(invites.size(), 1u);
    ASSERT_EQ(requests.size(), 3u);
    // The same Call-ID as the INVITE shows that the texts travelled inside the call and not as
    // separate requests to the peer's address.
    for (const TracedMessage& request : requests)
        EXPECT_EQ(request.value("Call-ID"), invites[0].value("Call-ID"));
    EXPECT_EQ(visible(requests[2].body), visible(kSo + stamp + "|" + text));
}

TEST_F(SendIm, DestinationZeroWithoutACallFails) {
    ASSERT_EQ(selected_call.load(), -1);
    // Set to success first, so that a failure code found later must come from this send and not
    // from earlier work.
    last_status = PJ_SUCCESS;
    const std::string stamp = kStamp;
    bool sent = true;
    ASSERT_TRUE(send_im("0", alice, "nobody", &stamp, &sent));
    EXPECT_FALSE(sent);
    EXPECT_NE(last_status, PJ_SUCCESS);
    EXPECT_TRUE(host.events().empty());
}

TEST_F(SendIm, NoSuchAccountFails) {
    last_status = PJ_SUCCESS;
    const std::string stamp = kStamp;
    bool sent = true;
    // Id 7 is still inside the stack's table of eight, which ends at 7, but no account was added
    // there. Ids beyond the table are tried in the next test.
    ASSERT_TRUE(send_im(peer_uri(), 7, "from nobody", &stamp, &sent));
    EXPECT_FALSE(sent);
    EXPECT_NE(last_status, PJ_SUCCESS);
    EXPECT_TRUE(host.events().empty());
}

// Ids outside the stack's table of eight, a deleted account's id and
// parameters that are no integer: both methods fail, send nothing and raise
// nothing, and the next send from a real account still goes out.
TEST_F(SendIm, InvalidAccountFailsBeforeTheStackUsesIt) {
    const int bob = add_account("sip:bob@127.0.0.1");
    ASSERT_EQ(bob, 3);
    ASSERT_TRUE(delete_account(bob));
    const std::string marker = "marker";
    // Started before the failing sends, so that it would catch anything they let out. It takes
    // exactly three MESSAGEs; a stray one would use up a place and the marker's sequence would no
    // longer match.
    auto peer = checking_peer(kSo + kStamp + "|" + marker);
    std::u16string destination = test_host::from_utf8(peer_uri());
    std::u16string text = u"never sent";
    std::u16string stamp = test_host::from_utf8(kStamp);
    // The text "2" and the double 2.0 both spell alice's id. If either were converted to an
    // integer, a real account would be found and the message sent.
    std::u16string word = u"2";
    tVariant real = empty_variant(VTYPE_R8);
    real.dblVal = 2.0;
    const struct {
        const char* name;
        tVariant account;
    } cases[] = {
        {"8", int_variant(8)},
        {"1000000", int_variant(1000000)},
        {"-2", int_variant(-2)},
        {"INT32_MIN", int_variant(INT32_MIN)},
        {"deleted", int_variant(bob)},
        {"text", test_host::text_variant(word)},
        {"double", real},
        {"empty", empty_variant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        last_status = PJ_SUCCESS;
        tVariant result;
        // The call itself succeeds and the failure is reported in the boolean result, unlike a
        // destination or message of the wrong type, which makes the call fail.
        ASSERT_TRUE(call(u"SendIM",
                         {test_host::text_variant(destination), c.account,
                          test_host::text_variant(text), test_host::text_variant(stamp)},
                         &result));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_FALSE(result.bVal);
        EXPECT_NE(last_status, PJ_SUCCESS);
        // Reset again, since the failed "SendIM" has just left an error here that would satisfy
        // the check for the second method.
        last_status = PJ_SUCCESS;
        ASSERT_TRUE(
            call(u"SendMSGHasBeenRead",
                 {c.account, test_host::text_variant(destination), test_host::text_variant(stamp)},
                 &result));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_FALSE(result.bVal);
        EXPECT_NE(last_status, PJ_SUCCESS);
    }
    EXPECT_TRUE(host.events().empty());

    // Whatever the failed sends had sent would reach the peer before this.
    const std::string plain_stamp = kStamp;
    bool sent = false;
    ASSERT_TRUE(send_im(peer_uri(), alice, marker, &plain_stamp, &sent));
    EXPECT_TRUE(sent);
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + kStamp + "|" + marker);
    EXPECT_EQ(host.names(), std::vector<std::string>{"MSGIsSentOK"});
}

TEST_F(SendIm, DestinationMinusOneSendsNothing) {
    const std::string marker = "marker";
    auto peer = checking_peer(kSo + kStamp + "|" + marker);
    // A value no step here produces on success or failure is planted, so finding it again shows
    // that "-1" leaves the status alone, whereas "0" without a call sets an error.
    last_status = 4242;
    const std::string stamp = kStamp;
    bool sent = true;
    ASSERT_TRUE(send_im("-1", alice, "never sent", &stamp, &sent));
    EXPECT_FALSE(sent);
    EXPECT_EQ(last_status, 4242);
    EXPECT_TRUE(host.events().empty());

    // Whatever "-1" had sent would reach the peer before this.
    ASSERT_TRUE(send_im(peer_uri(), alice, marker, &stamp, &sent));
    // sent was false after the first send, so true can only come from this one.
    EXPECT_TRUE(sent);
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + kStamp + "|" + marker);
    EXPECT_EQ(host.names(), std::vector<std::string>{"MSGIsSentOK"});
}

TEST_F(SendIm, TrailingLineBreakIsCutFromTheDestination) {
    const std::string text = "line break";
    auto peer = checking_peer(kSo + kStamp + "|" + text);
    const std::string stamp = kStamp;
    bool sent = false;
    ASSERT_TRUE(send_im(peer_uri() + "\r\n", alice, text, &stamp, &sent));
    EXPECT_TRUE(sent);
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + kStamp + "|" + text);
    // The cut destination is used for the event as well as for the request, so the host sees no
    // line break in the To part.
    EXPECT_EQ(host.data_of("MSGIsSentOK"),
              std::vector<std::string>{"<~From=sip:alice@127.0.0.1~To=" + peer_uri() + ">" +
                                       kStamp + "|" + text});
}

TEST_F(SendIm, HostStampWithPercentSignsIsSentUnchanged) {
    // Stamp and text hold printf-style directives, and the stamp also holds the separator. Used as
    // a format or split at "|", either would change; the body must be exactly "%s%n%d%%|%x|100%
    // sure" after the marker.
    const std::string stamp = "%s%n%d%%|%x";
    const std::string text = "100% sure";
    auto peer = checking_peer(kSo + stamp + "|" + text);
    bool sent = false;
    ASSERT_TRUE(send_im(peer_uri(), alice, text, &stamp, &sent));
    EXPECT_TRUE(sent);
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_typing_then_chat(peer->diagnostics(), peer_uri(), kSo + stamp + "|" + text);
    EXPECT_EQ(host.data_of("MSGIsSentOK"),
              std::vector<std::string>{"<~From=sip:alice@127.0.0.1~To=" + peer_uri() + ">" + stamp +
                                       "|" + text});
}

TEST_F(SendIm, NonTextParametersFailTheCall) {
    std::u16string destination = test_host::from_utf8(peer_uri());
    std::u16string text = u"text";
    std::u16string stamp = u"20260101120000";
    // Each case has one parameter of the wrong type and the rest valid, so a failure can be traced
    // to that one. The integer 0 must not pass for the text "0", which means the selected call.
    const struct {
        const char* name;
        tVariant destination;
        tVariant message;
    } cases[] = {
        {"number as destination", int_variant(0), test_host::text_variant(text)},
        {"empty destination", empty_variant(), test_host::text_variant(text)},
        {"number as message", test_host::text_variant(destination), int_variant(7)},
        {"empty message", test_host::text_variant(destination), empty_variant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tVariant> params = {c.destination, int_variant(alice), c.message,
                                        test_host::text_variant(stamp)};
        tVariant result;
        EXPECT_FALSE(call(u"SendIM", params, &result));
        // No boolean is stored when the call fails, so the host can tell a bad parameter from a
        // send that was refused.
        EXPECT_EQ(result.vt, VTYPE_EMPTY);
    }
    // "SendMSGHasBeenRead": account, destination, stamp.
    const struct {
        const char* name;
        tVariant destination;
        // An empty stamp is an error here, while "SendIM" accepts one and fills in the current
        // time.
        tVariant stamp;
    } read_cases[] = {
        {"number as destination", int_variant(0), test_host::text_variant(stamp)},
        {"number as stamp", test_host::text_variant(destination), int_variant(20260101)},
        {"empty stamp", test_host::text_variant(destination), empty_variant()},
    };
    for (const auto& c : read_cases) {
        SCOPED_TRACE(c.name);
        std::vector<tVariant> params = {int_variant(alice), c.destination, c.stamp};
        tVariant result;
        EXPECT_FALSE(call(u"SendMSGHasBeenRead", params, &result));
        EXPECT_EQ(result.vt, VTYPE_EMPTY);
    }
    EXPECT_TRUE(host.events().empty());
}

// At most fourteen bytes of the stamp are kept: the twenty digits 20260101120000123456 are cut to
// 20260101120000, while 12345 is shorter and goes out whole, without padding.
TEST_F(SendIm, ReadReceiptCarriesTheFirstFourteenBytesOfTheStamp) {
    const struct {
        std::string stamp;
        std::string body;
    } cases[] = {
        {"20260101120000123456", kReadPrefix + "20260101120000"},
        {"12345", kReadPrefix + "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Every case starts its own peer on the same port, which works because the wait below sees
        // the previous one end first.
        auto peer = checking_peer(c.body);
        bool sent = false;
        ASSERT_TRUE(send_read(alice, peer_uri(), c.stamp, &sent));
        EXPECT_TRUE(sent);
        ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
        expect_typing_then_chat(peer->diagnostics(), peer_uri(), c.body);
    }
    // A read receipt is preceded by typing indications just like a chat text, but raises no
    // MSGIsSentOK.
    EXPECT_TRUE(host.events().empty());
}

}  // namespace
}  // namespace messages
