#include "app_lifecycle.h"

#include <cstring>

#include "../addin/host_globals.h"
#include "../cli/pjsua_app_cli.h"
#include "app_common.h"
#include "call_links.h"
#include "call_timers.h"
#include "default_module.h"
#include "message_callbacks.h"
#include "stack_callbacks.h"
#include "tones.h"

#define THIS_FILE "pjsua_app"

AppHooks app_hooks;
AppHooks active_hooks;
pjsua_call_setting call_settings;

// The library defaults come first because they overwrite the whole structure. The counts come from
// the settings record, so init_app_stack calls this at its end, when the configuration hook has
// had its chance to change them.
void reset_call_settings() {
    pjsua_call_setting_default(&call_settings);
    call_settings.aud_cnt = app_settings.audio_count;
    call_settings.vid_cnt = app_settings.video.stream_count;
}

void install_app_hooks() {
    app_hooks = AppHooks{0, nullptr, &report_app_started, &app_stopped_hook, nullptr};
}

pj_status_t create_app_stack() {
    pj_status_t status = pjsua_create();
    if (status != PJ_SUCCESS)
        return status;
    // The pool must exist before the defaults are set, because the user agent text is allocated
    // from it.
    app_settings.app_pool = pjsua_pool_create("pjsua-app", 1000, 1000);
    set_default_settings();
    return PJ_SUCCESS;
}

void ensure_stack_thread_registered() {
    // The state is tested first: pj_thread_is_registered needs a pjlib that has been initialised,
    // which is not given while the state is NULL.
    if (pjsua_get_state() == PJSUA_STATE_NULL || pj_thread_is_registered())
        return;
    // The descriptor must outlive the thread's use of pjlib.
    static thread_local pj_thread_desc descriptor;
    pj_thread_t* thread = nullptr;
    pj_bzero(descriptor, sizeof descriptor);
    pj_thread_register(nullptr, descriptor, &thread);
}

