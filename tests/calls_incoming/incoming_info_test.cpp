// An INFO with a DTMF relay body from the caller inside an answered call,
// over UDP and TCP: the component answers it 200, and only that.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "incoming_fixture.h"

using test_host::free_loopback_port;
using test_host::SippPeer;
using test_host::sipp_scenario;

namespace incoming {
namespace {

std::mutex info_mutex;
std::vector<int> info_responses;  // guarded by info_mutex

// Every response to INFO the stack puts on the wire, retransmissions
// included.
pj_bool_t record_info_response(pjsip_tx_data* response) {
    // A response carries no method in its status line; the CSeq header names the request it
    // answers.
    const pjsip_cseq_hdr* cseq = static_cast<const pjsip_cseq_hdr*>(
        pjsip_msg_find_hdr(response->msg, PJSIP_H_CSEQ, nullptr));
    if (cseq && pj_stricmp2(&cseq->method.name, "INFO") == 0) {
        std::lock_guard<std::mutex> lock(info_mutex);
        info_responses.push_back(response->msg->line.status.code);
    }
    // PJ_FALSE is 0, the same as PJ_SUCCESS, so the stack goes on and sends the response.
    return PJ_FALSE;
}

// At namespace scope because the endpoint keeps a pointer to the module once it is registered.
pjsip_module info_response_recorder = [] {
    pjsip_module module;
    pj_bzero(&module, sizeof module);
    module.name = pj_str(const_cast<char*>("mod-test-info-responses"));
    module.id = -1;
    // Outgoing messages pass modules from the highest number to the lowest, so this one comes just
    // before the transport layer and after the transaction layer.
    module.priority = PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 1;
    module.on_tx_response = &record_info_response;
    return module;
}();

std::vector<int> recorded_info_responses() {
    // Returns a copy made under the lock, as the stack's threads may still be adding codes.
    std::lock_guard<std::mutex> lock(info_mutex);
    return info_responses;
}

class DtmfRelayInfoFromCaller : public IncomingCallTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(DtmfRelayInfoFromCaller, IsAnswered200Only) {
    // Needs the endpoint SetUp has started, and must precede the caller so that no response is
    // missed.
    ASSERT_EQ(pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &info_response_recorder),
              PJ_SUCCESS);
    SippPeer caller(sipp_scenario("caller_sends_dtmf_relay_info.xml"), free_loopback_port(),
                    target(), {"-m", "1", "-t", GetParam()});
    ASSERT_TRUE(host.wait_for("IncomingCall", 1, kEventTimeout)) << caller.diagnostics();
    call_with_id(u"AnswerCall", 0);
    ASSERT_TRUE(host.wait_for("CallIsDisconnected", 1, kEventTimeout)) << caller.diagnostics();
    EXPECT_EQ(caller.wait(kSippTimeout), 0) << caller.diagnostics();

    const std::vector<int> codes = recorded_info_responses();
    // Without this the loop would pass when no INFO was answered at all.
    ASSERT_FALSE(codes.empty());
    for (int code : codes)
        EXPECT_EQ(code, 200);
}

INSTANTIATE_TEST_SUITE_P(Transports, DtmfRelayInfoFromCaller, ::testing::Values("u1", "t1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Follows the order of the values: index 0 is "u1", index 1 is "t1".
                             return std::string(info.index == 0 ? "Udp" : "Tcp");
                         });

}  // namespace
}  // namespace incoming
