// SIP URL check that works with or without a live stack.
#pragma once

#include <pjsua-lib/pjsua.h>

// 0 for a "sip:" or "sips:" URL the stack's parser accepts.
pj_status_t verify_sip_url(const char* url);
