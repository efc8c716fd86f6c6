// Automatic delivery receipts. The stack prints From and To without their
// port, so a receipt goes to the sender's From on port 5060, where a sipp
// peer waits: these tests never run alongside others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message_fixture.h"
#include "sipp_trace.h"

using test_host::SippPeer;

namespace messages {
namespace {

constexpr uint16_t kReceiptPort = 5060;
const char kBob[] = "<sip:bob@127.0.0.1>";
const char kAliceUri[] = "sip:alice@127.0.0.1";
const char kToAlice[] = "<sip:alice@127.0.0.1>";
const char kRealm[] = "fonaxis.test";

std::string chat(const std::string& stamp, const std::string& text) {
    return kSo + stamp + "|" + text;
}

class Receipts : public MessageTest {
protected:
    // Takes one receipt on port 5060; its body must be `expected`.
    std::unique_ptr<SippPeer> receipt_peer(const std::string& expected) {
        return start_listening_peer("message_uas_checks_text_body.xml", kReceiptPort,
                                    {"-m", "1", "-set", "expected", expected});
    }

    // Challenges the receipt; the answer must carry the credentials of user.
    std::unique_ptr<SippPeer> challenging_peer(const std::string& expected,
                                               const std::string& user) {
        return start_listening_peer(
            "message_uas_challenges.xml", kReceiptPort,
            {"-m", "1", "-set", "expected", expected, "-set", "expected_user", user});
    }

    void send_chat(const std::string& from, const std::string& to, const std::string& body) {
        const size_t before = host.data_of("IncomingMSG").size();
        std::string diagnostics;
        ASSERT_EQ(send_message(from, to, "text/plain", body, &diagnostics), 0) << diagnostics;
        ASSERT_TRUE(host.wait_for("IncomingMSG", before + 1, kEventTimeout));
    }
};

// The receipt as the peer got it: one MESSAGE from the account to the
// chat's sender.
void expect_receipt(const std::string& diagnostics, const std::string& account_uri,
                    const std::string& sender, const std::string& body) {
    const std::vector<TracedMessage> requests = received_requests(diagnostics, "MESSAGE");
    ASSERT_FALSE(requests.empty()) << diagnostics;
    const TracedMessage& receipt = requests.back();
    EXPECT_EQ(receipt.start_line, "MESSAGE sip:bob@127.0.0.1 SIP/2.0");
    EXPECT_EQ(receipt.value("From").rfind("<" + account_uri + ">;tag=", 0), 0u)
        << receipt.value("From");
    EXPECT_EQ(receipt.value("To"), sender);
    EXPECT_EQ(receipt.value("Content-Type"), "text/plain");
    EXPECT_EQ(visible(receipt.body), visible(body));
}

TEST_F(Receipts, StampedChatToAnAccountIsAnsweredWithADeliveryReceipt) {
    ASSERT_EQ(add_account(kAliceUri), 2);
    const struct {
        const char* stamp;
        std::string from;  // as sipp sends it
        std::string to;
        std::string from_text;  // as the stack prints it
    } cases[] = {
        {"20260101120000", kBob, kToAlice, kBob},
        {"20260101120001", "\"Bob\" <sip:bob@127.0.0.1>", kToAlice, "\"Bob\" <sip:bob@127.0.0.1>"},
        // The stack prints From and To without port and transport: the
        // receipt goes to port 5060 whatever port the From had.
        {"20260101120002", kBob, "<sip:alice@127.0.0.1:5070>", kBob},
        {"20260101120003", kBob, "<sip:alice@127.0.0.1;transport=udp>", kBob},
        {"20260101120004", "<sip:bob@127.0.0.1:5099>", kToAlice, kBob},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to);
        const std::string body = kDeliveryPrefix + c.stamp + c.from_text;
        auto peer = receipt_peer(body);
        ASSERT_NO_FATAL_FAILURE(send_chat(c.from, c.to, chat(c.stamp, "Hello alice")));
        ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
        expect_receipt(peer->diagnostics(), kAliceUri, c.from_text, body);
        EXPECT_EQ(received_requests(peer->diagnostics(), "MESSAGE").size(), 1u);
    }
}

TEST_F(Receipts, NoReceiptForUnstampedOrUnaddressedMessages) {
    ASSERT_EQ(add_account(kAliceUri), 2);
    // Its URI equals the To text, but has no user part.
    ASSERT_EQ(add_account("sip:127.0.0.1"), 3);
    // To texts never carry a port, nor the brackets of this URI.
    ASSERT_EQ(add_account("sip:erin@127.0.0.1:5070"), 4);
    ASSERT_EQ(add_account("<sip:frank@127.0.0.1>"), 5);
    const std::string stamped = chat("20260101120000", "not for a receipt");
    const struct {
        const char* name;
        std::string to;
        std::string body;
        const char* event;
    } cases[] = {
        {"no stamp", kToAlice, "Hello without a stamp", "IncomingMSG"},
        {"marker only", kToAlice, kSo + "hello", "IncomingMSG"},
        {"stamp of 2013", kToAlice, chat("20131231235959", "old"), "IncomingMSG"},
        {"stamp of 2100", kToAlice, chat("21000101000000", "future"), "IncomingMSG"},
        {"stamp without marker", kToAlice, "20260101120000|no marker", "IncomingMSG"},
        {"local account", "<sip:127.0.0.1:" + std::to_string(port) + ">", stamped, "IncomingMSG"},
        {"account without user part", "<sip:127.0.0.1>", stamped, "IncomingMSG"},
        {"display name in To", "\"Alice\" <sip:alice@127.0.0.1>", stamped, "IncomingMSG"},
        {"no such account", "<sip:dave@127.0.0.1>", stamped, "IncomingMSG"},
        {"user in other case", "<sip:Alice@127.0.0.1>", stamped, "IncomingMSG"},
        {"URI parameter in To", "<sip:alice@127.0.0.1;foo=bar>", stamped, "IncomingMSG"},
        {"account URI with port", "<sip:erin@127.0.0.1:5070>", stamped, "IncomingMSG"},
        {"account URI in brackets", "<sip:frank@127.0.0.1>", stamped, "IncomingMSG"},
        {"delivery receipt", kToAlice, kDeliveryPrefix + "20260101120000<sip:alice@127.0.0.1>",
         "MSGIsReceived"},
        {"read receipt", kToAlice, kReadPrefix + "20260101120000", "MSGIsRead"},
    };
    const std::string marker_stamp = "20260101120042";
    auto peer = receipt_peer(kDeliveryPrefix + marker_stamp + kBob);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = host.data_of(c.event).size();
        std::string diagnostics;
        ASSERT_EQ(send_message(kBob, c.to, "text/plain", c.body, &diagnostics), 0) << diagnostics;
        ASSERT_TRUE(host.wait_for(c.event, before + 1, kEventTimeout));
    }
    // A receipt for any of them would have reached the peer first.
    ASSERT_NO_FATAL_FAILURE(send_chat(kBob, kToAlice, chat(marker_stamp, "marker")));
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_receipt(peer->diagnostics(), kAliceUri, kBob, kDeliveryPrefix + marker_stamp + kBob);
    EXPECT_EQ(received_requests(peer->diagnostics(), "MESSAGE").size(), 1u);
}

