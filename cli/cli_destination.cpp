// Destination texts of the call, message and presence commands: a buddy
// number, -1 for all buddies, 0 for the current dialog, or a URL.
#include <cctype>
#include <cstring>

#include "../app/app_common.h"
#include "cli_internal.h"

#define THIS_FILE "pjsua_app_cli"

namespace {

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

void cut_line_end(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = '\0';
}

bool digits_only(const char* text) {
    for (; *text; ++text)
        if (!is_digit(*text))
            return false;
    return true;
}

void parse_number(const char* text, pj_cli_cmd_val* val, DestinationChoice& choice) {
    if (!digits_only(*text == '-' ? text + 1 : text)) {
        cli_write(val ? val->sess : nullptr, "Invalid input\n");
        return;
    }
    const int32_t number = parse_signed_int(text);
    if (number == -1 || (number >= 0 && number <= static_cast<int32_t>(pjsua_get_buddy_count()))) {
        choice.number = number;
        return;
    }
    cli_write(val ? val->sess : nullptr, "Invalid input\n");
}

}  // namespace

void cli_parse_destination(char* text, pj_cli_cmd_val* val, DestinationChoice& choice) {
    choice = DestinationChoice{};
    if (!text)
        return;
    char* start = text;
    while (*start && is_space(*start))
        ++start;
    if (!*start)
        return;
    cut_line_end(text);
    if (!*start || *start == 'q')
        return;
    if (is_digit(*start) || *start == '-') {
        parse_number(start, val, choice);
        return;
    }
    pj_status_t status = pjsua_verify_url(start);
    if (status != PJ_SUCCESS) {
        pjsua_perror(THIS_FILE, "Invalid URL", status);
        return;
    }
    choice.has_uri = true;
    choice.uri = start;
}
