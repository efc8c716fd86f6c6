// Timer callbacks of calls.
#pragma once

#include <pjsua-lib/pjsua.h>

void on_call_duration_timeout(pj_timer_heap_t* timer_heap, pj_timer_entry* entry);
