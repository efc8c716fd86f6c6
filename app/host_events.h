// Host events: every event the component raises goes through here.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "../host/native_api.h"
#include "../host/platform_time.h"

// The host connection events go to. Set by "InitEnv"; moved to another live
// object's connection when its object goes. No lock is held across the
// host's ExternalEvent, so the host may call the component from inside it;
// a connection that leaves is not called again once store or replace has
// returned.
class HostConnection {
public:
    void store(IAddInDefBase* connection);
    IAddInDefBase* load() const;
    // Stores replacement when leaving is the stored connection.
    void replace(IAddInDefBase* leaving, IAddInDefBase* replacement);
    // ExternalEvent on the stored connection; false when none is stored
    // or the host did not take the event.
    bool raise(WCHAR_T* source, WCHAR_T* name, WCHAR_T* data);

private:
    struct Call {
        std::thread::id thread;
        IAddInDefBase* connection;
    };

    // Sets the connection, then waits until the one it took the place of
    // is in no ExternalEvent on another thread. Calls on this thread, and
    // on threads that are themselves waiting here, are not waited for:
    // they are further up those threads' own stacks.
    void exchange(std::unique_lock<std::mutex>& lock, IAddInDefBase* connection);
    bool in_use_elsewhere(IAddInDefBase* connection) const;

    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable call_ended_;
    IAddInDefBase* connection_ = nullptr;
    std::vector<Call> calls_;               // ExternalEvent calls in progress
    std::vector<std::thread::id> waiting_;  // threads inside exchange
};

extern HostConnection host_connection;

// Events the host's queue holds before it drops one; set on every
// connection the component is given.
constexpr long kEventBufferDepth = 10000;

namespace event_name {
extern const char16_t kCallIsDisconnected[];
extern const char16_t kConfirmed[];
extern const char16_t kIncomingCall[];
extern const char16_t kRemoteHold[];
extern const char16_t kCallIsActive[];
extern const char16_t kRegAccountStatus[];
extern const char16_t kMsgIsReceived[];
extern const char16_t kMsgIsRead[];
extern const char16_t kIncomingMsg[];
extern const char16_t kMsgIsSentOk[];
}  // namespace event_name

// Whether an event raised now would reach the host.
bool host_events_enabled();

// Converts the text and hands it to the host; the host's answer is ignored.
void raise_host_event(const char16_t* name, const std::string& text);

// printf-style formatting of a text sized to fit; the format is always ours.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "YYYYMMDDhhmmss" of the given time; the current one below.
std::string format_stamp(const LocalTime& time);
std::string format_message_stamp();

// The From or To text of a message without its first and last character.
std::string strip_address_brackets(const pj_str_t& text);

// Event texts.
std::string call_disconnected_text(const pjsua_call_info& info);
std::string confirmed_text(const pjsua_call_info& info);
std::string incoming_call_text(const pjsua_call_info& info);
std::string call_id_text(pjsua_call_id call_id);
std::string reg_account_status_text(const pjsua_acc_info& info);
std::string msg_received_text(const pj_str_t& body, const pj_str_t& from);
std::string msg_read_text(const pj_str_t& body, const pj_str_t& from);
std::string incoming_msg_text(const pj_str_t& body, const pj_str_t& from, const pj_str_t& to);
std::string msg_sent_ok_text(const pj_str_t& account_uri, const std::string& destination,
                             const std::string& chat_body);
