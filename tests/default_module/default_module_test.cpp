// The module that answers what nothing else in the stack took: stray ACK,
// NOTIFY, unknown methods and REGISTER, with sipp sending the requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <pjsua-lib/pjsua.h>

#include "messages/message_fixture.h"
#include "messages/sipp_trace.h"

using messages::kSippTimeout;
using messages::received;
using messages::TracedMessage;
using test_host::free_loopback_port;
using test_host::sipp_scenario;
using test_host::SippPeer;

namespace {

// Compared as a whole with the header, so another stack version or platform name changes the
// expected text here.
const char kUserAgent[] = "PJSUA v2.12.1/win32";

struct RegisterCase {
    const char* name;
    // A complete header line and not just a value. Cases without an Expires header fill the place
    // with a Subject line.
    std::string expires_header;
    // One or more complete header lines; a case with two Contact headers joins them with a line
    // break inside the string.
    std::string contact_headers;
    std::vector<std::string> contacts;  // the Contact values of the 200
};

class DefaultModule : public messages::MessageTest {
protected:
    // Runs the scenario once against the component; sipp's exit status.
    int run(const std::string& scenario, std::vector<std::string> keys, std::string* diagnostics) {
        // "-m 1" ends sipp after one call, and the scenario's own keys follow the common
        // arguments.
        std::vector<std::string> args = {"-ci", "127.0.0.1", "-m", "1"};
        args.insert(args.end(), keys.begin(), keys.end());
        SippPeer peer(sipp_scenario(scenario), free_loopback_port(), target(), args);
        // Waiting comes first so that the trace is read after sipp is done. The status is held
        // back until the diagnostics are stored, which lets a caller print them when the run
        // failed.
        const int status = peer.wait(kSippTimeout);
        *diagnostics = peer.diagnostics();
        return status;
    }

    // The one response sipp received.
    TracedMessage only_response(const std::string& diagnostics) {
        const std::vector<TracedMessage> responses = received(diagnostics);
        // The ASSERT macros work only in functions returning void, so this one records the failure
        // and goes on. For no response it returns an empty message, whose checks then fail in the
        // caller, since front() of an empty vector is undefined.
        EXPECT_EQ(responses.size(), 1u) << diagnostics;
        return responses.empty() ? TracedMessage() : responses.front();
    }

