// A caller written out in raw SIP over a UDP socket on loopback, enough to
// hold one dialog with the component: it sends requests with any body, waits
// for their responses with a deadline and answers what the component sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dialog_fuzz {

using Clock = std::chrono::steady_clock;

struct SipMessage {
    std::string start_line;
    std::string headers;  // every header line, each ending in CRLF
    std::string body;
    int status = 0;      // 0 for a request
    std::string method;  // of the request, or of the CSeq of a response
    unsigned cseq = 0;

    std::string header(const char* name, const char* compact = nullptr) const;
};

bool parse_sip(const std::string& datagram, SipMessage* out);

// The port of the first audio line of an SDP body, or 0.
uint16_t audio_port_of(const std::string& sdp);

class DialogPeer {
public:
    explicit DialogPeer(uint16_t component_port);
    ~DialogPeer();
    DialogPeer(const DialogPeer&) = delete;
    DialogPeer& operator=(const DialogPeer&) = delete;

    uint16_t sip_port() const { return sip_port_; }
    bool in_call() const { return in_call_; }
    // The component's RTP port for the call, as its last SDP named it.
    uint16_t media_port() const { return media_port_; }

    // A new dialog: Call-ID, tags and CSeq start over.
    void start_dialog();
    void forget_dialog() { in_call_ = false; }
    void set_in_call() { in_call_ = true; }

    // Sends a request in the dialog (an INVITE with a new dialog's identity
    // before any response); returns its CSeq. A non-empty body goes as
    // application/sdp. ACK and PRACK take the CSeq given.
    unsigned send_request(const std::string& method, const std::string& extra_headers,
                          const std::string& body, unsigned cseq = 0);
    // An ACK for a final non-2xx response: same branch as its INVITE.
    void send_ack_for_failure(unsigned cseq);

    // Waits for the response to the request of that CSeq and method; a
    // provisional one (not 100) is taken only when provisional is set.
    // Requests from the component that arrive meanwhile are answered. False
    // at the deadline.
    bool await_response(unsigned cseq, const std::string& method, bool provisional,
                        Clock::time_point deadline, SipMessage* out);

    // Sends a datagram to the component's media port (plus offset).
    void send_media(const std::string& bytes, uint16_t port_offset);

    // Out of the dialog: an OPTIONS answered by 200 before the deadline.
    bool stack_answers(Clock::time_point deadline);

    // The component sent BYE or answered 481: the dialog is gone.
    bool dialog_ended() const { return ended_; }

private:
    std::string build_request(const std::string& method, unsigned cseq, const std::string& branch,
                              const std::string& extra_headers, const std::string& body) const;
    void send_text(const std::string& text);
    void answer_request(const SipMessage& request);
    void take_response(const SipMessage& response);

    int sip_fd_ = -1;
    int media_fd_ = -1;
    uint16_t sip_port_ = 0;
    uint16_t component_port_ = 0;
    uint16_t media_port_ = 0;

    unsigned dialog_number_ = 0;
    std::string call_id_;
    std::string local_tag_;
    std::string remote_tag_;
    std::string remote_target_;
    unsigned next_cseq_ = 1;
    unsigned invite_cseq_ = 0;  // of the INVITE whose failure an ACK answers
    std::string invite_branch_;
    unsigned branch_number_ = 0;
    bool in_call_ = false;
    bool ended_ = false;
};

}  // namespace dialog_fuzz
