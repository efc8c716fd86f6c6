// The media methods before "InitEnv" and after "DestroyEnv": nothing to
// act on, and nothing may break.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "app/app_common.h"
#include "app/app_settings.h"
#include "media_fixture.h"

using test_host::int_variant;
using test_host::text_variant;

namespace media {
namespace {

constexpr int32_t kPassed = 0x5EED;

// ASSERT_EQ leaves just this helper on a wrong type, so bVal is not read and the caller goes on
// with its next check.
void expect_false(const tVariant& result) {
    ASSERT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_FALSE(result.bVal);
}

// Every media method with a call selected and the stack not initialised.
void expect_nothing_acts(test_host::Session& session) {
    auto call = [&](const char16_t* method, std::vector<tVariant> params) {
        tVariant result = int_variant(kPassed);
        // CallAsFunc has to report success for each method here: a stack that is not running is
        // answered in the result, not as a failed call.
        EXPECT_TRUE(session->CallAsFunc(session.method(method), &result,
                                        params.empty() ? nullptr : params.data(),
                                        static_cast<int32_t>(params.size())))
            << test_host::to_utf8(method);
        return result;
    };
    const pjsua_state state = pjsua_get_state();
    ASSERT_LT(state, PJSUA_STATE_INIT);
    // With call 0 selected, a refusal comes from the state of the stack and not from a missing
    // selection.
    selected_call.store(0);
    expect_false(call(u"ConfConnect", {int_variant(0)}));
    expect_false(call(u"ConfDisconnect", {int_variant(0)}));
    expect_false(call(u"AdjustVol", {int_variant(50), int_variant(100)}));
    // The settings hold the new levels even though AdjustVol answered false: 50 gives about 0.996
    // and 100 twice that, 1.992.
    EXPECT_NEAR(app_settings.mic_level, 0.9960935f, 1e-5);
    EXPECT_NEAR(app_settings.speaker_level, 1.992187f, 1e-5);
    std::u16string name = u"/tmp/fonaxis-media-never.wav";
    expect_false(call(u"WriteConvInFile", {text_variant(name)}));
    expect_false(call(u"StopWritingConvInFile", {}));
    tVariant played;
    const std::string printed = capture_stdout(
        [&] { played = call(u"PlayFile", {text_variant(name)}); });
    // PlayFile tries the file before it needs the stack, so the missing file is reported and the
    // result keeps the passed integer.
    EXPECT_EQ(printed, "Failed open file, error 2");
    EXPECT_EQ(played.vt, VTYPE_I4);
    EXPECT_EQ(played.lVal, kPassed);
    EXPECT_EQ(pjsua_get_state(), state);
}

}  // namespace

TEST(MediaWithoutStack, BeforeInitEnv) {
    test_host::Session session;
    expect_nothing_acts(session);
}

TEST(MediaWithoutStack, AfterDestroyEnv) {
    test_host::Session session;
    ASSERT_TRUE(session.start_on(test_host::free_loopback_port()));
    ASSERT_TRUE(session.destroy_env());
    // The null state is below PJSUA_STATE_INIT, as the helper needs.
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    expect_nothing_acts(session);
}

}  // namespace media
