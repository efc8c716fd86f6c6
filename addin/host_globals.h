// State of the host methods shared across them.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kConferenceEntries = 100;

// Status of the latest stack operation begun by a host method.
extern int32_t last_status;
// "InitEnv" acts only while this is non-zero; the command line's quitting
// commands set it from their own threads.
extern std::atomic<int32_t> init_allowed;
// Calls joined by "ConfConnect"; -1 marks a free entry.
extern int32_t conference_calls[kConferenceEntries];
