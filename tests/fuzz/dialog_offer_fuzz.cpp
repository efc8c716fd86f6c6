// SDP offers and answers from the network into a call the component holds:
// the component runs in this process as the host runs it (a session through
// the exported entry points, "InitEnv", "AnswerCall" on "IncomingCall"), and
// a raw SIP peer on loopback keeps one call with it and sends the input's
// body where the first byte says:
//   0 re-INVITE offer         1 UPDATE offer
//   2 re-INVITE without SDP, the body as the answer in the ACK
//   3 new call with 100rel and no offer, the body as the answer in the PRACK
//   4 new call, the body as the first INVITE's offer
//   5 RTP and RTCP datagrams into the call's media ports: records of a
//     two-byte length (top bit: to the RTCP port) and that many bytes
// Every request must be answered before a deadline and the stack must
// answer an OPTIONS after each input; otherwise the target aborts.
// Run it in a network namespace of its own: an offer may name any address.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "app/app_settings.h"
#include "dialog_peer.h"
#include "support/test_host.h"

namespace {

using dialog_fuzz::Clock;
using dialog_fuzz::DialogPeer;
using dialog_fuzz::SipMessage;
using std::chrono::milliseconds;

constexpr milliseconds kAnswerWait{5000};
constexpr size_t kMaxDatagrams = 64;

enum Kind { kReinvite, kUpdate, kAnswerInAck, kAnswerInPrack, kFirstOffer, kMedia, kKinds };

// Records the ids "IncomingCall" names, for the peer's side to answer.
class CallsConnection : public test_host::ConnectionBase {
public:
    bool ExternalEvent(WCHAR_T*, WCHAR_T* message, WCHAR_T* data) override {
        if (test_host::to_utf8(message) != "IncomingCall")
            return true;
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.push_back(std::atoi(test_host::to_utf8(data).c_str()));
        arrived_.notify_all();
        return true;
    }
    bool wait_incoming(Clock::time_point deadline, int* id) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return !incoming_.empty(); }))
            return false;
        *id = incoming_.front();
        incoming_.pop_front();
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.clear();
    }

private:
    std::mutex mutex_;  // guards incoming_
    std::condition_variable arrived_;
    std::deque<int> incoming_;
};

struct Counts {
    unsigned long by_kind[kKinds] = {};
    unsigned long calls = 0;
};

CallsConnection host;
std::unique_ptr<test_host::Session> session;
std::unique_ptr<DialogPeer> peer;
Counts counts;
int host_call_id = -1;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "dialog_offer_fuzz: %s\n", what);
    std::abort();
}

void quiet_log(int, const char*, int) {}

Clock::time_point deadline() {
    return Clock::now() + kAnswerWait;
}

std::string plain_offer() {
    return "v=0\r\no=fuzz 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
}

void answer_on_host(int id) {
    tVariant param = test_host::int_variant(id);
    tVariant result = test_host::empty_variant();
    (*session)->CallAsFunc(session->method(u"AnswerCall"), &result, &param, 1);
}

// Hangs up the peer's call, if it has one; a stuck dialog (491 to every
// offer) ends the same way.
void end_call() {
    if (peer->in_call() && !peer->dialog_ended()) {
        SipMessage answer;
        const unsigned bye = peer->send_request("BYE", "", "");
        if (!peer->await_response(bye, "BYE", false, deadline(), &answer))
            fail("no answer to BYE");
    }
    peer->forget_dialog();
}

// Waits for the final response to the call's INVITE and acknowledges it, the
// answer in the ACK when one is given; true for a 2xx.
bool finish_invite(unsigned cseq, const std::string& ack_body) {
    SipMessage final;
    if (!peer->await_response(cseq, "INVITE", false, deadline(), &final))
        fail("no final response to an INVITE");
    if (final.status >= 300) {
        peer->send_ack_for_failure(cseq);
        if (final.status == 491)
            end_call();
        return false;
    }
    peer->send_request("ACK", "", ack_body, cseq);
    return true;
}

// A new call to the component, answered by the host; the old one ends first.
// With prack_body set the INVITE asks for 100rel and carries no offer, and
// the PRACK carries that body; that call ends once it is up, since no offer
// of the component's ever went out in it.
bool new_call(const std::string& offer, const std::string* prack_body) {
    end_call();
    host.clear();
    peer->start_dialog();
    host_call_id = -1;
    const std::string extra = prack_body ? "Supported: 100rel\r\nRequire: 100rel\r\n" : "";
    const unsigned cseq = peer->send_request("INVITE", extra, offer);
    SipMessage first;
    if (!peer->await_response(cseq, "INVITE", true, deadline(), &first))
        fail("no response to a new INVITE");
    if (first.status >= 300) {
        peer->send_ack_for_failure(cseq);
        return false;
    }
    if (first.status >= 200) {
        peer->send_request("ACK", "", "", cseq);
        fail("a new call answered without the host");
    }
    const std::string rseq = first.header("RSeq");
    if (prack_body && !rseq.empty()) {
        const unsigned prack = peer->send_request(
            "PRACK", "RAck: " + rseq + " " + std::to_string(cseq) + " INVITE\r\n", *prack_body);
        SipMessage answer;
        if (!peer->await_response(prack, "PRACK", false, deadline(), &answer))
            fail("no answer to PRACK");
    }
    int id = -1;
    if (!host.wait_incoming(deadline(), &id))
        fail("no IncomingCall for a ringing call");
    host_call_id = id;
    answer_on_host(id);
    const bool up = finish_invite(cseq, "");
    ++counts.calls;
    if (up)
        peer->set_in_call();
    if (prack_body)
        end_call();
    return up;
}

