// "AddAccount" without a registrar that answers: parameter checks, what the
// stack is given, the eight account ids and the service registrar's
// complemented password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "account_fixture.h"
#include "addin/account_methods.h"
#include "addin/service.h"
#include "app/app_settings.h"

using test_host::empty_variant;
using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::text_variant;

namespace accounts {
namespace {

// Every registrar test that needs the real service domain builds it here, so the cases keep
// following kServiceSipDomain if that constant changes.
std::string service_registrar() {
    return std::string("sip:") + kServiceSipDomain;
}

// The lambda takes unsigned char because std::toupper is undefined for a negative char value other
// than EOF.
std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// `~c` is computed as an int, and the cast keeps its low 8 bits: 'S' (0x53) becomes 0xAC. Applying
// the function twice gives the text back.
std::string complemented(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out.push_back(static_cast<char>(~c));
    return out;
}

AccountParams bob(const std::string& registrar) {
    return AccountParams{"sip:bob@127.0.0.1", registrar, "", "bob", "Bob-pass1"};
}

// Whole numbers as small as -13 or 7 have exact doubles, so plain equality needs no tolerance.
void expect_double(const tVariant& value, double expected) {
    EXPECT_EQ(value.vt, VTYPE_R8);
    EXPECT_EQ(value.dblVal, expected);
}

}  // namespace

// Any four characters pass as the scheme, which is why "tel:" counts and "sips:", one character
// longer, does not. After them the domain must match to the end of the text: a port, a parameter
// or a trailing dot makes it another registrar. "sip" and "" are shorter than the skipped prefix
// and must give false instead of failing.
TEST(IsServiceRegistrar, OnlyTheDomainAfterAFourCharacterScheme) {
    const std::string domain = kServiceSipDomain;
    struct Case {
        std::string registrar;
        bool service;
    };
    const Case cases[] = {
        {"sip:" + domain, true},
        {"tel:" + domain, true},
        {"sips:" + domain, false},
        {"sip:" + domain + ":5060", false},
        {"sip:" + domain + ";transport=tcp", false},
        {"sip:" + domain + ".", false},
        {"sip:x" + domain, false},
        {"sip:other.example", false},
        {"sip:", false},
        {"sip", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_service_registrar(c.registrar), c.service) << "\"" << c.registrar << "\"";
}

// add_account requires the call itself to succeed, so the missing transport shows only in the
// result. It is checked before the environment exists and again after it has been destroyed.
TEST_F(AccountTest, WithoutATransportTheResultIsMinus13) {
    tVariant before = add_account(bob(""));
    expect_double(before, -13);

    start();
    ASSERT_TRUE(session.destroy_env());
    // The stack must be fully down here, otherwise the second -13 would not belong to the state
    // under test.
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    tVariant after = add_account(bob(""));
    expect_double(after, -13);
}

// A wrong type fails the call itself, unlike the missing transport, which gives -13. The same
// values are tried before and after start(), so the outcome must not depend on whether the stack
// runs.
TEST_F(AccountTest, NonTextAccountUriFailsTheCall) {
    std::u16string texts[4] = {u"", u"", u"bob", u"Bob-pass1"};
    auto attempt = [&](tVariant uri) {
        tVariant params[5] = {uri, text_variant(texts[0]), text_variant(texts[1]),
                              text_variant(texts[2]), text_variant(texts[3])};
        // The result starts with a marker value; finding its type and number unchanged shows that
        // the failed call wrote nothing.
        tVariant result = int_variant(0x5EED);
        EXPECT_FALSE(add_account_raw(params, &result)) << "vt " << uri.vt;
        EXPECT_EQ(result.vt, VTYPE_I4);
        EXPECT_EQ(result.lVal, 0x5EED);
    };
    const tVariant uris[] = {int_variant(2), empty_variant(), empty_variant(VTYPE_BOOL),
                             empty_variant(VTYPE_R8)};
    for (const tVariant& uri : uris)
        attempt(uri);
    start();
    for (const tVariant& uri : uris)
        attempt(uri);
    // Two accounts exist as soon as start() returns, so a count of 2 means that none of the
    // attempts added one.
    EXPECT_EQ(pjsua_acc_get_count(), 2u);
}

TEST_F(AccountTest, StackGetsOneDigestCredentialAndTheRecordsRtpSettings) {
    start();
    // Nothing needs to answer at this port: the test reads the settings the stack holds and waits
    // for no registration event.
    const uint16_t nobody = free_loopback_port();
    // Must be set before add_account, because the new account is expected to carry this port.
    app_settings.rtp_transport.port = 4470;
    // Each text mixes upper and lower case to show which ones are changed: the registrar comes
    // back as "sip:...;transport=udp", while the id, realm, user name and password keep their
    // case.
    const AccountParams params{"sip:Alice@127.0.0.1",
                               "SIP:127.0.0.1:" + std::to_string(nobody) + ";Transport=UDP",
                               "Fonaxis-Realm", "Alice", "PassWord-1"};
    tVariant added = add_account(params);
    expect_double(added, 2);
    EXPECT_EQ(pjsua_acc_get_default(), 2);

    const AccountView view = account_view(2);
    ASSERT_TRUE(view.found);
    EXPECT_EQ(view.id, "sip:Alice@127.0.0.1");
    EXPECT_EQ(view.reg_uri, "sip:127.0.0.1:" + std::to_string(nobody) + ";transport=udp");
    EXPECT_EQ(view.cred_count, 1u);
    EXPECT_EQ(view.realm, "Fonaxis-Realm");
    EXPECT_EQ(view.scheme, "Digest");
    EXPECT_EQ(view.username, "Alice");
    EXPECT_EQ(view.data_type, PJSIP_CRED_DATA_PLAIN_PASSWD);
    EXPECT_EQ(view.data, "PassWord-1");
    EXPECT_EQ(view.rtp_port, 4470u);
    EXPECT_FALSE(view.ice_enabled);
}

TEST_F(AccountTest, EightAccountIdsAtMost) {
    start();
    // Ids 0 and 1 are in use after start(), so six additions, 2 to 7, fill all eight places. Each
    // new account also becomes the default.
    for (int id = 2; id < 8; ++id) {
        SCOPED_TRACE(id);
        tVariant added = add_account(bob(""));
        expect_double(added, id);
        EXPECT_EQ(pjsua_acc_get_default(), id);
    }
    // The ninth account is refused through the result, not by a failing call, and the default
    // stays at 7, the last one added.
    tVariant refused = add_account(bob(""));
    expect_double(refused, -1);
    EXPECT_EQ(pjsua_acc_get_default(), 7);
    EXPECT_EQ(pjsua_acc_get_count(), 8u);

    // A deleted account's id is the next one given.
    tVariant deleted = call_func(u"DelAcnt", int_variant(4));
    EXPECT_EQ(deleted.vt, VTYPE_BOOL);
    EXPECT_TRUE(deleted.bVal);
    // Only id 4 is free now. The account that takes it becomes the default although its id is
    // lower than 7.
    expect_double(add_account(bob("")), 4);
    EXPECT_EQ(pjsua_acc_get_default(), 4);
}

// The cases are an account URI without a scheme, an empty one, a registrar that is no URI and one
// with a scheme other than SIP. The stack is running, so the result is -1 and not -13, and a
// refusal must leave neither an extra account nor a changed default.
TEST_F(AccountTest, UriTheStackRefusesGivesMinus1) {
    start();
    const pjsua_acc_id default_before = pjsua_acc_get_default();
    const AccountParams cases[] = {
        {"bob@127.0.0.1", "", "", "bob", "x"},
        {"", "", "", "bob", "x"},
        {"sip:bob@127.0.0.1", "not a uri", "", "bob", "x"},
        {"sip:bob@127.0.0.1", "tel:+15551234", "", "bob", "x"},
    };
    for (const AccountParams& c : cases) {
        SCOPED_TRACE(c.uri + " | " + c.registrar);
        expect_double(add_account(c), -1);
        EXPECT_EQ(pjsua_acc_get_count(), 2u);
        EXPECT_EQ(pjsua_acc_get_default(), default_before);
    }
}

// The service registrar's name resolves through a resolver on 127.0.0.1,
// where nothing answers: no lookup leaves the machine.
class ServiceRegistrar : public AccountTest {
protected:
    // The resolver has to be in the configuration before start() runs "InitEnv". pj_str copies
    // nothing, it only points at the text, so the address must be a literal that outlives the
    // stack.
    void SetUp() override {
        AccountTest::SetUp();
        pjsua_config& config = app_settings.user_agent_config;
        config.nameserver_count = 1;
        config.nameserver[0] = pj_str(const_cast<char*>("127.0.0.1"));
        start();
    }
};

TEST_F(ServiceRegistrar, PasswordIsComplementedOnlyForTheServiceDomain) {
    const std::string password = "Secret-7 x";
    struct Case {
        std::string registrar;
        bool complement;
    };
    // An upper-case service registrar still counts as the service, while a port after the domain
    // makes it an ordinary registrar whose password is passed on unchanged.
    const Case cases[] = {
        {service_registrar(), true},
        {upper_case(service_registrar()), true},
        {service_registrar() + ":5060", false},
        {registrar_on(free_loopback_port()), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registrar);
        tVariant added = add_account(AccountParams{"sip:carol@127.0.0.1", c.registrar, "*",
                                                   "carol", password});
        ASSERT_EQ(added.vt, VTYPE_R8);
        // Accounts pile up over the loop, ids 2 to 6 for the five cases, so only the lower bound
        // is checked. It also keeps a negative error result from being used as an account id
        // below.
        ASSERT_GE(added.dblVal, 2);
        const AccountView view = account_view(static_cast<pjsua_acc_id>(added.dblVal));
        EXPECT_EQ(view.data, c.complement ? complemented(password) : password);
    }
}

}  // namespace accounts
