// A component on a free loopback port whose host events go to an EventLog,
// with helpers for the account methods and a view of an account's settings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "support/sipp_peer.h"
#include "support/test_host.h"

namespace accounts {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kEventTimeout = 20s;
constexpr std::chrono::milliseconds kSippTimeout = 40s;

// Host connection that records events and can wait for the n-th of a name.
class EventLog : public test_host::ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

    std::vector<test_host::HostEvent> events() const;
    std::vector<std::string> data_of(const std::string& name) const;
    // Waits until `count` events of that name have arrived; the data of the
    // count-th goes to data.
    bool wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout,
                  std::string* data = nullptr);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<test_host::HostEvent> events_;
};

// The parts of an account's settings the tests look at.
struct AccountView {
    bool found = false;
    std::string id;
    std::string reg_uri;
    unsigned cred_count = 0;
    std::string realm;
    std::string scheme;
    std::string username;
    int data_type = -1;
    std::string data;
    unsigned rtp_port = 0;
    std::string rtp_public_addr;
    bool ice_enabled = true;
};
AccountView account_view(pjsua_acc_id id);

// The five parameters of "AddAccount", as host texts.
struct AccountParams {
    std::string uri;
    std::string registrar;
    std::string realm;
    std::string user;
    std::string password;
};

std::string registrar_on(uint16_t port);

// The RegAccountStatus text of a successful registration of the account at
// a registrar that grants 120 s: the stack reports the seconds left until
// its refresh, 115 s (120 less its 5 s lead), or 114 s when a millisecond
// boundary passed between scheduling and reporting.
::testing::AssertionResult is_registered_text(const std::string& text, int account_id);

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Sets "Local_port" to a free port and runs "InitEnv".
    void start();

    // "AddAccount" through CallAsFunc, which must succeed.
    tVariant add_account(const AccountParams& params);
    // "AddAccount" with the parameters as given; answers what CallAsFunc did.
    bool add_account_raw(tVariant* params, tVariant* result);
    // A method of one parameter through CallAsFunc (which must succeed).
    tVariant call_func(const char16_t* method, tVariant param,
                       tVariant result = test_host::empty_variant());
    bool call_proc(const char16_t* method, tVariant param);

    // Declared first: the stack's shutdown may still raise events.
    EventLog host;
    test_host::Session session;
    uint16_t port = 0;
};

}  // namespace accounts
