// What the incoming-call tests watch: the host events (with a look at the
// stack from the raising thread), the call state reports, the log and the
// responses the stack sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "support/test_host.h"

namespace incoming {

using std::chrono::milliseconds;

// Host connection recording every event; handed to Init in place of the
// session's own so that tests can wait on any condition.
class EventLog : public test_host::ConnectionBase {
public:
    using Events = std::vector<test_host::HostEvent>;
    using Witness = std::function<void(const test_host::HostEvent&)>;

    bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) override;

    // Runs on the raising thread before the event is recorded.
    void set_witness(Witness witness);

    Events events() const;
    // Data of every event of that name, in order.
    std::vector<std::string> data_of(const std::string& name) const;
    bool wait_until(const std::function<bool(const Events&)>& done, milliseconds timeout);
    // Waits for the count-th event of that name; its data goes to *data.
    bool wait_for(const std::string& name, size_t count, milliseconds timeout,
                  std::string* data = nullptr);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    Events events_;
    Witness witness_;
};

// What is wrong with the calls' events: each IncomingCall is followed by a
// CallIsDisconnected of its id before the id rings again, and nothing is
// left ringing or talking. Empty when all is well.
std::string unended_calls(const EventLog::Events& events);

// One call state report as the component's on_call_state saw it.
struct StateReport {
    pjsua_call_id call;
    pjsip_inv_state state;
    int selected_before;  // selected_call when the report came in
    int selected_after;   // and when the component was done with it
};

// Puts a recorder between the stack and the component's on_call_state;
// call after "InitEnv".
void observe_state_reports();
std::vector<StateReport> state_reports();
// Waits until the component has handled a report of that state for the call.
bool wait_for_state_report(pjsua_call_id call, pjsip_inv_state state, milliseconds timeout);

// Counts the final responses to INVITE the stack sends, retransmissions
// included; call after "InitEnv".
void count_sent_invite_responses();
int sent_invite_responses(int code);
// The Call-IDs of the 200 answers to INVITE the calling thread sends from
// watch_answers_sent_here() on; needs count_sent_invite_responses().
void watch_answers_sent_here();
std::vector<std::string> answers_sent_here_since();

// The message of a decorated log line from that sender:
// "12:34:56.789         sender !..message" is the time, the sender padded to
// its field, a thread switch mark and the indentation, then the message.
bool log_message(const std::string& line, const std::string& sender, std::string* message);
// The messages of every captured line of that sender and level.
std::vector<std::string> log_messages(const std::string& sender, int level);

// Whether the bridge sends the source slot's audio to the sink slot.
bool slot_feeds(pjsua_conf_port_id source, pjsua_conf_port_id sink);

// The ring tone as the component keeps it.
struct RingView {
    int users;
    int playing[PJSUA_MAX_CALLS];
    bool to_speaker;  // ring_slot connected to slot 0
};
RingView ring_view();

}  // namespace incoming
