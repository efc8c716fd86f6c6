// The five host properties before, during and after a running stack.
#include <gtest/gtest.h>

#include <string>

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include "app/app_settings.h"
#include "support/test_host.h"

using test_host::empty_variant;
using test_host::free_loopback_port;
using test_host::int_variant;
using test_host::Session;
using test_host::text_variant;
using test_host::to_utf8;
using test_host::wide_of;

namespace {

// Checks what the five properties accept, keep and give back. Values go in and out through a
// Session, and the component keeps the writable ones in the app_settings record, which the STUN
// test reads directly. A write can return true and still leave the old value in place, so the
// tests read back after writing. The last test starts the stack and shows that later writes reach
// the record but not the configuration pjsua runs with.
const char16_t* const kTextProperties[] = {u"Outbound", u"Registrar", u"Stun_srv"};

// A pj_str_t carries its length and need not end in a zero, so the length decides where the text
// stops. It must not be negative, since the cast would turn it into a huge size; a null pointer
// gives an empty string.
std::string as_string(const pj_str_t& text) {
    return text.ptr ? std::string(text.ptr, static_cast<size_t>(text.slen)) : std::string();
}

}  // namespace

TEST(Properties, ValuesRightAfterConstruction) {
    Session session;

    tVariant version = session.read(u"Version");
    EXPECT_EQ(version.vt, VTYPE_PSTR);
    ASSERT_NE(version.pstrVal, nullptr);
    // Counts the three characters of "1.0" without a terminator.
    EXPECT_EQ(version.strLen, 3u);
    EXPECT_EQ(std::string(version.pstrVal, version.strLen), "1.0");

    tVariant port = session.read(u"Local_port");
    EXPECT_EQ(port.vt, VTYPE_I4);
    EXPECT_EQ(port.lVal, 5060);

    for (const char16_t* name : kTextProperties) {
        SCOPED_TRACE(to_utf8(name));
        // The variant goes in typed as an integer; a text property that is not set leaves that
        // type alone instead of returning an empty string.
        tVariant text = session.read(name, VTYPE_I4);
        EXPECT_EQ(text.vt, VTYPE_I4);  // as passed
        EXPECT_EQ(text.wstrLen, 0u);
    }
}

TEST(Properties, LocalPortTakesOnlyPortNumbers) {
    struct Case {
        const char* what;
        tVariant value;
        int32_t expected;
    };
    std::u16string text = u"4001";
    // The rows run in order on one session, so a refused value is expected to leave what an
    // earlier row stored: 4000 survives 0, 65535, -1 and a text, then 1 and 65534 are taken, and
    // 70000 leaves 65534. The accepted range is thus 1 to 65534.
    const Case cases[] = {
        {"4000", int_variant(4000), 4000},    {"0", int_variant(0), 4000},
        {"65535", int_variant(65535), 4000},  {"-1", int_variant(-1), 4000},
        {"text", text_variant(text), 4000},   {"1", int_variant(1), 1},
        {"65534", int_variant(65534), 65534}, {"70000", int_variant(70000), 65534},
    };
    Session session;
    const int32_t number = session.prop(u"Local_port");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because SetPropVal takes a pointer to a variant it may change and the table is
        // const.
        tVariant value = c.value;
        // True for refused values as well, so the read below is what tells the two apart.
        EXPECT_TRUE(session->SetPropVal(number, &value));
        EXPECT_EQ(session.read_int(u"Local_port"), c.expected);
    }
}

TEST(Properties, OutboundKeepsTheLastSipUrl) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // Order matters here too: a refused row expects the last accepted text. The plain host name,
    // the http and tel addresses and the empty text leave the first proxy in place, and "not a url
    // at all" leaves the sips one.
    const Case cases[] = {
        {u"sip:proxy.example.com", u"sip:proxy.example.com"},
        {u"example.com", u"sip:proxy.example.com"},
        {u"http://example.com", u"sip:proxy.example.com"},
        {u"tel:+15551234", u"sip:proxy.example.com"},
        {u"", u"sip:proxy.example.com"},
        {u"sips:secure.example.com:5061", u"sips:secure.example.com:5061"},
        {u"not a url at all", u"sips:secure.example.com:5061"},
        {u"sip:user@proxy.example.com;lr", u"sip:user@proxy.example.com;lr"},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.text));
        EXPECT_TRUE(session.set_text(u"Outbound", c.text));
        EXPECT_EQ(session.read_text(u"Outbound"), c.expected);
    }
}

TEST(Properties, RegistrarTakesAnyTextButNoNumber) {
    Session session;
    // Unlike Local_port and Outbound, which return true for a value they drop, Registrar reports
    // the wrong type with false.
    EXPECT_FALSE(session.set_int(u"Registrar", 5));
    EXPECT_EQ(session.read_text(u"Registrar"), u"");

    // The empty text comes last, after a non-empty one, so reading back "" shows that Registrar
    // can be cleared. Outbound ignores an empty text.
    for (const char16_t* text : {u"sip:registrar.example.com", u"anything at all", u""}) {
        SCOPED_TRACE(to_utf8(text));
        EXPECT_TRUE(session.set_text(u"Registrar", text));
        EXPECT_EQ(session.read_text(u"Registrar"), text);
    }

    // The loop left the property empty, so a real value is stored first; otherwise a number that
    // wiped it would go unnoticed.
    EXPECT_TRUE(session.set_text(u"Registrar", u"sip:kept.example.com"));
    EXPECT_FALSE(session.set_int(u"Registrar", 5));
    EXPECT_EQ(session.read_text(u"Registrar"), u"sip:kept.example.com");
}

