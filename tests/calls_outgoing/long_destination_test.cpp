// Destination and URL texts far longer than any SIP address, passed to every
// method that checks one, before "InitEnv" and with the stack running: a text
// the stack can send is used, a longer one fails as any unusable text does,
// and the process lives on.
#include "outgoing_fixture.h"

#include <tuple>

namespace outgoing {
namespace {

using test_host::int_variant;
using test_host::text_variant;

// "sip:" and a host part around a user part that fills the length.
std::u16string long_url(size_t length) {
    const std::u16string host = u"@127.0.0.1:9";
    return u"sip:" + std::u16string(length - 4 - host.size(), u'a') + host;
}

// Longer requests than this do not fit the stack's packet buffer.
constexpr size_t kSendable = 900;

enum class Method { MakeCall, SendIm, SendRead, Transfer, Outbound };

const char* method_name(Method method) {
    switch (method) {
        case Method::MakeCall:
            return "MakeCall";
        case Method::SendIm:
            return "SendIM";
        case Method::SendRead:
            return "SendMSGHasBeenRead";
        case Method::Transfer:
            return "TransferCall";
        case Method::Outbound:
            return "Outbound";
    }
    return "";
}

void PrintTo(Method method, std::ostream* out) {
    *out << method_name(method);
}

// The method, the length of the text, and whether the stack runs.
using Case = std::tuple<Method, size_t, bool>;

class LongDestination : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (running()) {
            ASSERT_TRUE(session.start_on(test_host::free_loopback_port()));
        }
    }

    bool running() const { return std::get<2>(GetParam()); }
    size_t length() const { return std::get<1>(GetParam()); }

    // CallAsFunc, which must answer true.
    tVariant call(const char16_t* name, std::vector<tVariant> params) {
        tVariant result = test_host::empty_variant();
        EXPECT_TRUE(session->CallAsFunc(session.method(name), &result, params.data(),
                                        static_cast<int32_t>(params.size())));
        return result;
    }

    void expect_bool(const tVariant& result, bool expected) {
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_EQ(result.bVal, expected);
    }

    test_host::Session session;
};

TEST_P(LongDestination, IsUsedOrRefusedAndTheProcessGoesOn) {
    std::u16string url = long_url(length());
    std::u16string stamp = u"20260101120000";
    std::u16string body = u"hello";
    const bool sendable = running() && length() <= kSendable;
    switch (std::get<0>(GetParam())) {
        case Method::MakeCall: {
            tVariant result = call(u"Make\u0421all", {text_variant(url), int_variant(0)});
            ASSERT_EQ(result.vt, VTYPE_R8);
            if (sendable)
                EXPECT_GE(result.dblVal, 0.0);
            else
                EXPECT_EQ(result.dblVal, -1.0);
            break;
        }
        case Method::SendIm:
            expect_bool(call(u"SendIM", {text_variant(url), int_variant(0), text_variant(body),
                                         text_variant(stamp)}),
                        sendable);
            break;
        case Method::SendRead:
            expect_bool(call(u"SendMSGHasBeenRead",
                             {int_variant(0), text_variant(url), text_variant(stamp)}),
                        sendable);
            break;
        case Method::Transfer:
            // Call 0 does not exist: the text is checked, the transfer fails.
            expect_bool(call(u"TransferCall", {int_variant(0), text_variant(url)}), false);
            break;
        case Method::Outbound:
            EXPECT_TRUE(session.set_text(u"Outbound", url));
            EXPECT_TRUE(session.read_text(u"Outbound") == url);
            break;
    }
    // A short text is still checked as before.
    std::u16string no_url = u"abc";
    tVariant refused = call(u"Make\u0421all", {text_variant(no_url), int_variant(0)});
    EXPECT_EQ(refused.vt, VTYPE_R8);
    EXPECT_EQ(refused.dblVal, -1.0);
}

INSTANTIATE_TEST_SUITE_P(Texts, LongDestination,
                         ::testing::Combine(::testing::Values(Method::MakeCall, Method::SendIm,
                                                              Method::SendRead, Method::Transfer,
                                                              Method::Outbound),
                                            ::testing::Values(800, 900, 4000, 70000),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(method_name(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_Running" : "_BeforeInitEnv");
                         });

}  // namespace
}  // namespace outgoing
