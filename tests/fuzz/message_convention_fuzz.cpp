// A MESSAGE body as the receiver classifies it, and the receipts built
// from a stamped one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/message_convention.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pj_str_t body;
    body.ptr = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    body.slen = static_cast<pj_ssize_t>(size);
    const std::string text = body_text(body);
    if (text.size() > size || text.find('\0') != std::string::npos)
        __builtin_trap();

    const bool delivery = is_delivery_receipt(text);
    const bool read = is_read_receipt(text);
    if (delivery && read)
        __builtin_trap();
    if (!has_message_stamp(text))
        return 0;

    // A stamped chat: its receipts must read back as receipts, and a chat
    // made with its stamp must carry a stamp again.
    const std::string stamp = text.substr(1, kStampLength);
    if (!is_delivery_receipt(delivery_receipt_body(text, "sip:fuzz@127.0.0.1")))
        __builtin_trap();
    if (!is_read_receipt(read_receipt_body(stamp)))
        __builtin_trap();
    if (!has_message_stamp(chat_body(stamp, text.substr(1 + kStampLength))))
        __builtin_trap();
    return 0;
}