TEST(Properties, StunServerFillsTheStunFields) {
    Session session;
    EXPECT_TRUE(session.set_text(u"Stun_srv", u"stun.example.com:3478"));
    EXPECT_EQ(session.read_text(u"Stun_srv"), u"stun.example.com:3478");

    // A reference into the live record, so the checks after the second write see the new values
    // without fetching it again.
    const pjsua_config& config = app_settings.user_agent_config;
    EXPECT_EQ(config.stun_srv_cnt, 1u);
    EXPECT_EQ(as_string(config.stun_host), "stun.example.com:3478");
    EXPECT_EQ(as_string(config.stun_srv[0]), "stun.example.com:3478");

    EXPECT_TRUE(session.set_text(u"Stun_srv", u"stun2.example.com"));
    // Still one server: a new write replaces entry 0 and does not append to the list.
    EXPECT_EQ(config.stun_srv_cnt, 1u);
    EXPECT_EQ(as_string(config.stun_host), "stun2.example.com");
    EXPECT_EQ(as_string(config.stun_srv[0]), "stun2.example.com");
}

TEST(Properties, NumbersOutsideTheTable) {
    Session session;
    for (int32_t number : {-1, 5}) {
        SCOPED_TRACE(number);
        tVariant value = int_variant(4000);
        EXPECT_FALSE(session->GetPropVal(number, &value));
        EXPECT_FALSE(session->SetPropVal(number, &value));
    }
    std::u16string text = u"2.0";
    tVariant version = text_variant(text);
    // Version is a valid number but read-only, so writing it fails in the same way as writing an
    // unknown number.
    EXPECT_FALSE(session->SetPropVal(0, &version));
    tVariant read = session.read(u"Version");
    EXPECT_EQ(std::string(read.pstrVal, read.strLen), "1.0");
    // Had the 4000 written to -1 or 5 landed in a neighbouring property, the default port would
    // have changed.
    EXPECT_EQ(session.read_int(u"Local_port"), 5060);
}

TEST(Properties, LongAndNonAsciiTextsReadBackWhole) {
    struct Case {
        const char* what;
        std::u16string text;
    };
    // 4 units for "sip:", 134 letters and 12 for "@example.com" make 150.
    const std::u16string long_url = u"sip:" + std::u16string(134, u'a') + u"@example.com";
    // 164 UTF-16 units, but 304 bytes in UTF-8, as each of the 140 Cyrillic letters takes two
    // bytes. A limit or length counted in the wrong unit would cut the text or misstate its size.
    const std::u16string long_cyrillic =
        u"\"" + std::u16string(140, u'\u0416') + u"\" <sip:reg@example.com>";
    const Case cases[] = {
        {"150 characters", long_url},
        {"Cyrillic",
         u"\"\u0420\u0435\u0433\u0438\u0441\u0442\u0440\u0430\u0442\u043e\u0440\" "
         u"<sip:reg@example.com>"},
        {"CJK", u"\"\u767b\u9332\u30b5\u30fc\u30d0\u30fc\" <sip:reg@example.com>"},
        {"emoji outside the BMP", u"\"\U0001F600 phone\" <sip:reg@example.com>"},
        {"long Cyrillic", long_cyrillic},
    };
    ASSERT_EQ(long_url.size(), 150u);

    Session session;
    for (const Case& c : cases) {
        // Outbound is in this list as well, so it must accept a quoted display name before
        // <sip:...> and not just a bare URL.
        for (const char16_t* name : kTextProperties) {
            SCOPED_TRACE(std::string(c.what) + " in " + to_utf8(name));
            EXPECT_TRUE(session.set_text(name, c.text));
            tVariant value = session.read(name);
            EXPECT_EQ(value.vt, VTYPE_PWSTR);
            // Both sides count UTF-16 units, so the emoji counts as two.
            EXPECT_EQ(value.wstrLen, c.text.size());
            EXPECT_EQ(wide_of(value), c.text);
            EXPECT_TRUE(session.memory.owns(value.pwstrVal));
        }
    }
}

TEST(Properties, WriteAfterInitEnvChangesOnlyTheStoredValue) {
    Session session;
    const uint16_t port = free_loopback_port();
    ASSERT_TRUE(session.start_on(port));
    // Needed besides start_on, because InitEnv returns true to the host even when the stack fails
    // to start.
    ASSERT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);

    // Always differs from the port in use, so a transport that moved would show.
    const uint16_t other_port = port == 65000 ? 65001 : 65000;
    EXPECT_TRUE(session.set_int(u"Local_port", other_port));
    EXPECT_TRUE(session.set_text(u"Outbound", u"sip:127.0.0.1:5999;lr"));
    EXPECT_TRUE(session.set_text(u"Stun_srv", u"127.0.0.1:3478"));

    EXPECT_EQ(session.read_int(u"Local_port"), other_port);
    EXPECT_EQ(session.read_text(u"Outbound"), u"sip:127.0.0.1:5999;lr");
    EXPECT_EQ(session.read_text(u"Stun_srv"), u"127.0.0.1:3478");

    // The running stack keeps what it was started with.
    for (pjsua_transport_id id : {0, 1}) {
        SCOPED_TRACE(id);
        pjsua_transport_info info;
        ASSERT_EQ(pjsua_transport_get_info(id, &info), PJ_SUCCESS);
        EXPECT_EQ(pj_sockaddr_get_port(&info.local_addr), port);
    }
    // Neither property was set before the start, so pjsua's own copy of the configuration must
    // still have no proxy and no STUN server.
    EXPECT_EQ(pjsua_get_var()->ua_cfg.outbound_proxy_cnt, 0u);
    EXPECT_EQ(pjsua_get_var()->ua_cfg.stun_srv_cnt, 0u);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);
}
