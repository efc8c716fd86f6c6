// A minute of churn against one component: sipp callers that cancel while
// it rings, hang up right after the answer or never acknowledge it, and a
// peer that sends malformed and out-of-place requests, all at once, while
// the host thread keeps calling the call, message and conference methods.
// The process must survive, every IncomingCall must end with its
// CallIsDisconnected, and the stack must still shut down.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::HostEvent;
using test_host::int_variant;
using test_host::run_on_other_thread;
using test_host::sipp_scenario;
using test_host::SippPeer;
using test_host::text_variant;

namespace incoming {
namespace {

constexpr int kSoakSeconds = 60;
constexpr milliseconds kPace{10};
// sipp's own runs end with the soak; past this one is killed.
constexpr milliseconds kPeerTimeout{(kSoakSeconds + 90) * 1000};
// A call that was answered but never acknowledged ends when the stack's
// transaction gives up (32 s).
constexpr milliseconds kAllEndedTimeout{60000};

// One sipp peer of the soak: its scenario, how many calls at what rate.
struct PeerPlan {
    const char* scenario;
    int calls_per_period;
    int period_ms;
    int calls;
};

const PeerPlan kPeers[] = {
    {"soak_caller_cancels.xml", 4, 1000, 4 * kSoakSeconds},
    {"soak_caller_byes_after_answer.xml", 3, 1000, 3 * kSoakSeconds},
    // Few, and early: each one holds a call for the transaction's 32 s.
    {"soak_caller_never_acks.xml", 1, 10000, 3},
    {"soak_malformed_requests.xml", 2, 1000, 2 * kSoakSeconds},
};

std::string last_events(const EventLog::Events& events, size_t count) {
    std::string text;
    for (size_t i = events.size() > count ? events.size() - count : 0; i < events.size(); ++i)
        text += events[i].name + " " + events[i].data + "\n";
    return text;
}

class Soak : public IncomingCallTest {
protected:
    // CallAsFunc with any parameters; what it answers does not matter here.
    void call(const char16_t* method, std::vector<tVariant> params) {
        tVariant result = test_host::empty_variant();
        session->CallAsFunc(session.method(method), &result, params.data(),
                            static_cast<int32_t>(params.size()));
    }
};

}  // namespace

TEST_F(Soak, ChurnAndMalformedRequestsWhileTheHostKeepsCalling) {
    std::vector<std::unique_ptr<SippPeer>> peers;
    for (const PeerPlan& plan : kPeers)
        peers.push_back(std::make_unique<SippPeer>(
            sipp_scenario(plan.scenario), free_loopback_port(), target(),
            std::vector<std::string>{"-m", std::to_string(plan.calls), "-r",
                                     std::to_string(plan.calls_per_period), "-rp",
                                     std::to_string(plan.period_ms), "-l", "20", "-timeout",
                                     std::to_string(kSoakSeconds + 60)}));
    std::vector<std::future<int>> peer_ends;
    for (auto& peer : peers)
        peer_ends.push_back(
            std::async(std::launch::async, [&peer] { return peer->wait(kPeerTimeout); }));

    std::mt19937 random(20261227);
    std::uniform_int_distribution<int32_t> pick_call(0, 3);
    std::uniform_int_distribution<int32_t> pick_account(-2, 9);
    std::u16string nobody = u"sip:nobody@127.0.0.1:9";
    std::u16string text = u"soak";
    std::u16string stamp = u"20261227120000";
    auto with_call = [&](const char16_t* method) {
        return [&, method] { call(method, {int_variant(pick_call(random))}); };
    };
    // One action every kPace: a ringing call is answered after about 400 ms
    // and hung up by the host after about 800 ms, so that the callers'
    // CANCELs and BYEs and the host's own answers and hang-ups all happen.
    // Messages go outside the calls: the sipp callers cannot take a request
    // inside a dialog at every step, and a call they drop without its ACK
    // holds one of the four calls for 32 s.
    const std::vector<std::function<void()>> actions = {
        with_call(u"AnswerCall"),
        with_call(u"AnswerCall"),
        with_call(u"HangupCall"),
        with_call(u"HoldCall"),
        with_call(u"HoldCall"),
        with_call(u"ReInvite"),
        with_call(u"ReInvite"),
        with_call(u"ReInvite"),
        with_call(u"ConfConnect"),
        with_call(u"ConfConnect"),
        with_call(u"ConfDisconnect"),
        with_call(u"ConfDisconnect"),
        [&] {
            call(u"SendIM", {text_variant(nobody), int_variant(pick_account(random)),
                             text_variant(text), text_variant(stamp)});
        },
        [&] {
            call(u"SendMSGHasBeenRead",
                 {int_variant(pick_account(random)), text_variant(nobody), text_variant(stamp)});
        },
        [&] {
            call(u"AdjustVol", {int_variant(50), int_variant(50)});
        },
        [&] { session.read(u"Local_port"); },
        [&] { session.read(u"Outbound"); },
    };
    std::uniform_int_distribution<size_t> pick_action(0, actions.size() - 1);

    long host_calls = 0;
    for (std::future<int>& end : peer_ends) {
        while (end.wait_for(kPace) != std::future_status::ready) {
            actions[pick_action(random)]();
            ++host_calls;
        }
    }
    for (size_t i = 0; i < peer_ends.size(); ++i)
        EXPECT_NE(peer_ends[i].get(), -1) << kPeers[i].scenario << " had to be killed\n"
                                          << peers[i]->diagnostics();
    EXPECT_GT(host_calls, 0);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_FALSE(host.data_of("IncomingCall").empty());

    for (int32_t id = 0; id < 4; ++id)
        call(u"HangupCall", {int_variant(id)});
    std::string problem;
    const bool all_ended = host.wait_until(
        [&](const EventLog::Events& events) {
            problem = unended_calls(events);
            return problem.empty();
        },
        kAllEndedTimeout);
    std::printf("%zu calls rang, %ld host calls\n", host.data_of("IncomingCall").size(),
                host_calls);
    EXPECT_TRUE(all_ended) << problem << "\nthe last events:\n" << last_events(host.events(), 40);

    // A DestroyEnv that does not return aborts the process.
    bool destroyed = false;
    run_on_other_thread([&] { destroyed = session.destroy_env(); }, milliseconds(60000));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

}  // namespace incoming
