/*
 * Plays the remote SIP side for a fuzz target: builds requests as text, sends them over a loopback
 * UDP socket and matches what comes back. One dialog is held at a time; starting a dialog resets
 * its identifiers, and later responses fill in the remote tag, the request target and the media
 * port that following requests and datagrams use. Nothing reads the socket in the background, so
 * requests from the component are answered only while a caller waits for a response. Socket
 * failures during setup or SIP sending abort the process.
 */
#include "dialog_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/loopback.h"

namespace dialog_fuzz {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "dialog peer: %s\n", what);
    std::abort();
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into port.
// The caller owns the returned descriptor.
int bound_udp_socket(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        fail("socket failed");
    sockaddr_in self = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        fail("bind failed");
    socklen_t length = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    *port = ntohs(self.sin_port);
    return fd;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

// The tag parameter of a From or To value.
std::string tag_of(const std::string& value) {
    // The search runs on a lowered copy, but the tag is cut from the original, since tags must be
    // sent back unchanged. "<sip:a@b>;Tag=X7;p=1" gives "X7"; a value without a tag gives an empty
    // string.
    const size_t at = lower(value).find(";tag=");
    if (at == std::string::npos)
        return std::string();
    const size_t begin = at + 5;
    const size_t end = value.find_first_of(";> \t", begin);
    return value.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The URI inside the angle brackets of a Contact value, or the value.
std::string uri_of(const std::string& value) {
    // Parameters inside the brackets belong to the URI and stay; those outside belong to the
    // header and go. "<sip:a@b;ob>;expires=5" gives "sip:a@b;ob", while a bare "sip:a@b;expires=5"
    // is cut at its first semicolon.
    const size_t open = value.find('<');
    const size_t close = value.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return trim(value.substr(0, value.find(';')));
    return value.substr(open + 1, close - open - 1);
}

// DIALOG_FUZZ_TRACE=1 prints the first line of every message, =2 all of it.
void trace(const char* direction, const std::string& text) {
    // Static, so the environment is read once, at the first message.
    static const char* level = std::getenv("DIALOG_FUZZ_TRACE");
    if (!level)
        return;
    const std::string shown = level[0] == '2' ? text : text.substr(0, text.find("\r\n"));
    std::fprintf(stderr, "%s%s\n", direction, shown.c_str());
}

}  // namespace

// Looks for the full name through all header lines before trying the compact one, and returns the
// first match or an empty string. Names are compared in lower case; the value comes from the
// original text at the same offsets, so its case survives.
std::string SipMessage::header(const char* name, const char* compact) const {
    const std::string text = lower(headers);
    const std::string names[2] = {lower(name), compact ? lower(compact) : std::string()};
    for (const std::string& wanted : names) {
        if (wanted.empty())
            continue;
        size_t line = 0;
        while (line < text.size()) {
            const size_t end = text.find("\r\n", line);
            const size_t colon = text.find(':', line);
            if (colon != std::string::npos && colon < end &&
                trim(text.substr(line, colon - line)) == wanted)
                return trim(headers.substr(colon + 1, end - colon - 1));
            line = end == std::string::npos ? text.size() : end + 2;
        }
    }
    return std::string();
}

// Splits a datagram at the first line end and the first blank line; the body is whatever follows,
// without regard to Content-Length. Status 0 marks a request. False means no complete head or no
// readable CSeq, and in the latter case out has already been partly filled.
bool parse_sip(const std::string& datagram, SipMessage* out) {
    const size_t first_end = datagram.find("\r\n");
    const size_t head_end = datagram.find("\r\n\r\n");
    if (first_end == std::string::npos || head_end == std::string::npos)
        return false;
    out->start_line = datagram.substr(0, first_end);
    // The extra 2 keeps the line end of the last header, so each header line ends alike.
    out->headers = datagram.substr(first_end + 2, head_end + 2 - (first_end + 2));
    out->body = datagram.substr(head_end + 4);
    out->status = 0;
    if (out->start_line.compare(0, 8, "SIP/2.0 ") == 0)
        out->status = std::atoi(out->start_line.c_str() + 8);
    const std::string cseq = out->header("CSeq");
    char method[32] = "";
    unsigned number = 0;
    if (std::sscanf(cseq.c_str(), "%u %31s", &number, method) != 2)
        return false;
    out->cseq = number;
    out->method = method;
    return true;
}

uint16_t audio_port_of(const std::string& sdp) {
    const size_t at = sdp.find("m=audio ");
    if (at == std::string::npos)
        return 0;
    // Reads the number after the 8 characters of "m=audio ": "m=audio 4000 RTP/AVP 0" gives 4000.
    // Zero stands for no usable port, whether the line is missing, the port is 0 or it is out of
    // range.
    const long port = std::strtol(sdp.c_str() + at + 8, nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

DialogPeer::DialogPeer(uint16_t component_port) : component_port_(component_port) {
    sip_fd_ = bound_udp_socket(&sip_port_);
    uint16_t unused = 0;
    media_fd_ = bound_udp_socket(&unused);
    sockaddr_in component = loopback(component_port_);
    // Connecting fixes the destination for send and makes the kernel pass on only datagrams from
    // the component's SIP port. The media socket stays unconnected because its destination changes
    // with the SDP.
    if (::connect(sip_fd_, reinterpret_cast<sockaddr*>(&component), sizeof component) != 0)
        fail("connect failed");
}

DialogPeer::~DialogPeer() {
    ::close(sip_fd_);
    ::close(media_fd_);
}

void DialogPeer::start_dialog() {
    ++dialog_number_;
    call_id_ = "dialog-fuzz-" + std::to_string(dialog_number_);
    local_tag_ = "peer" + std::to_string(dialog_number_);
    // An empty remote tag keeps the tag out of To, which marks the first INVITE as opening a new
    // dialog.
    remote_tag_.clear();
    remote_target_ = "sip:fonaxis@127.0.0.1:" + std::to_string(component_port_);
    next_cseq_ = 1;
    media_port_ = 0;
    in_call_ = false;
    ended_ = false;
}

std::string DialogPeer::build_request(const std::string& method, unsigned cseq,
                                      const std::string& branch, const std::string& extra_headers,
                                      const std::string& body) const {
    const std::string self = "127.0.0.1:" + std::to_string(sip_port_);
    std::string to = "<sip:fonaxis@127.0.0.1:" + std::to_string(component_port_) + ">";
    if (!remote_tag_.empty())
        to += ";tag=" + remote_tag_;
    std::string text = method + " " + remote_target_ + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + self + ";rport;branch=" + branch + "\r\n";
    text += "Max-Forwards: 70\r\n";
    text += "From: \"fuzz\" <sip:fuzz@" + self + ">;tag=" + local_tag_ + "\r\n";
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + call_id_ + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    text += "Contact: <sip:fuzz@" + self + ">\r\n";
    text += "Allow: INVITE, ACK, BYE, CANCEL, UPDATE, PRACK, OPTIONS\r\n";
    text += extra_headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text += body;
    return text;
}

void DialogPeer::send_text(const std::string& text) {
    trace(">> ", text);
    if (::send(sip_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        fail("send failed");
}

unsigned DialogPeer::send_request(const std::string& method, const std::string& extra_headers,
                                  const std::string& body, unsigned cseq) {
    // Zero takes the next number; an ACK for a 2xx passes its INVITE's number instead. INVITE 1,
    // ACK 1, BYE 2 therefore leaves no gap.
    if (cseq == 0)
        cseq = next_cseq_++;
    const std::string branch = "z9hG4bK-fuzz-" + std::to_string(++branch_number_);
    if (method == "INVITE") {
        // Kept for the ACK of a failure response, which belongs to the INVITE's transaction and
        // must repeat its branch. An ACK for a 2xx is a transaction of its own and gets a fresh
        // branch.
        invite_cseq_ = cseq;
        invite_branch_ = branch;
    }
    send_text(build_request(method, cseq, branch, extra_headers, body));
    return cseq;
}

void DialogPeer::send_ack_for_failure(unsigned cseq) {
    // Only the latest INVITE's branch is remembered, so an older number is ignored.
    if (cseq != invite_cseq_)
        return;
    send_text(build_request("ACK", cseq, invite_branch_, "", ""));
}

void DialogPeer::answer_request(const SipMessage& request) {
    if (request.method == "ACK")
        return;
    int code = 200;
    if (request.method == "INVITE" || request.method == "UPDATE")
        code = 488;  // the component's own offers are not this peer's subject
    std::string text =
        "SIP/2.0 " + std::to_string(code) + (code == 200 ? " OK" : " Not Here") + "\r\n";
    // These headers are echoed so that the component can match the response to its transaction.
    const std::string via = request.header("Via", "v");
    text += "Via: " + via + "\r\n";
    text += "From: " + request.header("From", "f") + "\r\n";
    text += "To: " + request.header("To", "t") + "\r\n";
    text += "Call-ID: " + request.header("Call-ID", "i") + "\r\n";
    text += "CSeq: " + request.header("CSeq") + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    send_text(text);
    // The Call-ID check keeps a late BYE of an earlier call from ending the present one.
    if (request.method == "BYE" && request.header("Call-ID", "i") == call_id_) {
        ended_ = true;
        in_call_ = false;
    }
}

void DialogPeer::take_response(const SipMessage& response) {
    // The first response above 100 that carries a tag sets it, and later ones leave it alone: a
    // tag from a 180 is still used after the 200.
    if (response.status > 100 && remote_tag_.empty())
        remote_tag_ = tag_of(response.header("To", "t"));
    const std::string contact = response.header("Contact", "m");
    if (!contact.empty() && response.status > 100 && response.status < 300)
        remote_target_ = uri_of(contact);
    if (!response.body.empty()) {
        const uint16_t port = audio_port_of(response.body);
        if (port)
            media_port_ = port;
    }
    // 481 says the component no longer knows the dialog, so it counts as ended just as after a
    // BYE.
    if (response.status == 481) {
        ended_ = true;
        in_call_ = false;
    }
}

// Reads until the response with this CSeq number and method arrives, serving the component's
// requests on the way. Returns false at the deadline, leaving out untouched. With provisional set,
// a 1xx other than 100 also counts.
bool DialogPeer::await_response(unsigned cseq, const std::string& method, bool provisional,
                                Clock::time_point deadline, SipMessage* out) {
    char buffer[65536];
    for (;;) {
        // Worked out anew on each turn, so unrelated traffic cannot stretch the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{sip_fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready <= 0)
            continue;
        const ssize_t got = ::recv(sip_fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            continue;
        SipMessage message;
        trace("<< ", std::string(buffer, static_cast<size_t>(got)));
        if (!parse_sip(std::string(buffer, static_cast<size_t>(got)), &message))
            continue;
        if (message.status == 0) {
            answer_request(message);
            continue;
        }
        // Probe ids pass as well as the dialog's own, because stack_answers restores the dialog's
        // id before it waits here.
        if (message.header("Call-ID", "i") != call_id_ &&
            message.header("Call-ID", "i").compare(0, 8, "options-") != 0)
            continue;
        if (message.cseq != cseq || message.method != method)
            continue;
        if (message.status == 100 || (message.status < 200 && !provisional))
            continue;
        // A probe's answer must not change the dialog's tag, target or ended state.
        if (message.header("Call-ID", "i") == call_id_)
            take_response(message);
        *out = message;
        return true;
    }
}

void DialogPeer::send_media(const std::string& bytes, uint16_t port_offset) {
    // No SDP from the component has named an audio port in this dialog yet, so the bytes are
    // dropped.
    if (media_port_ == 0)
        return;
    sockaddr_in component = loopback(static_cast<uint16_t>(media_port_ + port_offset));
    ::sendto(media_fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&component),
             sizeof component);
}

// Sends an OPTIONS outside the dialog and reports whether a 200 comes back in time. build_request
// reads the dialog members, so they are swapped for the probe and put back before waiting, when
// incoming messages are checked against the real call. The dialog's CSeq counter is not touched.
bool DialogPeer::stack_answers(Clock::time_point deadline) {
    static unsigned probe = 0;
    const std::string saved_call_id = call_id_, saved_tag = remote_tag_,
                      saved_target = remote_target_;
    call_id_ = "options-" + std::to_string(++probe);
    remote_tag_.clear();
    remote_target_ = "sip:fonaxis@127.0.0.1:" + std::to_string(component_port_);
    const std::string branch = "z9hG4bK-fuzz-" + std::to_string(++branch_number_);
    send_text(build_request("OPTIONS", 1, branch, "", ""));
    const std::string probe_id = call_id_;
    call_id_ = saved_call_id;
    remote_tag_ = saved_tag;
    remote_target_ = saved_target;
    SipMessage answer;
    // Every probe uses CSeq 1, so a late answer to an earlier one also gets through; the id tells
    // them apart and the loop goes on under the same deadline.
    while (await_response(1, "OPTIONS", false, deadline, &answer))
        if (answer.header("Call-ID", "i") == probe_id)
            return answer.status == 200;
    return false;
}

}  // namespace dialog_fuzz
