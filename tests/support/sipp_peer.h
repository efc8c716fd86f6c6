// sipp as a real SIP peer on loopback, run as a child process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace test_host {

// The folder of the sipp scenario files.
std::string sipp_scenario(const std::string& file_name);

class SippPeer {
public:
    // Starts sipp with the scenario on local_port of 127.0.0.1; remote is
    // "127.0.0.1:PORT" for a calling peer, empty for a waiting one. Extra
    // arguments go last (e.g. "-m", "1", "-key", "name", "value").
    SippPeer(const std::string& scenario, uint16_t local_port, const std::string& remote,
             std::vector<std::string> extra = {});
    ~SippPeer();
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    // Waits for sipp to end; its exit status (0: every call passed), or -1
    // when it had to be killed after the timeout.
    int wait(std::chrono::milliseconds timeout);
    // sipp's messages and error log, for failure output.
    std::string diagnostics() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string work_dir_;
};

}  // namespace test_host
