// The host thread working on calls while sipp's calls come and go on the
// stack's threads: every call must still end with its event, the stack
// must survive and shut down.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::HostEvent;
using test_host::run_on_other_thread;
using test_host::SippPeer;
using test_host::sipp_scenario;

namespace incoming {
namespace {

constexpr int kCalls = 40;
constexpr int kCallRate = 10;  // per second
constexpr milliseconds kSippRunTimeout{120000};

std::string event_list(const EventLog::Events& events) {
    std::string text;
    for (const HostEvent& event : events)
        text += event.name + " " + event.data + "\n";
    return text;
}

std::string sip_call_id(pjsua_call_id call) {
    pjsua_call_info info;
    if (pjsua_call_get_info(call, &info) != PJ_SUCCESS || !info.call_id.ptr)
        return std::string();
    return std::string(info.call_id.ptr, static_cast<size_t>(info.call_id.slen));
}

class Concurrency : public IncomingCallTest {
protected:
    // Runs sipp's callers, calling step on this thread, once per pace, until
    // sipp has ended; then hangs up whatever is left and checks that every
    // call ended with its event.
    void run_callers(const std::function<void()>& step, milliseconds pace) {
        SippPeer callers(sipp_scenario("calls_ended_by_either_side.xml"), free_loopback_port(),
                         target(),
                         {"-m", std::to_string(kCalls), "-r", std::to_string(kCallRate)});
        std::future<int> callers_done =
            std::async(std::launch::async, [&] { return callers.wait(kSippRunTimeout); });
        while (callers_done.wait_for(pace) != std::future_status::ready)
            step();
        const int callers_status = callers_done.get();
        for (int32_t id = 0; id < 4; ++id)
            call_with_id(u"HangupCall", id);

        std::string problem;
        const bool all_ended = host.wait_until(
            [&](const EventLog::Events& events) {
                problem = unended_calls(events);
                return problem.empty();
            },
            kEventTimeout);
        EXPECT_TRUE(all_ended) << problem << "\n"
                               << event_list(host.events()) << callers.diagnostics();
        // sipp's status is 1 as soon as one of its receive timeouts fired.
        EXPECT_NE(callers_status, -1) << "sipp had to be killed\n" << callers.diagnostics();
        EXPECT_FALSE(host.data_of("IncomingCall").empty()) << callers.diagnostics();
    }
};

}  // namespace

TEST_F(Concurrency, HostWorksOnCallsWhileCallersComeAndGo) {
    // Weighted so that calls often live to be held and ended by sipp.
    const char16_t* const methods[] = {u"AnswerCall", u"AnswerCall", u"AnswerCall", u"AnswerCall",
                                       u"HoldCall",   u"HoldCall",   u"HoldCall",   u"ReInvite",
                                       u"ReInvite",   u"ReInvite",   u"ReInvite",   u"HangupCall"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick_method(0, std::size(methods) - 1);
    std::uniform_int_distribution<int32_t> pick_call(0, 3);
    long host_calls = 0;
    run_callers(
        [&] {
            call_with_id(methods[pick_method(random)], pick_call(random));
            ++host_calls;
        },
        milliseconds(3));
    EXPECT_GT(host_calls, 0);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);

    // A DestroyEnv that does not return aborts the process.
    bool destroyed = false;
    run_on_other_thread([&] { destroyed = session.destroy_env(); }, milliseconds(60000));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

// The stack's thread stores the id of every call reporting a state in
// selected_call, so the result (the selection after the answer) may name
// another call; the call answered is always the one asked for.
TEST_F(Concurrency, AnswerCallAnswersOnlyTheCallAsked) {
    count_sent_invite_responses();
    std::vector<std::string> wrong;
    int32_t id = 0;
    run_callers(
        [&] {
            id = (id + 1) % 4;
            watch_answers_sent_here();
            tVariant result = call_with_id(u"AnswerCall", id);
            const std::vector<std::string> answered = answers_sent_here_since();
            const std::string asked = sip_call_id(id);
            if (result.vt != VTYPE_I1)
                wrong.push_back("AnswerCall(" + std::to_string(id) + ") gave type " +
                                std::to_string(result.vt));
            for (const std::string& call : answered)
                if (call != asked)
                    wrong.push_back("AnswerCall(" + std::to_string(id) + ") answered " + call +
                                    " instead of " + (asked.empty() ? "no call" : asked));
        },
        milliseconds(0));
    std::string first_wrong;
    for (size_t i = 0; i < wrong.size() && i < 10; ++i)
        first_wrong += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first:\n" << first_wrong;
}

}  // namespace incoming
