// "AdjustVol": levels 0..100 scaled to 0..1.992187, stored and applied to
// the sound device's slot.
#include <gtest/gtest.h>

#include <cstdint>

#include <pjsua-lib/pjsua.h>

#include "app/app_settings.h"
#include "media_fixture.h"

using test_host::int_variant;
using test_host::text_variant;

namespace media {
namespace {

// The level for 100. Others are proportional: 25 gives 0.25 * 1.992187, about 0.4980468.
constexpr float kTop = 1.992187f;
// The bridge keeps a level as a whole number of 1/128 steps.
constexpr double kBridgeStep = 1.0 / 128 + 1e-5;

class AdjustVol : public MediaTest {
protected:
    pjsua_conf_port_info device() {
        pjsua_conf_port_info info;
        // Slot 0 of the bridge is the sound device. EXPECT is used because ASSERT cannot return
        // from a function that has a result.
        EXPECT_EQ(pjsua_conf_get_port_info(0, &info), PJ_SUCCESS);
        return info;
    }
};

}  // namespace

TEST_F(AdjustVol, ScalesClampsStoresAndApplies) {
    struct Case {
        int32_t mic, speaker;
        float mic_level, speaker_level;
    };
    // Values below 0 count as 0 and values above 100 as 100, each level on its own. The last row
    // takes both ends of int32_t, where arithmetic done before clamping could overflow.
    const Case cases[] = {
        {50, 100, 0.9960935f, kTop}, {-5, 150, 0.0f, kTop}, {150, -5, kTop, 0.0f},
        {0, 25, 0.0f, 0.4980468f},   {100, 0, kTop, 0.0f},  {75, 50, 1.4941403f, 0.9960935f},
        {INT32_MAX, INT32_MIN, kTop, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mic) + ", " + std::to_string(c.speaker));
        tVariant result = call(u"AdjustVol", {int_variant(c.mic), int_variant(c.speaker)});
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_TRUE(result.bVal);
        EXPECT_NEAR(app_settings.mic_level, c.mic_level, 1e-5);
        EXPECT_NEAR(app_settings.speaker_level, c.speaker_level, 1e-5);
        const pjsua_conf_port_info info = device();
        // The microphone feeds the bridge, so its level is the device slot's receive side; the
        // speaker is the transmit side. The tolerance is one step, 0.0078125, plus a little for
        // float rounding.
        EXPECT_NEAR(info.rx_level_adj, c.mic_level, kBridgeStep);
        EXPECT_NEAR(info.tx_level_adj, c.speaker_level, kBridgeStep);
    }
}

TEST_F(AdjustVol, TextAsEitherLevelFailsAndChangesNothing) {
    // Sets two different levels first, so that a change to either, or a swap of the two, would
    // show afterwards.
    tVariant set = call(u"AdjustVol", {int_variant(25), int_variant(75)});
    ASSERT_TRUE(set.bVal);
    const float mic = app_settings.mic_level;
    const float speaker = app_settings.speaker_level;
    const pjsua_conf_port_info before = device();

    std::u16string text = u"100";
    // The text stands once in each position beside a valid 100. Applying just the valid one would
    // move its level to kTop and be noticed.
    const tVariant texts[2][2] = {{text_variant(text), int_variant(100)},
                                  {int_variant(100), text_variant(text)}};
    for (const auto& params : texts) {
        // Starts as true, so the false expected below must come from the call itself. The result
        // likewise starts as 7 and must come back untouched.
        bool answered = true;
        tVariant result = call(u"AdjustVol", {params[0], params[1]}, int_variant(7), &answered);
        EXPECT_FALSE(answered);
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 7);
        // Exact comparison is right here, because both values are read from the same place and
        // nothing is recalculated.
        EXPECT_EQ(app_settings.mic_level, mic);
        EXPECT_EQ(app_settings.speaker_level, speaker);
        const pjsua_conf_port_info after = device();
        EXPECT_EQ(after.rx_level_adj, before.rx_level_adj);
        EXPECT_EQ(after.tx_level_adj, before.tx_level_adj);
    }
}

}  // namespace media
