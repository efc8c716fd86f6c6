// Between the stack's counted strings and std::string.
#pragma once

#include <string>

#include <pjsua-lib/pjsua.h>

// A stack string over the text's bytes; valid while the text lives unchanged.
inline pj_str_t pj_view(const std::string& text) {
    return pj_str_t{const_cast<char*>(text.data()), static_cast<pj_ssize_t>(text.size())};
}

inline std::string to_string(const pj_str_t& text) {
    return text.slen > 0 && text.ptr ? std::string(text.ptr, static_cast<size_t>(text.slen))
                                     : std::string();
}
