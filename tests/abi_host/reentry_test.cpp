// A host whose ExternalEvent calls the component back on the thread the
// event came on, as a script's event handler does: a method that raises an
// event of its own, the properties, Init with a new connection, and the
// destruction of the object whose connection takes the events. The event
// comes either on the host's thread (inside "SendIM") or on the stack's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi_host.h"
#include "latch.h"
#include "sipp_peer.h"

using abi_host::Component;
using abi_host::empty_value;
using abi_host::free_loopback_port;
using abi_host::int_value;
using abi_host::RaisedEvent;
using abi_host::SlotRecordingConnection;
using abi_host::text_of;
using abi_host::text_value;
using abi_host::Watchdog;
using test_host::sipp_scenario;
using test_host::SippPeer;

namespace {

// One event wait or sipp wait runs out before kHang, so a lost event fails as an ordinary
// expectation, while a call that never returns is left to the watchdog.
constexpr auto kEventTimeout = std::chrono::seconds(15);
constexpr auto kSippTimeout = std::chrono::seconds(30);
constexpr auto kHang = std::chrono::seconds(60);

enum class Reaction { SendsAMessage, UsesTheProperties, InitsANewConnection, DestroysTheObject };
enum class Trigger { HostThread, StackThread };

struct ReentryCase {
    const char* name;
    Reaction reaction;
    Trigger trigger;
};

// gtest prints the case name through this overload instead of dumping the bytes of the struct.
void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

std::size_t count_named(const std::vector<RaisedEvent>& events, const std::string& name) {
    std::size_t count = 0;
    for (const RaisedEvent& event : events)
        count += event.name == name;
    return count;
}

// Looks at the data of events of any name, which makes it fit for proving that a message left no
// trace at all.
bool any_with(const std::vector<RaisedEvent>& events, const std::string& part) {
    for (const RaisedEvent& event : events)
        if (event.data.find(part) != std::string::npos)
            return true;
    return false;
}

// Waits for an event of that name whose text holds part.
bool wait_for_text(SlotRecordingConnection& connection, const std::string& name,
                   const std::string& part) {
    RaisedEvent event;
    // Asks for the 1st, 2nd, 3rd event of that name in turn: with "first" and then "later"
    // recorded, a search for "later" passes over count 1 and ends at count 2. The timeout starts
    // anew for each count, so the whole search can last longer than kEventTimeout.
    for (std::size_t count = 1; connection.wait_for(name, kEventTimeout, &event, count); ++count)
        if (event.data.find(part) != std::string::npos)
            return true;
    return false;
}

// The component called nothing but SetEventBufferDepth, first, and
// ExternalEvent on the connection.
void expect_only_events(const SlotRecordingConnection& connection) {
    const std::vector<std::string> slots = connection.slots();
    // Stops this helper before front() is called on an empty vector; the caller carries on.
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(slots.front(), "SetEventBufferDepth");
    for (std::size_t i = 1; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], "ExternalEvent") << "call " << i;
}

class Reentry : public ::testing::TestWithParam<ReentryCase> {
protected:
    // Local_port, "InitEnv" and an account; messages go to the component's
    // own address.
    void start() {
        port = free_loopback_port();
        tVariant value = int_value(port);
        ASSERT_TRUE((*first)->SetPropVal(first->prop("Local_port"), &value));
        tVariant result;
        ASSERT_TRUE(first->func("InitEnv", {}, result));
        // The variant holds a union, so the type is checked before the member that goes with it is
        // read.
        ASSERT_EQ(result.vt, VTYPE_BOOL);
        ASSERT_TRUE(result.bVal);
        // In order: URI, registrar, realm, user and password. The array lives until start()
        // returns, so the variants made from it have live storage during the call.
        WString texts[] = {utf8ToUtf16("sip:abi@127.0.0.1"), utf8ToUtf16(""), utf8ToUtf16("*"),
                           utf8ToUtf16("abi"), utf8ToUtf16("")};
        ASSERT_TRUE(first->func("AddAccount",
                                {text_value(texts[0]), text_value(texts[1]), text_value(texts[2]),
                                 text_value(texts[3]), text_value(texts[4])},
                                result));
        // The account id comes back as a double. A negative one ends the setup here and leaves
        // account at -1.
        ASSERT_EQ(result.vt, VTYPE_R8);
        ASSERT_GE(result.dblVal, 0);
        account = static_cast<int>(result.dblVal);
    }

    // "SendIM" to the component itself, through the first object.
    bool send_to_self(const std::string& text) {
        WString destination = utf8ToUtf16("sip:abi@127.0.0.1:" + std::to_string(port));
        WString body = utf8ToUtf16(text);
        tVariant stamp = empty_value();
        tVariant result;
        const bool called = first->func(
            "SendIM", {text_value(destination), int_value(account), text_value(body), stamp},
            result);
        return called && result.vt == VTYPE_BOOL && result.bVal;
    }

