// A running component on a free loopback port, with its host events going
// to an EventLog and the stack's log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "app/app_settings.h"
#include "call_observers.h"
#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace incoming {

constexpr milliseconds kEventTimeout{20000};
constexpr milliseconds kSippTimeout{40000};

class IncomingCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        session->Init(&host);
        test_host::clear_captured_log();
        app_settings.logging_config.cb = &test_host::capture_log;
        port = test_host::free_loopback_port();
        ASSERT_TRUE(session.start_on(port));
        ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
        observe_state_reports();
    }

    // Where sipp sends its calls.
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }

    // Calls the method with one 32-bit integer; the result starts as given.
    tVariant call_with_id(const char16_t* method, int32_t id,
                          tVariant result = test_host::empty_variant()) {
        tVariant param = test_host::int_variant(id);
        EXPECT_TRUE(session->CallAsFunc(session.method(method), &result, &param, 1))
            << test_host::to_utf8(method);
        return result;
    }

    static std::string incoming_text(int call_id) {
        return std::to_string(call_id) + "; Call_info=\"sipp caller\" <sip:caller@127.0.0.1>";
    }

    // Declared before the session: the stack, which raises into it, is
    // shut down first.
    EventLog host;
    test_host::Session session;
    uint16_t port = 0;
};

}  // namespace incoming
