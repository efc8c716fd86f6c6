// "RegNewUser" and register_new_user_at against a registration page stand-in
// on 127.0.0.1: the request's bytes, the user name rule, the reply's last
// byte and the failures along the way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "addin/service.h"
#include "addin/web_registration.h"
#include "app/app_settings.h"
#include "http_stub.h"
#include "service_redirect.h"
#include "support/test_host.h"

using test_host::from_utf8;
using test_host::int_variant;
using test_host::Session;
using test_host::text_variant;

namespace web_registration {
namespace {

using namespace std::chrono_literals;

// Handed to wait_served() as the longest wait. It is generous because it should only run out when
// the expected request never reaches the stub.
constexpr std::chrono::milliseconds kServeTimeout = 20s;

// The trailing 1 is the part that counts: register_new_user_at returns the digit in the reply's
// last byte, so this reply gives 1.
const char kOkReply[] = "HTTP/1.0 200 OK\nContent-Type: text/plain\n\n1";

// Everything written to standard output while it lives, until finish().
class StdoutCapture {
public:
    // Text already buffered is flushed first, so it goes to the real output and not into the
    // capture. The original descriptor is kept in saved_ for finish(). Redirecting the descriptor,
    // not just the FILE, also catches code that writes to descriptor 1 directly.
    StdoutCapture() : file_(std::tmpfile()) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    // A test left early by a failed ASSERT still gets its standard output back. After an explicit
    // finish() this does nothing.
    ~StdoutCapture() { finish(); }
    std::string finish() {
        // saved_ below zero means the output is already restored, so a second call returns the
        // text gathered by the first.
        if (saved_ < 0)
            return text_;
        // Must come before the dup2 below. Text still in the stdio buffer would otherwise go to
        // the real output and be missing from the capture.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        // The redirected descriptor shares its file position with file_, so after the writes it
        // stands at the end. Without the rewind nothing would be read.
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text_.append(buffer, n);
        std::fclose(file_);
        return text_;
    }

private:
    FILE* file_;
    int saved_ = -1;
    std::string text_;
};

// Each captured line is searched on its own, so part has to lie within a single line to be found.
bool log_contains(const std::string& part) {
    for (const test_host::LogLine& line : test_host::captured_log())
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// "RegNewUser" through the dispatcher with three host texts.
struct HostCall {
    // What CallAsFunc returned. It is kept apart from result because a call can be answered and
    // still carry a failure code.
    bool answered;
    tVariant result;
};
// The host's order is name, password, email, while register_new_user_at takes name, email,
// password. Swapping two of them compiles without complaint, as they share one type.
HostCall reg_new_user(Session& session, tVariant name, tVariant password, tVariant email) {
    tVariant params[3] = {name, password, email};
    // The result starts as a marker of another type than the VTYPE_I1 code, so a test can tell
    // whether the call wrote to it at all.
    HostCall call{false, int_variant(0x5EED)};
    call.answered =
        session->CallAsFunc(session.method(u"RegNewUser"), &call.result, params, 3);
    return call;
}

// A listener on 127.0.0.1 that never accepts, with a queue of one that a
// first client fills: the kernel drops later connection requests without
// an answer.
class FullBacklog {
public:
    FullBacklog() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listener";
        address_ = address;
        first_ = connect_client();
        pollfd entry{first_, POLLOUT, 0};
        if (::poll(&entry, 1, 10000) != 1)
            ADD_FAILURE() << "the first client did not connect";
        waiting_ = connect_client();
    }
    ~FullBacklog() {
        for (int fd : {waiting_, first_, listener_})
            ::close(fd);
    }
    uint16_t port() const { return ntohs(address_.sin_port); }
    // A second client's request is still unanswered: neither made nor refused.
    bool still_full() const {
        pollfd entry{waiting_, POLLOUT, 0};
        return ::poll(&entry, 1, 0) == 0;
    }

private:
    int connect_client() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        return fd;
    }

