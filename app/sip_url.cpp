#include "sip_url.h"

#include <cstring>

#include "app_lifecycle.h"

namespace {

// Room for the parsed parts beside the copy of the text.
constexpr pj_size_t kParseRoom = 1024;

bool is_sip_scheme(const pjsip_uri* uri) {
    return pj_stricmp2(pjsip_uri_get_scheme(uri), "sip") == 0 ||
           pj_stricmp2(pjsip_uri_get_scheme(uri), "sips") == 0;
}

// The pool holds the copy of the text from the start and grows for the
// parser, which catches its own failures, so a text of any length is only
// refused, never thrown out of here.
pj_status_t parse_on(pj_pool_factory* factory, const char* url, bool sip_only) {
    const pj_size_t length = std::strlen(url);
    pj_pool_t* pool =
        pj_pool_create(factory, "url-check", length + 1 + kParseRoom, kParseRoom, nullptr);
    if (!pool)
        return PJ_ENOMEM;
    pj_str_t text;
    pj_strdup2_with_null(pool, &text, url);
    pjsip_uri* uri = pjsip_parse_uri(pool, text.ptr, static_cast<pj_size_t>(text.slen), 0);
    const pj_status_t status =
        uri && (!sip_only || is_sip_scheme(uri)) ? PJ_SUCCESS : PJSIP_EINVALIDURI;
    pj_pool_release(pool);
    return status;
}

// Between a shutdown and the next start there is no stack to parse with:
// a short-lived endpoint of our own brings up the same parser.
pj_status_t verify_without_stack(const char* url, bool sip_only) {
    pj_status_t status = pj_init();
    if (status != PJ_SUCCESS)
        return status;
    pj_caching_pool factory;
    pj_caching_pool_init(&factory, nullptr, 0);
    pjsip_endpoint* endpoint = nullptr;
    status = pjsip_endpt_create(&factory.factory, "url-check", &endpoint);
    if (status == PJ_SUCCESS) {
        status = parse_on(&factory.factory, url, sip_only);
        pjsip_endpt_destroy(endpoint);
    }
    pj_caching_pool_destroy(&factory);
    pj_shutdown();
    return status;
}

pj_status_t verify(const char* url, bool sip_only) {
    if (!url || !*url)
        return PJSIP_EINVALIDURI;
    if (pjsua_get_state() == PJSUA_STATE_NULL)
        return verify_without_stack(url, sip_only);
    ensure_stack_thread_registered();
    return parse_on(pjsua_get_pool_factory(), url, sip_only);
}

}  // namespace

pj_status_t verify_sip_url(const char* url) {
    return verify(url, true);
}

pj_status_t verify_url(const char* url) {
    return verify(url, false);
}
