// Host calls from a thread other than the one that made the object.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "support/test_host.h"

using test_host::free_loopback_port;
using test_host::run_on_other_thread;
using test_host::Session;

namespace {

constexpr std::chrono::seconds kThreadTimeout{30};

// Outbound written and read, then "DestroyEnv", all on another thread.
void use_from_another_thread(Session& session) {
    // The lambda only records its results, and they are checked once run_on_other_thread is back.
    // An assertion inside the lambda would leave just the lambda, not the test.
    bool wrote = false;
    bool registered = false;
    std::u16string read;
    bool destroyed = false;
    run_on_other_thread(
        [&] {
            wrote = session.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr");
            // The URL check runs in the stack: the thread must be known to pjlib.
            registered = pj_thread_is_registered() != 0;
            read = session.read_text(u"Outbound");
            // Shutdown comes last so that the write before it meets a live stack. It runs on the
            // thread that did not create the stack.
            destroyed = session.destroy_env();
        },
        kThreadTimeout);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(registered);
    EXPECT_EQ(read, u"sip:127.0.0.1:5999;lr");
    EXPECT_TRUE(destroyed);
    // The state belongs to the process, so this thread sees the shutdown done by the other one.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

}  // namespace

TEST(HostThreads, RunningStackUsedAndShutDownFromAnotherThread) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    use_from_another_thread(session);
    // The stack is already gone here, so destroying the object must cope with having nothing left
    // to shut down.
    session.destroy();
    EXPECT_EQ(session.get(), nullptr);
}

TEST(HostThreads, CreatedStackUsedAndShutDownFromAnotherThread) {
    Session session;
    // Without start_on the stack is created but not running, and DestroyEnv has to bring it to
    // NULL from this earlier state too.
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
    use_from_another_thread(session);
    session.destroy();
    EXPECT_EQ(session.get(), nullptr);
}

TEST(HostThreads, OutboundWrittenFromAnotherThreadWhileNoStackExists) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    // The object stays alive while the stack is gone, so Outbound is now handled with no stack to
    // check the URL in.
    ASSERT_TRUE(session.destroy_env());

    bool wrote = false;
    bool rejected_kept = false;
    run_on_other_thread(
        [&] {
            wrote = session.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr");
            // Writing "no url" still reports success, and the refusal shows only in the old value
            // staying. The && makes the read happen after the write.
            rejected_kept = session.set_text(u"Outbound", u"no url") &&
                            session.read_text(u"Outbound") == u"sip:127.0.0.1:5999;lr";
        },
        kThreadTimeout);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(rejected_kept);

    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    // The value written while no stack existed must survive the start of a new one.
    EXPECT_EQ(session.read_text(u"Outbound"), u"sip:127.0.0.1:5999;lr");
}

TEST(HostThreads, ObjectDestroyedFromAnotherThread) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    // DestroyEnv is not called first, so destroying the object must itself shut down the running
    // stack.
    run_on_other_thread([&] { session.destroy(); }, kThreadTimeout);
    EXPECT_EQ(session.get(), nullptr);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}
