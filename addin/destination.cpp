/*
 * Turns a destination text from the host into a buddy number, a special number or a checked URL.
 * Blanks are skipped first, then a leading digit or minus sign selects the number path and
 * anything else must pass as a URL. Refusals go to the given reports, so callers can choose where
 * they appear.
 */
#include "destination.h"

#include <cctype>
#include <cstdio>

#include <pjsua-lib/pjsua.h>

#include "../app/app_common.h"
#include "../app/sip_url.h"

namespace {

void write_line(const char* text) {
    std::puts(text);
    std::fflush(stdout);
}

// Cuts trailing CR and LF in place; the destination itself starts after
// the leading blanks, which stay in the caller's text.
std::string cut_destination(std::string& text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    if (start == text.size())
        return std::string();
    // Runs after the blank check, so at least one other character stops the loop and start remains
    // within the text.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text.substr(start);
}

bool digits_only(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

int parse_number(const std::string& text, DestinationChoice& choice,
                 const DestinationReports& reports) {
    // Checks from index 1 because the caller has already seen a digit or a minus sign at index 0.
    if (!digits_only(text, 1)) {
        reports.invalid_input();
        return 0;
    }
    choice.number = parse_signed_int(text.c_str());
    if (choice.number == -1 ||
        (choice.number >= 0 && choice.number <= static_cast<int32_t>(pjsua_get_buddy_count())))
        return 1;
    reports.invalid_input();
    // Back to "no number", so a caller that looks only at choice cannot use the refused value.
    // With 3 buddies, "7" ends here.
    choice.number = -2;
    return 0;
}

}  // namespace

int parse_destination(std::string& destination, DestinationChoice& choice) {
    static const DestinationReports to_standard_output{[] { write_line("Invalid input"); }, "main"};
    return parse_destination(destination, choice, to_standard_output);
}

int parse_destination(std::string& destination, DestinationChoice& choice,
                      const DestinationReports& reports) {
    choice = DestinationChoice{};
    const std::string text = cut_destination(destination);
    // Refused without a report: nothing to parse, or a text starting with 'q'.
    if (text.empty() || text[0] == 'q')
        return 0;
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')
        return parse_number(text, choice, reports);
    pj_status_t status = verify_url(text.c_str());
    if (status != PJ_SUCCESS) {
        pjsua_perror(reports.log_sender, "Invalid URL", status);
        return 0;
    }
    choice.has_uri = true;
    choice.uri = text;
    return 1;
}

std::string buddy_uri(int32_t number) {
    pjsua_buddy_info info;
    pj_bzero(&info, sizeof info);
    // Buddy numbers start at 1 and stack ids at 0, so buddy 1 is id 0.
    if (pjsua_buddy_get_info(number - 1, &info) != PJ_SUCCESS)
        return std::string();
    return std::string(info.uri.ptr, static_cast<size_t>(info.uri.slen));
}
