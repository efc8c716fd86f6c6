// "MakeСall" destinations as the host passes them: which texts call, which
// place no call, what they write, and the parameters it leaves alone.
#include "outgoing_fixture.h"

namespace outgoing {
namespace {

using test_host::int_variant;
using test_host::text_variant;

// Adds nothing to the common fixture, but gives the tests of this file their own suite name and a
// base for the parameterized ones.
class MakeCallDestination : public OutgoingCallTest {};

// One text to wrap around the peer's URI: the destination passed is before + URI + after, so
// "TabAndLf" gives a blank, a tab, the URI and a line feed.
struct Decorated {
    const char* name;
    const char16_t* before;
    const char16_t* after;
};

void PrintTo(const Decorated& decorated, std::ostream* out) {
    *out << decorated.name;
}

// The base already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MakeCallDecorated : public MakeCallDestination,
                          public ::testing::WithParamInterface<Decorated> {};

// The peer's own 486 in the event shows that the call reached it. The id is 0 because this is the
// first call of a freshly started stack.
TEST_P(MakeCallDecorated, CallsTheCleanUrl) {
    auto peer = start_peer("uas_checks_request_uri_then_busy.xml");
    tVariant result = make_call(GetParam().before + peer_uri() + GetParam().after);
    ASSERT_EQ(result.vt, VTYPE_R8);
    EXPECT_EQ(result.dblVal, 0.0);
    test_host::HostEvent disconnected;
    ASSERT_TRUE(wait_event("CallIsDisconnected", &disconnected)) << peer->diagnostics();
    EXPECT_EQ(disconnected.data, "0; reason=486 (Busy Here); duration=0");
    EXPECT_PEER_PASSED(*peer);
}

INSTANTIATE_TEST_SUITE_P(Texts, MakeCallDecorated,
                         ::testing::Values(Decorated{"CrLf", u"", u"\r\n"},
                                           Decorated{"LeadingBlanks", u"   ", u""},
                                           Decorated{"TabAndLf", u" \t", u"\n"}),
                         [](const ::testing::TestParamInfo<Decorated>& info) {
                             return std::string(info.param.name);
                         });

// A text that must place no call. An empty printed means that nothing at all may reach standard
// output.
struct Refused {
    const char* name;
    const char16_t* text;
    const char* printed;
};

void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.name;
}

class MakeCallRefused : public MakeCallDestination,
                        public ::testing::WithParamInterface<Refused> {};

TEST_P(MakeCallRefused, AnswersMinusOneAndPlacesNoCall) {
    std::u16string text = GetParam().text;
    StdoutCapture out;
    tVariant result = make_call(text);
    // Standard output is restored before the checks, so a failure message goes to the real output
    // and not into the captured text.
    const std::string printed = out.finish();
    EXPECT_EQ(result.vt, VTYPE_R8);
    EXPECT_EQ(result.dblVal, -1.0);
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_EQ(pjsua_call_get_count(), 0u);
}

// "1", "-5" and "1a" must print the complaint, while "0", "-" and "-1" are refused in silence
// although they also start with a digit or a minus. The answer is -1.0 in either case.
INSTANTIATE_TEST_SUITE_P(
    Texts, MakeCallRefused,
    ::testing::Values(Refused{"Zero", u"0", ""}, Refused{"Minus", u"-", ""},
                      Refused{"MinusOne", u"-1", ""}, Refused{"One", u"1", "Invalid input\n"},
                      Refused{"MinusFive", u"-5", "Invalid input\n"},
                      Refused{"DigitThenLetter", u"1a", "Invalid input\n"},
                      Refused{"Empty", u"", ""}, Refused{"Q", u"q", ""},
                      Refused{"QuitUrl", u"qsip:service@127.0.0.1", ""},
                      Refused{"Blanks", u"  \r\n", ""}, Refused{"NotAUrl", u"abc", ""}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(MakeCallDestination, TextThatIsNoUrlLogsInvalidUrl) {
    std::u16string text = u"abc";
    tVariant result = make_call(text);
    EXPECT_EQ(result.dblVal, -1.0);
    char error[PJ_ERR_MSG_SIZE];
    // The reason text is taken from the library itself, so the expected line follows its wording.
    pj_strerror(PJSIP_EINVALIDURI, error, sizeof error);
    const std::string expected = std::string("Invalid URL: ") + error +
                                 " [status=" + std::to_string(PJSIP_EINVALIDURI) + "]";
    size_t found = 0;
    for (const LogEntry& entry : log_entries())
        if (entry.sender == "main" && entry.message == expected) {
            ++found;
            EXPECT_EQ(entry.level, 1);
        }
    // Exactly one such line: a missing message and a repeated one both fail.
    EXPECT_EQ(found, 1u) << expected;
}

// These parameters are not an error for the host: CallAsFunc answers true but writes no result.
// The integer 0x5EED passed in as the result must come back with type and value unchanged, which
// tells "not written" from a written -1.0.
TEST_F(MakeCallDestination, NonTextDestinationOrNegativeAccountLeavesTheResult) {
    std::u16string url = peer_uri();
    struct Case {
        const char* name;
        tVariant destination;
        tVariant account;
    };
    const Case cases[] = {
        {"number destination", int_variant(0), int_variant(0)},
        {"empty destination", test_host::empty_variant(), int_variant(0)},
        {"account -1", text_variant(url), int_variant(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        tVariant result =
            call(u"Make\u0421all", {c.destination, c.account}, &answered, int_variant(0x5EED));
        EXPECT_TRUE(answered);
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 0x5EED);
    }
    EXPECT_EQ(pjsua_call_get_count(), 0u);
}

}  // namespace
}  // namespace outgoing