    // Sends each case's REGISTER and checks the 200 built from it.
    template <size_t N>
    void expect_register_answers(const RegisterCase (&cases)[N]) {
        // Taking the array by reference lets the size be deduced, so a new case needs no count. A
        // sipp failure leaves the function and skips the remaining cases.
        for (const RegisterCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::string diagnostics;
            ASSERT_EQ(run("default_module_register.xml",
                          {"-key", "expires_header", c.expires_header, "-key", "contact_headers",
                           c.contact_headers},
                          &diagnostics),
                      0)
                << diagnostics;
            const TracedMessage response = only_response(diagnostics);
            EXPECT_TRUE(response.is_response(200)) << response.start_line;
            // Compares values and order, so the contacts must come back in the order in which they
            // were sent.
            EXPECT_EQ(response.values("Contact"), c.contacts);
            EXPECT_EQ(response.values("Server"),
                      std::vector<std::string>{"pjsua simple registrar"});
            // The request's own headers, its kept contacts and Server: nothing else.
            std::vector<std::string> names = response.header_names();
            // Seven names, plus one Contact for each kept contact: two contacts make nine. Both
            // lists are sorted before the comparison, so the order is free, but an extra, missing
            // or repeated header fails.
            std::vector<std::string> expected = {"Via",  "Call-ID", "From",          "To",
                                                 "CSeq", "Server",  "Content-Length"};
            expected.insert(expected.end(), c.contacts.size(), "Contact");
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
            EXPECT_EQ(response.value("CSeq"), "1 REGISTER");
        }
    }
};

// The endpoint's Allow header as the stack prints it, without its name.
std::string endpoint_allow() {
    // Null when the endpoint has no such capability. The empty string returned then is caught by
    // the assertion in the test that uses it.
    const pjsip_hdr* allow =
        pjsip_endpt_get_capability(pjsua_get_pjsip_endpt(), PJSIP_H_ALLOW, nullptr);
    if (!allow)
        return std::string();
    char text[512];
    // The result is negative when the header does not fit in the buffer, and is then treated as an
    // empty text instead of being cast to a huge length.
    const int length = pjsip_hdr_print_on(const_cast<pjsip_hdr*>(allow), text, sizeof text);
    const std::string printed(text, length > 0 ? static_cast<size_t>(length) : 0);
    const std::string name = "Allow: ";
    return printed.compare(0, name.size(), name) == 0 ? printed.substr(name.size()) : printed;
}

size_t position_of(const std::vector<std::string>& names, const std::string& name) {
    // A name that does not occur gives the size of the list, one past the last valid position.
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Modules just before and just after priority 163 that note the methods
// of the requests that reach them and take none.
std::mutex probe_mutex;
// Written from the stack's callbacks and read by the test, so both vectors are touched only with
// probe_mutex held.
std::vector<std::string> seen_before;
std::vector<std::string> seen_after;

void note(std::vector<std::string>& seen, pjsip_rx_data* request) {
    const pj_str_t& name = request->msg_info.msg->line.req.method.name;
    std::lock_guard<std::mutex> lock(probe_mutex);
    seen.emplace_back(name.ptr, static_cast<size_t>(name.slen));
}

pj_bool_t note_before(pjsip_rx_data* request) {
    note(seen_before, request);
    // Returning false lets the request go on to the next module. Returning true would end its way
    // here and hide it from the module under test.
    return PJ_FALSE;
}

pj_bool_t note_after(pjsip_rx_data* request) {
    note(seen_after, request);
    return PJ_FALSE;
}

// The structure is zeroed so that callbacks not set here are null and get skipped. The name is not
// copied, so it must stay valid as long as the module, as a string literal does.
pjsip_module probe(const char* name, int priority, pj_bool_t (*on_rx_request)(pjsip_rx_data*)) {
    pjsip_module module;
    pj_bzero(&module, sizeof module);
    module.name = pj_str(const_cast<char*>(name));
    // PJSIP expects -1 in a module that is not registered yet and stores the real id on
    // registration.
    module.id = -1;
    module.priority = priority;
    module.on_rx_request = on_rx_request;
    return module;
}

// The endpoint links the structure itself into its list and does not copy it, so the probes need
// static storage. A lower number is served earlier for incoming requests, which puts this one
// ahead of 163.
pjsip_module probe_before = probe("mod-test-probe-162", 162, &note_before);
pjsip_module probe_after = probe("mod-test-probe-164", 164, &note_after);

// The name is proved by the refusal of a second module with it, the priority by bracketing: a
// request seen at 162 but not at 164 was taken in between.
TEST_F(DefaultModule, RegisteredAsModDefaultHandlerAtPriority163) {
    // The endpoint refuses a second module of a name it has (the stack is
    // built with NDEBUG, so it answers rather than asserts).
    static pjsip_module same_name = probe("mod-default-handler", 200, &note_after);
    // The refused module never joins the list, so its callback adds nothing to seen_after.
    EXPECT_EQ(pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &same_name), PJ_EEXISTS);

    ASSERT_EQ(pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &probe_before), PJ_SUCCESS);
    ASSERT_EQ(pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &probe_after), PJ_SUCCESS);
    std::string diagnostics;
    ASSERT_EQ(run("default_module_stray_ack.xml", {}, &diagnostics), 0) << diagnostics;
    ASSERT_EQ(run("default_module_unknown_methods.xml", {}, &diagnostics), 0) << diagnostics;
    ASSERT_EQ(run("default_module_notify.xml", {"-key", "event", "dialog"}, &diagnostics), 0)
        << diagnostics;
    ASSERT_EQ(run("default_module_register.xml",
                  {"-key", "expires_header", "Expires: 600", "-key", "contact_headers",
                   "Contact: <sip:bob@127.0.0.1:5099>"},
                  &diagnostics),
              0)
        << diagnostics;
    // The callbacks run on the stack's side, so reading the vectors takes the same lock as writing
    // them.
    std::lock_guard<std::mutex> lock(probe_mutex);
    // OPTIONS and the ACK with a To tag are the stack's own; the rest pass
    // 162 and stop at 163.
    EXPECT_EQ(seen_before,
              (std::vector<std::string>{"ACK", "FOOBAR", "PUBLISH", "NOTIFY", "REGISTER"}));
    EXPECT_TRUE(seen_after.empty()) << ::testing::PrintToString(seen_after);
}

// SIP gives no answer to an ACK, and silence alone would not show that the stack was listening.
// The OPTIONS that follows does: its 200 has to be the one response in the trace.
TEST_F(DefaultModule, StrayAckGetsNothing) {
    std::string diagnostics;
    ASSERT_EQ(run("default_module_stray_ack.xml", {}, &diagnostics), 0) << diagnostics;
    // The only answer is the OPTIONS's 200.
    const TracedMessage response = only_response(diagnostics);
    EXPECT_TRUE(response.is_response(200)) << response.start_line;
    EXPECT_EQ(response.value("CSeq"), "3 OPTIONS");
}

TEST_F(DefaultModule, UnclaimedNotifyGets400WithUserAgentAndNoAllow) {
    // Two event packages, to show that the answer does not hang on one particular event name.
    for (const char* event : {"dialog", "presence"}) {
        SCOPED_TRACE(event);
        std::string diagnostics;
        ASSERT_EQ(run("default_module_notify.xml", {"-key", "event", event}, &diagnostics), 0)
            << diagnostics;
        const TracedMessage response = only_response(diagnostics);
        // The 12 characters cover the version, the status code and the space after it, leaving the
        // reason phrase unchecked.
        EXPECT_EQ(response.start_line.substr(0, 12), "SIP/2.0 400 ");
        EXPECT_EQ(response.values("User-Agent"), std::vector<std::string>{kUserAgent});
        EXPECT_TRUE(response.values("Allow").empty());
        EXPECT_EQ(response.value("CSeq"), "1 NOTIFY");
    }
}

