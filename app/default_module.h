// The module that answers the requests no other module took, with a
// simple registrar that keeps nothing.
#pragma once

#include <pjsua-lib/pjsua.h>

pj_status_t register_default_module();

pj_bool_t default_handler_on_rx_request(pjsip_rx_data* request);
void reply_to_register(pjsip_rx_data* request);
