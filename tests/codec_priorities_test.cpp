// raise_codec_priorities() on the stack's real codec set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "addin/host_methods.h"
#include "app/app_lifecycle.h"
#include "support/test_host.h"

using test_host::free_loopback_port;
using test_host::Session;

namespace {

struct Codec {
    std::string id;
    int priority;
};

enum class Kind { Speex, Gsm, Other };

// Speex is matched in any letter case, but GSM only in capitals and on the unchanged id, so an id
// with "gsm" in small letters counts as Other.
Kind kind_of(const std::string& id) {
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("speex") != std::string::npos)
        return Kind::Speex;
    if (id.find("GSM") != std::string::npos)
        return Kind::Gsm;
    return Kind::Other;
}

// In the stack's enumeration order.
std::vector<Codec> enum_codecs() {
    // The count goes in as the capacity of the array and comes back as the number of entries
    // filled, so at most 32 codecs are seen.
    pjsua_codec_info infos[32];
    unsigned count = PJ_ARRAY_SIZE(infos);
    std::vector<Codec> codecs;
    // A failure gives an empty list, which SetUp turns into a failed assertion for the snapshot.
    if (pjsua_enum_codecs(infos, &count) != PJ_SUCCESS)
        return codecs;
    for (unsigned i = 0; i < count; ++i)
        codecs.push_back(
            Codec{std::string(infos[i].codec_id.ptr, static_cast<size_t>(infos[i].codec_id.slen)),
                  infos[i].priority});
    return codecs;
}

// The map loses the enumeration order, so the tests use it only to look up a priority and take the
// order from the vectors.
std::map<std::string, int> by_id(const std::vector<Codec>& codecs) {
    std::map<std::string, int> out;
    for (const Codec& c : codecs)
        out[c.id] = c.priority;
    return out;
}

// Keeps the order of the input, which the checks on successive speex codecs depend on.
std::vector<Codec> of_kind(const std::vector<Codec>& codecs, Kind kind) {
    std::vector<Codec> out;
    for (const Codec& c : codecs)
        if (kind_of(c.id) == kind)
            out.push_back(c);
    return out;
}

void set_priority(const std::string& id, int priority) {
    // pj_str only wraps the characters without copying them, so id has to outlive the call below.
    pj_str_t text = pj_str(const_cast<char*>(id.c_str()));
    ASSERT_EQ(pjsua_codec_set_priority(&text, static_cast<pj_uint8_t>(priority)), PJ_SUCCESS) << id;
}

// The codec set as "InitEnv" saw it before it raised the priorities: the
// start hook runs between the start and the raise.
std::vector<Codec> before_raise;

void snapshot_then_report(pj_status_t status, const char* text) {
    before_raise = enum_codecs();
    report_app_started(status, text);
}

class CodecPriorities : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook has to be in place before the start, since the snapshot is taken during it.
        app_hooks.on_started = &snapshot_then_report;
        ASSERT_TRUE(session.start_on(free_loopback_port()));
        ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
        ASSERT_FALSE(before_raise.empty());
        // Each kind must be present, or the loops over that kind would pass without checking
        // anything.
        ASSERT_FALSE(of_kind(before_raise, Kind::Speex).empty());
        ASSERT_FALSE(of_kind(before_raise, Kind::Gsm).empty());
        ASSERT_FALSE(of_kind(before_raise, Kind::Other).empty());
    }

    Session session;
};

}  // namespace

