// "AddAccount", "DelAcnt", "ReReg" and "Unreg".
#pragma once

#include <string>

#include <pjsua-lib/pjsua.h>

#include "method_table.h"

pj_status_t add_digest_account(const std::string& uri, const std::string& registrar,
                               const std::string& realm, const std::string& user,
                               const std::string& password, const pjsua_transport_config& rtp,
                               pjsua_acc_id& account_id);

// True when the registrar names the service SIP domain after a four-character
// scheme prefix ("sip:").
bool is_service_registrar(const std::string& registrar);

bool add_account_method(CAddInNative& object, tVariant* result, tVariant* params);
bool delete_account_method(CAddInNative& object, tVariant* result, tVariant* params);
void register_again_method(CAddInNative& object, tVariant* params);
void unregister_method(CAddInNative& object, tVariant* params);
