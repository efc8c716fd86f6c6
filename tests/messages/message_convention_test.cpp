// The body forms of chat messages and receipts, without a stack.
#include <gtest/gtest.h>

#include <string>

#include "app/host_events.h"
#include "app/message_convention.h"
#include "message_fixture.h"
#include "sipp_trace.h"

namespace messages {
namespace {

// Built from a count and a character, because a string made from the literal "\0" would end at
// that byte and be empty.
const std::string kZero(1, '\0');

// Borrows the text's bytes without copying them, so the string must outlive the result. The length
// comes from size(), which keeps a zero byte inside the text.
pj_str_t view(const std::string& text) {
    return pj_str_t{const_cast<char*>(text.data()), static_cast<pj_ssize_t>(text.size())};
}

struct Case {
    std::string body;
    bool expected;
};

TEST(MessageConvention, DeliveryReceiptPrefix) {
    // The match is exact from the first byte, and what follows "OK" is left open: "OKanything"
    // passes, while "Ok" or LF in place of CR fails. Where a digit comes next, the marker is
    // joined on from kSo, since \x0e2 would be read as one longer escape.
    const Case cases[] = {
        {"\r\x0e\rOK", true},
        {"\r\x0e\rOK20260101120000<sip:bob@127.0.0.1>", true},
        {"\r\x0e\rOKanything", true},
        {"\r\x0e\rOk20260101120000<sip:bob@127.0.0.1>", false},
        {"\r\x0e\rok20260101120000", false},
        {"\r\x0e\rO", false},
        {"\x0e\rOK20260101120000", false},
        {"\n\x0e\nOK20260101120000", false},
        {"\r\x0e\r OK20260101120000", false},
        {"\r\x0e\rIsRead20260101120000", false},
        {kSo + "20260101120000|OK", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.body));
        EXPECT_EQ(is_delivery_receipt(c.body), c.expected);
    }
}

TEST(MessageConvention, ReadReceiptPrefix) {
    const Case cases[] = {
        {"\r\x0e\rIsRead", true},
        {"\r\x0e\rIsRead20260101120000", true},
        {"\r\x0e\risread20260101120000", false},
        {"\r\x0e\rISREAD20260101120000", false},
        {"\r\x0e\rIsRea", false},
        {"\x0e\rIsRead20260101120000", false},
        {"\r\x0e\rOK20260101120000", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.body));
        EXPECT_EQ(is_read_receipt(c.body), c.expected);
    }
}

TEST(MessageConvention, MessageStamp) {
    // The answers follow from a range for each digit, not from the calendar: month 19, day 39,
    // hour 29 and second 69 pass, while month 20, day 40, hour 30 and second 70 fail. Years run
    // from 2014 to 2099. The colon row is there because ':' comes directly after '9' in ASCII. The
    // bar and text after the stamp are optional.
    const Case cases[] = {
        {kSo + "20191231235959|last second of 2019", true},
        {kSo + "20201231235959|last second of 2020", true},
        {kSo + "20261231235959|last second of 2026", true},
        {kSo + "20991231235959|last second of 2099", true},
        {kSo + "20140101000000|first second of 2014", true},
        {kSo + "20131231235959|2013", false},
        {kSo + "21000101000000|2100", false},
        {kSo + "20100101000000|2010", false},
        {kSo + "20090101000000|2009", false},
        {kSo + "19990101000000|1999", false},
        {kSo + "30260101000000|3026", false},
        {kSo + "20261901000000|month 19", true},
        {kSo + "20262001000000|month 20", false},
        {kSo + "20260101126900|minute 69", true},
        {kSo + "20260101127000|minute 70", false},
        {kSo + "20260101120060|second 60", true},
        {kSo + "20260101120069|second 69", true},
        {kSo + "20260101120070|second 70", false},
        {kSo + "20260101300000|hour 30", false},
        {kSo + "20260101290000|hour 29", true},
        {kSo + "20260140120000|day 40", false},
        {kSo + "20260139120000|day 39", true},
        {kSo + "2026010112000a|a letter", false},
        {kSo + "2026:101120000|a colon", false},
        {kSo + "20260101120000", true},
        {kSo + "2026010112000", false},
        {"\x0e", false},
        {"", false},
        {"X20260101120000|no marker", false},
        {"20260101120000|no marker", false},
        {"\r\x0e\rOK20260101120000", false},
        {kSo + "2026" + kZero + "0101120000|zero byte", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.body));
        EXPECT_EQ(has_message_stamp(c.body), c.expected);
    }
}