    int listener_ = -1;
    int first_ = -1;
    int waiting_ = -1;
    sockaddr_in address_{};
};

// Builds the exact bytes a request must have. Lines end in a bare newline, and the host is named
// without the stub's port both in the request line and in the Host line.
std::string request_to(const std::string& host, const std::string& query) {
    return "GET http://" + host + "/reg.php?" + query + " HTTP/1.0\nHost: " + host +
           "\nAccept: */*\n\n";
}

}  // namespace

// Checks the whole request byte for byte, and that one call makes exactly one connection.
TEST(RegisterNewUserAt, RequestIsOneGetWithPercentEncodedValues) {
    struct Case {
        std::string host;
        std::string name;
        std::string email;
        std::string password;
        std::string query;
    };
    // Letters, digits and ~ - . _ stay as they are, and every other byte becomes % and two
    // upper-case hex digits. A space is %20, not a plus sign. Encoding works on bytes, so the
    // two-byte \xC3\xA9 gives %C3%A9, and a trailing CR LF becomes %0D%0A and cannot end the
    // request line.
    const Case cases[] = {
        {"127.0.0.1", "john.smith", "John Smith@example.com", "p@ss w/\xC3\xA9&=?#%+~-._",
         "name=john.smith&email=John%20Smith%40example.com"
         "&password=p%40ss%20w%2F%C3%A9%26%3D%3F%23%25%2B~-._"},
        {"localhost", "A_9", "a+b@x.example\r\n", "\xD0\x96:;,!*'()[]$",
         "name=A_9&email=a%2Bb%40x.example%0D%0A&password=%D0%96%3A%3B%2C%21%2A%27%28%29%5B%5D%24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        HttpStub stub(kOkReply);
        EXPECT_EQ(register_new_user_at(c.host, stub.port(), c.name, c.email, c.password), 1);
        ASSERT_TRUE(stub.wait_served(1, kServeTimeout));
        EXPECT_EQ(stub.stop(), 1u);
        ASSERT_EQ(stub.requests().size(), 1u);
        EXPECT_EQ(stub.requests()[0], request_to(c.host, c.query));
    }
}

TEST(RegisterNewUserAt, NameRule) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The accepted names consist of ASCII letters, digits, underscores and dots, with at least one
    // character that is not a digit. So "0.5" and "._" pass, while "123" and the empty name do
    // not.
    const Case cases[] = {
        {"a1", true},    {"_x", true},      {"john.smith", true}, {"0.5", true},
        {"._", true},    {"Z", true},       {"123", false},       {"0", false},
        {"", false},     {"a b", false},    {"a-b", false},       {"a@b", false},
        {"a~b", false},  {"\xC3\xA9", false}, {"ab\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        // A bare 7 without any header is enough of a reply. It differs from the refusal code, so
        // getting 7 proves that the answer came from the server.
        HttpStub stub("7");
        const int code = register_new_user_at("127.0.0.1", stub.port(), c.name, "n@example.com",
                                              "pw");
        if (c.accepted) {
            EXPECT_EQ(code, 7);
            ASSERT_TRUE(stub.wait_served(1, kServeTimeout));
            EXPECT_EQ(stub.requests()[0],
                      request_to("127.0.0.1",
                                 "name=" + c.name + "&email=n%40example.com&password=pw"));
        } else {
            EXPECT_EQ(code, registration_code::kNameRefused);
            // The refusal has to happen before any connection is made, so the stub must have
            // served nobody.
            EXPECT_EQ(stub.stop(), 0u);
        }
    }
}

TEST(RegisterNewUserAt, LastByteOfTheReplyIsTheCode) {
    struct Case {
        std::string reply;
        int code;
    };
    // Only a digit in the very last byte counts. "3\n" ends in a newline and "9 " in a space, so
    // both give 0 although a digit stands just before. "ok9" shows that no header is needed.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\nContent-Type: text/plain\n\n3", 3},
        {"HTTP/1.0 200 OK\nContent-Type: text/plain\n\n3\n", 0},
        {"ok9", 9},
        {"5", 5},
        {"0", 0},
        {"9 ", 0},
        {"HTTP/1.0 500 Internal Server Error\r\n\r\nx", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        HttpStub stub(c.reply);
        EXPECT_EQ(register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw"),
                  c.code);
    }
}

TEST(RegisterNewUserAt, OnlyTheReplyWithinTheBudgetCounts) {
    // 1024 bytes are read in pieces of at most 4, so the last byte read is
    // one of bytes 1024 to 1027.
    std::string budget_digits(2000, 'x');
    // Index 1023 is byte 1024, so the four sevens fill bytes 1024 to 1027. Wherever the reads
    // happen to split, the last byte read is a 7.
    budget_digits.replace(1023, 4, "7777");
    std::string late_digit(2000, 'x');
    // This is byte 2000, far past byte 1027. Reading stops on an x, which gives 0; a client that
    // read to the end would return 9.
    late_digit.back() = '9';
    struct Case {
        const char* what;
        std::string reply;
        int code;
    };
    const Case cases[] = {
        {"digits at the budget, the last byte not", budget_digits, 7},
        {"a digit last, beyond the budget", late_digit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpStub stub(c.reply);
        EXPECT_EQ(register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw"),
                  c.code);
    }
}

TEST(RegisterNewUserAt, ServerThatClosesWithoutAReplyGives8) {
    HttpStub stub("");
    EXPECT_EQ(register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw"),
              registration_code::kConnectOrSendFailed);
    ASSERT_TRUE(stub.wait_served(1, kServeTimeout));
    // The request arrived complete, so the code 8 comes from the empty reply and not from a failed
    // send.
    EXPECT_EQ(stub.requests()[0],
              request_to("127.0.0.1", "name=john&email=j%40example.com&password=pw"));
}

TEST(RegisterNewUserAt, RefusedConnectionGives8) {
    const uint16_t nobody = test_host::free_loopback_port();
    EXPECT_EQ(register_new_user_at("127.0.0.1", nobody, "john", "j@example.com", "pw"),
              registration_code::kConnectOrSendFailed);
}

TEST(RegisterNewUserAt, NameThatDoesNotResolveGives10) {
    // A label longer than 63 bytes fails the lookup before any name server
    // is asked.
    const std::string host = std::string(64, 'n') + ".invalid";
    // The stub runs although nobody should reach it. Its count of 0 shows that a failed lookup
    // does not fall back to some other address.
    HttpStub stub(kOkReply);
    EXPECT_EQ(register_new_user_at(host, stub.port(), "john", "j@example.com", "pw"),
              registration_code::kLookupFailed);
    EXPECT_EQ(stub.stop(), 0u);
}

// The lookup counts against the deadline: one that the name server does not
// answer is left when it passes, and its thread is waited for before the
// component object goes.
TEST(RegisterNewUserAt, LookupStillRunningAtTheDeadlineGives10) {
    HttpStub stub(kOkReply);
    LookupHold hold("slow.fonaxis.example");
    std::atomic<bool> destroying{false};
    std::thread releaser;
    {
        Session session;
        int code = -1;
        test_host::run_on_other_thread(
            [&] {
                code = register_new_user_at("slow.fonaxis.example", stub.port(), "john",
                                            "j@example.com", "pw", 300ms);
            },
            60s);
        EXPECT_EQ(code, registration_code::kLookupFailed);
        EXPECT_EQ(hold.returned(), 0);
        // Released only once the object is going away.
        releaser = std::thread([&] {
            while (!destroying.load())
                std::this_thread::yield();
            hold.release();
        });
        destroying.store(true);
    }
    EXPECT_EQ(hold.returned(), 1);
    releaser.join();
    EXPECT_EQ(stub.stop(), 0u);
}

// A connection request that gets no answer is left at the deadline, not
// when the system gives up on it.
TEST(RegisterNewUserAt, UnansweredConnectionRequestGives8) {
    FullBacklog listener;
    int code = -1;
    test_host::run_on_other_thread(
        [&] {
            code = register_new_user_at("127.0.0.1", listener.port(), "john", "j@example.com",
                                        "pw", 500ms);
        },
        60s);
    EXPECT_EQ(code, registration_code::kConnectOrSendFailed);
    EXPECT_TRUE(listener.still_full());
}

TEST(RegisterNewUserAt, SocketThatCannotBeOpenedGives9) {
    // The stub has to be built before the descriptors run out, since it needs a socket of its own.
    HttpStub stub(kOkReply);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor below the lowered limit is taken.
    std::vector<int> fillers;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    rlimit lowered = saved;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Opens until the first failure, which leaves no free descriptor below the limit for the
    // client's socket.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        fillers.push_back(fd);
    const int code = register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw");
    // Descriptors and limit are put back before the result is checked, so that stopping the stub
    // and reporting a failure can work normally.
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(code, registration_code::kSocketFailed);
    EXPECT_EQ(stub.stop(), 0u);
}

// One deadline for connecting, sending and the whole reply: a server that
// trickles its reply, or says nothing, is left when it passes.
TEST(RegisterNewUserAt, ServerStillSendingAtTheDeadlineGives8) {
    struct Case {
        const char* what;
        std::chrono::milliseconds byte_pause;
    };
    // At 300 ms a byte, the 1024 bytes that would end the reading take about 307 seconds, and no
    // single wait is long. Only a deadline over the whole exchange stops this after 2 seconds. The
    // second case is one wait that outlasts the deadline.
    const Case cases[] = {
        {"one byte every 300 ms", 300ms},
        {"one byte, then silence", 600s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpStub stub(std::string(2000, 'x') + "1", c.byte_pause);
        // No reply digit gives -1, so a call that never set the code fails the check below.
        int code = -1;
        test_host::run_on_other_thread(
            [&] {
                code = register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw",
                                            2s);
            },
            60s);
        EXPECT_EQ(code, registration_code::kConnectOrSendFailed);
        stub.stop();
        EXPECT_EQ(stub.requests().size(), 1u);
    }
}

TEST(RegisterNewUserAt, ReplyWithinTheDeadlineCounts) {
    // The reply has 18 bytes, so at 10 ms each it takes about 0.2 seconds, well within the 10
    // seconds allowed.
    HttpStub stub("HTTP/1.0 200 OK\n\n3", 10ms);
    EXPECT_EQ(register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", "pw", 10s),
              3);
}

// The host's call with the product's deadline, against a server that sends
// one byte every few seconds for ever: "RegNewUser" comes back with 8.
TEST(RegNewUser, TricklingServerIsLeftAtTheDeadline) {
    HttpStub stub(std::string(2000, 'x') + "1", 3s);
    // Declared after the stub, whose port it needs, and therefore gone before the stub is.
    ServiceRedirect redirect(stub.port());
    Session session;
    std::u16string name = u"john";
    std::u16string password = u"";
    std::u16string email = u"j@example.com";
    HostCall call{};
    test_host::run_on_other_thread(
        [&] {
            call = reg_new_user(session, text_variant(name), text_variant(password),
                                text_variant(email));
        },
        kRegistrationDeadline + 45s);
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(call.result.vt, VTYPE_I1);
    EXPECT_EQ(call.result.i8Val, registration_code::kConnectOrSendFailed);
    stub.stop();
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST(RegNewUser, NonTextParameterFailsTheCall) {
    HttpStub stub(kOkReply);
    ServiceRedirect redirect(stub.port());
    Session session;
    std::u16string name = u"john", password = u"pw", email = u"j@example.com";
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        tVariant params[3] = {text_variant(name), text_variant(password), text_variant(email)};
        // One position at a time holds a number while the other two stay valid texts, so each
        // parameter's type check is tested alone.
        params[position] = int_variant(1);
        HostCall call = reg_new_user(session, params[0], params[1], params[2]);
        EXPECT_FALSE(call.answered);
        // The marker from reg_new_user() is still there: a call that fails leaves the result
        // untouched.
        EXPECT_EQ(call.result.vt, VTYPE_I4);
        EXPECT_EQ(call.result.lVal, 0x5EED);
    }
    EXPECT_EQ(stub.stop(), 0u);
    // The counter covers the whole process and is not reset, so 0 also requires that no earlier
    // test in the same process looked the domain up.
    EXPECT_EQ(service_lookups(), 0);
}

TEST(RegNewUser, RefusedNameGives12AndSendsNothing) {
    HttpStub stub(kOkReply);
    ServiceRedirect redirect(stub.port());
    Session session;
    for (const char* name : {"123", "", "a-b", "\xC3\xA9"}) {
        SCOPED_TRACE(name);
        std::u16string texts[3] = {from_utf8(name), u"pw", u"j@example.com"};
        HostCall call = reg_new_user(session, text_variant(texts[0]), text_variant(texts[1]),
                                     text_variant(texts[2]));
        // Unlike a parameter of the wrong type, a refused name is an answered call whose result
        // carries the code.
        EXPECT_TRUE(call.answered);
        EXPECT_EQ(call.result.vt, VTYPE_I1);
        EXPECT_EQ(call.result.i8Val, registration_code::kNameRefused);
    }
    EXPECT_EQ(stub.stop(), 0u);
    EXPECT_EQ(service_lookups(), 0);
}

TEST(RegNewUser, ComplementedPasswordGoesPlainToTheServicePage) {
    // The host text's bytes in the process locale (UTF-8 here), each
    // complemented, are the password sent.
    struct Case {
        std::string host_password;
        std::string encoded;
    };
    // S is 0x53 and its complement 0xAC, sent as %AC. In the second case 0xC3 0xA9 become 0x3C and
    // 0x56; the latter is the letter V and needs no encoding.
    const Case cases[] = {
        {"Secret 1", "%AC%9A%9C%8D%9A%8B%DF%CE"},
        {"\xC3\xA9!", "%3CV%DE"},
    };
    const std::string domain = kServiceDomain;
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_password);
        // Each case gets a stub and a redirect of its own, so requests()[0] is this case's
        // request. The session is shared.
        HttpStub stub("HTTP/1.0 200 OK\n\n6");
        ServiceRedirect redirect(stub.port());
        std::u16string texts[3] = {u"john.smith", from_utf8(c.host_password),
                                   u"John Smith@example.com"};
        HostCall call = reg_new_user(session, text_variant(texts[0]), text_variant(texts[1]),
                                     text_variant(texts[2]));
        EXPECT_TRUE(call.answered);
        EXPECT_EQ(call.result.vt, VTYPE_I1);
        EXPECT_EQ(call.result.i8Val, 6);
        ASSERT_TRUE(stub.wait_served(1, kServeTimeout));
        // The request still names the service domain, because the redirect changes only where the
        // connection goes.
        EXPECT_EQ(stub.requests()[0],
                  request_to(domain, "name=john.smith&email=John%20Smith%40example.com"
                                     "&password=" + c.encoded));
    }
}

