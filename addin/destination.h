// Destination texts of the call and message methods.
#pragma once

#include <cstdint>
#include <string>

struct DestinationChoice {
    // -2: no number (see uri); 0: the selected call; -1: all buddies;
    // 1..N: buddy N.
    int32_t number = -2;
    bool has_uri = false;
    std::string uri;
};

// Reads a destination, skipping leading blanks; unless the text is blanks
// only, cuts its trailing CR and LF in place. Returns 1 when accepted.
int parse_destination(std::string& destination, DestinationChoice& choice);

// The URI of buddy number (1-based), from the stack's buddy list.
std::string buddy_uri(int32_t number);
