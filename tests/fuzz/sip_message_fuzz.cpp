// Bytes from the network into the stack's own SIP parser, as a datagram or
// as the front of a stream, and the SDP of the message through the SDP
// parser the way an incoming INVITE reaches it; or a bare SDP body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pjlib-util.h>
#include <pjlib.h>
#include <pjmedia.h>
#include <pjsip.h>
#include <pjsip_ua.h>

namespace {

pj_caching_pool factory;
pjsip_endpoint* endpoint = nullptr;

void on_state_changed(pjsip_inv_session*, pjsip_event*) {}
void on_new_session(pjsip_inv_session*, pjsip_event*) {}

void check(pj_status_t status) {
    if (status != PJ_SUCCESS)
        std::abort();
}

void take_sdp(pj_pool_t* pool, pjsip_msg_body* body) {
    pjsip_sdp_info* info = pjsip_get_sdp_info(pool, body, nullptr, nullptr);
    if (!info || !info->sdp)
        return;
    pjmedia_sdp_validate(info->sdp);
    char printed[4096];
    pjmedia_sdp_print(info->sdp, printed, sizeof printed);
    pjmedia_sdp_session_clone(pool, info->sdp);
}

// The multipart parser on the body alone, in a buffer of its exact size.
void take_multipart(pj_pool_t* pool, pjsip_msg_body* body) {
    pj_str_t raw;
    if (pjsip_multipart_get_raw(body, nullptr, &raw) != PJ_SUCCESS || raw.slen <= 0)
        return;
    std::vector<char> exact(raw.ptr, raw.ptr + raw.slen);
    pjsip_multipart_parse(pool, exact.data(), exact.size(), &body->content_type, 0);
}

// The SDP parser alone on a zero-terminated body.
void take_bare_sdp(const uint8_t* data, size_t size) {
    std::vector<char> body(data, data + size);
    body.push_back('\0');
    pj_pool_t* pool = pj_pool_create(&factory.factory, "sdp", 4000, 4000, nullptr);
    pjmedia_sdp_session* sdp = nullptr;
    if (pjmedia_sdp_parse(pool, body.data(), size, &sdp) == PJ_SUCCESS && sdp) {
        pjmedia_sdp_validate(sdp);
        char printed[4096];
        pjmedia_sdp_print(sdp, printed, sizeof printed);
    }
    pj_pool_release(pool);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pj_log_set_level(0);
    check(pj_init());
    check(pjlib_util_init());
    pj_caching_pool_init(&factory, nullptr, 0);
    check(pjsip_endpt_create(&factory.factory, "fuzz", &endpoint));
    check(pjsip_ua_init_module(endpoint, nullptr));
    pjsip_inv_callback callbacks;
    pj_bzero(&callbacks, sizeof callbacks);
    callbacks.on_state_changed = &on_state_changed;
    callbacks.on_new_session = &on_new_session;
    check(pjsip_inv_usage_init(endpoint, &callbacks));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks what the rest is: bit 1 a bare SDP body, else a
    // message, odd for a stream and even for a datagram.
    const bool bare_sdp = (data[0] & 2) != 0;
    const bool stream = (data[0] & 1) != 0;
    ++data;
    --size;
    if (bare_sdp) {
        take_bare_sdp(data, size);
        return 0;
    }

    std::vector<char> packet(data, data + size);
    packet.push_back('\0');
    pj_size_t length = size;
    if (stream && pjsip_find_msg(packet.data(), size, PJ_FALSE, &length) != PJ_SUCCESS)
        return 0;

    // As the transport does: the parser sees the message zero-terminated,
    // the modules that read the body later see the bytes that follow it.
    pj_pool_t* pool = pj_pool_create(&factory.factory, "fuzz", 4000, 4000, nullptr);
    pjsip_parser_err_report errors;
    pj_list_init(&errors);
    const char following = packet[length];
    packet[length] = '\0';
    pjsip_msg* msg = pjsip_parse_msg(pool, packet.data(), length, &errors);
    packet[length] = following;
    if (msg) {
        char printed[PJSIP_MAX_PKT_LEN];
        pjsip_msg_print(msg, printed, sizeof printed);
        if (msg->body) {
            take_sdp(pool, msg->body);
            take_multipart(pool, msg->body);
        }
    }
    pj_pool_release(pool);
    return 0;
}
