// The one global settings record of the application and its defaults.
#pragma once

#include <pjsua-lib/pjsua.h>
#include <pjlib-util/cli.h>
#include <pjlib-util/cli_console.h>
#include <pjlib-util/cli_telnet.h>

// Size of call_slot_data, which is indexed by call id; cancel_duration_timer checks an id against
// it.
constexpr unsigned kCallSlots = 512;
constexpr unsigned kPresetAccounts = 8;
constexpr unsigned kPresetBuddies = 256;
constexpr unsigned kListMax = 32;
constexpr unsigned kVideoFiles = 4;
constexpr unsigned kNoCallTimeLimit = 0x7FFFFFFF;

// Command-line front ends (bit mask).
constexpr unsigned kCliConsole = 1;
// The masks combine: 3 asks for the console and telnet together.
constexpr unsigned kCliTelnet = 2;

// State kept per call id. The timer's id is the call id while the timer is armed and -1 otherwise.
// The stack's timer queue holds the entry's address while it is scheduled, so a slot must not
// move.
struct CallSlotData {
    pj_timer_entry duration_timer;
    int ringback_playing;
    int ring_playing;
};

// apply_video_defaults copies these into an account, except for stream_count, which becomes the
// video count of call_settings.
struct VideoDefaults {
    unsigned stream_count;
    int capture_device;
    int render_device;
    int auto_show;
    int auto_transmit;
};

struct VideoFile {
    pj_str_t path;
    // PJMEDIA_VID_INVALID_DEV means the file has no device, and the account then keeps its normal
    // capture device.
    int video_device;
    int conference_slot;
};

// shutdown_app clears this record with pj_bzero, so its members must stay plain data without
// constructors. Text allocated from app_pool, such as the user agent, is valid only as long as
// that pool.
struct AppSettings {
    pjsua_config user_agent_config;
    pjsua_logging_config logging_config;
    pjsua_media_config media_config;
    int suppress_refer_sub;
    int ipv6_transports;
    int tcp_disabled;
    int udp_disabled;
    pjsua_transport_config sip_udp_transport;
    pjsua_transport_config rtp_transport;
    int redirect_decision;  // pjsip_redirect_op
    unsigned preset_account_count;
    pjsua_acc_config preset_accounts[kPresetAccounts];
    unsigned preset_buddy_count;
    pjsua_buddy_config preset_buddies[kPresetBuddies];
    CallSlotData call_slot_data[kCallSlots];
    // Created by create_app_stack and released by shutdown_app. It is null while there is no pool,
    // also after a failed pjsua_init.
    pj_pool_t* app_pool;
    unsigned codec_order_count;
    pj_str_t codec_order[kListMax];
    unsigned codec_off_count;
    pj_str_t codec_off[kListMax];
    // Takes precedence over capture_device and playback_device.
    int no_sound_device;
    unsigned play_file_count;
    pj_str_t play_files[kListMax];
    unsigned extra_tone_count;
    pjmedia_tone_desc extra_tones[kListMax];
    int extra_tone_slots[kListMax];
    int player_id;
    int player_slot;
    int play_on_connect;
    int play_then_hangup;
    pj_timer_entry hangup_timer;
    int loopback_audio;
    int auto_conference;
    pj_str_t record_file;
    int record_on_connect;
    int preset_recorder_id;
    int preset_recorder_slot;
    unsigned auto_answer_code;
    unsigned call_time_limit;  // seconds; kNoCallTimeLimit = none
    float mic_level;
    float speaker_level;
    int capture_device;
    int playback_device;
    unsigned capture_latency_ms;
    unsigned playback_latency_ms;
    int tones_off;
    int ringback_slot;
    int ringback_users;
    pjmedia_port* ringback_generator;
    int ring_slot;
    int ring_users;
    pjmedia_port* ring_generator;
    VideoDefaults video;
    unsigned audio_count;
    unsigned avi_file_count;
    VideoFile avi_files[kVideoFiles];
    int avi_autoplay;
    // Used only when it lies from 0 to avi_file_count - 1 and avi_autoplay is set; -1 is none.
    int avi_default_index;
    int cli_enabled;
    unsigned cli_front_ends;
    pj_cli_cfg cli_config;
    pj_cli_telnet_cfg cli_telnet_config;  // its port is the telnet port, 0 = any
    pj_cli_console_cfg cli_console_config;
};

extern AppSettings app_settings;

// Fills the record with its defaults; needs a created stack and app_pool.
void set_default_settings();