TEST(RegNewUser, PasswordIsNeitherLoggedNorPrinted) {
    HttpStub stub("HTTP/1.0 200 OK\n\n2");
    Session session;
    test_host::clear_captured_log();
    app_settings.logging_config.cb = &test_host::capture_log;
    ASSERT_TRUE(session.start_on(test_host::free_loopback_port()));
    // Proves that the log capture works. With an empty log, the searches at the end would pass
    // without showing anything.
    ASSERT_FALSE(test_host::captured_log().empty());

    const std::string plain = "Hunter2-Secret";
    // What the host hands and what it stands for.
    const std::string host_password = "Xq7-Vault";
    std::string restored;
    for (unsigned char c : host_password)
        restored.push_back(static_cast<char>(~c));

    StdoutCapture out;
    EXPECT_EQ(register_new_user_at("127.0.0.1", stub.port(), "john", "j@example.com", plain), 2);
    {
        ServiceRedirect redirect(stub.port());
        std::u16string texts[3] = {u"john", from_utf8(host_password), u"j@example.com"};
        HostCall call = reg_new_user(session, text_variant(texts[0]), text_variant(texts[1]),
                                     text_variant(texts[2]));
        EXPECT_TRUE(call.answered);
        EXPECT_EQ(call.result.i8Val, 2);
    }
    // Both calls, the direct one and the host's, went to the same stub.
    ASSERT_TRUE(stub.wait_served(2, kServeTimeout));
    // Output is restored before the checks, so their failure messages reach the real output.
    const std::string printed = out.finish();
    for (const std::string& secret : {plain, host_password, restored}) {
        EXPECT_FALSE(log_contains(secret));
        EXPECT_EQ(printed.find(secret), std::string::npos);
    }
}

}  // namespace web_registration
