// "AddAccount", "ReReg", "Unreg" and "DelAcnt" against a sipp registrar on
// loopback, and the "RegAccountStatus" events the registrations raise.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include "account_fixture.h"

using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::SippPeer;
using test_host::sipp_scenario;
using test_host::text_variant;

namespace accounts {
namespace {

// What account_challenging_registrar.xml accepts.
const char kUser[] = "alice";
const char kRealm[] = "fonaxis-test";
const char kPassword[] = "Wq7-Zt3!plk";

// Ids 0 and 1 are in use once start() has run, so the first account a test adds gets 2.
constexpr int kFirstAccount = 2;

// The tests create their registrar on sipp_port before they add the account, so that the first
// REGISTER finds a peer. Both registrar helpers use the same port, so a test runs one of them at a
// time.
class Registration : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        start();
        sipp_port = free_loopback_port();
    }

    // "-m 1" ends sipp after one call, which is what lets wait() return an exit code. "-key
    // password" hands the scenario the password it checks the digest against.
    std::unique_ptr<SippPeer> challenging_registrar() {
        return std::make_unique<SippPeer>(sipp_scenario("account_challenging_registrar.xml"),
                                          sipp_port, "",
                                          std::vector<std::string>{"-m", "1", "-key", "password",
                                                                   kPassword});
    }

    // Gets no password key, so the caller's password plays no part; register_alice passes
    // "unused".
    std::unique_ptr<SippPeer> plain_registrar() {
        return std::make_unique<SippPeer>(sipp_scenario("account_registrar.xml"), sipp_port, "",
                                          std::vector<std::string>{"-m", "1"});
    }

    AccountParams alice(const std::string& registrar, const std::string& realm = kRealm,
                        const std::string& password = kPassword) {
        return AccountParams{"sip:alice@127.0.0.1", registrar, realm, kUser, password};
    }

    // Adds alice at the plain registrar and waits for her registration.
    void register_alice(SippPeer& registrar) {
        // An ASSERT in a helper only leaves the helper. Callers therefore wrap this one in
        // ASSERT_NO_FATAL_FAILURE, or they would go on without a registration.
        tVariant added = add_account(alice(registrar_on(sipp_port), "", "unused"));
        ASSERT_EQ(added.vt, VTYPE_R8);
        ASSERT_EQ(added.dblVal, kFirstAccount);
        std::string status;
        ASSERT_TRUE(host.wait_for("RegAccountStatus", 1, kEventTimeout, &status))
            << registrar.diagnostics();
        ASSERT_TRUE(is_registered_text(status, kFirstAccount)) << registrar.diagnostics();
    }

    uint16_t sipp_port = 0;
};

// Looks for the text anywhere in a line, whatever the line's level or sender.
bool log_mentions(const std::string& text) {
    for (const test_host::LogLine& line : test_host::captured_log())
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST_F(Registration, DigestRegistrationReportsTheGrantAndBecomesTheDefault) {
    auto registrar = challenging_registrar();
    tVariant added = add_account(alice(registrar_on(sipp_port)));
    ASSERT_EQ(added.vt, VTYPE_R8);
    EXPECT_EQ(added.dblVal, kFirstAccount);
    // Checked before any wait: the account becomes the default when it is added, not when the
    // registrar accepts it.
    EXPECT_EQ(pjsua_acc_get_default(), kFirstAccount);

    std::string status;
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 1, kEventTimeout, &status))
        << registrar->diagnostics();
    EXPECT_TRUE(is_registered_text(status, kFirstAccount));
    // Waiting for sipp to exit first means that the whole exchange, challenge included, is over
    // when the events are counted.
    ASSERT_EQ(registrar->wait(kSippTimeout), 0) << registrar->diagnostics();

    // The challenge itself raises nothing.
    EXPECT_EQ(host.data_of("RegAccountStatus").size(), 1u);
    const std::vector<test_host::HostEvent> events = host.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].source, "ComponentNative");
    // An empty log would make the password check below pass without proving anything.
    EXPECT_FALSE(test_host::captured_log().empty());
    EXPECT_FALSE(log_mentions(kPassword));
}

// One way to be refused: the credential to offer and the exact event text expected. `name` becomes
// the suffix of the test's name.
struct RefusalCase {
    const char* name;
    const char* realm;
    const char* password;
    const char* status;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedCredentials : public Registration,
                           public ::testing::WithParamInterface<RefusalCase> {};

// AddAccount still answers with id 2, because the refusal comes later and only through the event.
// Its text holds the final SIP code, then -1, then the account: "403|-1; Account ID=2". The wrong
// password differs from the right one only in the case of its last letter.
TEST_P(RefusedCredentials, StatusCarriesTheRegistrarsAnswer) {
    const RefusalCase& c = GetParam();
    auto registrar = challenging_registrar();
    tVariant added = add_account(alice(registrar_on(sipp_port), c.realm, c.password));
    ASSERT_EQ(added.vt, VTYPE_R8);
    ASSERT_EQ(added.dblVal, kFirstAccount);
    std::string status;
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 1, kEventTimeout, &status))
        << registrar->diagnostics();
    EXPECT_EQ(status, c.status) << registrar->diagnostics();
}

