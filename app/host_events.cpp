#include "host_events.h"
#include "pj_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <vector>

#include "../host/platform_text.h"

HostConnection host_connection;

void HostConnection::store(IAddInDefBase* connection) {
    std::unique_lock<std::mutex> lock(mutex_);
    exchange(lock, connection);
}

IAddInDefBase* HostConnection::load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock ends with the return, so the result serves as a null test; calls to the host belong
    // in raise, which keeps the lock.
    return connection_;
}

void HostConnection::replace(IAddInDefBase* leaving, IAddInDefBase* replacement) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (connection_ == leaving)
        exchange(lock, replacement);
}

bool HostConnection::raise(WCHAR_T* source, WCHAR_T* name, WCHAR_T* data) {
    IAddInDefBase* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection = connection_;
        if (!connection)
            return false;
        calls_.push_back(Call{std::this_thread::get_id(), connection});
    }
    // Ends this call's entry however ExternalEvent leaves.
    struct CallEnd {
        HostConnection& owner;
        ~CallEnd() {
            {
                std::lock_guard<std::mutex> lock(owner.mutex_);
                const std::thread::id self = std::this_thread::get_id();
                // The newest entry of this thread is this call's.
                for (auto call = owner.calls_.rbegin(); call != owner.calls_.rend(); ++call)
                    if (call->thread == self) {
                        owner.calls_.erase(std::next(call).base());
                        break;
                    }
            }
            owner.call_ended_.notify_all();
        }
    } end{*this};
    return connection->ExternalEvent(source, name, data);
}

void HostConnection::exchange(std::unique_lock<std::mutex>& lock, IAddInDefBase* connection) {
    IAddInDefBase* leaving = connection_;
    connection_ = connection;
    if (!leaving || leaving == connection || !in_use_elsewhere(leaving))
        return;
    const std::thread::id self = std::this_thread::get_id();
    waiting_.push_back(self);
    // A thread now waiting may be what another waiter waits for.
    call_ended_.notify_all();
    call_ended_.wait(lock, [&] { return !in_use_elsewhere(leaving); });
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), self));
}

bool HostConnection::in_use_elsewhere(IAddInDefBase* connection) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const Call& call : calls_)
        if (call.connection == connection && call.thread != self &&
            std::find(waiting_.begin(), waiting_.end(), call.thread) == waiting_.end())
            return true;
    return false;
}

namespace event_name {
// The host receives these names as spelled here, capitals included, so changing one changes the
// interface.
const char16_t kCallIsDisconnected[] = u"CallIsDisconnected";
const char16_t kConfirmed[] = u"Confirmed";
const char16_t kIncomingCall[] = u"IncomingCall";
const char16_t kRemoteHold[] = u"RemoteHold";
const char16_t kCallIsActive[] = u"CallIsActive";
const char16_t kRegAccountStatus[] = u"RegAccountStatus";
const char16_t kMsgIsReceived[] = u"MSGIsReceived";
const char16_t kMsgIsRead[] = u"MSGIsRead";
const char16_t kIncomingMsg[] = u"IncomingMSG";
const char16_t kMsgIsSentOk[] = u"MSGIsSentOK";
}  // namespace event_name

namespace {

const char16_t kEventSource[] = u"ComponentNative";

// Bytes first..last (inclusive) of a body, as far as it has them.
std::string body_slice(const pj_str_t& body, long first, long last) {
    if (body.slen <= first)
        return std::string();
    // end is exclusive. Bytes 5 to 18 of a 40-byte body give end 19 and 14 bytes; of a 10-byte
    // body, end 10 and 5 bytes. A negative last takes the rest.
    long end = last < 0 || last >= body.slen ? body.slen : last + 1;
    return std::string(body.ptr + first, static_cast<size_t>(end - first));
}

}  // namespace

bool host_events_enabled() {
    return host_connection.load() != nullptr;
}

