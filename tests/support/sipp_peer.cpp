/*
 * Runs sipp as a child process and collects its exit status and logs. The constructor builds the
 * command line, forks and executes sipp with its output going to files in a work directory. wait()
 * then reaps the child or kills it at the deadline, and diagnostics() reads the files back. The
 * destructor removes those files, so diagnostics have to be taken while the object lives.
 */
#include "sipp_peer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef FONAXIS_SIPP_DIR
#error FONAXIS_SIPP_DIR must name the folder of the sipp scenarios
#endif

namespace test_host {

namespace {

std::string make_work_dir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/fonaxis-sipp-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

// A file that cannot be opened gives an empty string, so diagnostics() also works when sipp wrote
// no log.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string sipp_scenario(const std::string& file_name) {
    return std::string(FONAXIS_SIPP_DIR) + "/" + file_name;
}

SippPeer::SippPeer(const std::string& scenario, uint16_t local_port, const std::string& remote,
                   std::vector<std::string> extra)
    : work_dir_(make_work_dir()) {
    std::vector<std::string> args = {
        "sipp", "-sf", scenario, "-i", "127.0.0.1", "-p", std::to_string(local_port), "-nostdin"};
    // sipp gives up by itself after 60 seconds and reports that as an error, independently of the
    // deadline passed to wait().
    args.insert(args.end(),
                {"-trace_err", "-error_file", work_dir_ + "/errors.log", "-trace_msg",
                 "-message_file", work_dir_ + "/messages.log", "-timeout", "60", "-timeout_error"});
    args.insert(args.end(), extra.begin(), extra.end());
    if (!remote.empty())
        args.push_back(remote);

    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char*> argv;
        // argv only borrows the characters of args, which therefore must stay unchanged until
        // execvp.
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const std::string out = work_dir_ + "/stdout.log";
        FILE* sink = std::fopen(out.c_str(), "w");
        if (sink) {
            dup2(fileno(sink), STDOUT_FILENO);
            dup2(fileno(sink), STDERR_FILENO);
        }
        // sipp gets none of the stack's sockets.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            close(fd);
        execvp("sipp", argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and wait() then answers 127.
        _exit(127);
    }
}

SippPeer::~SippPeer() {
    // A child not yet reaped is collected here, or killed if it still runs, so it does not outlive
    // the object.
    if (pid_ > 0 && status_ == -1)
        wait(std::chrono::milliseconds(0));
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_, ignored);
}

int SippPeer::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    // The child can be reaped only once, so later calls answer from the stored status.
    if (status_ != -1)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int raw = 0;
    for (;;) {
        // Polling comes before the deadline check, so even a zero timeout picks up a child that
        // has already ended.
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child ended by a signal has no exit status; 128 keeps that case distinct from
            // success and from -1.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    // After SIGKILL this blocking wait removes the zombie.
    waitpid(pid_, &raw, 0);
    status_ = -1;
    // The system may reuse a reaped process id, so it is forgotten; later calls and the destructor
    // then leave it alone.
    pid_ = -1;
    return -1;
}

std::string SippPeer::diagnostics() const {
    return "sipp output:\n" + read_file(work_dir_ + "/stdout.log") + "\nsipp errors:\n" +
           read_file(work_dir_ + "/errors.log") + "\nsipp messages:\n" +
           read_file(work_dir_ + "/messages.log");
}

}  // namespace test_host
