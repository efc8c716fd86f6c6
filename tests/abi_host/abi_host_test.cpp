// The component as a host built on the platform's own layout sees it: names,
// properties, parameter arrays, events of calls and messages with real
// peers, and which operations of the connection the component calls.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "abi_host.h"
#include "sipp_peer.h"

using abi_host::Component;
using abi_host::empty_value;
using abi_host::free_loopback_port;
using abi_host::int_value;
using abi_host::RaisedEvent;
using abi_host::text_of;
using abi_host::text_value;
using test_host::sipp_scenario;
using test_host::SippPeer;

namespace {

// A wait ends as soon as its event arrives, so these long limits cost time only when a test fails.
constexpr auto kEventTimeout = std::chrono::seconds(15);
constexpr auto kSippTimeout = std::chrono::seconds(30);

// One expected method: the name that FindMethod takes, the count from GetNParams and the answer of
// HasRetVal.
struct MethodCase {
    const char* name;
    long params;
    bool has_result;
};

// The position in the table is the method number, so "InitEnv" is 0 and "RegNewUser" is 47; a row
// put in the middle shifts the numbers 42, 47 and 48 used further down. The "С" in "MakeСall" and
// "MakeMultipleСalls" is the Cyrillic letter. With a Latin C it is another name, which
// UnknownNamesAnswerMinusOne expects to be unknown.
const MethodCase kMethods[] = {
    {"InitEnv", 0, true}, {"MakeСall", 2, true}, {"MakeMultipleСalls", 0, true},
    {"AnswerCall", 1, true}, {"HangupCall", 1, true}, {"HoldCall", 1, true},
    {"ReInvite", 1, true}, {"UPDATErequest", 0, true}, {"SelectNextCall", 0, true},
    {"SelectPreviousCall", 0, true}, {"TransferCall", 2, true}, {"SendDTMFwith283", 0, true},
    {"SendDTMFwithSIPinfo", 0, true}, {"Dump", 0, true}, {"SendArbitraryRequest", 0, true},
    {"AddBuddy", 0, true}, {"DeleteBuddy", 0, true}, {"SendIM", 4, true},
    {"SubscribePresence", 0, true}, {"UnsubscribePresence", 0, true},
    {"ToggleOnlineState", 0, true}, {"CustomPresenceText", 0, true}, {"AddAccount", 5, true},
    {"DelAcnt", 1, true}, {"ModifyAcnt", 5, true}, {"ReReg", 1, false}, {"Unreg", 1, false},
    {"SelectNextAcnt", 1, true}, {"SelectPrevAcnt", 1, true}, {"ConfList", 0, true},
    {"ConfConnect", 1, true}, {"ConfDisconnect", 1, true}, {"AdjustVol", 2, true},
    {"ArrangeCodecPriorities", 0, true}, {"DumpStatus", 0, true}, {"DumpDetStat", 0, true},
    {"DumpConfig", 0, true}, {"WriteSettings", 0, true}, {"Quit", 0, true},
    {"SuspKeybrdInp", 0, true}, {"CntrlCommEcho", 0, true}, {"DetectNetworkType", 0, true},
    {"DestroyEnv", 0, false}, {"WriteConvInFile", 1, true}, {"StopWritingConvInFile", 0, true},
    {"PlayFile", 1, true}, {"SendMSGHasBeenRead", 3, true}, {"RegNewUser", 3, true},
};

// Here too the position is the number; "Version", at 0, is the one that cannot be written.
const char* const kProperties[] = {"Version", "Local_port", "Outbound", "Registrar", "Stun_srv"};

// A null name becomes a visible text, so the comparison fails with a message instead of reading
// through the pointer.
std::string name_text(const WCHAR_T* name) {
    return name ? utf16ToUtf8(name) : std::string("(null)");
}

// Tries to bind the port itself: a refusal means that another socket, such as the component's,
// holds it. The probe is closed at once, so it does not keep the port from a later InitEnv.
bool udp_port_taken(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return taken;
}

class AbiHost : public ::testing::Test {
protected:
    // Whatever a test did, the component called only SetEventBufferDepth,
    // once and before any event, and ExternalEvent.
    void TearDown() override {
        const std::vector<std::string> slots = component.connection.slots();
        // An ASSERT, since front() on an empty vector is undefined.
        ASSERT_FALSE(slots.empty());
        EXPECT_EQ(slots.front(), "SetEventBufferDepth");
        // Starts at 1 because the depth call is at 0; a second depth call would fail here.
        for (std::size_t i = 1; i < slots.size(); ++i)
            EXPECT_EQ(slots[i], "ExternalEvent") << "call " << i;
        // The recorded depth starts at 1, so 1000 or more can only have come from the component.
        EXPECT_GE(component.connection.depth(), 1000);
    }

