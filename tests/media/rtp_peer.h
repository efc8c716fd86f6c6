// The audio end of a sipp caller: a loopback UDP socket that sends a tone
// to the component every 20 ms (PCMU or PCMA) and keeps the PCMU audio it
// gets back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace media {

class RtpPeer {
public:
    explicit RtpPeer(double tone_hz);
    ~RtpPeer();
    RtpPeer(const RtpPeer&) = delete;
    RtpPeer& operator=(const RtpPeer&) = delete;

    uint16_t port() const { return port_; }
    static constexpr int kPcmu = 0;
    static constexpr int kPcma = 8;

    // Sends the tone to that port of 127.0.0.1 from now on, in that payload
    // type; port 0 stops it.
    void send_to(uint16_t port, int payload_type = kPcmu);
    // The mu-law samples received so far (8000 a second).
    std::string received() const;
    size_t received_size() const;

private:
    void run();
    void send_packet();
    void receive_all();

    const double tone_hz_;
    int socket_ = -1;
    uint16_t port_ = 0;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
    uint64_t sample_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // guards target_, payload_type_ and received_
    uint16_t target_ = 0;
    int payload_type_ = kPcmu;
    std::string received_;
    std::thread thread_;
};

}  // namespace media
