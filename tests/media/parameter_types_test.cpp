// Parameters of the wrong type fail the call and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <pjsua-lib/pjsua.h>

#include "addin/host_globals.h"
#include "app/app_common.h"
#include "media_fixture.h"

using test_host::empty_variant;
using test_host::int_variant;
using test_host::text_variant;

namespace media {
namespace {

class ParameterTypes : public MediaTest {};

tVariant real_variant(double value) {
    tVariant v = empty_variant(VTYPE_R8);
    v.dblVal = value;
    return v;
}

}  // namespace

TEST_F(ParameterTypes, WrongTypeFailsTheCall) {
    std::u16string one = u"1";
    struct Case {
        const char16_t* method;
        tVariant param;
    };
    // The text "1" and the double 1 hold a usable number, so the type alone has to fail the call.
    // The methods that take a file name get an integer, an empty value or a VTYPE_PSTR one instead
    // of wide text.
    const Case cases[] = {
        {u"ConfConnect", text_variant(one)},       {u"ConfConnect", real_variant(1)},
        {u"ConfConnect", empty_variant()},         {u"ConfDisconnect", text_variant(one)},
        {u"ConfDisconnect", real_variant(1)},      {u"WriteConvInFile", int_variant(1)},
        {u"WriteConvInFile", empty_variant()},     {u"PlayFile", int_variant(1)},
        {u"PlayFile", empty_variant(VTYPE_PSTR)},
    };
    selected_call.store(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(test_host::to_utf8(c.method) + " vt " + std::to_string(c.param.vt));
        bool answered = true;
        // Both outputs start at values a failing call must treat differently: answered has to turn
        // from true to false, while the integer 7 has to come back untouched.
        tVariant result = call(c.method, {c.param}, int_variant(7), &answered);
        EXPECT_FALSE(answered);
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 7);
        EXPECT_EQ(selected_call.load(), 1);
        // With -1 still in each entry, ConfConnect has put no call into the conference.
        EXPECT_TRUE(std::all_of(std::begin(conference_calls), std::end(conference_calls),
                                [](int32_t id) { return id == -1; }));
    }
}

}  // namespace media