namespace {

// An id of -1 marks a timer that is not armed, and cancel_duration_timer relies on it. In a zeroed
// record the id would be 0 and look armed. The callback is set here once; arming a timer later
// fills in just the id.
void prepare_call_slots() {
    for (CallSlotData& slot : app_settings.call_slot_data) {
        slot.duration_timer.id = -1;
        slot.duration_timer.cb = &on_call_duration_timeout;
    }
}

// A latency of 0 leaves the value from pjsua_media_config_default in place. This runs before the
// configuration hook, which can therefore still change the result.
void apply_latencies() {
    if (app_settings.capture_latency_ms > 0)
        app_settings.media_config.snd_rec_latency = app_settings.capture_latency_ms;
    if (app_settings.playback_latency_ms != 0)
        app_settings.media_config.snd_play_latency = app_settings.playback_latency_ms;
}

// Adds a local account on the transport and gives it the media settings.
void add_local_account(pjsua_transport_id transport_id, pj_pool_t* tmp_pool) {
    pjsua_acc_id account_id = PJSUA_INVALID_ID;
    // PJ_TRUE makes the new account the default one, so the online status below goes to this same
    // account. When UDP and TCP are both on, TCP is added last and its account ends up as the
    // default.
    pjsua_acc_add_local(transport_id, PJ_TRUE, &account_id);
    pjsua_acc_config config;
    // The configuration is read, changed and written back whole, so the settings not touched here
    // are kept. Its strings are copied into tmp_pool, which must live until the account has been
    // modified.
    pjsua_acc_get_config(account_id, tmp_pool, &config);
    apply_video_defaults(&config);
    config.rtp_cfg = app_settings.rtp_transport;
    pjsua_acc_modify(account_id, &config);
    pjsua_acc_set_online_status(pjsua_acc_get_default(), PJ_TRUE);
}

// Creates a transport with its local account; the id goes to transport_id.
pj_status_t add_transport(pjsip_transport_type_e type, const pjsua_transport_config& config,
                          pj_pool_t* tmp_pool, pjsua_transport_id& transport_id) {
    pj_status_t status = pjsua_transport_create(type, &config, &transport_id);
    if (status != PJ_SUCCESS)
        return status;
    add_local_account(transport_id, tmp_pool);
    return PJ_SUCCESS;
}

// With port 0 the UDP transport took any free port; TCP takes the same.
void share_udp_port(pjsua_transport_id udp_id, pjsua_transport_config& tcp_config) {
    if (app_settings.sip_udp_transport.port != 0)
        return;
    pjsua_transport_info info;
    // The socket address holds the port in network byte order, hence the conversion. If the query
    // fails, the port stays 0 and TCP picks a free port by itself.
    if (pjsua_transport_get_info(udp_id, &info) == PJ_SUCCESS)
        tcp_config.port = pj_ntohs(info.local_addr.ipv4.sin_port);
}

pj_status_t create_transports(pj_pool_t* tmp_pool) {
    pjsua_transport_id transport_id = -1;
    // TCP starts from a copy of the UDP settings, so a fixed port such as the default 5060 serves
    // both, and changing the copy leaves the record as it was.
    pjsua_transport_config tcp_config = app_settings.sip_udp_transport;
    pj_status_t status;
    if (!app_settings.udp_disabled) {
        status = add_transport(PJSIP_TRANSPORT_UDP, app_settings.sip_udp_transport, tmp_pool,
                               transport_id);
        if (status != PJ_SUCCESS)
            return status;
        share_udp_port(transport_id, tcp_config);
    }
    if (!app_settings.tcp_disabled) {
        status = add_transport(PJSIP_TRANSPORT_TCP, tcp_config, tmp_pool, transport_id);
        if (status != PJ_SUCCESS)
            return status;
    }
    // The id is still -1 here only if both transports are disabled, as a transport that fails to
    // start has already returned its error.
    if (transport_id == -1) {
        PJ_LOG(1, (THIS_FILE, "Error: no transport is configured"));
        return -1;
    }
    return PJ_SUCCESS;
}

// pjmedia's null device never clocks the bridge, so on a machine without a
// sound card no audio would flow at all: run the bridge on the stack's own
// clock instead.
pj_status_t select_sound_devices() {
    // The explicit wish for no sound wins over chosen devices, and these win over the default. The
    // default playback device is just queried here, not opened.
    if (app_settings.no_sound_device)
        return pjsua_set_null_snd_dev();
    if (app_settings.capture_device != -1 || app_settings.playback_device != -1)
        return pjsua_set_snd_dev(app_settings.capture_device, app_settings.playback_device);
    pjmedia_aud_dev_info info;
    if (pjmedia_aud_dev_get_info(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &info) == PJ_SUCCESS &&
        std::strcmp(info.driver, "null") != 0)
        return PJ_SUCCESS;
    return pjsua_set_null_snd_dev();
}

// The callbacks are cleared and installed before the configuration hook runs, so the hook sees the
// complete settings and has the last word before pjsua_init reads them. When pjsua_init fails,
// clearing app_pool keeps shutdown_app from releasing a pool that is already gone.
pj_status_t init_stack_library() {
    app_settings.user_agent_config.cb = pjsua_callback{};
    install_stack_callbacks(app_settings.user_agent_config.cb);
    apply_latencies();
    if (active_hooks.on_config_init)
        active_hooks.on_config_init(&app_settings);
    pj_status_t status = pjsua_init(&app_settings.user_agent_config, &app_settings.logging_config,
                                    &app_settings.media_config);
    if (status != PJ_SUCCESS) {
        // pjsua_init destroyed the stack and every pool made from it.
        app_settings.app_pool = nullptr;
    }
    return status;
}

pj_status_t build_stack_parts(pj_pool_t* tmp_pool) {
    prepare_call_slots();
    if (!app_settings.tones_off) {
        pj_status_t status = create_tones();
        if (status != PJ_SUCCESS)
            return status;
    }
    pj_status_t status = create_transports(tmp_pool);
    return status == PJ_SUCCESS ? select_sound_devices() : status;
}

}  // namespace

