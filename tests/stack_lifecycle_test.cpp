// "InitEnv", "DestroyEnv" and the objects' share of the one stack.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include "addin/host_globals.h"
#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "app/host_events.h"
#include "support/test_host.h"

using test_host::capture_log;
using test_host::captured_log;
using test_host::clear_captured_log;
using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::Session;

namespace {

// Follows the one pjsua stack through the component objects that share it: start, repeated start,
// failed start, shutdown and restart, and which object's connection gets the events. The tests
// drive a Session and then compare pjsua's own answers with the component's globals, such as
// app_settings, last_status, init_allowed and host_connection. Both are shared by the whole
// process; the stack shuts down with DestroyEnv or when the last object goes. InitEnv returns true
// to the host even when the start fails, so the tests look at pjsua's state and last_status
// instead.
std::string as_string(const pj_str_t& text) {
    return text.ptr ? std::string(text.ptr, static_cast<size_t>(text.slen)) : std::string();
}

// What the tests need to know of a transport; port -1 means that pjsua gave no information about
// it.
struct TransportView {
    pjsip_transport_type_e type;
    int port;
};

// Goes from the account's configuration to its transport id and from there to the transport's type
// and port. The account must exist, as the result of reading its configuration is not checked.
TransportView transport_of_account(pjsua_acc_id account) {
    pj_pool_t* pool = pjsua_pool_create("test-acc", 1000, 1000);
    pjsua_acc_config config;
    pjsua_acc_get_config(account, pool, &config);
    pjsua_transport_info info;
    TransportView view{static_cast<pjsip_transport_type_e>(0), -1};
    if (pjsua_transport_get_info(config.transport_id, &info) == PJ_SUCCESS)
        view = TransportView{info.type, pj_sockaddr_get_port(&info.local_addr)};
    // The configuration's strings are copied into this pool, so it is released after the last use
    // of config.
    pj_pool_release(pool);
    return view;
}

// The -1 for an unknown transport cannot equal a 16-bit port, so a comparison with the expected
// port fails instead of passing by chance.
int transport_port(pjsua_transport_id id) {
    pjsua_transport_info info;
    if (pjsua_transport_get_info(id, &info) != PJ_SUCCESS)
        return -1;
    return pj_sockaddr_get_port(&info.local_addr);
}

// Holds a UDP port on every address until destroyed.
class TakenUdpPort {
public:
    // A failed socket or bind does not throw; it leaves bound() false, which the test has to check
    // before relying on the port being taken.
    explicit TakenUdpPort(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // Binding to every address makes a later bind to the same port fail whichever local
        // address it names.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TakenUdpPort() { release(); }
    bool bound() const { return bound_; }
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the socket as closed, so the destructor does nothing after an explicit release. A
        // second close could hit an unrelated descriptor that was given the same number.
        fd_ = -1;
    }

private:
    int fd_;
    bool bound_ = false;
};

// sizeof record when every byte is zero.
size_t first_nonzero_byte(const AppSettings& record) {
    // Reading as unsigned char is allowed for any object and covers padding too, so the check
    // passes only if the record's whole memory is zero, not just its members.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i])
            return i;
    return sizeof record;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The length test comes first because the subtraction below is unsigned: a text of 2 and an
    // end of 3 would wrap around to a huge offset.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "InitEnv" as a function, its result seeded with a number it must replace.
tVariant init_env_result(Session& session) {
    tVariant result = int_variant(0x5EED);
    EXPECT_TRUE(session->CallAsFunc(session.method(u"InitEnv"), &result, nullptr, 0));
    return result;
}

void expect_boolean(const tVariant& result, bool value) {
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_EQ(result.bVal, value);
}

}  // namespace

TEST(StackLifecycle, InitEnvAnswersTrueForEveryStartThatRuns) {
    Session session;
    ASSERT_TRUE(session.set_int(u"Local_port", free_loopback_port()));
    expect_boolean(init_env_result(session), true);
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    // Already running: nothing to start, and it runs.
    expect_boolean(init_env_result(session), true);
    ASSERT_TRUE(session.destroy_env());
    ASSERT_TRUE(session.set_int(u"Local_port", free_loopback_port()));
    expect_boolean(init_env_result(session), true);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

TEST(StackLifecycle, InitEnvStartsTwoOnlineAccountsOnThePort) {
    Session session;
    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(last_status, PJ_SUCCESS);

    EXPECT_EQ(pjsua_acc_get_count(), 2u);
    // The default account is the second one, which is on TCP.
    EXPECT_EQ(pjsua_acc_get_default(), 1);
    // Indexed by account id: account 0 is on UDP and account 1 on TCP.
    const pjsip_transport_type_e types[] = {PJSIP_TRANSPORT_UDP, PJSIP_TRANSPORT_TCP};
    for (pjsua_acc_id account : {0, 1}) {
        SCOPED_TRACE(account);
        ASSERT_TRUE(pjsua_acc_is_valid(account));
        pjsua_acc_info info;
        ASSERT_EQ(pjsua_acc_get_info(account, &info), PJ_SUCCESS);
        EXPECT_TRUE(info.online_status);
        TransportView transport = transport_of_account(account);
        EXPECT_EQ(transport.type, types[account]);
        EXPECT_EQ(transport.port, port);
    }
}

TEST(StackLifecycle, SecondInitEnvOnARunningStackAddsNothing) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    expect_boolean(init_env_result(session), true);
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
    pjsua_transport_id ids[8];
    unsigned transports = PJ_ARRAY_SIZE(ids);
    ASSERT_EQ(pjsua_enum_transports(ids, &transports), PJ_SUCCESS);
    EXPECT_EQ(transports, 2u);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

TEST(StackLifecycle, InitEnvLogsReadyAtLevelThree) {
    Session session;
    clear_captured_log();
    // Has to be set before the start, which is when the stack takes over the logging
    // configuration.
    app_settings.logging_config.cb = &capture_log;
    ASSERT_TRUE(session.start_on(free_loopback_port()));

    int ready_lines = 0;
    for (const auto& line : captured_log()) {
        if (line.text.find("Ready: Success") == std::string::npos)
            continue;
        ++ready_lines;
        EXPECT_EQ(line.level, 3);
        // Only the end is compared, since what the logger puts before the message varies.
        EXPECT_TRUE(ends_with(line.text, "main  Ready: Success")) << line.text;
    }
    EXPECT_EQ(ready_lines, 1);
}

TEST(StackLifecycle, InitEnvFreesConferenceEntriesAndKeepsTheConnection) {
    Session session;
    // Creating an object does not connect it to the events; InitEnv does.
    EXPECT_EQ(host_connection.load(), nullptr);
    // Filled with a value other than -1, so the free entries found below must come from InitEnv.
    std::fill(std::begin(conference_calls), std::end(conference_calls), 7);
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    for (int i = 0; i < kConferenceEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(conference_calls[i], -1);
    }
    EXPECT_EQ(host_connection.load(), &session.connection);
}

TEST(StackLifecycle, NoEventBeforeInitEnv) {
    Session session;
    session.set_int(u"Local_port", free_loopback_port());
    session.set_text(u"Outbound", u"sip:proxy.example.com");
    session.set_text(u"Registrar", u"sip:registrar.example.com");
    session.set_text(u"Stun_srv", u"stun.example.com");
    session.read_text(u"Outbound");
    EXPECT_EQ(session.connection.count(), 0u);
    EXPECT_EQ(host_connection.load(), nullptr);
}

TEST(StackLifecycle, PortZeroSharesTheUdpPortWithTcp) {
    Session session;
    // Written straight into the record, because the Local_port property ignores 0 and would keep
    // the old port.
    app_settings.sip_udp_transport.port = 0;
    ASSERT_TRUE(session.init_env());
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);

    TransportView udp = transport_of_account(0);
    TransportView tcp = transport_of_account(1);
    EXPECT_EQ(udp.type, PJSIP_TRANSPORT_UDP);
    EXPECT_EQ(tcp.type, PJSIP_TRANSPORT_TCP);
    EXPECT_GT(udp.port, 0);
    // With port 0 the system picks a free port for UDP, and TCP must then use that same number
    // instead of getting one of its own.
    EXPECT_EQ(tcp.port, udp.port);
}

TEST(StackLifecycle, FailedInitBlocksEveryLaterInitEnv) {
    Session session;
    const uint16_t port = free_loopback_port();
    TakenUdpPort taken(port);
    ASSERT_TRUE(taken.bound());
    ASSERT_TRUE(session.set_int(u"Local_port", port));

    expect_boolean(init_env_result(session), false);
    EXPECT_NE(last_status, PJ_SUCCESS);
    EXPECT_EQ(init_allowed, 0);
    EXPECT_EQ(app_settings.app_pool, nullptr);
    EXPECT_EQ(app_settings.ringback_slot, 0);
    EXPECT_EQ(app_settings.ring_slot, 0);
    EXPECT_EQ(first_nonzero_byte(app_settings), sizeof app_settings);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    // With the port free again a start would succeed, yet none happens.
    taken.release();
    const int32_t status = last_status;
    ASSERT_TRUE(session.set_int(u"Local_port", free_loopback_port()));
    clear_captured_log();
    app_settings.logging_config.cb = &capture_log;
    app_settings.logging_config.console_level = 5;
    pj_log_func* writer = pj_log_get_log_func();
    pj_log_set_log_func(&capture_log);

    expect_boolean(init_env_result(session), false);
    EXPECT_EQ(last_status, status);
    EXPECT_EQ(init_allowed, 0);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    EXPECT_TRUE(captured_log().empty()) << captured_log().front().text;
    pj_log_set_log_func(writer);
}

TEST(StackLifecycle, DestroyEnvThenDestroyObject) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    EXPECT_TRUE(session.destroy_env());
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    // Fetched while the object lives and afterwards only compared with null, never used to reach
    // the object.
    IComponentBase* object = session.get();
    session.destroy();
    EXPECT_EQ(session.get(), nullptr);
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST(StackLifecycle, DestroyEnvTwiceThenDestroyObject) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    EXPECT_TRUE(session.destroy_env());
    // With the stack already gone, DestroyEnv still reports success and the object can be
    // destroyed as usual.
    EXPECT_TRUE(session.destroy_env());
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    session.destroy();
    EXPECT_EQ(session.get(), nullptr);
}

