/*
 * Feeds the command-line framework from tests without a network front end. A RecordingSession
 * collects what handlers write, a HandMadeValue stands in for parsed arguments, and two functions
 * push a text line through the real parser, each with a pool that lives for one call.
 */
#include "white_box.h"

#include <cstring>

namespace cli_test {

RecordingSession::RecordingSession(pj_cli_t* cli) {
    op_.on_write_log = &RecordingSession::on_write_log;
    front_.base.cli = cli;
    front_.base.op = &op_;
    front_.owner = this;
    sess_.fe = &front_.base;
}

// The cast holds because base is the first member of Front. The text is bounded by len, not by a
// terminator.
void RecordingSession::on_write_log(pj_cli_front_end* fe, int, const char* data, pj_size_t len) {
    reinterpret_cast<Front*>(fe)->owner->written_.append(data, len);
}

HandMadeValue::HandMadeValue(pj_cli_sess* sess, const std::vector<std::string>& words)
    : storage(words) {
    val.sess = sess;
    val.argc = static_cast<int>(storage.size());
    // The entries point into storage, so they are good only while this object lives and its words
    // stay unchanged. argc still holds the full word count when argv stops at the limit.
    for (size_t i = 0; i < storage.size() && i < PJ_CLI_MAX_ARGS; ++i)
        val.argv[i] = pj_str_t{&storage[i][0], static_cast<pj_ssize_t>(storage[i].size())};
}

const pj_cli_cmd_spec* command_of(const std::string& line) {
    RecordingSession sess(cli_handle.load());
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\n');
    text.push_back('\0');
    pj_pool_t* pool = pj_pool_create(&cli_pool_factory.factory, "cli-test", 1000, 1000, nullptr);
    pj_cli_exec_info info;
    pj_cli_cmd_val val;
    pj_bzero(&val, sizeof val);
    const pj_status_t status = pj_cli_sess_parse(sess.get(), text.data(), &val, pool, &info);
    pj_pool_release(pool);
    return status == PJ_SUCCESS ? val.cmd : nullptr;
}

pj_status_t exec_line(pj_cli_sess* sess, const std::string& line, pj_status_t* handler_status) {
    // A line end puts the framework's parser in its execution mode.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\n');
    text.push_back('\0');
    pj_pool_t* pool = pj_pool_create(&cli_pool_factory.factory, "cli-test", 1000, 1000, nullptr);
    pj_cli_exec_info info;
    pj_bzero(&info, sizeof info);
    info.cmd_ret = -1;
    pj_status_t status = pj_cli_sess_exec(sess, text.data(), pool, &info);
    // A handler's own failure comes back as both status and cmd_ret, so equality means that it
    // ran.
    if (handler_status)  // -1: the framework refused the line, no handler ran
        *handler_status = status == PJ_SUCCESS || status == info.cmd_ret ? info.cmd_ret : -1;
    pj_pool_release(pool);
    return status;
}

}  // namespace cli_test
