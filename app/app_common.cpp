/*
 * Gives the callbacks, host methods and command line their shared helpers: moving the selected
 * call, reading call information, parsing numbers, sending requests, logging call statistics and
 * filling in video settings. The two select functions read the atomic selection once, try the
 * other call ids in ring order and store the result only if the selection has not changed
 * meanwhile. The log dump goes through one static buffer, under a mutex that also covers the
 * changes to the log decoration.
 */
#include "app_common.h"

#include <cstring>
#include <mutex>

#include "app_settings.h"

#define THIS_FILE "pjsua_app_common"

std::atomic<int> selected_call{-1};

namespace {

constexpr size_t kCallDumpSize = 3072;
constexpr size_t kLogPieceSize = 3920;

// One dump at a time fills the buffer and writes it.
std::mutex call_dump_mutex;  // guards call_dump_buffer and the log decoration
char call_dump_buffer[kCallDumpSize];

// Stops at the first character that is not a digit, so "12ab" gives 12 and an empty text 0. The
// unsigned arithmetic wraps modulo 2^32 on long input: "4294967297" gives 1.
uint32_t parse_digits(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    return value;
}

// The first active call among the candidates, or -1.
template <typename Candidates>
int first_active(Candidates&& candidates) {
    int found = -1;
    candidates([&](int id) {
        // The walk cannot be broken off from in here, so once a call is found the remaining ids
        // are passed over by this test.
        if (found == -1 && pjsua_call_is_active(id))
            found = id;
    });
    return found;
}

// If another thread has moved the selection since current was read, the exchange fails and that
// thread's choice stands. The return value still tells whether the search found a call. A found of
// -1 clears the selection.
bool store_selection(int current, int found) {
    int expected = current;
    selected_call.compare_exchange_strong(expected, found);
    return found != -1;
}

// Cuts the text in place by putting a terminator at the end of each piece and then restoring the
// byte, so the text must be writable. For the last piece, text[end] is the existing terminator.
void write_log_pieces(char* text) {
    size_t length = std::strlen(text);
    for (size_t start = 0; start < length; start += kLogPieceSize) {
        size_t end = start + kLogPieceSize < length ? start + kLogPieceSize : length;
        char saved = text[end];
        text[end] = '\0';
        PJ_LOG(3, (THIS_FILE, "%s", text + start));
        text[end] = saved;
    }
}

}  // namespace

pjsua_call_info read_call_info(pjsua_call_id call_id) {
    pjsua_call_info info;
    pj_bzero(&info, sizeof info);
    pjsua_call_get_info(call_id, &info);
    return info;
}

int32_t parse_signed_int(const char* text) {
    if (!text)
        return 0;
    // Negating in unsigned arithmetic avoids signed overflow: "-5" becomes 4294967291, which
    // converts to -5, and "-2147483648" also comes out right. Leading blanks are not skipped, so "
    // 7" gives 0.
    if (*text == '-')
        return static_cast<int32_t>(0u - parse_digits(text + 1));
    if (*text == '+')
        return static_cast<int32_t>(parse_digits(text + 1));
    return static_cast<int32_t>(parse_digits(text));
}

bool select_next_call() {
    const int max = static_cast<int>(pjsua_call_get_max_count());
    const int current = selected_call.load();
    // With 4 slots and call 1 selected, the order is 2, 3, 0. With -1 selected the first loop
    // covers every id and the second does nothing.
    int found = first_active([&](auto test) {
        for (int id = current + 1; id < max; ++id)
            test(id);
        for (int id = 0; id < current && id < max; ++id)
            test(id);
    });
    return store_selection(current, found);
}

bool select_previous_call() {
    const int max = static_cast<int>(pjsua_call_get_max_count());
    const int current = selected_call.load();
    int found = first_active([&](auto test) {
        // The start is capped at max - 1 in case the selection lies beyond the slots. With 4 slots
        // and call 1 selected, the order is 0, 3, 2; with -1 selected this loop is skipped and the
        // next one runs from 3 down to 0.
        for (int id = (current - 1 < max - 1 ? current - 1 : max - 1); id >= 0; --id)
            test(id);
        for (int id = max - 1; id > current; --id)
            test(id);
    });
    return store_selection(current, found);
}

void send_sip_request(const char* method_name, const pj_str_t& destination) {
    pjsip_method method;
    // Neither pj_str nor pjsip_method_init_np copies the text, so method_name must stay valid
    // until the request has been created.
    pj_str_t name = pj_str(const_cast<char*>(method_name));
    pjsip_method_init_np(&method, &name);
    pjsip_tx_data* request = nullptr;
    if (pjsua_acc_create_request(pjsua_acc_get_default(), &method, &destination, &request) !=
        PJ_SUCCESS)
        return;
    pj_status_t status =
        pjsip_endpt_send_request(pjsua_get_pjsip_endpt(), request, -1, nullptr, nullptr);
    if (status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "Unable to send request", status);
}

void dump_call_to_log(pjsua_call_id call_id) {
    // The dump takes the stack's locks: fill a local copy first.
    char dump[kCallDumpSize];
    dump[0] = '\0';
    pjsua_call_dump(call_id, PJ_TRUE, dump, sizeof dump, "  ");
    dump[kCallDumpSize - 1] = '\0';

    std::lock_guard<std::mutex> lock(call_dump_mutex);
    std::memcpy(call_dump_buffer, dump, sizeof dump);
    unsigned decor = pj_log_get_decor();
    pj_log_set_decor(decor & ~(PJ_LOG_HAS_NEWLINE | PJ_LOG_HAS_CR));
    PJ_LOG(3, (THIS_FILE, "\n"));
    // Without decoration the pieces carry no prefix or line end of their own and join up into one
    // continuous text.
    pj_log_set_decor(0);
    write_log_pieces(call_dump_buffer);
    pj_log_set_decor(decor);
}

void apply_video_defaults(pjsua_acc_config* config) {
    const VideoDefaults& video = app_settings.video;
    config->vid_in_auto_show = video.auto_show;
    config->vid_out_auto_transmit = video.auto_transmit;
    config->vid_wnd_flags = PJMEDIA_VID_DEV_WND_BORDER | PJMEDIA_VID_DEV_WND_RESIZABLE;
    config->vid_cap_dev = video.capture_device;
    config->vid_rend_dev = video.render_device;
    // A default AVI file that has a video device takes the place of the capture device set above.
    // The index starts as -1, so it is tested for that before the cast to unsigned.
    if (app_settings.avi_autoplay && app_settings.avi_default_index >= 0 &&
        static_cast<unsigned>(app_settings.avi_default_index) < app_settings.avi_file_count) {
        const VideoFile& file = app_settings.avi_files[app_settings.avi_default_index];
        if (file.video_device != PJMEDIA_VID_INVALID_DEV)
            config->vid_cap_dev = file.video_device;
    }
}
