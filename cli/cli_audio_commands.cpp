// The "audio" group (conference ports, levels, codec priorities, output
// route) and the "stat" group (status dumps to the log).
#include <cstdlib>

#include "../addin/media_methods.h"
#include "../app/app_settings.h"
#include "cli_internal.h"

// Handles the audio and status commands, each group entering through a dispatcher that first
// checks that the stack is running. Port numbers printed by the conference listing are the ones
// the connect and disconnect commands take. Volume changes pass through set_audio_levels and
// app_settings, while the output route is kept in output_route as well as in the sound device.
// Command ids with no case are accepted and do nothing.
#define THIS_FILE "pjsua_app_cli"

// The route last chosen by toggle_output_route, used when the device cannot report its own. It is
// atomic so that threads can read and store it without a lock.
std::atomic<int> output_route{PJMEDIA_AUD_DEV_ROUTE_DEFAULT};

namespace {

enum AudioCommand {
    kList = 4001,
    kConnect,
    kDisconnect,
    kAdjustVolume,
    kCodecPriority,
    kSpeakerToggle,
};

enum StatusCommand {
    kDumpStatus = 5001,
    kDumpDetail,
};

constexpr size_t kListenerTextSize = 16;
constexpr size_t kPortLineSize = 128;
constexpr size_t kLevelTextSize = 80;
constexpr size_t kNumberTextSize = 16;

// strtod needs a terminated string, which a counted argument is not, hence the copy. Text with no
// leading number gives 0, and "1.5x" gives 1.5.
float level_argument(const pj_cli_cmd_val* val, int index) {
    char text[kNumberTextSize];
    cli_copy_arg(val, index, text, sizeof text);
    return static_cast<float>(std::strtod(text, nullptr));
}

void show_port(pj_cli_sess* sess, pjsua_conf_port_id id) {
    pjsua_conf_port_info info;
    // A port removed since the ids were collected is left out without ending the listing.
    if (pjsua_conf_get_port_info(id, &info) != PJ_SUCCESS)
        return;
    char listeners[kListenerTextSize];
    cli_format_listeners(info, listeners, sizeof listeners);
    char line[kPortLineSize];
    // The division drops the remainder, so 44100 Hz is shown as 44KHz. Names shorter than 20
    // characters are padded on the left to keep the columns aligned.
    cli_write_format(sess, line, sizeof line,
                     "Port #%02d[%2dKHz/%dms/%d] %20.*s  transmitting to: %s\n", info.slot_id,
                     static_cast<int>(info.clock_rate / 1000), static_cast<int>(cli_frame_ms(info)),
                     static_cast<int>(info.channel_count), cli_len(info.name), cli_ptr(info.name),
                     listeners);
}

pj_status_t toggle_output_route() {
    int route = output_route.load();
    pj_status_t status = pjsua_snd_get_setting(PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE, &route);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(2, (THIS_FILE, status, "Warning: unable to retrieve route setting"));
        route = output_route.load();  // go on from the route last set
    }
    // Any route other than the loudspeaker switches to it, so toggling twice from the earpiece
    // ends at the default route, not back at the earpiece.
    route = route == PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER ? PJMEDIA_AUD_DEV_ROUTE_DEFAULT
                                                       : PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER;
    output_route.store(route);
    // PJ_TRUE asks the library to keep the setting for later openings of the sound device too.
    return pjsua_snd_set_setting(PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE, &route, PJ_TRUE);
}

}  // namespace

pj_status_t cli_audio_commands(pj_cli_cmd_val* val) {
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    switch (pj_cli_get_cmd_id(val->cmd)) {
    case kList: return cli_show_conference(val);
    // Connecting and disconnecting parse the same two arguments, so one handler serves both and
    // the flag picks the operation.
    case kConnect: return cli_conference_connect(val, true);
    case kDisconnect: return cli_conference_connect(val, false);
    case kAdjustVolume: return cli_adjust_volume(val);
    case kCodecPriority: return cli_set_codec_priority(val);
    case kSpeakerToggle: return toggle_output_route();
    default: return PJ_SUCCESS;
    }
}

pj_status_t cli_status_commands(pj_cli_cmd_val* val) {
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    switch (pj_cli_get_cmd_id(val->cmd)) {
    case kDumpStatus:
        pjsua_dump(PJ_FALSE);
        break;
    case kDumpDetail:
        pjsua_dump(PJ_TRUE);
        break;
    default:
        break;
    }
    // pjsua_dump returns nothing, so there is no failure to pass on.
    return PJ_SUCCESS;
}

pj_status_t cli_show_conference(pj_cli_cmd_val* val) {
    cli_write(val->sess, "Conference ports:\n");
    pjsua_conf_port_id ids[254];
    // Passed in as the room in ids and returned as the number of ports found; a failed query is
    // treated as an empty list.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_conf_ports(ids, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count; ++i)
        show_port(val->sess, ids[i]);
    return PJ_SUCCESS;
}

// Audio flows one way, from the first port to the second, so a two-way link takes a second command
// with the numbers swapped. For example "1 0" sends port 1 to the sound device at slot 0. An
// argument that is not a number is read as 0 and so also means the sound device.
pj_status_t cli_conference_connect(pj_cli_cmd_val* val, bool connect) {
    const auto source = static_cast<pjsua_conf_port_id>(pj_strtol(&cli_arg(val, 1)));
    const auto sink = static_cast<pjsua_conf_port_id>(pj_strtol(&cli_arg(val, 2)));
    pj_status_t status =
        connect ? pjsua_conf_connect(source, sink) : pjsua_conf_disconnect(source, sink);
    cli_write(val->sess, status == PJ_SUCCESS ? "Success\n" : "ERROR!!\n");
    // The user sees only a short word; the exact status goes to the caller.
    return status;
}

pj_status_t cli_adjust_volume(pj_cli_cmd_val* val) {
    // Both old levels are saved before set_audio_levels overwrites them, since the messages below
    // show old and new side by side.
    const float old_mic = app_settings.mic_level;
    const float old_speaker = app_settings.speaker_level;
    const float mic = level_argument(val, 1);
    const float speaker = level_argument(val, 2);
    // Stores both levels and applies them to the sound device's port.
    set_audio_levels(mic, speaker);
    char text[kLevelTextSize];
    // The new value is read back from app_settings, so the message shows what was stored.
    cli_write_format(val->sess, text, sizeof text, "Adjust mic level: [%4.1fx] -> [%4.1fx]\n",
                     static_cast<double>(old_mic), static_cast<double>(app_settings.mic_level));
    cli_write_format(val->sess, text, sizeof text, "Adjust speaker level: [%4.1fx] -> [%4.1fx]\n",
                     static_cast<double>(old_speaker),
                     static_cast<double>(app_settings.speaker_level));
    return PJ_SUCCESS;
}

pj_status_t cli_set_codec_priority(pj_cli_cmd_val* val) {
    long priority = pj_strtol(&cli_arg(val, 2));
    // The priority ends up in one byte. Without the limits 256 would wrap to 0, which disables a
    // codec, and 300 would become 44; instead they become 255, and -5 becomes 0.
    if (priority < 0)
        priority = 0;
    if (priority > 255)
        priority = 255;
    // The library matches codec ids by their beginning, so a shortened id can change several
    // codecs at once.
    pj_status_t status =
        pjsua_codec_set_priority(&cli_arg(val, 1), static_cast<pj_uint8_t>(priority));
    if (status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "Error setting codec priority", status);
    return status;
}
