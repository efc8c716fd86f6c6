/*
 * Defines the shared state of the host methods and its starting values.
 */
#include "host_globals.h"

int32_t last_status = 0;
std::atomic<int32_t> init_allowed{1};
int32_t conference_calls[kConferenceEntries] = {};