    // First, so that it watches the objects' destruction too.
    Watchdog watchdog{kHang, "the re-entry case"};
    // Sends and property calls go through this object in all cases; the destruction case destroys
    // the second one, so this one stays usable afterwards.
    std::unique_ptr<Component> first = std::make_unique<Component>();
    std::uint16_t port = 0;
    int account = -1;
};

// Sends "first" to set off the reaction inside ExternalEvent, then sends "later" from outside to
// see where events go after it. The reaction leaves its results in locals, which are checked on
// the test's thread once the latch is open.
TEST_P(Reentry, WorksAsFromOutside) {
    const ReentryCase& c = GetParam();
    start();

    // The events go to the connection of the object that ran "InitEnv"
    // last; for the destruction that is a second object's.
    SlotRecordingConnection second_connection;
    // After Init, first points at this local, yet first is a fixture member and would outlive the
    // test body. Hence the explicit reset at the end.
    SlotRecordingConnection replacement;
    // Declared after second_connection, so on leaving the test the object goes before the
    // connection it uses.
    std::unique_ptr<Component> second;
    // taking gets the events before the reaction, successor after it. They stay the same
    // connection for SendsAMessage and UsesTheProperties, and differ for the other two.
    SlotRecordingConnection* taking = &first->connection;
    SlotRecordingConnection* successor = taking;
    if (c.reaction == Reaction::DestroysTheObject) {
        // The connection is the test's own and not the object's, so its recorded events can still
        // be read once the object is gone.
        second = std::make_unique<Component>(&second_connection);
        tVariant result;
        ASSERT_TRUE(second->func("InitEnv", {}, result));
        EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
        taking = &second_connection;
        successor = &first->connection;
    } else if (c.reaction == Reaction::InitsANewConnection) {
        successor = &replacement;
    }

    // Each message raises both events, so the name picked here decides which thread the reaction
    // runs on.
    const std::string trigger_name =
        c.trigger == Trigger::HostThread ? "MSGIsSentOK" : "IncomingMSG";
    // The nested "again" and the later message raise the trigger event too; without this flag
    // SendsAMessage would keep sending from inside itself. It is atomic because events come on
    // more than one thread.
    std::atomic<bool> reacted_once{false};
    Latch reacted;
    // These plain variables are written before reacted.open() and read after reacted.wait() has
    // returned.
    bool same_thread_nested = false;
    bool acted = false;
    std::size_t events_when_left = 0;
    taking->set_reaction([&](const RaisedEvent& event) {
        // The name is tested first, so an event of another name does not use up the single
        // reaction.
        if (event.name != trigger_name || reacted_once.exchange(true))
            return;
        // Baseline for the nested send, which must add exactly one: with 1 counted here, 2 are
        // expected afterwards.
        const std::size_t sent_before = count_named(taking->events(), "MSGIsSentOK");
        switch (c.reaction) {
            case Reaction::SendsAMessage: {
                // Its MSGIsSentOK comes inside this call, on this thread.
                acted = send_to_self("again");
                const std::vector<RaisedEvent> events = taking->events();
                auto last_sent =
                    std::find_if(events.rbegin(), events.rend(),
                                 [](const RaisedEvent& e) { return e.name == "MSGIsSentOK"; });
                // The count is compared first: a match means at least one MSGIsSentOK exists, so
                // last_sent is not rend() when the next two conditions dereference it.
                same_thread_nested = count_named(events, "MSGIsSentOK") == sent_before + 1 &&
                                     last_sent->data.find("again") != std::string::npos &&
                                     last_sent->thread == std::this_thread::get_id();
                break;
            }
            case Reaction::UsesTheProperties: {
                tVariant value = empty_value();
                const bool read_port = (*first)->GetPropVal(first->prop("Local_port"), &value) &&
                                       value.vt == VTYPE_I4 && value.lVal == port;
                WString outbound = utf8ToUtf16("sip:127.0.0.1:5999;lr");
                value = text_value(outbound);
                const bool wrote = (*first)->SetPropVal(first->prop("Outbound"), &value);
                // Cleared so that a read which leaves the variant untouched cannot pass on the
                // text just written.
                value = empty_value();
                const bool read_back = (*first)->GetPropVal(first->prop("Outbound"), &value) &&
                                       text_of(value) == "sip:127.0.0.1:5999;lr";
                value = empty_value();
                const bool version =
                    (*first)->GetPropVal(first->prop("Version"), &value) && text_of(value) == "1.0";
                // Each result was taken in a statement of its own, so a failed call does not keep
                // the later ones from being made.
                acted = read_port && wrote && read_back && version;
                break;
            }
            case Reaction::InitsANewConnection:
                acted = (*first)->Init(&replacement);
                // Taken after Init has returned, as the mark for the final comparison. That
                // comparison needs the event now being handled to be in the list already.
                events_when_left = taking->events().size();
                break;
            case Reaction::DestroysTheObject:
                // Destroys the object while its connection is still inside ExternalEvent, further
                // up this same thread's stack.
                second.reset();
                acted = true;
                events_when_left = taking->events().size();
                break;
        }
        // Comes last, since it lets the test's thread read what the reaction wrote.
        reacted.open();
    });

    // With the host-thread trigger the reaction has finished by the time this returns; with the
    // stack-thread trigger the wait below is what holds the test back.
    ASSERT_TRUE(send_to_self("first"));
    ASSERT_TRUE(reacted.wait(kEventTimeout)) << "no " << trigger_name;
    EXPECT_TRUE(acted);
    if (c.reaction == Reaction::SendsAMessage) {
        EXPECT_TRUE(same_thread_nested);
    }

    // A later message's events reach the connection that takes them now,
    // and nothing more reaches one that left.
    ASSERT_TRUE(send_to_self("later"));
    EXPECT_TRUE(wait_for_text(*successor, "IncomingMSG", "later"));
    EXPECT_TRUE(wait_for_text(*successor, "MSGIsSentOK", "later"));
    if (successor != taking) {
        // Checked after both "later" events have reached the successor, so an event wrongly sent
        // to the old connection has had its chance to show up.
        EXPECT_EQ(taking->events().size(), events_when_left);
        EXPECT_FALSE(any_with(taking->events(), "later"));
    }
    // The reaction refers to locals of this test, and events raised during the shutdown must not
    // run it.
    taking->set_reaction(nullptr);
    EXPECT_TRUE(first->proc("DestroyEnv", {}));
    expect_only_events(*taking);
    expect_only_events(*successor);
    first.reset();  // before the connections it may hold
}

