// "InitEnv", "DestroyEnv" and the codec priorities every start raises.
#include <algorithm>
#include <cctype>
#include <string>

#include "../app/app_lifecycle.h"
#include "../app/host_events.h"
#include "component.h"
#include "host_globals.h"
#include "host_methods.h"
#include "variants.h"

namespace {

// The property fields a host may write while no stack exists, and the
// command-line fields that a shutdown keeps.
struct WrittenProperties {
    // Zero stands for a port that was not written.
    pj_uint16_t port;
    // Only pointer and length are kept here; text set through the host properties stays in the
    // strings that the property code owns.
    pj_str_t outbound;
    pj_str_t registrar;
    pj_str_t stun_server;
    // The two fields below are put back only when this one is nonzero.
    int cli_enabled;
    unsigned cli_front_ends;
    pj_uint16_t cli_telnet_port;
};

// An array entry is taken only when its count says it is in use; otherwise a null text marks it as
// not written.
WrittenProperties take_written_properties() {
    const pjsua_config& config = app_settings.user_agent_config;
    return WrittenProperties{
        static_cast<pj_uint16_t>(app_settings.sip_udp_transport.port),
        config.outbound_proxy_cnt ? config.outbound_proxy[0] : pj_str_t{nullptr, 0},
        app_settings.preset_accounts[0].reg_uri,
        config.stun_srv_cnt ? config.stun_srv[0] : pj_str_t{nullptr, 0},
        app_settings.cli_enabled,
        app_settings.cli_front_ends,
        app_settings.cli_telnet_config.port,
    };
}

// After a shutdown the record is zero, so whatever is set was written since.
void restore_written_properties(const WrittenProperties& written) {
    pjsua_config& config = app_settings.user_agent_config;
    if (written.port)
        app_settings.sip_udp_transport.port = written.port;
    // The count has to be set along with the text, since it decides whether the stack uses the
    // entry.
    if (written.outbound.ptr) {
        config.outbound_proxy_cnt = 1;
        config.outbound_proxy[0] = written.outbound;
    }
    if (written.registrar.ptr)
        app_settings.preset_accounts[0].reg_uri = written.registrar;
    if (written.stun_server.ptr) {
        config.stun_srv_cnt = 1;
        config.stun_host = written.stun_server;
        config.stun_srv[0] = written.stun_server;
    }
    if (written.cli_enabled) {
        app_settings.cli_enabled = written.cli_enabled;
        app_settings.cli_front_ends = written.cli_front_ends;
        app_settings.cli_telnet_config.port = written.cli_telnet_port;
    }
}

// A stack destroyed by "DestroyEnv" (or never created) is created again,
// keeping what the host wrote meanwhile.
pj_status_t recreate_stack() {
    // Taken before the stack is created, so the host's values survive whatever creation puts into
    // the record, and put back only once creation succeeded.
    WrittenProperties written = take_written_properties();
    app_settings.preset_account_count = 0;
    install_app_hooks();
    pj_status_t status = create_app_stack();
    if (status == PJ_SUCCESS)
        restore_written_properties(written);
    return status;
}

std::string lower_case(const pj_str_t& text) {
    std::string out(text.ptr, static_cast<size_t>(text.slen));
    // The characters pass through unsigned char because tolower is undefined for negative values
    // other than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Raises the shared maximum by 10, so each codec served later ranks above the one before: 130
// gives 140, then 150. From 245 on the answer is 255 and the maximum stays, as 246 + 10 would wrap
// to 0 in 8 bits.
pj_uint8_t next_priority(unsigned& running_max) {
    if (running_max >= 245)
        return 255;
    running_max += 10;
    return static_cast<pj_uint8_t>(running_max);
}

}  // namespace

// Finds the highest current priority, then lifts the Speex codecs above it and GSM above those.
// With a maximum of 130 and three Speex codecs, they get 140, 150 and 160, and GSM gets 170. Once
// the ceiling is reached, the remaining ones share 255.
void raise_codec_priorities() {
    pjsua_codec_info codecs[32];
    // Passed in as the capacity and returned as the number of codecs found; after a failure it is
    // set to 0, so the loops do nothing.
    unsigned count = PJ_ARRAY_SIZE(codecs);
    if (pjsua_enum_codecs(codecs, &count) != PJ_SUCCESS)
        count = 0;
    unsigned running_max = 0;
    for (unsigned i = 0; i < count; ++i)
        running_max = std::max<unsigned>(running_max, codecs[i].priority);
    for (unsigned i = 0; i < count; ++i)
        if (contains(lower_case(codecs[i].codec_id), "speex"))
            pjsua_codec_set_priority(&codecs[i].codec_id, next_priority(running_max));
    for (unsigned i = 0; i < count; ++i) {
        std::string id(codecs[i].codec_id.ptr, static_cast<size_t>(codecs[i].codec_id.slen));
        if (contains(id, "GSM"))
            pjsua_codec_set_priority(&codecs[i].codec_id, next_priority(running_max));
    }
}

namespace {

// Initialises and starts the stack; whether it runs when this returns.
bool start_stack(CAddInNative& object) {
    if (!init_allowed)
        return false;
    ensure_stack_thread_registered();
    pjsua_state state = pjsua_get_state();
    if (state == PJSUA_STATE_NULL) {
        last_status = recreate_stack();
        if (last_status != PJ_SUCCESS) {
            init_allowed = 0;
            return false;
        }
        ensure_stack_thread_registered();
    } else if (state != PJSUA_STATE_CREATED) {
        // Already running: from now on this object's host gets the events.
        host_connection.store(object.connection_ptr());
        return state == PJSUA_STATE_RUNNING;
    }
    last_status = init_app();
    if (last_status != PJ_SUCCESS) {
        init_allowed = 0;
        return false;
    }
    last_status = start_app();
    std::fill(std::begin(conference_calls), std::end(conference_calls), -1);
    raise_codec_priorities();
    host_connection.store(object.connection_ptr());
    return last_status == PJ_SUCCESS;
}

}  // namespace

bool init_env(CAddInNative& object, tVariant* result, tVariant*) {
    set_bool_result(result, start_stack(object));
    return true;
}

// The host's thread has to be known to the stack before the shutdown makes calls into it.
void destroy_env(CAddInNative&, tVariant*) {
    ensure_stack_thread_registered();
    shutdown_app_and_cli();
}