// With no credential for the challenge's realm the 401 is final.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCredentials,
    ::testing::Values(RefusalCase{"WrongPassword", kRealm, "Wq7-Zt3!plK", "403|-1; Account ID=2"},
                      RefusalCase{"OtherRealm", "other-realm", kPassword,
                                  "401|-1; Account ID=2"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Registration, RegistrarIsLowerCased) {
    auto registrar = challenging_registrar();
    const std::string given = "SIP:127.0.0.1:" + std::to_string(sipp_port);
    tVariant added = add_account(alice(given));
    ASSERT_EQ(added.vt, VTYPE_R8);
    ASSERT_EQ(added.dblVal, kFirstAccount);
    EXPECT_EQ(account_view(kFirstAccount).reg_uri, registrar_on(sipp_port));

    std::string status;
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 1, kEventTimeout, &status))
        << registrar->diagnostics();
    EXPECT_TRUE(is_registered_text(status, kFirstAccount));
    EXPECT_EQ(registrar->wait(kSippTimeout), 0) << registrar->diagnostics();
}

// wait_for counts from the start of the log, and register_alice has used up the first status. The
// renewal is therefore the second and the end of the registration the third.
TEST_F(Registration, ReRegRenewsAndUnregEndsTheRegistration) {
    auto registrar = plain_registrar();
    ASSERT_NO_FATAL_FAILURE(register_alice(*registrar));

    EXPECT_TRUE(call_proc(u"ReReg", int_variant(kFirstAccount)));
    std::string renewed;
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 2, kEventTimeout, &renewed))
        << registrar->diagnostics();
    EXPECT_TRUE(is_registered_text(renewed, kFirstAccount));

    EXPECT_TRUE(call_proc(u"Unreg", int_variant(kFirstAccount)));
    std::string ended;
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 3, kEventTimeout, &ended))
        << registrar->diagnostics();
    // The registrar accepted the removal, hence 200, and -1 stands where a granted registration
    // reports its seconds.
    EXPECT_EQ(ended, "200|-1; Account ID=2");
    // The scenario ends only on a REGISTER with "Expires: 0".
    EXPECT_EQ(registrar->wait(kSippTimeout), 0) << registrar->diagnostics();
    // "Unreg" ends the registration but keeps the account, unlike "DelAcnt".
    EXPECT_TRUE(pjsua_acc_is_valid(kFirstAccount));
}

TEST_F(Registration, TextIdsLeaveTheRegistrationAlone) {
    auto registrar = plain_registrar();
    ASSERT_NO_FATAL_FAILURE(register_alice(*registrar));

    // The text spells the id of the registered account, so a conversion to a number would hit it.
    // Both calls must succeed and still do nothing.
    std::u16string text = u"2";
    EXPECT_TRUE(call_proc(u"ReReg", text_variant(text)));
    EXPECT_TRUE(call_proc(u"Unreg", text_variant(text)));
    // Had either acted, a REGISTER would be pending now or, if answered
    // already, the registration would have changed.
    {
        // The lock keeps the stack's other threads from changing or freeing the registration
        // client between the reads. The outcome goes into a bool, so the lock is already released
        // when the expectation is evaluated.
        PJSUA_LOCK();
        pjsip_regc* regc = pjsua_var.acc[kFirstAccount].regc;
        pjsip_regc_info info;
        // is_busy is set while a REGISTER waits for its answer, and 120 is the interval the
        // registrar granted. Both together mean that the first registration stands and nothing is
        // under way.
        const bool idle = regc && pjsip_regc_get_info(regc, &info) == PJ_SUCCESS &&
                          !info.is_busy && info.interval == 120;
        PJSUA_UNLOCK();
        EXPECT_TRUE(idle);
    }

    EXPECT_TRUE(call_proc(u"Unreg", int_variant(kFirstAccount)));
    ASSERT_TRUE(host.wait_for("RegAccountStatus", 2, kEventTimeout)) << registrar->diagnostics();
    EXPECT_EQ(registrar->wait(kSippTimeout), 0) << registrar->diagnostics();
    // Exactly two statuses, the registration and its end, show that the text ids raised no event
    // of their own either.
    const std::vector<std::string> statuses = host.data_of("RegAccountStatus");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], "200|-1; Account ID=2");
}

// The account is gone as soon as the call returns, but the registrar must still be told. The
// peer's exit code is what proves that, so it is checked after the account has disappeared.
TEST_F(Registration, DelAcntUnregistersARegisteredAccount) {
    auto registrar = plain_registrar();
    ASSERT_NO_FATAL_FAILURE(register_alice(*registrar));

    tVariant deleted = call_func(u"DelAcnt", int_variant(kFirstAccount));
    EXPECT_EQ(deleted.vt, VTYPE_BOOL);
    EXPECT_TRUE(deleted.bVal);
    EXPECT_FALSE(pjsua_acc_is_valid(kFirstAccount));
    // The scenario ends only on a REGISTER with "Expires: 0".
    EXPECT_EQ(registrar->wait(kSippTimeout), 0) << registrar->diagnostics();
}

}  // namespace accounts