    // Local_port, then InitEnv.
    void start() {
        port = free_loopback_port();
        tVariant value = int_value(port);
        ASSERT_TRUE(component->SetPropVal(component.prop("Local_port"), &value));
        tVariant result;
        ASSERT_TRUE(component.func("InitEnv", {}, result));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_TRUE(result.bVal);
        ASSERT_TRUE(udp_port_taken(port));
    }

    // The address a SippPeer calls to reach the component. It is of use only after start(), as
    // port is 0 until then.
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }

    // AddAccount with the five texts; the new id.
    double add_account(const std::string& uri) {
        // The variants hold pointers into these strings, so the strings are named here and live
        // until the call has returned.
        WString texts[] = {utf8ToUtf16(uri), utf8ToUtf16(""), utf8ToUtf16("*"),
                           utf8ToUtf16("abi"), utf8ToUtf16("")};
        tVariant result;
        EXPECT_TRUE(component.func("AddAccount",
                                   {text_value(texts[0]), text_value(texts[1]),
                                    text_value(texts[2]), text_value(texts[3]),
                                    text_value(texts[4])},
                                   result));
        // The id comes back as a double, and a failure as a negative one, so callers check for 0
        // or more before they use it.
        EXPECT_EQ(result.vt, VTYPE_R8);
        return result.dblVal;
    }

    Component component;
    std::uint16_t port = 0;
};

TEST_F(AbiHost, FindsEveryNameWithItsMetadata) {
    // 48 is the number of rows in kMethods; the loop below relies on it to stay inside the table.
    EXPECT_EQ(component->GetNMethods(), 48);
    for (long number = 0; number < 48; ++number) {
        const MethodCase& m = kMethods[number];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(component.method(m.name), number);
        // Both alias numbers must give the same text.
        for (long alias : {0L, 1L}) {
            const WCHAR_T* name = component->GetMethodName(number, alias);
            // The name must lie in a block from the host's memory manager, as the host is the one
            // to release it. The test does not, so TrackingMemory frees it at the end.
            EXPECT_TRUE(component.memory.owns(name));
            EXPECT_EQ(name_text(name), m.name);
        }
        EXPECT_EQ(component->GetNParams(number), m.params);
        EXPECT_EQ(component->HasRetVal(number), m.has_result);
    }
    EXPECT_EQ(component->GetNProps(), 5);
    for (long number = 0; number < 5; ++number) {
        SCOPED_TRACE(kProperties[number]);
        EXPECT_EQ(component.prop(kProperties[number]), number);
        EXPECT_EQ(name_text(component->GetPropName(number, 0)), kProperties[number]);
        EXPECT_TRUE(component->IsPropReadable(number));
        // False for number 0, "Version", and true for the other four.
        EXPECT_EQ(component->IsPropWritable(number), number > 0);
    }
    WCHAR_T* extension = nullptr;
    ASSERT_TRUE(component->RegisterExtensionAs(&extension));
    EXPECT_EQ(name_text(extension), "Fonaxis");
    EXPECT_EQ(component->GetInfo(), 2000);
}

