// URL checks that work with or without a live stack.
#pragma once

#include <pjsua-lib/pjsua.h>

// 0 for a "sip:" or "sips:" URL the stack's parser accepts.
pj_status_t verify_sip_url(const char* url);
// 0 for a URL of any scheme the stack's parser accepts.
pj_status_t verify_url(const char* url);
