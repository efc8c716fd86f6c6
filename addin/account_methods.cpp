/*
 * Adds, deletes, re-registers and unregisters SIP accounts in the process's one pjsua stack.
 * Adding turns the host's variants into narrow texts, requires a transport, lower-cases the
 * registrar and hands digest credentials to the stack; the new account then becomes the default.
 * The host gets the account id, or a negative number when nothing was added.
 */
#include "account_methods.h"
#include "../app/pj_text.h"

#include <algorithm>
#include <cctype>

#include "../app/app_common.h"
#include "../app/app_lifecycle.h"
#include "../app/app_settings.h"
#include "host_text.h"
#include "service.h"
#include "variants.h"

namespace {

constexpr int kNoTransport = -13;

// Probes transport id 0, and only once the stack is initialised, so that adding an account without
// a transport gets its own answer, -13.
bool has_transport_zero() {
    if (!stack_initialised())
        return false;
    pjsua_transport_info info;
    return pjsua_transport_get_info(0, &info) == PJ_SUCCESS;
}

void lower_case(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

// Flips every bit in place, so a second pass restores the text: 0x9E becomes 0x61, the letter 'a'.
void complement(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(~static_cast<unsigned char>(c));
}

std::string text_parameter(const tVariant& value) {
    return value.vt == VTYPE_PWSTR ? wide_to_narrow(value.pwstrVal) : std::string();
}

bool is_valid_account(pjsua_acc_id account_id) {
    pjsua_acc_id ids[16];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (!stack_initialised() || pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        return false;
    return std::find(ids, ids + count, account_id) != ids + count;
}

void set_registration(const tVariant& value, bool renew) {
    // Anything but an integer id is ignored without a report, as the calling handlers have no
    // result to set.
    if (value.vt == VTYPE_I4 && stack_initialised())
        pjsua_acc_set_registration(value.lVal, renew ? PJ_TRUE : PJ_FALSE);
}

}  // namespace

bool is_service_registrar(const std::string& registrar) {
    // The length test must come first: compare throws std::out_of_range when its start lies past
    // the end. Everything after the fourth character has to equal the domain, so a trailing port
    // gives false. Case counts too, which is why add_account_method lower-cases first.
    return registrar.size() >= 4 && registrar.compare(4, std::string::npos, kServiceSipDomain) == 0;
}

pj_status_t add_digest_account(const std::string& uri, const std::string& registrar,
                               const std::string& realm, const std::string& user,
                               const std::string& password, const pjsua_transport_config& rtp,
                               pjsua_acc_id& account_id) {
    pjsua_acc_config config;
    pjsua_acc_config_default(&config);
    // The text fields only point at the caller's strings, which must stay alive until
    // pjsua_acc_add returns.
    config.id = pj_view(uri);
    config.reg_uri = pj_view(registrar);
    config.cred_count = 1;
    config.cred_info[0].realm = pj_view(realm);
    config.cred_info[0].scheme = pj_str(const_cast<char*>("Digest"));
    config.cred_info[0].username = pj_view(user);
    config.cred_info[0].data_type = PJSIP_CRED_DATA_PLAIN_PASSWD;
    config.cred_info[0].data = pj_view(password);
    config.rtp_cfg = rtp;
    config.ice_cfg.enable_ice = PJ_FALSE;
    apply_video_defaults(&config);
    // The stack copies every text of the configuration.
    return pjsua_acc_add(&config, PJ_TRUE, &account_id);
}

bool add_account_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR)
        return false;
    const std::string uri = wide_to_narrow(params[0].pwstrVal);
    std::string registrar = text_parameter(params[1]);
    const std::string realm = text_parameter(params[2]);
    const std::string user = text_parameter(params[3]);
    std::string password = text_parameter(params[4]);
    if (!has_transport_zero()) {
        set_double_result(result, kNoTransport);
        return true;
    }
    lower_case(registrar);
    if (is_service_registrar(registrar))
        complement(password);
    pjsua_acc_id account_id = PJSUA_INVALID_ID;
    pj_status_t status = add_digest_account(uri, registrar, realm, user, password,
                                            app_settings.rtp_transport, account_id);
    // Overwrites this buffer only after the add; any earlier, the stack would be given zeros as
    // the password.
    std::fill(password.begin(), password.end(), '\0');
    if (status != PJ_SUCCESS) {
        set_double_result(result, -1);
        return true;
    }
    pjsua_acc_set_default(account_id);
    set_double_result(result, account_id);
    return true;
}

bool delete_account_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_I4 || params[0].lVal < 0)
        return true;
    const pjsua_acc_id account_id = params[0].lVal;
    // An id missing from the stack's list counts as already deleted, so repeating a delete answers
    // true.
    if (!is_valid_account(account_id)) {
        set_bool_result(result, true);
        return true;
    }
    const bool still_valid = pjsua_acc_is_valid(account_id) != PJ_FALSE;
    if (still_valid)
        pjsua_acc_del(account_id);
    set_bool_result(result, still_valid);
    return true;
}

void register_again_method(CAddInNative&, tVariant* params) {
    set_registration(params[0], true);
}

void unregister_method(CAddInNative&, tVariant* params) {
    set_registration(params[0], false);
}
