/*
 * Answers SIP requests that reach the end of the module chain. The endpoint calls
 * default_handler_on_rx_request, which swallows ACK, hands REGISTER to reply_to_register and
 * refuses the rest with 400 or 405. Responses are built in their own pool, and what goes into them
 * is copied there first. No state is kept between requests, so a REGISTER is confirmed without its
 * contacts being stored.
 */
#include "default_module.h"

#include <cstdio>

#define THIS_FILE "pjsua_app"

namespace {

// Writable and static because the endpoint links the module through prev and next and replaces the
// id -1 on registration. The 19 is the length of the name and has to change with it.
pjsip_module default_module = {
    nullptr, nullptr,                              // prev, next
    {const_cast<char*>("mod-default-handler"), 19},  // name
    -1,                                            // id
    163,                                           // priority: after the stack's own
    nullptr,                                       // load
    nullptr,                                       // start
    nullptr,                                       // stop
    nullptr,                                       // unload
    &default_handler_on_rx_request,                // on_rx_request
    nullptr,                                       // on_rx_response
    nullptr,                                       // on_tx_request
    nullptr,                                       // on_tx_response
    nullptr,                                       // on_tsx_state
};

void add_string_header(pjsip_tx_data* response, const char* name, const char* value) {
    pj_str_t header_name = pj_str(const_cast<char*>(name));
    pj_str_t header_value;
    // The copy in the response's pool lets a caller pass a local buffer, as add_user_agent does;
    // the header outlives that buffer.
    pj_strdup2(response->pool, &header_value, value);
    pjsip_msg_add_hdr(response->msg, reinterpret_cast<pjsip_hdr*>(pjsip_generic_string_hdr_create(
                                         response->pool, &header_name, &header_value)));
}

void add_user_agent(pjsip_tx_data* response) {
    char user_agent[80];
    std::snprintf(user_agent, sizeof user_agent, "PJSUA v%s/%s", pj_get_version(), "win32");
    add_string_header(response, "User-Agent", user_agent);
}

void add_allow_copy(pjsip_endpoint* endpoint, pjsip_tx_data* response) {
    // The capability header belongs to the endpoint's own list, and a list node can sit in one
    // list at a time, so the message gets a clone.
    const pjsip_hdr* allow = pjsip_endpt_get_capability(endpoint, PJSIP_H_ALLOW, nullptr);
    if (allow)
        pjsip_msg_add_hdr(response->msg,
                          static_cast<pjsip_hdr*>(pjsip_hdr_clone(response->pool, allow)));
}

// The longest registration answered; a peer may read the value as signed.
constexpr pj_uint32_t kLongestExpires = 0x7FFFFFFF;

// A contact's own expires, else the Expires header's, else 3600; a longer
// one than the registrar answers is cut to the longest.
pj_uint32_t contact_expires(const pjsip_contact_hdr* contact, const pjsip_expires_hdr* expires) {
    pj_uint32_t seconds = 3600;
    // A contact with expires=60 gets 60 even beside "Expires: 600"; without its own value it gets
    // 600. A header value of 3000000000 comes back as 2147483647.
    if (contact->expires != PJSIP_EXPIRES_NOT_SPECIFIED)
        seconds = contact->expires;
    else if (expires)
        seconds = expires->ivalue;
    return seconds > kLongestExpires ? kLongestExpires : seconds;
}

}  // namespace

// The pjsua endpoint has to exist by now, so this comes after pjsua_create.
pj_status_t register_default_module() {
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &default_module);
}

void reply_to_register(pjsip_rx_data* request) {
    pjsip_endpoint* endpoint = pjsua_get_pjsip_endpt();
    pjsip_tx_data* response = nullptr;
    if (pjsip_endpt_create_response(endpoint, request, 200, nullptr, &response) != PJ_SUCCESS)
        return;
    pjsip_msg* message = request->msg_info.msg;
    const pjsip_expires_hdr* expires = static_cast<const pjsip_expires_hdr*>(
        pjsip_msg_find_hdr(message, PJSIP_H_EXPIRES, nullptr));
    const pjsip_hdr* found =
        static_cast<const pjsip_hdr*>(pjsip_msg_find_hdr(message, PJSIP_H_CONTACT, nullptr));
    while (found) {
        const pjsip_contact_hdr* contact = reinterpret_cast<const pjsip_contact_hdr*>(found);
        const pj_uint32_t seconds = contact_expires(contact, expires);
        // Zero seconds asks for removal, so that contact is left out: of two contacts with
        // expires=0 and expires=120, the 200 lists the second.
        if (seconds > 0) {
            pjsip_contact_hdr* copy =
                static_cast<pjsip_contact_hdr*>(pjsip_hdr_clone(response->pool, contact));
            copy->expires = seconds;
            pjsip_msg_add_hdr(response->msg, reinterpret_cast<pjsip_hdr*>(copy));
        }
        // The search includes the header it starts from, so it has to go on from the next one;
        // starting at found would loop on the same contact.
        found = static_cast<const pjsip_hdr*>(
            pjsip_msg_find_hdr(message, PJSIP_H_CONTACT, found->next));
    }
    add_string_header(response, "Server", "pjsua simple registrar");
    pjsip_endpt_send_response2(endpoint, request, response, nullptr, nullptr);
}

pj_bool_t default_handler_on_rx_request(pjsip_rx_data* request) {
    const pjsip_method& method = request->msg_info.msg->line.req.method;
    // SIP has no response to ACK, so it is taken silently. PJ_TRUE here and below tells the
    // endpoint to offer the request to no further module.
    if (method.id == PJSIP_ACK_METHOD)
        return PJ_TRUE;
    if (method.id == PJSIP_REGISTER_METHOD) {
        reply_to_register(request);
        return PJ_TRUE;
    }
    // PJSIP's core method ids do not cover NOTIFY, hence the comparison of the whole method.
    const bool notify = pjsip_method_cmp(&method, pjsip_get_notify_method()) == 0;
    const int code = notify ? 400 : 405;
    pjsip_endpoint* endpoint = pjsua_get_pjsip_endpt();
    pjsip_tx_data* response = nullptr;
    pj_status_t status = pjsip_endpt_create_response(endpoint, request, code, nullptr, &response);
    if (status != PJ_SUCCESS) {
        pjsua_perror(THIS_FILE, "Unable to create response", status);
        return PJ_TRUE;
    }
    // SIP requires a 405 to list the allowed methods.
    if (code == 405)
        add_allow_copy(endpoint, response);
    add_user_agent(response);
    pjsip_endpt_send_response2(endpoint, request, response, nullptr, nullptr);
    return PJ_TRUE;
}
