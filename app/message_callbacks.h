// Incoming instant messages and typing indications.
#pragma once

#include <pjsua-lib/pjsua.h>

void on_pager(pjsua_call_id call_id, const pj_str_t* from, const pj_str_t* to,
              const pj_str_t* contact, const pj_str_t* mime_type, const pj_str_t* body);
void on_typing(pjsua_call_id call_id, const pj_str_t* from, const pj_str_t* to,
               const pj_str_t* contact, pj_bool_t is_typing);

// Receipts still waiting for their pause are dropped with the stack.
void discard_pending_receipts();
