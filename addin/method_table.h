// The 48 host methods: names, metadata and which dispatcher acts.
#pragma once

#include <cstdint>

#include "../host/native_api.h"

class CAddInNative;

// Answers whether the call succeeded; writes the result when it acts.
using FuncHandler = bool (*)(CAddInNative& object, tVariant* result, tVariant* params);
using ProcHandler = void (*)(CAddInNative& object, tVariant* params);

enum class ProcKind {
    Fails,    // CallAsProc answers false
    Nothing,  // CallAsProc answers true and does nothing
    Acts,     // CallAsProc runs the handler and answers true
};

struct MethodInfo {
    const char16_t* name;
    long params;
    bool has_result;
    FuncHandler func;  // null: CallAsFunc leaves the result as passed
    ProcKind proc_kind;
    ProcHandler proc;
};

constexpr long kMethodCount = 48;
extern const MethodInfo method_table[kMethodCount];

// The entry for a method number, or null outside 0..47.
const MethodInfo* find_method_info(long number);
