/*
 * Holds the global settings record and fills it with defaults. set_default_settings lets the
 * library initialise each of its own structures and then writes the application's values over
 * them, so within each group the library call has to come first.
 */
#include "app_settings.h"

#include <cstdio>

AppSettings app_settings;

namespace {

void set_user_agent_text() {
    const pj_sys_info* info = pj_get_sys_info();
    char text[160];
    // The system text is a counted pj_str_t, so its length is passed along, cut to 63 characters
    // at most.
    std::snprintf(text, sizeof text, "PJSUA v%s %.*s", pj_get_version(),
                  static_cast<int>(info->info.slen < 63 ? info->info.slen : 63), info->info.ptr);
    pj_strdup2_with_null(app_settings.app_pool, &app_settings.user_agent_config.user_agent, text);
}

void set_transport_defaults() {
    pjsua_transport_config_default(&app_settings.sip_udp_transport);
    app_settings.sip_udp_transport.port = 5060;
    pjsua_transport_config_default(&app_settings.rtp_transport);
    app_settings.rtp_transport.port = 4000;
}

void set_media_and_device_defaults() {
    AppSettings& s = app_settings;
    s.mic_level = 1.0f;
    s.speaker_level = 1.0f;
    s.redirect_decision = PJSIP_REDIRECT_ACCEPT_REPLACE;
    s.call_time_limit = kNoCallTimeLimit;
    // For players, recorders and slots -1 stands for none, as 0 is a valid id. For the two sound
    // devices it means that no device was chosen.
    s.player_id = -1;
    s.player_slot = -1;
    s.preset_recorder_id = -1;
    s.preset_recorder_slot = -1;
    s.capture_device = -1;
    s.playback_device = -1;
    s.capture_latency_ms = 100;
    s.playback_latency_ms = 140;
    s.ringback_slot = -1;
    s.ring_slot = -1;
}

void set_preset_defaults() {
    for (auto& account : app_settings.preset_accounts)
        pjsua_acc_config_default(&account);
    for (auto& buddy : app_settings.preset_buddies)
        pjsua_buddy_config_default(&buddy);
}

void set_video_and_cli_defaults() {
    AppSettings& s = app_settings;
    s.cli_enabled = 0;
    s.video.capture_device = PJMEDIA_VID_DEFAULT_CAPTURE_DEV;
    s.video.render_device = PJMEDIA_VID_DEFAULT_RENDER_DEV;
    s.avi_default_index = -1;
    s.audio_count = 1;
    s.cli_front_ends = kCliConsole;
    s.cli_telnet_config.port = 0;
}

}  // namespace

// Fields not named in these helpers are left as they are. They are zero at program start, because
// the record is static, and again after shutdown_app has cleared it.
void set_default_settings() {
    pjsua_config_default(&app_settings.user_agent_config);
    set_user_agent_text();
    pjsua_logging_config_default(&app_settings.logging_config);
    pjsua_media_config_default(&app_settings.media_config);
    set_transport_defaults();
    set_media_and_device_defaults();
    set_preset_defaults();
    set_video_and_cli_defaults();
}
