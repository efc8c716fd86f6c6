// Argument, text and call helpers shared by the command handlers.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../app/app_common.h"
#include "cli_internal.h"

namespace {

// Gives the command handlers bounded access to arguments, session output and call slots. Missing
// arguments become an empty text in cli_arg, on which the other argument helpers build. Formatted
// text passes through format_into, which cuts it to the buffer, before cli_write hands it to the
// session. The call helpers check ids against the stack's slot count before they are used.
void format_into(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

void format_into(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size == 0)
        return;
    // vsnprintf cuts long text and still terminates it; a negative result is a formatting error,
    // after which the buffer is made an empty string.
    if (std::vsnprintf(buffer, size, format, args) < 0)
        buffer[0] = '\0';
}

}  // namespace

bool cli_stack_running() {
    return pjsua_get_state() == PJSUA_STATE_RUNNING;
}

// Returns a reference to the command's own entry or to a static empty text, so the result must not
// be kept beyond the command. An entry with a null pointer or no length also becomes the empty
// text, so callers can rely on slen not being negative.
const pj_str_t& cli_arg(const pj_cli_cmd_val* val, int index) {
    static const pj_str_t empty = {nullptr, 0};
    // Entries past argc are not filled in by the framework.
    if (!val || index < 0 || index >= val->argc || index >= PJ_CLI_MAX_ARGS)
        return empty;
    const pj_str_t& arg = val->argv[index];
    return arg.ptr && arg.slen > 0 ? arg : empty;
}

pj_str_t cli_optional_arg(const pj_cli_cmd_val* val, int index) {
    // A copy, so trimming moves the pointer and length here and leaves the command's argument as
    // it was.
    pj_str_t text = cli_arg(val, index);
    if (text.slen == 0)
        return text;
    pj_strtrim(&text);
    if (text.slen == 0)
        text.ptr = nullptr;
    return text;
}

void cli_copy_arg(const pj_cli_cmd_val* val, int index, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    std::memset(buffer, 0, size);
    const pj_str_t& arg = cli_arg(val, index);
    size_t length = static_cast<size_t>(arg.slen);
    // An 80-character argument with a 64-byte buffer gives 63 characters; the last byte stays zero
    // from the memset.
    if (length > size - 1)
        length = size - 1;
    if (length > 0)
        std::memcpy(buffer, arg.ptr, length);
}

int32_t cli_arg_number(const pj_cli_cmd_val* val, int index) {
    char text[32];
    cli_copy_arg(val, index, text, sizeof text);
    return parse_signed_int(text);
}

void cli_format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_into(buffer, size, format, args);
    va_end(args);
}

void cli_write(pj_cli_sess* sess, const char* text) {
    if (sess && text)
        pj_cli_sess_write_msg(sess, text, std::strlen(text));
}

void cli_write_format(pj_cli_sess* sess, char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0)
        return;
    va_list args;
    va_start(args, format);
    format_into(buffer, size, format, args);
    va_end(args);
    cli_write(sess, buffer);
}

int cli_current_call() {
    // Loaded once, so the value that is checked is the value returned even if another thread
    // changes the selection.
    const int call_id = selected_call.load();
    if (call_id < 0 || call_id >= static_cast<int>(pjsua_call_get_max_count()))
        return -1;
    return call_id;
}

bool cli_call_active(int call_id) {
    // The stack answers "true" (an error code) for an id outside its slots.
    if (call_id < 0 || call_id >= static_cast<int>(pjsua_call_get_max_count()))
        return false;
    return pjsua_call_is_active(call_id) == PJ_TRUE;
}

unsigned cli_frame_ms(const pjsua_conf_port_info& info) {
    if (info.channel_count == 0 || info.clock_rate == 0)
        return 0;
    // Multiplies before dividing so that whole milliseconds survive: 160 samples, one channel and
    // 8000 Hz give 160000 / 1 / 8000 = 20.
    return info.samples_per_frame * 1000 / info.channel_count / info.clock_rate;
}

void cli_format_listeners(const pjsua_conf_port_info& info, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    size_t used = 0;
    // Limits the count to the array's size so that the loop cannot read past it.
    const unsigned count = info.listener_cnt < PJ_ARRAY_SIZE(info.listeners)
                               ? info.listener_cnt
                               : static_cast<unsigned>(PJ_ARRAY_SIZE(info.listeners));
    for (unsigned i = 0; i < count; ++i) {
        char item[10];
        cli_format(item, sizeof item, "#%d ", info.listeners[i]);
        const size_t length = std::strlen(item);
        // Keeps room for the terminator: in 8 bytes "#1 " and "#12 " use 7, and a further "#3 "
        // would reach 10, so the list ends there with whole items.
        if (used + length >= size)
            break;
        std::memcpy(buffer + used, item, length + 1);
        used += length;
    }
}