TEST_F(DefaultModule, UnknownMethodsGet405WithAllowThenUserAgent) {
    // Read from the running endpoint and not written out, because the list depends on the methods
    // that the stack's modules have added.
    const std::string allow = endpoint_allow();
    ASSERT_FALSE(allow.empty());
    std::string diagnostics;
    ASSERT_EQ(run("default_module_unknown_methods.xml", {}, &diagnostics), 0) << diagnostics;
    const std::vector<TracedMessage> responses = received(diagnostics);
    // Both responses are indexed below, in the order in which the scenario sends its requests.
    ASSERT_EQ(responses.size(), 2u) << diagnostics;
    const char* const cseqs[] = {"1 FOOBAR", "2 PUBLISH"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cseqs[i]);
        const TracedMessage& response = responses[i];
        EXPECT_EQ(response.start_line.substr(0, 12), "SIP/2.0 405 ");
        EXPECT_EQ(response.value("CSeq"), cseqs[i]);
        EXPECT_EQ(response.values("Allow"), std::vector<std::string>{allow});
        EXPECT_EQ(response.values("User-Agent"), std::vector<std::string>{kUserAgent});
        const std::vector<std::string> names = response.header_names();
        // The two headers must be neighbours with Allow first; their places among the other
        // headers are not fixed.
        EXPECT_EQ(position_of(names, "Allow") + 1, position_of(names, "User-Agent"))
            << ::testing::PrintToString(names);
    }
}

TEST_F(DefaultModule, RegisterGets200BuiltFromItsOwnHeaders) {
    const std::string a = "<sip:bob@127.0.0.1:5099>";
    const std::string b = "<sip:bob@127.0.0.1:5098>";
    // A contact's own expires wins over the Expires header, and with neither the answer is 3600. A
    // contact that ends up with 0 is left out: with "Expires: 600", contact a at 0 and a bare b,
    // only b comes back, with expires=600. Under "Expires: 0" a bare contact vanishes, while one
    // with its own 300 stays.
    const RegisterCase cases[] = {
        {"Expires header", "Expires: 600", "Contact: " + a, {a + ";expires=600"}},
        {"no Expires header", "Subject: no expires", "Contact: " + a, {a + ";expires=3600"}},
        {"contact's own expires wins",
         "Expires: 600",
         "Contact: " + a + ";expires=120",
         {a + ";expires=120"}},
        {"own expires without Expires header",
         "Subject: no expires",
         "Contact: " + a + ";expires=45",
         {a + ";expires=45"}},
        {"expires 0 is left out",
         "Expires: 600",
         "Contact: " + a + ";expires=0\r\nContact: " + b,
         {b + ";expires=600"}},
        {"contacts in one header",
         "Expires: 600",
         "Contact: " + a + ", " + b + ";expires=60",
         {a + ";expires=600", b + ";expires=60"}},
        {"Expires header 0", "Expires: 0", "Contact: " + a, {}},
        {"own expires over Expires header 0",
         "Expires: 0",
         "Contact: " + a + ";expires=300",
         {a + ";expires=300"}},
        {"every contact 0",
         "Expires: 600",
         "Contact: " + a + ";expires=0\r\nContact: " + b + ";expires=0",
         {}},
        {"no Contact header", "Expires: 600", "Subject: no contact", {}},
    };
    expect_register_answers(cases);
}

// Expires values past the signed 32-bit range come back as the longest the
// registrar answers instead of dropping the contact.
TEST_F(DefaultModule, RegisterClampsExpiresPastTheSignedRange) {
    const std::string a = "<sip:bob@127.0.0.1:5099>";
    const std::string b = "<sip:bob@127.0.0.1:5098>";
    // The number is 2^31 - 1, the largest signed 32-bit value.
    const std::string longest = ";expires=2147483647";
    // The limit applies whether the value comes from the contact or from the header, and to each
    // contact by itself: beside one that is cut to the longest, the other keeps its 60. The case
    // of 2^32 - 1 has no Expires header, so it also shows that this value is not mistaken for a
    // missing one, which would give 3600.
    const RegisterCase cases[] = {
        {"own 2^31-1 stays",
         "Expires: 600",
         "Contact: " + a + ";expires=2147483647",
         {a + longest}},
        {"own 2^31", "Expires: 600", "Contact: " + a + ";expires=2147483648", {a + longest}},
        {"own 2^32-1",
         "Subject: no expires",
         "Contact: " + a + ";expires=4294967295",
         {a + longest}},
        {"Expires header 3000000000", "Expires: 3000000000", "Contact: " + a, {a + longest}},
        {"beside a short one",
         "Expires: 4294967295",
         "Contact: " + a + "\r\nContact: " + b + ";expires=60",
         {a + longest, b + ";expires=60"}},
    };
    expect_register_answers(cases);
}

}  // namespace
