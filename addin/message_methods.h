// "SendIM" and "SendMSGHasBeenRead".
#pragma once

#include <string>

#include <pjsua-lib/pjsua.h>

#include "method_table.h"

// Sends a body after two typing indications; true when the stack took it.
bool send_text_message(std::string& destination, pjsua_acc_id account_id,
                       const std::string& body);

bool send_im_method(CAddInNative& object, tVariant* result, tVariant* params);
bool send_read_receipt_method(CAddInNative& object, tVariant* result, tVariant* params);
