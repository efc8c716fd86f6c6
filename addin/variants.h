// Writing results into host variants.
#pragma once

#include <cstdint>

#include "../host/native_api.h"

inline void set_bool_result(tVariant* result, bool value) {
    result->vt = VTYPE_BOOL;
    result->bVal = value;
}

inline void set_double_result(tVariant* result, double value) {
    result->vt = VTYPE_R8;
    result->dblVal = value;
}

inline void set_float_result(tVariant* result, float value) {
    result->vt = VTYPE_R4;
    result->fltVal = value;
}

// The low 8 bits of a 32-bit value.
inline void set_int8_result(tVariant* result, int32_t value) {
    result->vt = VTYPE_I1;
    result->i8Val = static_cast<int8_t>(value & 0xFF);
}
