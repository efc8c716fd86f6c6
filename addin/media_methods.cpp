#include "media_methods.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "../app/app_common.h"
#include "../app/app_lifecycle.h"
#include "../app/app_settings.h"
#include "../app/call_callbacks.h"
#include "../app/call_links.h"
#include "../host/platform_file.h"
#include "host_globals.h"
#include "host_text.h"
#include "variants.h"

#define THIS_FILE "main"

// Both values are replaced only after a recorder was created, so a failed creation leaves the
// previous pair in place.
int32_t recorder_id = 0;
int32_t recorder_slot = 0;

namespace {

// The level that host value 100 maps to, and also the upper limit in host_level.
constexpr double kLevelScale = 1.992187;
// The last field read, the data size, fills bytes 40 to 43, so a shorter header cannot be
// evaluated.
constexpr size_t kWavHeaderSize = 44;

// The id held by the call's information: 0 for an id without a dialog.
pjsua_call_id conference_call_id(pjsua_call_id given) {
    return read_call_info(given).id;
}

// Returns a pointer into the shared table, so callers can change the entry through it. Searching
// for -1 finds the first free entry.
int32_t* find_entry(int32_t value) {
    int32_t* end = std::end(conference_calls);
    int32_t* found = std::find(std::begin(conference_calls), end, value);
    return found == end ? nullptr : found;
}

// Maps the host's percentage to a bridge level: 50 gives about 0.996 and 100 about 1.992. Values
// above 100 are held at the upper limit and negative ones at 0.
float host_level(int32_t value) {
    float level = static_cast<float>(value * kLevelScale / 100);
    return std::clamp(level, 0.0f, static_cast<float>(kLevelScale));
}

// Starts at the last byte because it is the most significant: 44 AC 00 00 in hex becomes 0xAC44,
// which is 44100. A count above 4 would push bytes out of the result.
uint32_t little_endian(const unsigned char* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

// The call whose audio has the slot; -1 for none (the sound device, say).
pjsua_call_id call_with_slot(pjsua_conf_port_id slot) {
    pjsua_call_id calls[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(calls);
    if (slot == PJSUA_INVALID_ID || pjsua_enum_calls(calls, &count) != PJ_SUCCESS)
        return PJSUA_INVALID_ID;
    for (unsigned i = 0; i < count; ++i)
        if (pjsua_call_get_conf_port(calls[i]) == slot)
            return calls[i];
    return PJSUA_INVALID_ID;
}

bool join(pjsua_call_id call_id) {
    const int slot = talk_slot.load();
    const pjsua_conf_port_id port = pjsua_call_get_conf_port(call_id);
    pj_status_t a = pjsua_conf_connect(slot, port);
    pj_status_t b = pjsua_conf_connect(port, slot);
    if (a == PJ_SUCCESS && b == PJ_SUCCESS) {
        const pjsua_call_id talker = call_with_slot(slot);
        if (talker != PJSUA_INVALID_ID && talker != call_id)
            remember_partners(call_id, talker);
        return true;
    }
    pjsua_conf_disconnect(slot, port);
    pjsua_conf_disconnect(port, slot);
    return false;
}

// wav_seconds_part, with the error number of a file that did not open.
float read_seconds_part(const std::string& file_name, int* open_error) {
    unsigned char header[kWavHeaderSize];
    const long read = read_file_start(file_name, header, sizeof header, open_error);
    if (read < 0) {
        std::printf("Failed open file, error %d", *open_error);
        std::fflush(stdout);
        // The same 0 as for a bad header; a caller tells the two apart by the error number.
        return 0;
    }
    return wav_header_seconds_part(header, static_cast<size_t>(read));
}

// The stack's file code waits on a FIFO; only a regular file goes there.
bool refused_kind(int error) {
    // Other open errors, such as a missing file, are not refused here: playback goes on to the
    // player, whose own status then lands in last_status.
    return error == EISDIR || error == ENXIO;
}

}  // namespace

// The levels are stored even when no stack is initialised; the answer is then 0, although the
// settings hold the new values.
int set_audio_levels(float microphone, float speaker) {
    app_settings.mic_level = microphone;
    pj_status_t a = stack_initialised() ? pjsua_conf_adjust_rx_level(0, microphone) : PJ_EINVALIDOP;
    app_settings.speaker_level = speaker;
    pj_status_t b = stack_initialised() ? pjsua_conf_adjust_tx_level(0, speaker) : PJ_EINVALIDOP;
    return a == PJ_SUCCESS && b == PJ_SUCCESS ? 1 : 0;
}

float wav_seconds_part(const std::string& file_name) {
    int open_error = 0;
    return read_seconds_part(file_name, &open_error);
}

// Example: 13230000 data bytes at 44100 Hz, 2 channels and 16 bits make 75 seconds, so one whole
// minute is taken off and 15 is returned.
float wav_header_seconds_part(const unsigned char* header, size_t size) {
    if (size < kWavHeaderSize)
        return 0;
    const uint32_t channels = little_endian(header + 22, 2);
    const uint32_t rate = little_endian(header + 24, 4);
    const uint32_t bits = little_endian(header + 34, 2);
    const uint32_t data_size = little_endian(header + 40, 4);
    // Each of these values would lead to a division by zero below; fewer than 8 bits makes bits /
    // 8 zero in integer arithmetic.
    if (channels == 0 || rate == 0 || bits < 8)
        return 0;
    // In double precision: a float cannot hold the whole minutes of a huge
    // size, and the difference would then be far from a seconds part.
    const double seconds = static_cast<double>(data_size) / (bits / 8) / channels / rate;
    const int64_t minutes = static_cast<int64_t>(seconds) / 60;
    return static_cast<float>(seconds - 60.0 * static_cast<double>(minutes));
}

// A call already in the table counts as joined and is not linked again. Otherwise an entry is
// claimed before the links are made and set back to -1 if they fail, so a failed join takes up no
// place.
bool conf_connect_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_I4)
        return false;
    if (!stack_initialised()) {
        set_bool_result(result, false);
        return true;
    }
    const pjsua_call_id call_id = conference_call_id(params[0].lVal);
    if (find_entry(call_id)) {
        set_bool_result(result, true);
        return true;
    }
    // When no entry is free the table is full, and the call is refused before the bridge is
    // touched.
    int32_t* entry = find_entry(-1);
    if (!entry) {
        set_bool_result(result, false);
        return true;
    }
    *entry = call_id;
    // Media is checked first because a call without it has no bridge port to link. Success selects
    // the conference instead of a single call, which makes "WriteConvInFile" refuse until another
    // call is selected.
    const bool joined = pjsua_call_has_media(call_id) && join(call_id);
    if (joined)
        selected_call.store(CONFERENCE_MARKER);
    else
        *entry = -1;
    set_bool_result(result, joined);
    return true;
}

