// dump_call_to_log, as the DISCONNECTED report of a call runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "selection_bench.h"

using selection::CallBench;
using selection::decorated_as;
using selection::starts_with_time;
using selection::raw_log;
using selection::RawLogEntry;

namespace {

TEST(CallDump, EachEndedCallIsOneUndecoratedEntryAfterADecoratedLineBreak) {
    CallBench bench;
    ASSERT_TRUE(bench.started());
    ASSERT_EQ(bench.take_calls(2), (std::vector<int>{0, 1})) << bench.peer_diagnostics();
    const std::vector<std::string> incoming = bench.events.texts("IncomingCall");
    ASSERT_EQ(incoming.size(), 2u);

    ASSERT_TRUE(bench.peer_hangs_up(1)) << bench.peer_diagnostics();
    tVariant result = bench.call_int(u"HangupCall", 0);
    ASSERT_TRUE(result.bVal);
    ASSERT_TRUE(bench.wait_disconnected(0)) << bench.peer_diagnostics();
    PJ_LOG(3, ("selection", "after the dumps"));

    const std::vector<RawLogEntry> log = raw_log();
    std::vector<std::string> dumps;
    for (size_t i = 0; i < log.size(); ++i) {
        // The component's decorated line break: a newline and no CR.
        if (!decorated_as(log[i].data, "pjsua_app_common", "\n"))
            continue;
        EXPECT_EQ(log[i].level, 3);
        ASSERT_LT(i + 1, log.size()) << "no entry after the line break";
        const RawLogEntry& dump = log[i + 1];
        EXPECT_EQ(dump.level, 3);
        EXPECT_FALSE(starts_with_time(dump.data)) << dump.data;
        EXPECT_LE(dump.data.size(), 3071u);
        dumps.push_back(dump.data);
    }

    // Calls 1 and 0 ended in that order; the dump is made after the media
    // is gone, in the DISCONNECTED state.
    ASSERT_EQ(dumps.size(), 2u);
    const char* const call_numbers[] = {"2", "1"};  // sipp's numbers of calls 1 and 0
    const std::string infos[] = {incoming[1].substr(incoming[1].find("Call_info=") + 10),
                                 incoming[0].substr(incoming[0].find("Call_info=") + 10)};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(dumps[k]);
        const std::string head = "  [DISCONNCTD] To: " + infos[k] + ";tag=";
        ASSERT_EQ(dumps[k].compare(0, head.size(), head), 0);
        const std::string tag_end = "SIPpTag00" + std::string(call_numbers[k]) + "\r\n";
        EXPECT_NE(dumps[k].find(tag_end), std::string::npos);
        EXPECT_NE(dumps[k].find("\n    Call time: "), std::string::npos);
        EXPECT_NE(dumps[k].find("\n    #0 audio deactivated\n"), std::string::npos);
    }

    // The decoration is back for what follows.
    bool found = false;
    for (const RawLogEntry& entry : log)
        found = found || decorated_as(entry.data, "selection", "after the dumps\n");
    EXPECT_TRUE(found);
    EXPECT_EQ(bench.end_peer(), 0) << bench.peer_diagnostics();
}

}  // namespace