void ensure_call() {
    if (peer->dialog_ended())
        peer->forget_dialog();
    if (!peer->in_call() && !new_call(plain_offer(), nullptr))
        fail("a plain call could not be set up");
}

void offer_in_dialog(const std::string& method, const std::string& body) {
    ensure_call();
    const unsigned cseq = peer->send_request(method, "", body);
    if (method == "INVITE") {
        finish_invite(cseq, "");
        return;
    }
    SipMessage answer;
    if (!peer->await_response(cseq, method, false, deadline(), &answer))
        fail("no answer to an UPDATE");
    if (answer.status == 491)
        end_call();
}

void answer_in_ack(const std::string& body) {
    ensure_call();
    const unsigned cseq = peer->send_request("INVITE", "", "");
    finish_invite(cseq, body);
}

// The stack counts what reached the stream; waits until that stops moving.
void wait_for_media_quiet() {
    if (host_call_id < 0)
        return;
    pj_uint32_t last = ~0u;
    const auto until = Clock::now() + milliseconds(300);
    while (Clock::now() < until) {
        pjsua_stream_stat stat;
        if (pjsua_call_get_stream_stat(host_call_id, 0, &stat) != PJ_SUCCESS)
            return;
        const pj_uint32_t seen = stat.rtcp.rx.pkt + stat.rtcp.rx.discard;
        if (seen == last)
            return;
        last = seen;
        pj_thread_sleep(5);
    }
}

void send_media(const uint8_t* data, size_t size) {
    ensure_call();
    size_t sent = 0;
    while (size >= 2 && sent < kMaxDatagrams) {
        const bool rtcp = (data[0] & 0x80) != 0;
        size_t length = (static_cast<size_t>(data[0] & 0x7F) << 8) | data[1];
        data += 2;
        size -= 2;
        if (length > size)
            length = size;
        peer->send_media(std::string(reinterpret_cast<const char*>(data), length), rtcp ? 1 : 0);
        data += length;
        size -= length;
        ++sent;
    }
    wait_for_media_quiet();
}

void print_counts() {
    std::fprintf(stderr,
                 "dialog_offer_fuzz: re-INVITE %lu, UPDATE %lu, answer in ACK %lu, answer in "
                 "PRACK %lu, first INVITE %lu, media %lu; calls set up %lu\n",
                 counts.by_kind[kReinvite], counts.by_kind[kUpdate], counts.by_kind[kAnswerInAck],
                 counts.by_kind[kAnswerInPrack], counts.by_kind[kFirstOffer],
                 counts.by_kind[kMedia], counts.calls);
}

void shut_down() {
    print_counts();
    peer.reset();
    if (session) {
        session->destroy_env();
        session.reset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    session = std::make_unique<test_host::Session>();
    (*session)->Init(&host);
    app_settings.logging_config.cb = &quiet_log;
    app_settings.logging_config.console_level = 0;
    const uint16_t port = test_host::free_loopback_port();
    if (!session->start_on(port) || pjsua_get_state() != PJSUA_STATE_RUNNING)
        fail("the component did not start");
    static pj_thread_desc descriptor;
    pj_thread_t* thread = nullptr;
    if (!pj_thread_is_registered())
        pj_thread_register("fuzz", descriptor, &thread);
    peer = std::make_unique<DialogPeer>(port);
    std::atexit(&shut_down);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Kind kind = static_cast<Kind>(data[0] % kKinds);
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ++counts.by_kind[kind];
    switch (kind) {
        case kReinvite:
            offer_in_dialog("INVITE", body);
            break;
        case kUpdate:
            offer_in_dialog("UPDATE", body);
            break;
        case kAnswerInAck:
            answer_in_ack(body);
            break;
        case kAnswerInPrack:
            new_call("", &body);
            break;
        case kFirstOffer:
            new_call(body, nullptr);
            break;
        case kMedia:
            send_media(data + 1, size - 1);
            break;
        case kKinds:
            break;
    }
    if (!peer->stack_answers(deadline()))
        fail("the stack stopped answering OPTIONS");
    return 0;
}
