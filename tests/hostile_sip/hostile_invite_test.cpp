// INVITEs whose SDP ends where the newlines before it end, sent over real
// UDP and TCP sockets: the component answers them and goes on serving.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "sip_wire.h"
#include "support/test_host.h"

namespace {

using std::chrono::milliseconds;

// This limit applies to each wait for an answer, not to the whole test.
constexpr milliseconds kAnswerTimeout{10000};

// Only body is counted by Content-Length. The bytes in trailing lie right behind it in the
// receiver's buffer, where a parser that skips newlines without minding the length would read on.
struct HostileInvite {
    const char* name;
    const char* transport;
    const char* headers;   // after Contact, each with its CRLF
    const char* body;      // as counted by Content-Length
    const char* trailing;  // more bytes in the same datagram or write
};

// GoogleTest finds this by argument type and prints the case by name instead of dumping the bytes
// of the structure.
void PrintTo(const HostileInvite& c, std::ostream* out) {
    *out << c.name;
}

// In the multipart cases nothing but newlines stands between the blank line that ends the part's
// headers and the closing boundary. In the two plain cases the body is a single newline and the
// same newline follows it. Only the TCP cases have trailing bytes.
const HostileInvite kInvites[] = {
    {"MultipartPartOfOnlyNewlines", "UDP", "Content-Type: multipart/mixed;boundary=b\r\n",
     "--b\r\nContent-Type: application/sdp\r\n\r\n\r\n\r\n--b--\r\n", ""},
    {"SdpOfOneCrlfThenCrlfOverTcp", "TCP", "Content-Type: application/sdp\r\n", "\r\n", "\r\n"},
    {"SdpOfOneLfThenLfOverTcp", "TCP", "Content-Type: application/sdp\r\n", "\n", "\n"},
    {"MultipartPartOfOnlyNewlinesOverTcp", "TCP", "Content-Type: multipart/mixed;boundary=b\r\n",
     "--b\r\nContent-Type: application/sdp\r\n\r\n\r\n\r\n--b--\r\n", "\r\n"},
};

class HostileInviteTest : public ::testing::TestWithParam<HostileInvite> {
protected:
    // Each parameter gets a fixture of its own, so every INVITE meets a freshly started stack on a
    // newly chosen port.
    void SetUp() override {
        port = test_host::free_loopback_port();
        ASSERT_TRUE(session.start_on(port));
        ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    }

    test_host::Session session;
    uint16_t port = 0;
};

TEST_P(HostileInviteTest, IsAnsweredAndTheComponentStillServes) {
    const HostileInvite& invite = GetParam();
    // The client comes first because the request has to carry its local port.
    hostile_sip::WireClient client(invite.transport, port);
    const std::string bytes =
        hostile_sip::request("INVITE", invite.transport, port, client.local_port(),
                             "hostile-invite", invite.headers, invite.body);
    // Body and trailing bytes go out in one send; two separate writes could arrive apart and leave
    // the buffer behind the body empty.
    ASSERT_TRUE(client.send(bytes + invite.trailing));

    const std::string answer = client.response("hostile-invite", "INVITE", true, kAnswerTimeout);
    // No exact code is required: a 400, 415 or 488 passes, while a provisional or success answer
    // fails.
    EXPECT_GE(hostile_sip::status_of(answer), 400) << answer;

    // The same socket still reaches a working stack.
    ASSERT_TRUE(client.send(hostile_sip::request("OPTIONS", invite.transport, port,
                                                 client.local_port(), "after-hostile", "", "")));
    // The separate id keeps a repeated answer to the INVITE, which SIP resends over UDP until it
    // is acknowledged, from being taken for this one.
    const std::string options = client.response("after-hostile", "OPTIONS", true, kAnswerTimeout);
    EXPECT_EQ(hostile_sip::status_of(options), 200) << options;
    // The refused INVITE must not keep a call slot occupied, and the stack must still shut down
    // normally.
    EXPECT_EQ(pjsua_call_get_count(), 0u);
    EXPECT_TRUE(session.destroy_env());
}

INSTANTIATE_TEST_SUITE_P(Triggers, HostileInviteTest, ::testing::ValuesIn(kInvites),
                         [](const ::testing::TestParamInfo<HostileInvite>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, which binds the name field of new
                             // cases.
                             return std::string(info.param.name);
                         });

}  // namespace
