/*
 * Gives the account tests a host that logs the component's events, helpers that call the account
 * methods, and a view of what pjsua itself holds for an account. SetUp connects the session to the
 * host, and start() then brings it up on a free port. Calls go through CallAsFunc and CallAsProc;
 * events land in EventLog, where wait_for blocks until the wanted one is there.
 */
#include "account_fixture.h"

#include "app/app_settings.h"

namespace accounts {

using test_host::HostEvent;

bool EventLog::ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(HostEvent{test_host::to_utf8(source), test_host::to_utf8(message),
                                    test_host::to_utf8(data)});
    }
    arrived_.notify_all();
    return true;
}

std::vector<HostEvent> EventLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> EventLog::data_of(const std::string& name) const {
    std::vector<std::string> found;
    // events() returns a copy, so the log is not locked during the search and may grow meanwhile.
    for (const HostEvent& event : events())
        if (event.name == name)
            found.push_back(event.data);
    return found;
}

// count starts at 1, and events logged before the call count too: with 2, one earlier event and
// one new one are enough. On a time-out data is left untouched.
bool EventLog::wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout,
                        std::string* data) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    const bool seen = arrived_.wait_for(lock, timeout, [&] {
        size_t seen_count = 0;
        for (const HostEvent& event : events_)
            if (event.name == name && ++seen_count == count) {
                found = event.data;
                return true;
            }
        return false;
    });
    if (seen && data)
        *data = found;
    return seen;
}

namespace {

// A pj_str_t has a length and need not end in a zero, so the length decides; a null pointer or a
// length of 0 or less gives an empty string.
std::string as_string(const pj_str_t& text) {
    return text.ptr && text.slen > 0 ? std::string(text.ptr, static_cast<size_t>(text.slen))
                                     : std::string();
}

}  // namespace

AccountView account_view(pjsua_acc_id id) {
    AccountView view;
    // pjsua copies the strings of the configuration into this pool, so they must be turned into
    // std::string before the pool is released.
    pj_pool_t* pool = pjsua_pool_create("test-acc-view", 1000, 1000);
    pjsua_acc_config config;
    if (pool && pjsua_acc_get_config(id, pool, &config) == PJ_SUCCESS) {
        view.found = true;
        view.id = as_string(config.id);
        view.reg_uri = as_string(config.reg_uri);
        view.cred_count = config.cred_count;
        if (config.cred_count > 0) {
            // Only the first credential is shown; cred_count tells whether there are more.
            const pjsip_cred_info& cred = config.cred_info[0];
            view.realm = as_string(cred.realm);
            view.scheme = as_string(cred.scheme);
            view.username = as_string(cred.username);
            view.data_type = cred.data_type;
            view.data = as_string(cred.data);
        }
        view.rtp_port = config.rtp_cfg.port;
        view.rtp_public_addr = as_string(config.rtp_cfg.public_addr);
        view.ice_enabled = config.ice_cfg.enable_ice != PJ_FALSE;
    }
    if (pool)
        pj_pool_release(pool);
    return view;
}

std::string registrar_on(uint16_t port) {
    return "sip:127.0.0.1:" + std::to_string(port);
}

::testing::AssertionResult is_registered_text(const std::string& text, int account_id) {
    // For account 3 the accepted texts are "200|115; Account ID=3" and the same with 114.
    const std::string id = "; Account ID=" + std::to_string(account_id);
    if (text == "200|115" + id || text == "200|114" + id)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" is not a 200|115 (or 114) of "
                                         << account_id;
}

void AccountTest::SetUp() {
    session->Init(&host);
    // Cleared before the callback is set, so a test starts without the log lines of an earlier
    // one.
    test_host::clear_captured_log();
    app_settings.logging_config.cb = &test_host::capture_log;
}

void AccountTest::start() {
    port = test_host::free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}

tVariant AccountTest::add_account(const AccountParams& params) {
    // A tVariant refers to its text by pointer, so the strings stay in this array until the call
    // has returned. Their order is that of the method's parameters.
    std::u16string texts[5] = {test_host::from_utf8(params.uri),
                               test_host::from_utf8(params.registrar),
                               test_host::from_utf8(params.realm),
                               test_host::from_utf8(params.user),
                               test_host::from_utf8(params.password)};
    tVariant values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = test_host::text_variant(texts[i]);
    tVariant result = test_host::empty_variant();
    EXPECT_TRUE(add_account_raw(values, &result));
    return result;
}

// Takes the variants as they are, so a test can pass wrong types or a null result. params must
// hold five elements, as the count is fixed.
bool AccountTest::add_account_raw(tVariant* params, tVariant* result) {
    return session->CallAsFunc(session.method(u"AddAccount"), result, params, 5);
}

// result comes in by value as the caller prepared it, is filled by the call and is returned.
tVariant AccountTest::call_func(const char16_t* method, tVariant param, tVariant result) {
    EXPECT_TRUE(session->CallAsFunc(session.method(method), &result, &param, 1))
        << test_host::to_utf8(method);
    return result;
}

// Returns the answer unchecked, so a test can also expect a refusal.
bool AccountTest::call_proc(const char16_t* method, tVariant param) {
    return session->CallAsProc(session.method(method), &param, 1);
}

}  // namespace accounts