TEST_F(CodecPriorities, RealSetRaisesSpeexAndGsmAboveTheOthers) {
    std::map<std::string, int> after = by_id(enum_codecs());
    // Equal sizes also show that no two codecs share an id, which would have merged them in the
    // map.
    ASSERT_EQ(after.size(), before_raise.size());

    // Taken from the priorities before the raise, which is enough because the loop also checks
    // that they did not change.
    int highest_other = 0;
    for (const Codec& c : of_kind(before_raise, Kind::Other)) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(after[c.id], c.priority);  // unchanged
        highest_other = std::max(highest_other, c.priority);
    }
    for (const Codec& c : of_kind(before_raise, Kind::Speex)) {
        SCOPED_TRACE(c.id);
        EXPECT_GT(after[c.id], highest_other);
    }
    for (const Codec& c : of_kind(before_raise, Kind::Gsm)) {
        SCOPED_TRACE(c.id);
        EXPECT_GT(after[c.id], highest_other);
    }

    // Each speex codec met later in the enumeration ends higher.
    const std::vector<Codec> speex = of_kind(before_raise, Kind::Speex);
    // Starts at 1 to compare each codec with the one before it.
    for (size_t i = 1; i < speex.size(); ++i) {
        SCOPED_TRACE(speex[i - 1].id + " then " + speex[i].id);
        EXPECT_GT(after[speex[i].id], after[speex[i - 1].id]);
    }
}

// The running maximum carries on from the speex pass into the GSM pass, so
// GSM ends above every speex codec.
TEST_F(CodecPriorities, RealSetRaisesGsmAfterSpeex) {
    std::map<std::string, int> after = by_id(enum_codecs());
    for (const Codec& gsm : of_kind(before_raise, Kind::Gsm))
        for (const Codec& speex : of_kind(before_raise, Kind::Speex)) {
            SCOPED_TRACE(gsm.id + " over " + speex.id);
            EXPECT_GT(after[gsm.id], after[speex.id]);
        }
}

TEST_F(CodecPriorities, RaisedPrioritiesStopAtTheCap) {
    struct Case {
        // The speex codecs climb in steps of 10 from this value until the cap. From 235 the first
        // gets 245, the second would get 255 and is stored as 254, and the third stays at 254 too.
        int top;
        std::vector<int> speex;  // in the order the raise meets them
    };
    // The raise asks for at most 255, which pjsua stores as 254.
    const Case cases[] = {
        {200, {210, 220, 230}},
        {235, {245, 254, 254}},
        {240, {250, 254, 254}},
        {245, {254, 254, 254}},
    };
    const std::vector<Codec> others = of_kind(before_raise, Kind::Other);
    const std::vector<Codec> speex = of_kind(before_raise, Kind::Speex);
    const std::vector<Codec> gsm = of_kind(before_raise, Kind::Gsm);
    // The expected lists above hold three values each and are indexed by speex codec.
    ASSERT_EQ(speex.size(), 3u);
    // With at most 59 others the lowest priority given below is 150 - 58 = 92, still above the 60
    // of the first speex codec.
    ASSERT_LT(others.size(), 60u);

    for (const Case& c : cases) {
        SCOPED_TRACE("highest priority " + std::to_string(c.top));
        // One codec at the top, the others below it, then speex, then GSM:
        // the enumeration meets the speex codecs in the order set here.
        std::map<std::string, int> set;
        set[others[0].id] = c.top;
        for (size_t i = 1; i < others.size(); ++i)
            set[others[i].id] = 150 - static_cast<int>(i);
        // Gives 60, 50 and 40, so the order of the vector is also the order of falling priority.
        for (size_t i = 0; i < speex.size(); ++i)
            set[speex[i].id] = 60 - 10 * static_cast<int>(i);
        for (const Codec& g : gsm)
            set[g.id] = 20;
        // Every codec is set again for each case, so the raised values of the previous case do not
        // leak into the next.
        for (const auto& entry : set)
            set_priority(entry.first, entry.second);

        raise_codec_priorities();

        std::map<std::string, int> after = by_id(enum_codecs());
        for (const Codec& o : others) {
            SCOPED_TRACE(o.id);
            EXPECT_EQ(after[o.id], set[o.id]);
        }
        for (size_t i = 0; i < speex.size(); ++i) {
            SCOPED_TRACE(speex[i].id);
            EXPECT_EQ(after[speex[i].id], c.speex[i]);
        }
        for (const Codec& g : gsm) {
            SCOPED_TRACE(g.id);
            // GSM is held to a range and not to an exact value: with the top at 245, anything from
            // 246 to 254 passes.
            EXPECT_GT(after[g.id], c.top);
            EXPECT_LE(after[g.id], 254);
        }
    }
}