void raise_host_event(const char16_t* name, const std::string& text) {
    // Saves the conversions when no host is connected; raise tests again under its lock, as the
    // connection may go in between.
    if (!host_events_enabled())
        return;
    HostString source = to_host_text(kEventSource);
    HostString event = to_host_text(name);
    HostString data = to_host_text(narrow_to_wide(text.c_str()));
    try {
        host_connection.raise(source.data(), event.data(), data.data());
    } catch (...) {
        // Nothing the host throws may reach the stack's threads.
    }
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // second pass.
    va_list count_args;
    va_copy(count_args, args);
    int length = std::vsnprintf(nullptr, 0, format, count_args);
    va_end(count_args);
    std::string text;
    // A negative length means a formatting error and gives an empty text, as zero does. The extra
    // byte holds the terminator, which assign leaves out.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

std::string format_stamp(const LocalTime& time) {
    // 7 March 2024, 09:05:02 becomes 20240307090502, the 14 characters of kStampLength for a
    // four-digit year.
    return format_text("%d%02d%02d%02d%02d%02d", time.year, time.month, time.day, time.hour,
                       time.minute, time.second);
}

std::string format_message_stamp() {
    return format_stamp(get_local_time());
}

std::string strip_address_brackets(const pj_str_t& text) {
    // Guards the subtraction below: "<>" gives an empty text, and a single character would give a
    // negative length.
    if (text.slen < 2)
        return std::string();
    return std::string(text.ptr + 1, static_cast<size_t>(text.slen - 2));
}

std::string call_disconnected_text(const pjsua_call_info& info) {
    // For example "3; reason=486 (Busy Here); duration=0"; the duration is in whole seconds.
    return format_text("%d; reason=%d (%s); duration=%d", info.id, info.last_status,
                       to_string(info.last_status_text).c_str(),
                       static_cast<int>(info.connect_duration.sec));
}

std::string confirmed_text(const pjsua_call_info& info) {
    return format_text("%d; reason= (%s)", info.id, to_string(info.state_text).c_str());
}

std::string incoming_call_text(const pjsua_call_info& info) {
    return format_text("%d; Call_info=%s", info.id, to_string(info.remote_info).c_str());
}

std::string call_id_text(pjsua_call_id call_id) {
    return format_text("%d", call_id);
}

std::string reg_account_status_text(const pjsua_acc_info& info) {
    return format_text("%d|%d; Account ID=%d", static_cast<int>(info.status),
                       static_cast<int>(info.expires), info.id);
}

std::string msg_received_text(const pj_str_t& body, const pj_str_t& from) {
    // The delivery prefix takes bytes 0 to 4, so the 14-byte stamp lies at 5 to 18. The text pairs
    // that stamp with the time of arrival.
    return body_slice(body, 5, 18) + "/" + format_message_stamp() + "|" +
           strip_address_brackets(from);
}

std::string msg_read_text(const pj_str_t& body, const pj_str_t& from) {
    // The read prefix is 9 bytes long, which puts the stamp at 9 to 22.
    return body_slice(body, 9, 22) + "/" + format_message_stamp() + "|" +
           strip_address_brackets(from);
}

std::string incoming_msg_text(const pj_str_t& body, const pj_str_t& from, const pj_str_t& to) {
    // Follows the layout of chat_body: marker at 0, stamp at 1 to 14, "|" at 15 and the text from
    // 16.
    return "<" + body_slice(body, 1, 14) + "/" + format_message_stamp() + "|~From=" +
           strip_address_brackets(from) + "~To=" + strip_address_brackets(to) + ">" +
           body_slice(body, 16, -1);
}

std::string msg_sent_ok_text(const pj_str_t& account_uri, const std::string& destination,
                             const std::string& chat_body) {
    // Drops the chat marker and keeps stamp, "|" and text. The empty case is apart because
    // substr(1) throws on an empty string.
    return "<~From=" + to_string(account_uri) + "~To=" + destination + ">" +
           (chat_body.empty() ? std::string() : chat_body.substr(1));
}
