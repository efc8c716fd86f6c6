/*
 * Connects the library's events to the application by storing function pointers in the callback
 * table. This has to happen before the table goes to pjsua_init, since the library then works from
 * its own copy of the configuration.
 */
#include "stack_callbacks.h"

#include "call_callbacks.h"
#include "message_callbacks.h"
#include "other_callbacks.h"

// Fields left empty keep the library's default behaviour.
void install_stack_callbacks(pjsua_callback& callbacks) {
    // No assignment casts its handler, so a signature that differs from the field's type stops the
    // build here.
    callbacks.on_call_state = &on_call_state;
    callbacks.on_incoming_call = &on_incoming_call;
    callbacks.on_call_tsx_state = &on_call_tsx_state;
    callbacks.on_call_media_state = &on_call_media_state;
    callbacks.on_dtmf_digit = &on_dtmf_digit;
    callbacks.on_call_transfer_status = &on_call_transfer_status;
    callbacks.on_call_replaced = &on_call_replaced;
    callbacks.on_reg_state = &on_reg_state;
    callbacks.on_incoming_subscribe = &on_incoming_subscribe;
    callbacks.on_buddy_state = &on_buddy_state;
    callbacks.on_buddy_evsub_state = &on_buddy_evsub_state;
    callbacks.on_pager = &on_pager;
    callbacks.on_typing = &on_typing;
    callbacks.on_nat_detect = &on_nat_detect;
    // With this field empty, the library does not follow redirection responses.
    callbacks.on_call_redirected = &on_call_redirected;
    callbacks.on_mwi_info = &on_mwi_info;
    callbacks.on_transport_state = &on_transport_state;
    callbacks.on_ice_transport_error = &on_ice_transport_error;
    callbacks.on_snd_dev_operation = &on_snd_dev_operation;
    callbacks.on_call_media_event = &on_call_media_event;
}
