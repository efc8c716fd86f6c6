// INFO requests from the peer inside a confirmed call.
#include "outgoing_fixture.h"

namespace outgoing {
namespace {

const char kInfoBody[] = "Signal=5\r\nDuration=160\r\n";

// Matches the words anywhere in a message, whatever its call, sender or body, so it also finds
// lines that the exact comparison in IsAnsweredOkAndLogged would pass over.
size_t incoming_info_lines() {
    size_t lines = 0;
    for (const LogEntry& entry : log_entries())
        if (entry.message.find("incoming INFO") != std::string::npos)
            ++lines;
    return lines;
}

// The parameter is the content type. Media types are compared without regard to case, so both
// spellings must be handled alike.
class DtmfRelayInfo : public OutgoingCallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DtmfRelayInfo, IsAnsweredOkAndLogged) {
    // sipp's -key defines a keyword that the scenario can insert in its messages, so one scenario
    // serves both spellings.
    auto peer = start_peer("uas_sends_dtmf_relay_info.xml", {"-key", "content_type", GetParam()});
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("CallIsDisconnected")) << peer->diagnostics();
    EXPECT_PEER_PASSED(*peer);

    size_t logged = 0;
    for (const LogEntry& entry : log_entries())
        if (entry.message == std::string("Call 0: incoming INFO:\n") + kInfoBody) {
            ++logged;
            EXPECT_EQ(entry.sender, "pjsua_app");
            EXPECT_EQ(entry.level, 3);
        }
    EXPECT_EQ(logged, 1u);
    // Together with the exact match above, this rules out a second INFO line with other text.
    EXPECT_EQ(incoming_info_lines(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ContentTypes, DtmfRelayInfo,
                         ::testing::Values("application/dtmf-relay", "Application/DTMF-Relay"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // googletest allows no slash or hyphen in a test name, so the content
                             // type itself cannot serve as one.
                             return info.index == 0 ? std::string("LowerCase")
                                                    : std::string("MixedCase");
                         });

struct OtherInfo {
    const char* name;
    const char* content_type;
    const char* body;  // null: no body at all
};

// googletest calls this to print the parameter; without it, a failure would show the struct's raw
// bytes.
void PrintTo(const OtherInfo& info, std::ostream* out) {
    *out << info.name;
}

class InfoLeftToTheStack : public OutgoingCallTest,
                           public ::testing::WithParamInterface<OtherInfo> {};

// Our handler leaves these alone; the dialog layer then answers them
// "500 Unhandled by dialog usages" (the peer checks the status line).
TEST_P(InfoLeftToTheStack, IsAnswered500AndNotLogged) {
    const OtherInfo& info = GetParam();
    // A null body selects a scenario of its own and must not be passed on as an argument.
    auto peer = info.body ? start_peer("uas_sends_info_answered_500.xml",
                                       {"-key", "content_type", info.content_type, "-key",
                                        "info_body", info.body})
                          : start_peer("uas_sends_empty_info_answered_500.xml",
                                       {"-key", "content_type", info.content_type});
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("CallIsDisconnected")) << peer->diagnostics();
    EXPECT_PEER_PASSED(*peer);
    EXPECT_EQ(incoming_info_lines(), 0u);
}

// Each case misses one condition: the first has a body but another type, the second has the relay
// type but no body.
INSTANTIATE_TEST_SUITE_P(
    Requests, InfoLeftToTheStack,
    ::testing::Values(OtherInfo{"TextPlain", "text/plain", "Signal=5"},
                      OtherInfo{"EmptyDtmfRelay", "application/dtmf-relay", nullptr}),
    [](const ::testing::TestParamInfo<OtherInfo>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace outgoing
