// The host connection events go through, called from inside the host's own
// ExternalEvent and from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/host_events.h"
#include "support/latch.h"
#include "support/test_host.h"

using namespace std::chrono_literals;
using test_host::run_on_other_thread;
using test_host::units;

namespace {

constexpr auto kHang = 20s;

// A connection whose ExternalEvent counts its calls and runs the test's
// reaction for each: the call's number (1 = the first) is passed.
class ReactingConnection : public test_host::ConnectionBase {
public:
    explicit ReactingConnection(std::function<void(int)> reaction = {})
        : reaction_(std::move(reaction)) {}
    bool ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) override {
        const int number = ++calls_;
        if (reaction_)
            reaction_(number);
        return true;
    }
    int calls() const { return calls_.load(); }

private:
    std::function<void(int)> reaction_;
    std::atomic<int> calls_{0};
};

char16_t source_text[] = u"ComponentNative";
char16_t name_text[] = u"IncomingMSG";
char16_t data_text[] = u"text";

bool raise_on(HostConnection& host) {
    return host.raise(units(source_text), units(name_text), units(data_text));
}

// Waits until the connection stored is the one given.
bool wait_stored(const HostConnection& host, IAddInDefBase* connection) {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (host.load() != connection) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// The host raises again and swaps its connection from inside ExternalEvent,
// on the thread the event came on.
TEST(HostConnection, CalledFromInsideExternalEventOnTheSameThread) {
    HostConnection host;
    ReactingConnection second;
    ReactingConnection third;
    ReactingConnection first([&](int number) {
        if (number != 1)
            return;
        EXPECT_TRUE(raise_on(host));  // reaches this connection again
        host.store(&second);
        EXPECT_TRUE(raise_on(host));
        host.replace(&second, &third);
    });
    host.store(&first);
    run_on_other_thread([&] { EXPECT_TRUE(raise_on(host)); }, kHang);
    EXPECT_EQ(first.calls(), 2);
    EXPECT_EQ(second.calls(), 1);
    EXPECT_EQ(host.load(), &third);
}

// Once store has returned, the connection it replaced is in no call: a
// call in progress on another thread is waited for.
TEST(HostConnection, ReplacingWaitsForACallOnAnotherThread) {
    HostConnection host;
    Latch entered;
    Latch release;
    std::atomic<bool> call_over{false};
    ReactingConnection first([&](int) {
        entered.open();
        EXPECT_TRUE(release.wait(kHang));
        call_over = true;
    });
    ReactingConnection second;
    host.store(&first);
    std::thread stack_thread([&] { raise_on(host); });
    ASSERT_TRUE(entered.wait(kHang));

    Latch stored;
    bool over_when_stored = false;
    std::thread host_thread([&] {
        host.store(&second);
        over_when_stored = call_over;
        stored.open();
    });
    // Long enough for a store that does not wait to have returned.
    EXPECT_FALSE(stored.wait(300ms));
    release.open();
    stack_thread.join();
    host_thread.join();
    EXPECT_TRUE(over_when_stored);

    EXPECT_TRUE(raise_on(host));
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(second.calls(), 1);
}

// An event raised on the host's thread is not held up by one that another
// thread's host is still handling.
TEST(HostConnection, AnEventInProgressHoldsNoOtherThread) {
    HostConnection host;
    Latch entered;
    Latch release;
    ReactingConnection first([&](int number) {
        if (number != 1)
            return;
        entered.open();
        EXPECT_TRUE(release.wait(kHang));
    });
    host.store(&first);
    std::thread stack_thread([&] { raise_on(host); });
    ASSERT_TRUE(entered.wait(kHang));

    auto raised = std::async(std::launch::async, [&] { return raise_on(host); });
    const bool ended = raised.wait_for(kHang) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the second event waited for the first";
    release.open();
    stack_thread.join();
    EXPECT_TRUE(raised.get());
    EXPECT_EQ(first.calls(), 2);
}

// Two threads inside the same connection's ExternalEvent, each making it
// leave: neither waits for the other, which is itself waiting.
TEST(HostConnection, ThreadsWaitingForEachOtherBothGoOn) {
    HostConnection host;
    ReactingConnection second;
    ReactingConnection third;
    Latch first_entered;
    Latch second_entered;
    IAddInDefBase* first_address = nullptr;
    ReactingConnection first([&](int number) {
        if (number == 1) {
            first_entered.open();
            EXPECT_TRUE(second_entered.wait(kHang));
            host.store(&second);  // waits: the other thread is in this connection
        } else {
            second_entered.open();
            EXPECT_TRUE(wait_stored(host, &second));
            host.store(first_address);
            host.store(&third);  // the first thread is in it, but waiting
        }
    });
    first_address = &first;
    host.store(&first);
    run_on_other_thread(
        [&] {
            std::thread one([&] { raise_on(host); });
            EXPECT_TRUE(first_entered.wait(kHang));
            std::thread two([&] { raise_on(host); });
            one.join();
            two.join();
        },
        kHang);
    EXPECT_EQ(first.calls(), 2);
    EXPECT_EQ(host.load(), &third);
}
