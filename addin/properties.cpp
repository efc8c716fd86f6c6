// The five host properties, stored in the settings record.
#include <string>

#include "../app/app_settings.h"
#include "../app/sip_url.h"
#include "component.h"
#include "host_guard.h"
#include "host_text.h"
#include "names.h"

namespace {

// These values are the host's property numbers and follow the order of property_names.
enum Property : int32_t { kVersion, kLocalPort, kOutbound, kRegistrar, kStunServer };

// The host receives a pointer to this array itself, not a block of its memory manager. The length
// given in GetPropVal must match the text.
char kVersionText[] = "1.0";

// The record refers to these; each lives until the next write replaces it.
std::string stored_outbound;
std::string stored_registrar;
std::string stored_stun_server;

// The returned pj_str_t points into storage, so storage must outlive its use in the settings. An
// empty text still gives a non-null pointer, which is how a later restore tells it from a property
// never written.
pj_str_t store_text(std::string& storage, std::string text) {
    storage = std::move(text);
    return pj_str_t{&storage[0], static_cast<pj_ssize_t>(storage.size())};
}

bool get_text(const pj_str_t& stored, tVariant* value, IMemoryManager* memory_manager) {
    pj_str_t text = stored.ptr ? stored : pj_str_t{nullptr, 0};
    return put_string_variant(text, value, memory_manager);
}

// Accepts 1 to 65534; other values or types leave the port unchanged, and the host is still told
// true.
void set_local_port(const tVariant& value) {
    if (value.vt == VTYPE_I4 && value.lVal > 0 && value.lVal < 65535)
        app_settings.sip_udp_transport.port = static_cast<unsigned>(value.lVal);
}

void set_outbound(const tVariant& value) {
    if (value.vt != VTYPE_PWSTR)
        return;
    std::string text = wide_to_narrow(value.pwstrVal);
    // Checked before storing, so a malformed URL leaves the earlier proxy and its count as they
    // were.
    if (verify_sip_url(text.c_str()) != PJ_SUCCESS)
        return;
    app_settings.user_agent_config.outbound_proxy_cnt = 1;
    app_settings.user_agent_config.outbound_proxy[0] = store_text(stored_outbound, text);
}

// The only setter that reports a wrong type to the host; the text itself is stored unchecked.
bool set_registrar(const tVariant& value) {
    if (value.vt != VTYPE_PWSTR)
        return false;
    app_settings.preset_accounts[0].reg_uri =
        store_text(stored_registrar, wide_to_narrow(value.pwstrVal));
    return true;
}

void set_stun_server(const tVariant& value) {
    if (value.vt != VTYPE_PWSTR)
        return;
    pjsua_config& config = app_settings.user_agent_config;
    config.stun_srv_cnt = 1;
    config.stun_host = store_text(stored_stun_server, wide_to_narrow(value.pwstrVal));
    // Both fields refer to the same stored characters, so they have to be replaced together.
    config.stun_srv[0] = config.stun_host;
}

}  // namespace

bool CAddInNative::GetPropVal(long num, tVariant* value) {
    if (!value || !IsPropReadable(num))
        return false;
    return host_guard(false, [&] {
        const pjsua_config& config = app_settings.user_agent_config;
        switch (num) {
        case kVersion:
            value->vt = VTYPE_PSTR;
            value->pstrVal = kVersionText;
            value->strLen = 3;
            return true;
        case kLocalPort:
            value->vt = VTYPE_I4;
            value->lVal = static_cast<int32_t>(app_settings.sip_udp_transport.port);
            return true;
        case kOutbound:
            return get_text(config.outbound_proxy[0], value, memory_manager);
        case kRegistrar:
            return get_text(app_settings.preset_accounts[0].reg_uri, value, memory_manager);
        // The range check above leaves only the STUN server for this case.
        default:
            return get_text(config.stun_srv[0], value, memory_manager);
        }
    });
}

bool CAddInNative::SetPropVal(long num, tVariant* value) {
    if (!value || !IsPropWritable(num))
        return false;
    return host_guard(false, [&] {
        switch (num) {
        case kLocalPort:
            set_local_port(*value);
            return true;
        case kOutbound:
            set_outbound(*value);
            return true;
        case kRegistrar:
            return set_registrar(*value);
        // Number 0 was already turned away by IsPropWritable, so this is the STUN server again.
        default:
            set_stun_server(*value);
            return true;
        }
    });
}
