// Nothing is thrown across the host boundary.
#pragma once

#include <utility>

template <typename Result, typename Body>
Result host_guard(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}