pj_status_t init_app() {
    // The copy must come before init_app_stack, which already calls on_config_init through
    // active_hooks. Later changes to app_hooks take effect at the next init_app.
    active_hooks = app_hooks;
    pj_status_t status = init_app_stack();
    if (status != PJ_SUCCESS)
        return status;
    return app_settings.cli_enabled ? start_cli() : PJ_SUCCESS;
}

pj_status_t init_app_stack() {
    pj_pool_t* tmp_pool = pjsua_pool_create("tmp-pjsua", 1000, 1000);
    pj_status_t status = init_stack_library();
    if (status != PJ_SUCCESS)
        return status;
    // A failure here leaves the stack initialised and the pool allocated.
    status = register_default_module();
    if (status != PJ_SUCCESS)
        return status;
    status = build_stack_parts(tmp_pool);
    if (status != PJ_SUCCESS) {
        // The temporary pool goes back first, because shutdown_app destroys the stack whose pool
        // factory it came from.
        pj_pool_release(tmp_pool);
        shutdown_app();
        return status;
    }
    reset_call_settings();
    pj_pool_release(tmp_pool);
    return PJ_SUCCESS;
}

pj_status_t start_app() {
    pj_status_t status = pjsua_start();
    if (status != PJ_SUCCESS)
        return status;
    char start_text[128] = "Ready";
    if (app_settings.cli_enabled && (app_settings.cli_front_ends & kCliTelnet))
        describe_cli_telnet(start_text);
    // The hook is called before the command line loop, which holds this thread until it ends;
    // after it, the news of the start would come too late.
    if (active_hooks.on_started)
        active_hooks.on_started(PJ_SUCCESS, start_text);
    // With the command line on, "InitEnv" waits here until it quits.
    if (app_settings.cli_enabled)
        run_cli_loop();
    return PJ_SUCCESS;
}

void report_app_started(pj_status_t status, const char* text) {
    pj_perror(3, "main", status, "%s", text ? text : "");
}

// A restart flag of zero forbids a further initialisation. New arguments are put into app_hooks,
// so they reach active_hooks at the next init_app; a null argv keeps the earlier ones.
void app_stopped_hook(pj_bool_t restart, int argc, char** argv) {
    init_allowed = restart;
    if (argv) {
        app_hooks.argc = argc;
        app_hooks.argv = argv;
    }
}

void shutdown_app_and_cli() {
    shutdown_app();
    // This test works after the shutdown only because shutdown_app carries cli_enabled over when
    // it clears the record.
    if (app_settings.cli_enabled)
        stop_cli();
}

pj_status_t shutdown_app() {
    destroy_tones();
    if (app_settings.app_pool) {
        pj_pool_release(app_settings.app_pool);
        app_settings.app_pool = nullptr;
    }
    pj_status_t status = pjsua_destroy();
    forget_all_links();
    discard_pending_receipts();
    const int cli_enabled = app_settings.cli_enabled;
    const unsigned cli_front_ends = app_settings.cli_front_ends;
    const pj_uint16_t cli_telnet_port = app_settings.cli_telnet_config.port;
    pj_bzero(&app_settings, sizeof app_settings);
    if (cli_enabled) {
        app_settings.cli_enabled = cli_enabled;
        app_settings.cli_front_ends = cli_front_ends;
        app_settings.cli_telnet_config.port = cli_telnet_port;
    }
    return status;
}

bool stack_initialised() {
    pjsua_state state = pjsua_get_state();
    // Relies on the order of pjsua's states: created lies below INIT, and starting and running lie
    // between INIT and CLOSING. A stack that is created but not initialised therefore gives false.
    return state >= PJSUA_STATE_INIT && state < PJSUA_STATE_CLOSING;
}