bool conf_disconnect_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_I4)
        return false;
    if (!stack_initialised()) {
        set_bool_result(result, false);
        return true;
    }
    const pjsua_call_id call_id = conference_call_id(params[0].lVal);
    int32_t* entry = find_entry(call_id);
    if (!entry) {
        set_bool_result(result, true);
        return true;
    }
    const int slot = talk_slot.load();
    const pjsua_conf_port_id port = pjsua_call_get_conf_port(call_id);
    // Forgotten first, so that a media report meanwhile does not link them again.
    const pjsua_call_id talker = call_with_slot(slot);
    const bool were_partners = talker != PJSUA_INVALID_ID && forget_partners(call_id, talker);
    pj_status_t a = pjsua_conf_disconnect(slot, port);
    pj_status_t b = pjsua_conf_disconnect(port, slot);
    const bool taken_out = a == PJ_SUCCESS && b == PJ_SUCCESS;
    if (taken_out)
        *entry = -1;
    else if (were_partners)
        remember_partners(call_id, talker);
    set_bool_result(result, taken_out);
    return true;
}

bool adjust_volume_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_I4 || params[1].vt != VTYPE_I4)
        return false;
    set_bool_result(result, set_audio_levels(host_level(params[0].lVal), host_level(params[1].lVal)) != 0);
    return true;
}

bool write_conversation_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR)
        return false;
    const std::string name = wide_to_narrow(params[0].pwstrVal);
    const int selection = selected_call.load();
    if (selection == -1 || selection == CONFERENCE_MARKER || !stack_initialised()) {
        PJ_LOG(3, (THIS_FILE, "No current call"));
        set_bool_result(result, false);
        return true;
    }
    talk_slot.store(read_call_info(selection).media[0].stream.aud.conf_slot);
    if (!name.empty()) {
        pj_str_t file = pj_str(const_cast<char*>(name.c_str()));
        pjsua_recorder_id id = PJSUA_INVALID_ID;
        // The recorder opens the file under the stack's lock, where a FIFO
        // would hold every SIP answer until a reader came.
        const int refused = check_new_or_regular_file(name);
        last_status = refused != 0 ? PJ_STATUS_FROM_OS(refused)
                                   : pjsua_recorder_create(&file, 0, nullptr, 0, 0, &id);
        if (last_status != PJ_SUCCESS) {
            set_bool_result(result, false);
            return true;
        }
        recorder_id = id;
        recorder_slot = pjsua_recorder_get_conf_port(recorder_id);
    }
    const int slot = talk_slot.load();
    pjsua_conf_connect(slot, 0);
    pjsua_conf_connect(0, slot);
    const pj_status_t recorded = pjsua_conf_connect(slot, recorder_slot);
    pjsua_conf_connect(0, recorder_slot);
    if (recorded == PJ_SUCCESS && recorder_slot != 0)
        remember_recording(selection, recorder_id, recorder_slot);
    set_bool_result(result, last_status == PJ_SUCCESS);
    return true;
}

bool stop_writing_method(CAddInNative&, tVariant* result, tVariant*) {
    if (selected_call.load() == -1) {
        PJ_LOG(3, (THIS_FILE, "No current call"));
        return true;
    }
    last_status = stack_initialised() ? pjsua_recorder_destroy(recorder_id) : PJ_EINVALIDOP;
    if (last_status == PJ_SUCCESS)
        forget_recorder(recorder_id);
    set_bool_result(result, last_status == PJ_SUCCESS);
    return true;
}

bool play_file_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR)
        return false;
    const std::string name = wide_to_narrow(params[0].pwstrVal);
    int open_error = 0;
    // The header is read before the player is created, so that a refused kind of file is caught
    // before the stack opens it.
    const float seconds = read_seconds_part(name, &open_error);
    if (refused_kind(open_error)) {
        last_status = PJ_STATUS_FROM_OS(open_error);
        return true;
    }
    pj_str_t file = pj_str(const_cast<char*>(name.c_str()));
    pjsua_player_id player = PJSUA_INVALID_ID;
    // The result is written only after the player was created; on failure it stays as passed and
    // last_status tells the reason.
    last_status = stack_initialised() ? pjsua_player_create(&file, PJMEDIA_FILE_NO_LOOP, &player)
                                      : PJ_EINVALIDOP;
    if (last_status != PJ_SUCCESS)
        return true;
    pjsua_conf_connect(pjsua_player_get_conf_port(player), 0);
    set_float_result(result, seconds > 0 ? seconds : 0);
    return true;
}