TEST_F(Receipts, DeletedAccountSendsNoReceipt) {
    const int alice = add_account(kAliceUri);
    ASSERT_EQ(alice, 2);
    ASSERT_TRUE(delete_account(alice));
    ASSERT_EQ(add_account("sip:carol@127.0.0.1"), 2);
    const std::string marker_stamp = "20260101120042";
    auto peer = receipt_peer(kDeliveryPrefix + marker_stamp + kBob);
    ASSERT_NO_FATAL_FAILURE(send_chat(kBob, kToAlice, chat("20260101120000", "alice is gone")));
    ASSERT_NO_FATAL_FAILURE(
        send_chat(kBob, "<sip:carol@127.0.0.1>", chat(marker_stamp, "for carol")));
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_receipt(peer->diagnostics(), "sip:carol@127.0.0.1", kBob,
                   kDeliveryPrefix + marker_stamp + kBob);
    EXPECT_EQ(received_requests(peer->diagnostics(), "MESSAGE").size(), 1u);
}

TEST_F(Receipts, UriAddedAgainAfterDeletionSendsWithTheNewAccount) {
    const int old_account = add_account(kAliceUri, kRealm, "old", "old-secret");
    ASSERT_EQ(old_account, 2);
    ASSERT_TRUE(delete_account(old_account));
    ASSERT_EQ(add_account(kAliceUri, kRealm, "new", "new-secret"), 2);
    const std::string stamp = "20260101120000";
    const std::string body = kDeliveryPrefix + stamp + kBob;
    auto peer = challenging_peer(body, "new");
    ASSERT_NO_FATAL_FAILURE(send_chat(kBob, kToAlice, chat(stamp, "again")));
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_receipt(peer->diagnostics(), kAliceUri, kBob, body);
}

// Accounts added with the same URI, in order; a negative entry deletes
// the account of that id. The receipt comes from the lowest valid id.
struct SameUriCase {
    const char* name;
    std::vector<int> steps;  // >= 0: add with user name "user<N>"; < 0: delete id -N
    std::vector<int> ids;    // the ids the additions give
    const char* sender;      // the user name of the account that must answer
};

void PrintTo(const SameUriCase& c, std::ostream* out) {
    *out << c.name;
}

class SameUri : public Receipts, public ::testing::WithParamInterface<SameUriCase> {};

TEST_P(SameUri, LowestIdSendsTheReceipt) {
    const SameUriCase& c = GetParam();
    size_t added = 0;
    for (int step : c.steps) {
        if (step < 0) {
            ASSERT_TRUE(delete_account(-step));
            continue;
        }
        const std::string user = "user" + std::to_string(step);
        ASSERT_LT(added, c.ids.size());
        ASSERT_EQ(add_account(kAliceUri, kRealm, user, user + "-secret"), c.ids[added++]);
    }
    const std::string stamp = "20260101120000";
    const std::string body = kDeliveryPrefix + stamp + kBob;
    auto peer = challenging_peer(body, c.sender);
    ASSERT_NO_FATAL_FAILURE(send_chat(kBob, kToAlice, chat(stamp, "which one answers")));
    ASSERT_EQ(peer->wait(kSippTimeout), 0) << peer->diagnostics();
    expect_receipt(peer->diagnostics(), kAliceUri, kBob, body);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, SameUri,
    ::testing::Values(SameUriCase{"FirstAddedHasTheLowerId", {1, 2}, {2, 3}, "user1"},
                      // user3 takes the freed id 2, below user2's 3.
                      SameUriCase{
                          "LaterAddedTakesAFreedLowerId", {1, 2, -2, 3}, {2, 3, 2}, "user3"}),
    [](const ::testing::TestParamInfo<SameUriCase>& info) { return info.param.name; });

}  // namespace
}  // namespace messages
