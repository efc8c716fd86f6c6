// The call methods and the functions behind them.
#pragma once

#include <string>

#include <pjsua-lib/pjsua.h>

#include "method_table.h"

// Returns 1 when the stack accepted the call.
int make_call_to(std::string destination, pjsua_acc_id account_id, pjsua_call_id& call_id);
// Answers an incoming call not yet answered with 200; 1 when it asked the
// stack. answer_selected_call answers the selected one.
int answer_call(pjsua_call_id call_id);
int answer_selected_call();
// True when the stack accepted the transfer request.
bool transfer_call_to(pjsua_call_id call_id, std::string destination, bool no_subscription);

bool make_call_method(CAddInNative& object, tVariant* result, tVariant* params);
bool answer_call_method(CAddInNative& object, tVariant* result, tVariant* params);
bool hangup_call_method(CAddInNative& object, tVariant* result, tVariant* params);
bool hold_call_method(CAddInNative& object, tVariant* result, tVariant* params);
bool reinvite_method(CAddInNative& object, tVariant* result, tVariant* params);
bool transfer_call_method(CAddInNative& object, tVariant* result, tVariant* params);
