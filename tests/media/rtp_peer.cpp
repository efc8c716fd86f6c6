/*
 * Sends a paced tone as RTP and gathers the mu-law audio that comes back, both on one thread that
 * runs from constructor to destructor. That thread sends whenever a packet is due and otherwise
 * waits on the socket for input. Callers meet it only through the target, payload type and
 * received audio, under the mutex; the sequence number, timestamp and sample count are the
 * thread's own and need no lock.
 */
#include "rtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include <pjmedia.h>

#include "support/loopback.h"

namespace media {

namespace {

constexpr unsigned kSamplesPerPacket = 160;  // 20 ms at 8 kHz
constexpr size_t kHeaderSize = 12;
constexpr uint32_t kSsrc = 0x1F0A0515;
constexpr double kAmplitude = 0.5 * 32767;

// The PCMU payload of an RTP packet; empty for anything else.
std::string pcmu_payload(const unsigned char* packet, size_t size) {
    // Wants RTP version 2 and payload type 0; the mask drops the marker bit.
    if (size < kHeaderSize || (packet[0] >> 6) != 2 || (packet[1] & 0x7F) != 0)
        return std::string();
    // Each contributing source adds four bytes: a first byte of 0x82 puts the start at 20.
    size_t start = kHeaderSize + 4u * (packet[0] & 0x0F);
    if ((packet[0] & 0x10) != 0) {
        if (size < start + 4)
            return std::string();
        // The extension's length counts 32-bit words after its own four-byte header.
        start += 4 + 4u * ((packet[start + 2] << 8) | packet[start + 3]);
    }
    // Without this check, size - start would wrap round to a huge length.
    if (start > size)
        return std::string();
    return std::string(reinterpret_cast<const char*>(packet) + start, size - start);
}

}  // namespace

RtpPeer::RtpPeer(double tone_hz) : tone_hz_(tone_hz) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback UDP socket for RTP");
    port_ = ntohs(address.sin_port);
    // Started last, as run() uses the socket at once.
    thread_ = std::thread([this] { run(); });
}

RtpPeer::~RtpPeer() {
    stopping_ = true;
    // Joined before the close, so the thread never polls a closed descriptor.
    thread_.join();
    close(socket_);
}

void RtpPeer::send_to(uint16_t port, int payload_type) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = port;
    payload_type_ = payload_type;
}

std::string RtpPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t RtpPeer::received_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

// Paces the packets by the clock and reads what comes in between them.
void RtpPeer::run() {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(20);
    auto next = clock::now();
    while (!stopping_) {
        const auto now = clock::now();
        if (now >= next) {
            send_packet();
            // Steps from the due time, not from now, so delays don't add up and late packets are
            // caught up.
            next += period;
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        pollfd ready{socket_, POLLIN, 0};
        // The cast rounds down, so 7.9 ms becomes 7; adding one avoids spinning through the last
        // fraction.
        if (poll(&ready, 1, static_cast<int>(wait.count()) + 1) > 0)
            receive_all();
    }
}

void RtpPeer::send_packet() {
    uint16_t target;
    int payload_type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target = target_;
        payload_type = payload_type_;
    }
    // Returns before any counter moves, so a resumed stream has no gap in its numbering.
    if (target == 0)
        return;
    unsigned char packet[kHeaderSize + kSamplesPerPacket] = {
        0x80, static_cast<unsigned char>(payload_type)};
    packet[2] = static_cast<unsigned char>(sequence_ >> 8);
    packet[3] = static_cast<unsigned char>(sequence_);
    for (int i = 0; i < 4; ++i) {
        packet[4 + i] = static_cast<unsigned char>(timestamp_ >> (24 - 8 * i));
        packet[8 + i] = static_cast<unsigned char>(kSsrc >> (24 - 8 * i));
    }
    // sample_ runs on across packets, which keeps the sine free of jumps at their borders.
    for (unsigned i = 0; i < kSamplesPerPacket; ++i, ++sample_) {
        const double value = kAmplitude * std::sin(2 * M_PI * tone_hz_ * sample_ / 8000.0);
        const int linear = static_cast<int>(std::lround(value));
        packet[kHeaderSize + i] = static_cast<unsigned char>(
            payload_type == kPcma ? pjmedia_linear2alaw(linear) : pjmedia_linear2ulaw(linear));
    }
    ++sequence_;
    timestamp_ += kSamplesPerPacket;
    const sockaddr_in address = loopback(target);
    sendto(socket_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&address),
           sizeof address);
}

void RtpPeer::receive_all() {
    unsigned char packet[2048];
    ssize_t got;
    // Drains all waiting packets without blocking, so sending stays on time.
    while ((got = recv(socket_, packet, sizeof packet, MSG_DONTWAIT)) > 0) {
        const std::string payload = pcmu_payload(packet, static_cast<size_t>(got));
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += payload;
    }
}

}  // namespace media