// A 64-bit host reads -1 only from a 64-bit answer.
TEST_F(AbiHost, UnknownNamesAnswerMinusOne) {
    // "MakeCall" is spelt with a Latin C here, unlike the name in kMethods, and "initenv" shows
    // that case matters.
    for (const char* name : {"", "MakeCall", "initenv", "Nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(component.method(name), -1L);
        EXPECT_EQ(component.prop(name), -1L);
    }
    // 48 is one past the last method, so this checks the upper bound.
    EXPECT_EQ(component->GetNParams(48), 0);
    EXPECT_EQ(component->GetMethodName(48, 0), nullptr);
}

TEST_F(AbiHost, ReadsAndWritesEveryProperty) {
    tVariant value = empty_value();
    ASSERT_TRUE(component->GetPropVal(component.prop("Version"), &value));
    // The version is narrow text, while the text properties further down come back as UTF-16.
    EXPECT_EQ(value.vt, VTYPE_PSTR);
    EXPECT_EQ(text_of(value), "1.0");

    value = int_value(4000);
    ASSERT_TRUE(component->SetPropVal(component.prop("Local_port"), &value));
    // Cleared before reading, so the type and the number checked next come from GetPropVal and not
    // from the value just written.
    value = empty_value();
    ASSERT_TRUE(component->GetPropVal(component.prop("Local_port"), &value));
    EXPECT_EQ(value.vt, VTYPE_I4);
    EXPECT_EQ(value.lVal, 4000);
    EXPECT_EQ(value.cbElements, 0u);

    const std::pair<const char*, const char*> texts[] = {
        {"Outbound", "sip:proxy.example.com"},
        {"Registrar", "sip:registrar.example.com"},
        {"Stun_srv", "stun.example.com"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        WString storage = utf8ToUtf16(text);
        value = text_value(storage);
        ASSERT_TRUE(component->SetPropVal(component.prop(name), &value));
        value = empty_value();
        ASSERT_TRUE(component->GetPropVal(component.prop(name), &value));
        EXPECT_EQ(value.vt, VTYPE_PWSTR);
        EXPECT_EQ(text_of(value), text);
        // The returned text must be in a block of the host's manager and not in storage, which the
        // component was only lent.
        EXPECT_TRUE(component.memory.owns(value.pwstrVal));
    }
    // A number is no valid value for a text property, and the component must say so by returning
    // false.
    value = int_value(5);
    EXPECT_FALSE(component->SetPropVal(component.prop("Registrar"), &value));
}

// Each parameter of an array is read at its own place: the texts and the
// number of "SendIM" come back in its event.
TEST_F(AbiHost, ParametersReachTheMethods) {
    tVariant result;
    WString uri = utf8ToUtf16("sip:abi@127.0.0.1");
    std::vector<WString> none(4, utf8ToUtf16(""));
    ASSERT_TRUE(component.func("AddAccount",
                               {text_value(uri), text_value(none[0]), text_value(none[1]),
                                text_value(none[2]), text_value(none[3])},
                               result));
    // Before InitEnv the call itself still succeeds; the failure is in the result, a negative
    // double where an id would be.
    EXPECT_EQ(result.vt, VTYPE_R8);
    EXPECT_EQ(result.dblVal, -13);

    start();
    const double account = add_account("sip:abi@127.0.0.1");
    ASSERT_GE(account, 0);
    // Chosen after start(), when the component already holds its own port, so the two cannot be
    // the same.
    const std::uint16_t peer_port = free_loopback_port();
    SippPeer peer(sipp_scenario("message_uas_answers.xml"), peer_port, "", {"-m", "3"});
    const std::string destination = "sip:peer@127.0.0.1:" + std::to_string(peer_port);
    // The text mixes Cyrillic and Latin letters, so a wrong conversion on the way in or out would
    // show in the event.
    WString texts[] = {utf8ToUtf16(destination), utf8ToUtf16("Привет, peer"),
                       utf8ToUtf16("20261227120000")};
    // The order is destination, account, text, time stamp. The event puts the fourth parameter
    // before the third, as in "20261227120000|Привет, peer", so swapped or shifted parameters
    // would be noticed.
    ASSERT_TRUE(component.func("SendIM",
                               {text_value(texts[0]), int_value(static_cast<int>(account)),
                                text_value(texts[1]), text_value(texts[2])},
                               result));
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    RaisedEvent event;
    ASSERT_TRUE(component.connection.wait_for("MSGIsSentOK", kEventTimeout, &event));
    EXPECT_EQ(event.source, "ComponentNative");
    EXPECT_EQ(event.data,
              "<~From=sip:abi@127.0.0.1~To=" + destination + ">20261227120000|Привет, peer");
    // SIPp exits with 0 only when its calls succeeded, so this checks the message from the peer's
    // side as well.
    EXPECT_EQ(peer.wait(kSippTimeout), 0) << peer.diagnostics();

    tVariant levels_result;
    ASSERT_TRUE(component.func("AdjustVol", {int_value(50), int_value(100)}, levels_result));
    EXPECT_EQ(levels_result.vt, VTYPE_BOOL);
    // Called as a procedure because "DestroyEnv" has no result in kMethods.
    EXPECT_TRUE(component.proc("DestroyEnv", {}));
}

TEST_F(AbiHost, IncomingCallEvents) {
    start();
    // The caller starts after start(), because it sends to the component's port at once. "-m 1"
    // ends it after one call, and "-d 500" sets SIPp's default pause to 500 ms.
    SippPeer caller(sipp_scenario("caller_hangs_up.xml"), free_loopback_port(), target(),
                    {"-m", "1", "-d", "500"});
    RaisedEvent incoming;
    ASSERT_TRUE(component.connection.wait_for("IncomingCall", kEventTimeout, &incoming))
        << caller.diagnostics();
    EXPECT_EQ(incoming.source, "ComponentNative");
    EXPECT_NE(incoming.data.find("; Call_info="), std::string::npos) << incoming.data;
    // stoi stops at the first character that is no digit, so "3; Call_info=..." gives call 3.
    const int call = std::stoi(incoming.data);
    tVariant result;
    ASSERT_TRUE(component.func("AnswerCall", {int_value(call)}, result));
    // "AnswerCall" gives a small integer, while "HangupCall" in the next test is read as a flag.
    EXPECT_EQ(result.vt, VTYPE_I1);
    RaisedEvent confirmed;
    ASSERT_TRUE(component.connection.wait_for("Confirmed", kEventTimeout, &confirmed));
    EXPECT_EQ(confirmed.data, std::to_string(call) + "; reason= (CONFIRMED)");
    RaisedEvent ended;
    ASSERT_TRUE(component.connection.wait_for("CallIsDisconnected", kEventTimeout, &ended));
    // rfind with position 0 can match only at the start, so this is a test for a prefix; the words
    // after the bracket are left open.
    EXPECT_EQ(ended.data.rfind(std::to_string(call) + "; reason=200 (", 0), 0u) << ended.data;
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();
}

TEST_F(AbiHost, OutgoingCallEvents) {
    start();
    const double account = add_account("sip:abi@127.0.0.1");
    const std::uint16_t peer_port = free_loopback_port();
    // The callee must be listening before "MakeСall" sends the invitation.
    SippPeer callee(sipp_scenario("uas_answers_then_waits_for_bye.xml"), peer_port, "",
                    {"-m", "1"});
    WString destination = utf8ToUtf16("sip:callee@127.0.0.1:" + std::to_string(peer_port));
    tVariant result;
    // The method name needs the Cyrillic "С" here too; with a Latin one FindMethod would answer
    // -1.
    ASSERT_TRUE(component.func(
        "MakeСall", {text_value(destination), int_value(static_cast<int>(account))}, result));
    ASSERT_EQ(result.vt, VTYPE_R8);
    ASSERT_GE(result.dblVal, 0);
    // The call number comes as a double but goes back to "HangupCall" as an integer.
    const int call = static_cast<int>(result.dblVal);
    // Waits until the call is up before hanging up. In SIP an established call ends with BYE, for
    // which the callee's scenario waits, while an unanswered one is cancelled.
    ASSERT_TRUE(component.connection.wait_for("Confirmed", kEventTimeout))
        << callee.diagnostics();
    ASSERT_TRUE(component.func("HangupCall", {int_value(call)}, result));
    EXPECT_TRUE(result.bVal);
    RaisedEvent ended;
    ASSERT_TRUE(component.connection.wait_for("CallIsDisconnected", kEventTimeout, &ended));
    EXPECT_EQ(std::stoi(ended.data), call);
    EXPECT_EQ(callee.wait(kSippTimeout), 0) << callee.diagnostics();
}

TEST_F(AbiHost, IncomingMessageEvent) {
    start();
    // Each "-key" fills a field of the scenario with the text after it. The body literal is split
    // after "\x0e" because a hex escape takes in all the hex digits that follow it.
    SippPeer sender(sipp_scenario("message_sends_one.xml"), free_loopback_port(), target(),
                    {"-m", "1", "-key", "from", "<sip:bob@127.0.0.1>", "-key", "to",
                     "<sip:fonaxis@127.0.0.1>", "-key", "content_type", "text/plain", "-key",
                     "body", "\x0e" "20261227120000|hello"});
    RaisedEvent event;
    ASSERT_TRUE(component.connection.wait_for("IncomingMSG", kEventTimeout, &event))
        << sender.diagnostics();
    // The time stamp from the body must open the event, and the text after "|" in the body must
    // close it, behind the sender and the recipient.
    EXPECT_EQ(event.data.rfind("<20261227120000/", 0), 0u) << event.data;
    EXPECT_NE(event.data.find("|~From=sip:bob@127.0.0.1~To=sip:fonaxis@127.0.0.1>hello"),
              std::string::npos)
        << event.data;
    EXPECT_EQ(sender.wait(kSippTimeout), 0) << sender.diagnostics();
}

// Fewer parameters than GetNParams names would be read past the array.
TEST_F(AbiHost, TooFewParametersFail) {
    // Started first, so that the refusals below cannot come from a missing environment.
    start();
    WString text = utf8ToUtf16("sip:nobody@127.0.0.1");
    tVariant result;
    // Each entry gives fewer parameters than kMethods lists for the method, "SendIM" for example
    // three of four. The text variants all point into text, which outlives the loop.
    const std::pair<const char*, std::vector<tVariant>> calls[] = {
        {"MakeСall", {text_value(text)}},
        {"SendIM", {text_value(text), int_value(0), text_value(text)}},
        {"AddAccount", {}},
        {"HangupCall", {}},
        {"SendMSGHasBeenRead", {int_value(0), text_value(text)}},
        {"RegNewUser", {text_value(text)}},
    };
    for (const auto& [name, params] : calls) {
        SCOPED_TRACE(name);
        result = empty_value();
        EXPECT_FALSE(component.func(name, params, result));
        // A refused call must leave the result as it was, here empty.
        EXPECT_EQ(result.vt, VTYPE_EMPTY);
    }
    EXPECT_FALSE(component.proc("ReReg", {}));
    EXPECT_FALSE(component.proc("Unreg", {}));
    // Here the count is right but the array is null, which must be refused as well.
    EXPECT_FALSE(component->CallAsFunc(component.method("HangupCall"), &result, nullptr, 1));
}

TEST_F(AbiHost, NullResultFailsWithoutActing) {
    const std::uint16_t free_port = free_loopback_port();
    tVariant value = int_value(free_port);
    // The port is set beforehand, so that finding it still free below proves that "InitEnv" did
    // nothing.
    ASSERT_TRUE(component->SetPropVal(component.prop("Local_port"), &value));
    EXPECT_FALSE(component->CallAsFunc(component.method("InitEnv"), nullptr, nullptr, 0));
    EXPECT_FALSE(udp_port_taken(free_port));
    WString text = utf8ToUtf16("sip:nobody@127.0.0.1");
    tVariant params[] = {text_value(text), int_value(0)};
    EXPECT_FALSE(component->CallAsFunc(component.method("MakeСall"), nullptr, params, 2));
    EXPECT_FALSE(component->CallAsFunc(component.method("Dump"), nullptr, nullptr, 0));
    // TearDown needs one connection call at least.
    tVariant result;
    ASSERT_TRUE(component.func("InitEnv", {}, result));
}

}  // namespace

namespace {

// Every kind of value a script can pass, in every parameter position.
std::vector<tVariant> values_of_each_type(WString& text, WString& empty_text) {
    // The text variants point into the two arguments, so the caller must keep those strings while
    // it uses the list.
    std::vector<tVariant> values;
    values.push_back(empty_value());
    // -1 and 999999 lie below and far above the numbers that calls and accounts have in these
    // tests.
    values.push_back(int_value(-1));
    values.push_back(int_value(999999));
    tVariant number = empty_value();
    number.vt = VTYPE_R8;
    // Far outside the range of any integer type, where a plain cast would be undefined behaviour.
    number.dblVal = 1e300;
    values.push_back(number);
    tVariant flag = empty_value();
    flag.vt = VTYPE_BOOL;
    flag.bVal = true;
    values.push_back(flag);
    values.push_back(text_value(text));
    values.push_back(text_value(empty_text));
    // The pointer stays null and the length 0, unlike the empty text above, which has a pointer.
    // The narrow text below is null in the same way.
    tVariant null_text = empty_value();
    null_text.vt = VTYPE_PWSTR;
    values.push_back(null_text);
    tVariant narrow = empty_value();
    narrow.vt = VTYPE_PSTR;
    values.push_back(narrow);
    return values;
}

// Makes 9 values x 45 methods x 2 ways of calling = 810 calls. The answers are not checked, since
// many of these calls may rightly fail; what counts is that each one returns.
void call_every_method_with_every_type(Component& component) {
    WString text = utf8ToUtf16("sip:nobody@127.0.0.1:9");
    WString empty_text = utf8ToUtf16("");
    for (const tVariant& value : values_of_each_type(text, empty_text)) {
        for (long number = 0; number < 47; ++number) {  // not "RegNewUser": it goes out
            if (number == 0 || number == 42)
                continue;  // "InitEnv" and "DestroyEnv" are called by the test
            SCOPED_TRACE(number);
            // Five is the largest count in kMethods, so no method can turn the call down for too
            // few parameters before it looks at their types.
            std::vector<tVariant> params(5, value);
            tVariant result = empty_value();
            component->CallAsFunc(number, &result, params.data(), 5);
            // Filled again, since the component may have written to the array during the first
            // call.
            params.assign(5, value);
            component->CallAsProc(number, params.data(), 5);
        }
    }
}

}  // namespace

// A careless script cannot crash the component with the wrong types.
TEST_F(AbiHost, EveryMethodTakesEveryTypeOfValue) {
    // The same calls are made in three states: before "InitEnv", while running and after
    // "DestroyEnv".
    call_every_method_with_every_type(component);
    start();
    call_every_method_with_every_type(component);
    EXPECT_TRUE(component.proc("DestroyEnv", {}));
    call_every_method_with_every_type(component);
}

TEST_F(AbiHost, EveryPropertyTakesEveryTypeOfValue) {
    WString text = utf8ToUtf16("sip:proxy.example.com");
    WString empty_text = utf8ToUtf16("");
    // -1 and 5 lie just outside the five properties, so both bounds are tried along with the valid
    // numbers.
    for (long number = -1; number <= 5; ++number) {
        SCOPED_TRACE(number);
        // A copy of each value, because SetPropVal takes a pointer through which it could write.
        for (tVariant value : values_of_each_type(text, empty_text)) {
            component->SetPropVal(number, &value);
            tVariant read = empty_value();
            component->GetPropVal(number, &read);
        }
        // A null pointer must be refused for valid and invalid numbers alike.
        EXPECT_FALSE(component->SetPropVal(number, nullptr));
        EXPECT_FALSE(component->GetPropVal(number, nullptr));
        EXPECT_FALSE(component->GetParamDefValue(number, 0, nullptr));
    }
    EXPECT_FALSE(component->RegisterExtensionAs(nullptr));
    EXPECT_EQ(component->FindProp(nullptr), -1);
    EXPECT_EQ(component->FindMethod(nullptr), -1);
    component->SetLocale(nullptr);
    EXPECT_FALSE(component->Init(nullptr));
}
