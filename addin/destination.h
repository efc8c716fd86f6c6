// Destination texts of the call and message methods.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DestinationChoice {
    // -2: no number (see uri); 0: the selected call; -1: all buddies;
    // 1..N: buddy N.
    int32_t number = -2;
    bool has_uri = false;
    std::string uri;
};

// Where a parse reports what it refuses: a number that is no destination,
// and the log sender of a URL that does not parse.
struct DestinationReports {
    std::function<void()> invalid_input;
    const char* log_sender;
};

// Reads a destination, skipping leading blanks; unless the text is blanks
// only, cuts its trailing CR and LF in place. Returns 1 when accepted.
int parse_destination(std::string& destination, DestinationChoice& choice,
                      const DestinationReports& reports);
// The host methods' form: "Invalid input" lines on standard output, log
// sender "main".
int parse_destination(std::string& destination, DestinationChoice& choice);

// The URI of buddy number (1-based), from the stack's buddy list.
std::string buddy_uri(int32_t number);