TEST(MessageConvention, BodyTextEndsAtTheFirstZeroByte) {
    struct TextCase {
        std::string bytes;
        pj_ssize_t length;
        std::string expected;
    };
    // The length is given apart from the bytes so that it can fall short of them or be negative.
    // The first row's 21 is 1 marker, 14 digits, 1 bar and 5 letters; the second row has 22 bytes,
    // but its text ends at the zero byte at index 19.
    const TextCase cases[] = {
        {kSo + "20260101120000|hello", 21, kSo + "20260101120000|hello"},
        {kSo + "20260101120000|hel" + kZero + "lo", 22, kSo + "20260101120000|hel"},
        {kSo + "2026" + kZero + "0101120000|hello", 22, kSo + "2026"},
        {kZero + "abc", 4, ""},
        {"abcdef", 3, "abc"},
        {"abc", 0, ""},
        {"abc", -1, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(visible(c.bytes) + " length " + std::to_string(c.length));
        pj_str_t body{const_cast<char*>(c.bytes.data()), c.length};
        EXPECT_EQ(body_text(body), c.expected);
    }
    pj_str_t none{nullptr, 5};
    EXPECT_EQ(body_text(none), "");
    // The stamp is looked for in what the zero byte leaves.
    const std::string cut = kSo + "2026010112" + kZero + "0000|x";
    // Ten digits remain before the zero byte, four short of a stamp, though the whole body holds
    // fourteen.
    EXPECT_FALSE(has_message_stamp(body_text(view(cut))));
}

TEST(MessageConvention, ChatBody) {
    // The parts are joined as given: the stamp is not checked, a bar in the text is not escaped,
    // and percent signs must come through untouched, as they would not in a printf format.
    EXPECT_EQ(chat_body("20260101120000", "Hello, world"), kSo + "20260101120000|Hello, world");
    EXPECT_EQ(chat_body("20260101120000", ""), kSo + "20260101120000|");
    EXPECT_EQ(chat_body("", ""), "\x0e|");
    EXPECT_EQ(chat_body("%s%n%d", "100% | sure"), "\x0e%s%n%d|100% | sure");
    EXPECT_EQ(chat_body("2026", "short stamp"), kSo + "2026|short stamp");
}

TEST(MessageConvention, DeliveryReceiptBody) {
    const std::string chat = kSo + "20260101120000|Hello";
    EXPECT_EQ(delivery_receipt_body(chat, "<sip:bob@127.0.0.1>"),
              "\r\x0e\rOK20260101120000<sip:bob@127.0.0.1>");
    EXPECT_EQ(delivery_receipt_body(chat, "\"Bob\" <sip:bob@127.0.0.1>"),
              "\r\x0e\rOK20260101120000\"Bob\" <sip:bob@127.0.0.1>");
    // Only the stamp's bytes 1-14 of the chat are taken.
    EXPECT_EQ(delivery_receipt_body(kSo + "20260101120000", ""), "\r\x0e\rOK20260101120000");
    // Nineteen digits stand before the bar: the first fourteen are taken, "12345" is dropped and
    // "f" follows at once.
    EXPECT_EQ(delivery_receipt_body(kSo + "2026010112000012345|x", "f"),
              "\r\x0e\rOK20260101120000f");
}

TEST(MessageConvention, ReadReceiptBody) {
    // A longer stamp is cut to fourteen characters; a shorter one is used whole, neither padded
    // nor refused, so an empty one leaves the bare prefix.
    const struct {
        std::string stamp;
        std::string expected;
    } cases[] = {
        {"20260101120000", "\r\x0e\rIsRead20260101120000"},
        {"20260101120000123456", "\r\x0e\rIsRead20260101120000"},
        {"12345", "\r\x0e\rIsRead12345"},
        {"", "\r\x0e\rIsRead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(read_receipt_body(c.stamp), c.expected);
    }
}

// What the builders make is what the receiving side recognises, and the
// receipts' events find the chat's stamp where they look for it.
TEST(MessageConvention, BuiltBodiesAreRecognisedByTheReceiver) {
    const std::string stamp = "20260315184502";
    const std::string chat = chat_body(stamp, "Hi");
    EXPECT_TRUE(has_message_stamp(chat));
    EXPECT_FALSE(is_delivery_receipt(chat));
    EXPECT_FALSE(is_read_receipt(chat));

    const std::string delivery = delivery_receipt_body(chat, "<sip:bob@127.0.0.1>");
    EXPECT_TRUE(is_delivery_receipt(delivery));
    EXPECT_FALSE(is_read_receipt(delivery));
    EXPECT_FALSE(has_message_stamp(delivery));

    const std::string read = read_receipt_body(stamp);
    EXPECT_TRUE(is_read_receipt(read));
    EXPECT_FALSE(is_delivery_receipt(read));

    const std::string from = "<sip:carol@127.0.0.1>";
    // Both event texts are made between the two clock readings, so the time in them must lie in
    // that range even if the second changes on the way.
    const std::string before = local_stamp();
    const std::string received = msg_received_text(view(delivery), view(from));
    const std::string read_text = msg_read_text(view(read), view(from));
    const std::string after = local_stamp();
    // The chat's stamp comes first, then the time of the event, then the sender without angle
    // brackets: carol from the second argument, not the bob in the receipt's body.
    EXPECT_TRUE(matches_with_stamp(stamp + "/{NOW}|sip:carol@127.0.0.1", received, before, after));
    EXPECT_TRUE(matches_with_stamp(stamp + "/{NOW}|sip:carol@127.0.0.1", read_text, before, after));
}

}  // namespace
}  // namespace messages