// Four reactions with two triggers each give eight cases. The names become part of the gtest
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reentry,
    ::testing::Values(
        ReentryCase{"SendsAMessageOnTheHostThread", Reaction::SendsAMessage, Trigger::HostThread},
        ReentryCase{"SendsAMessageOnTheStackThread", Reaction::SendsAMessage, Trigger::StackThread},
        ReentryCase{"UsesThePropertiesOnTheHostThread", Reaction::UsesTheProperties,
                    Trigger::HostThread},
        ReentryCase{"UsesThePropertiesOnTheStackThread", Reaction::UsesTheProperties,
                    Trigger::StackThread},
        ReentryCase{"InitsANewConnectionOnTheHostThread", Reaction::InitsANewConnection,
                    Trigger::HostThread},
        ReentryCase{"InitsANewConnectionOnTheStackThread", Reaction::InitsANewConnection,
                    Trigger::StackThread},
        ReentryCase{"DestroysTheObjectOnTheHostThread", Reaction::DestroysTheObject,
                    Trigger::HostThread},
        ReentryCase{"DestroysTheObjectOnTheStackThread", Reaction::DestroysTheObject,
                    Trigger::StackThread}),
    [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

// "HangupCall" from inside the handler of the incoming call: the call ends
// with 603 and its CallIsDisconnected reaches the host on that thread.
TEST(ReentryCall, HangupCallFromTheIncomingCallEvent) {
    // Declared before the component, so it is still running while the component is destroyed.
    Watchdog watchdog(kHang, "HangupCallFromTheIncomingCallEvent");
    Component component;
    const std::uint16_t port = free_loopback_port();
    tVariant value = int_value(port);
    ASSERT_TRUE(component->SetPropVal(component.prop("Local_port"), &value));
    tVariant result;
    ASSERT_TRUE(component.func("InitEnv", {}, result));

    Latch reacted;
    bool hung_up = false;
    std::thread::id event_thread;
    component.connection.set_reaction([&](const RaisedEvent& event) {
        if (event.name != "IncomingCall")
            return;
        event_thread = std::this_thread::get_id();
        tVariant answer;
        // The event's data starts with the call id, and stoi stops at the first character that is
        // no digit: "0; Call_info=..." gives 0.
        hung_up = component.func("HangupCall", {int_value(std::stoi(event.data))}, answer) &&
                  answer.vt == VTYPE_BOOL && answer.bVal;
        reacted.open();
    });
    // Started after the reaction is set, because the call may ring at once. "-m 1" makes sipp end
    // after one call.
    SippPeer caller(sipp_scenario("caller_declined_while_ringing.xml"), free_loopback_port(),
                    "127.0.0.1:" + std::to_string(port), {"-m", "1"});
    ASSERT_TRUE(reacted.wait(kEventTimeout)) << caller.diagnostics();
    EXPECT_TRUE(hung_up);
    RaisedEvent ended;
    ASSERT_TRUE(component.connection.wait_for("CallIsDisconnected", kEventTimeout, &ended));
    // Equal threads show that the disconnect was reported on the thread that ran the handler, not
    // handed to another.
    EXPECT_EQ(ended.thread, event_thread);
    EXPECT_NE(ended.data.find("reason=603"), std::string::npos) << ended.data;
    // sipp exits with 0 only when its call went through the scenario as written.
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();
    component.connection.set_reaction(nullptr);
    expect_only_events(component.connection);
}

}  // namespace
