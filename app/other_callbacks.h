// Registration, transfer, DTMF and the log-only stack callbacks.
#pragma once

#include <pjsua-lib/pjsua.h>

// Declares the handlers that install_stack_callbacks stores in pjsua's callback table, so the
// library calls them rather than application code. Parameter and return types must match the
// corresponding pjsua_callback fields exactly, because the assignments there use no casts.
void on_reg_state(pjsua_acc_id account_id);
void on_call_tsx_state(pjsua_call_id call_id, pjsip_transaction* tsx, pjsip_event* event);
// The returned operation tells the library what to do with the redirection target, for example
// follow it, try the next one or stop.
pjsip_redirect_op on_call_redirected(pjsua_call_id call_id, const pjsip_uri* target,
                                     const pjsip_event* event);
// continue_reports is written by the handler: setting it to PJ_FALSE ends further progress reports
// for this transfer.
void on_call_transfer_status(pjsua_call_id call_id, int code, const pj_str_t* text,
                             pj_bool_t final, pj_bool_t* continue_reports);
void on_dtmf_digit(pjsua_call_id call_id, int digit);
void on_call_replaced(pjsua_call_id old_call_id, pjsua_call_id new_call_id);
void on_nat_detect(const pj_stun_nat_detect_result* result);
void on_mwi_info(pjsua_acc_id account_id, pjsua_mwi_info* info);
void on_transport_state(pjsip_transport* transport, pjsip_transport_state state,
                        const pjsip_transport_state_info* info);
void on_ice_transport_error(int index, pj_ice_strans_op operation, pj_status_t status,
                            void* user_data);
pj_status_t on_snd_dev_operation(int operation);
void on_call_media_event(pjsua_call_id call_id, unsigned media_index, pjmedia_event* event);
// code, reason and message_data are outputs: what the handler leaves in them shapes the response
// to the SUBSCRIBE request.
void on_incoming_subscribe(pjsua_acc_id account_id, pjsua_srv_pres* server,
                           pjsua_buddy_id buddy_id, const pj_str_t* from, pjsip_rx_data* request,
                           pjsip_status_code* code, pj_str_t* reason,
                           pjsua_msg_data* message_data);
void on_buddy_state(pjsua_buddy_id buddy_id);
void on_buddy_evsub_state(pjsua_buddy_id buddy_id, pjsip_evsub* subscription,
                          pjsip_event* event);