TEST(StackLifecycle, NewObjectStartsAfterDestroyEnvAndDestroyObject) {
    {
        Session first;
        ASSERT_TRUE(first.start_on(free_loopback_port()));
        ASSERT_TRUE(first.destroy_env());
    }
    Session second;
    // DestroyEnv left the port at 0, so the 5060 shows that a new object fills in the defaults
    // again.
    EXPECT_EQ(second.read_int(u"Local_port"), 5060);
    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(second.start_on(port));
    EXPECT_EQ(last_status, PJ_SUCCESS);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(transport_port(0), port);
    EXPECT_EQ(transport_port(1), port);
}

TEST(StackLifecycle, DestroyEnvEmptiesTheProperties) {
    Session session;
    ASSERT_TRUE(session.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr"));
    ASSERT_TRUE(session.set_text(u"Registrar", u"sip:127.0.0.1:5998"));
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    // Written after the start, so the running stack does not get this server; the record alone
    // holds it until DestroyEnv.
    ASSERT_TRUE(session.set_text(u"Stun_srv", u"127.0.0.1:3478"));
    ASSERT_TRUE(session.destroy_env());

    // 0 and not 5060: DestroyEnv empties the settings and does not restore the defaults.
    EXPECT_EQ(session.read_int(u"Local_port"), 0);
    for (const char16_t* name : {u"Outbound", u"Registrar", u"Stun_srv"}) {
        SCOPED_TRACE(test_host::to_utf8(name));
        // Passed in as an integer so that an untouched variant can be recognised: an emptied text
        // property does not set the type.
        tVariant value = session.read(name, VTYPE_I4);
        EXPECT_EQ(value.vt, VTYPE_I4);
        EXPECT_EQ(value.wstrLen, 0u);
    }
    tVariant version = session.read(u"Version");
    EXPECT_EQ(std::string(version.pstrVal, version.strLen), "1.0");
}

TEST(StackLifecycle, InitEnvAfterDestroyEnvKeepsLaterWrites) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    ASSERT_TRUE(session.destroy_env());
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    const uint16_t port = free_loopback_port();
    EXPECT_TRUE(session.set_int(u"Local_port", port));
    EXPECT_TRUE(session.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr"));
    EXPECT_EQ(session.read_text(u"Outbound"), u"sip:127.0.0.1:5999;lr");

    // The same object may start again after DestroyEnv, whereas a failed start blocks every later
    // one. The values written in between are the ones used.
    ASSERT_TRUE(session.init_env());
    EXPECT_EQ(last_status, PJ_SUCCESS);
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(session.read_int(u"Local_port"), port);
    EXPECT_EQ(session.read_text(u"Outbound"), u"sip:127.0.0.1:5999;lr");
    EXPECT_EQ(transport_port(0), port);
    EXPECT_EQ(transport_port(1), port);
    const pjsua_config& running = pjsua_get_var()->ua_cfg;
    // Checked with ASSERT because the next line reads entry 0.
    ASSERT_EQ(running.outbound_proxy_cnt, 1u);
    EXPECT_EQ(as_string(running.outbound_proxy[0]), "sip:127.0.0.1:5999;lr");
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
}

TEST(StackLifecycle, NewObjectAfterTheFirstGetsDefaults) {
    {
        Session first;
        ASSERT_TRUE(first.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr"));
        ASSERT_TRUE(first.set_text(u"Registrar", u"sip:127.0.0.1:5998"));
        ASSERT_TRUE(first.start_on(free_loopback_port()));
    }
    // No DestroyEnv was called here; destroying the only object shut the stack down by itself.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    Session second;
    // Creating the object already creates the stack, but transports and accounts wait for InitEnv.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
    EXPECT_EQ(second.read_int(u"Local_port"), 5060);
    EXPECT_EQ(second.read_text(u"Outbound"), u"");
    EXPECT_EQ(second.read_text(u"Registrar"), u"");
    EXPECT_EQ(init_allowed, 1);

    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(second.start_on(port));
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(transport_port(0), port);
    EXPECT_EQ(pjsua_get_var()->ua_cfg.outbound_proxy_cnt, 0u);
}

TEST(StackLifecycle, SecondObjectSharesTheStack) {
    Session first;
    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(first.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    // Changes the record but not the running transports, so the second object can be shown to read
    // this value while the stack stays on port.
    ASSERT_TRUE(first.set_int(u"Local_port", 4242));

    {
        Session second;
        EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
        // A second object must not reset the shared settings while the stack is in use; 5060 here
        // would mean that it had.
        EXPECT_EQ(second.read_int(u"Local_port"), 4242);
        EXPECT_NE(app_settings.app_pool, nullptr);
        // Written through one object and read through the other, since both work on the same
        // record.
        ASSERT_TRUE(first.set_int(u"Local_port", 4343));
        EXPECT_EQ(second.read_int(u"Local_port"), 4343);
    }

    // The second object is gone, but the first still needs the stack, so it keeps running with its
    // accounts and port.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
    EXPECT_EQ(transport_port(0), port);
    EXPECT_EQ(first.read_int(u"Local_port"), 4343);

    // The last object takes the stack with it.
    first.destroy();
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST(StackLifecycle, CallSettingsAfterInitEnv) {
    Session session;
    // Values the start must overwrite; with the expected ones already in place the checks would
    // prove nothing.
    call_settings.aud_cnt = 9;
    call_settings.vid_cnt = 9;
    call_settings.flag = 0;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    EXPECT_EQ(call_settings.aud_cnt, 1u);
    EXPECT_EQ(call_settings.vid_cnt, 0u);
    EXPECT_EQ(call_settings.flag, static_cast<unsigned>(PJSUA_CALL_INCLUDE_DISABLED_MEDIA));
}

TEST(StackLifecycle, UserAgentText) {
    Session session;
    const pj_str_t& system = pj_get_sys_info()->info;
    const std::string expected = "PJSUA v2.12.1 " + as_string(system);
    // The text is complete before the start, and the check after it shows that pjsua took it over
    // unchanged.
    EXPECT_EQ(as_string(app_settings.user_agent_config.user_agent), expected);

    ASSERT_TRUE(session.start_on(free_loopback_port()));
    EXPECT_EQ(as_string(pjsua_get_var()->ua_cfg.user_agent), expected);
}

// Events go to the connection of a live object: when the object whose
// connection they go to is destroyed, they move to another live object's.
TEST(StackLifecycle, EventsMoveToALiveObjectWhenTheirObjectGoes) {
    // Held by pointer so that the objects can be destroyed in a chosen order, the first before the
    // second.
    auto first = std::make_unique<Session>();
    ASSERT_TRUE(first->start_on(free_loopback_port()));
    auto second = std::make_unique<Session>();
    // The second object has not called InitEnv, so the events stay with the first.
    EXPECT_EQ(host_connection.load(), &first->connection);

    first.reset();
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
    EXPECT_EQ(host_connection.load(), &second->connection);
    raise_host_event(event_name::kIncomingCall, "0; Call_info=<sip:a@127.0.0.1>");
    // The event need not have arrived when raise_host_event returns, so the test waits for up to
    // five seconds.
    EXPECT_TRUE(second->connection.wait_for("IncomingCall", std::chrono::seconds(5)));

    second.reset();
    EXPECT_EQ(host_connection.load(), nullptr);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST(StackLifecycle, InitEnvOnASecondObjectTakesTheEvents) {
    Session first;
    ASSERT_TRUE(first.start_on(free_loopback_port()));
    Session second;
    // On a running stack this adds no account or transport, but it does redirect the events to the
    // object that called it.
    ASSERT_TRUE(second.init_env());
    EXPECT_EQ(host_connection.load(), &second.connection);
    raise_host_event(event_name::kConfirmed, "0; reason= (CONFIRMED)");
    EXPECT_TRUE(second.connection.wait_for("Confirmed", std::chrono::seconds(5)));
    // Checked after the second connection has received the event, so a copy sent to both would
    // most likely show.
    EXPECT_EQ(first.connection.count(), 0u);
}

// An object destroyed while another's connection takes the events leaves
// them where they are.
TEST(StackLifecycle, DestroyingAnotherObjectKeepsTheEventsWhereTheyGo) {
    Session first;
    ASSERT_TRUE(first.start_on(free_loopback_port()));
    auto second = std::make_unique<Session>();
    second.reset();
    EXPECT_EQ(host_connection.load(), &first.connection);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

TEST(StackLifecycle, ANewConnectionFromInitTakesTheEvents) {
    Session session;
    ASSERT_TRUE(session.start_on(free_loopback_port()));
    // Declared after the session and so destroyed before it; the Init(nullptr) at the end takes
    // the events off this connection while it still exists.
    test_host::RecordingConnection replacement;
    ASSERT_TRUE(session->Init(&replacement));
    EXPECT_EQ(host_connection.load(), &replacement);
    // Returns false, yet it has an effect: the object gives up its connection and the events go
    // nowhere.
    EXPECT_FALSE(session->Init(nullptr));
    EXPECT_EQ(host_connection.load(), nullptr);
}
