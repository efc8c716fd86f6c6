#pragma once

// Small helpers of the tests' own SIP and RTP peers on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// ASCII lower case, as SIP header names compare.
inline std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
