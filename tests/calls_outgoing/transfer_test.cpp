// "TransferCall": REFER, the peer's NOTIFY and the hang-up after success;
// the texts it refuses and the parameters it fails on.
#include "outgoing_fixture.h"

#include <regex>

#include "app/app_common.h"

namespace outgoing {
namespace {

using test_host::int_variant;
using test_host::text_variant;

// Adds the call under test and a filter for the log lines that follow the transfer's progress.
class TransferCall : public OutgoingCallTest {
protected:
    tVariant transfer(tVariant call_id, tVariant destination, bool* answered,
                      tVariant passed = test_host::empty_variant()) {
        return call(u"TransferCall", {call_id, destination}, answered, passed);
    }

    // Keeps the order of logging. The search is case-sensitive, so a line that only has "Transfer"
    // with a capital letter is left out.
    static std::vector<std::string> transfer_lines() {
        std::vector<std::string> lines;
        for (const LogEntry& entry : log_entries())
            if (entry.sender == "pjsua_app" && entry.message.find("transfer") != std::string::npos)
                lines.push_back(entry.message);
        return lines;
    }
};

TEST_F(TransferCall, ReferAcceptedAndNotifiedOkHangsTheCallUp) {
    auto peer = start_peer("uas_accepts_refer_then_notifies_200.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();
    // The new call is the selected one, which gives the later checks for -1 their meaning.
    ASSERT_EQ(selected_call.load(), 0);

    std::u16string target = u"sip:transfer-target@127.0.0.1";
    bool answered = false;
    StdoutCapture out;
    tVariant result = transfer(int_variant(0), text_variant(target), &answered);
    // Ends the capture before the first check and before the wait, so only the output up to this
    // point is compared.
    const std::string printed = out.finish();
    EXPECT_TRUE(answered);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    EXPECT_EQ(selected_call.load(), -1);
    // The URI printed is that of the current call's peer, not the transfer target.
    EXPECT_EQ(printed, "Transferring current call [0] " + test_host::to_utf8(peer_uri()) + "\n");

    test_host::HostEvent disconnected;
    EXPECT_TRUE(wait_event("CallIsDisconnected", &disconnected)) << peer->diagnostics();
    EXPECT_PEER_PASSED(*peer);
    // The call was confirmed: BYE went out, the stack keeps our 410 as the cause.
    EXPECT_TRUE(
        std::regex_match(disconnected.data, std::regex(R"(0; reason=410 \(Gone\); duration=\d+)")))
        << disconnected.data;
    // Read after the peer has finished, when its NOTIFY has been handled. The first line ends in a
    // blank because "[final]" is added only to the last status.
    EXPECT_EQ(transfer_lines(), (std::vector<std::string>{
                                    "Call 0: transfer status=100 (Accepted) ",
                                    "Call 0: transfer status=200 (OK) [final]",
                                    "Call 0: call transferred successfully, disconnecting call"}));
    EXPECT_EQ(selected_call.load(), -1);
}

// The peer hangs up itself after a pause and fails on an earlier BYE.
TEST_F(TransferCall, FailedTransferKeepsTheCall) {
    auto peer = start_peer("uas_accepts_refer_then_notifies_486.xml");
    ASSERT_EQ(make_call_to_peer(), 0);
    ASSERT_TRUE(wait_event("Confirmed")) << peer->diagnostics();

    std::u16string target = u"sip:transfer-target@127.0.0.1";
    bool answered = false;
    // The printed text is not checked here, only kept out of the test's own output.
    StdoutCapture quiet;
    tVariant result = transfer(int_variant(0), text_variant(target), &answered);
    quiet.finish();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(result.bVal);

    EXPECT_TRUE(wait_event("CallIsDisconnected")) << peer->diagnostics();
    EXPECT_PEER_PASSED(*peer);
    // The list ends with the 486: a "transferred successfully" line would mean that the component
    // had hung up by itself.
    EXPECT_EQ(transfer_lines(),
              (std::vector<std::string>{"Call 0: transfer status=100 (Accepted) ",
                                        "Call 0: transfer status=486 (Busy Here) [final]"}));
}

// A transfer that is refused without any call in the stack; printed is the exact text expected on
// standard output.
struct Refusal {
    int32_t call_id;
    const char16_t* destination;
    const char* printed;
    const char* logged;  // by "main", or null
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.call_id << " " << test_host::to_utf8(refusal.destination);
}

class TransferRefused : public TransferCall, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TransferRefused, AnswersFalseAndClearsTheSelection) {
    const Refusal& refusal = GetParam();
    // Any value but -1 would do: the component has to write -1 itself for the check below to pass.
    selected_call.store(3);
    std::u16string destination = refusal.destination;
    bool answered = false;
    StdoutCapture out;
    tVariant result = transfer(int_variant(refusal.call_id), text_variant(destination), &answered);
    const std::string printed = out.finish();

    EXPECT_TRUE(answered);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_FALSE(result.bVal);
    EXPECT_EQ(printed, refusal.printed);
    EXPECT_EQ(selected_call.load(), -1);
    // Only lines equal to the expected text are counted, so with a null logged the count stays 0
    // whatever "main" writes.
    size_t main_lines = 0;
    for (const LogEntry& entry : log_entries())
        if (entry.sender == "main" && refusal.logged && entry.message == refusal.logged) {
            ++main_lines;
            EXPECT_EQ(entry.level, 3);
        }
    EXPECT_EQ(main_lines, refusal.logged ? 1u : 0u);
    EXPECT_EQ(pjsua_call_get_count(), 0u);
}

// There is no call 0, so the place where the accepted transfer prints the peer's URI stays empty.
const char kNotWithTransfer[] =
    "Transferring current call [0] \nYou can't do that with transfer call!\n";

// Picks the name by position, so this list must keep the order and the length of the values below;
// a new case needs a name here, or the index runs past the end.
std::string refusal_name(const ::testing::TestParamInfo<Refusal>& info) {
    static const char* const names[] = {"NoCurrentCall", "SelectedCall", "AllBuddies"};
    return names[info.index];
}

// The id -1 is refused before anything is printed. With id 0 the prompt appears first, and then
// the text "0" or "-1" is turned down.
INSTANTIATE_TEST_SUITE_P(Texts, TransferRefused,
                         ::testing::Values(Refusal{-1, u"sip:transfer-target@127.0.0.1", "",
                                                   "No current call"},
                                           Refusal{0, u"0", kNotWithTransfer, nullptr},
                                           Refusal{0, u"-1", kNotWithTransfer, nullptr}),
                         refusal_name);

// Unlike "MakeСall" with a wrong destination type, these make CallAsFunc itself answer false. The
// types are refused before anything changes: the result keeps its integer 0x5EED and the selection
// stays at 3.
TEST_F(TransferCall, WrongParameterTypesFailTheCallAndKeepTheSelection) {
    std::u16string zero = u"0";
    std::u16string target = u"sip:transfer-target@127.0.0.1";
    struct Case {
        const char* name;
        tVariant call_id;
        tVariant destination;
    };
    const Case cases[] = {
        {"text call id", text_variant(zero), text_variant(target)},
        {"number destination", int_variant(0), int_variant(0)},
        {"empty destination", int_variant(0), test_host::empty_variant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selected_call.store(3);
        // Starts as true, so the false expected below can only come from the call.
        bool answered = true;
        tVariant result = transfer(c.call_id, c.destination, &answered, int_variant(0x5EED));
        EXPECT_FALSE(answered);
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 0x5EED);
        EXPECT_EQ(selected_call.load(), 3);
    }
}

}  // namespace
}  // namespace outgoing
