// The stack's multipart parser stays inside the body it is given: each body
// ends where an unreadable page begins, so one byte read past it faults.
// And a parsed body without parts prints as a failure.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include <pjsua-lib/pjsua.h>

#include "support/test_host.h"

namespace {

// A body copied to the very end of a readable page.
class PageEndBuffer {
public:
    // Maps two adjacent pages and makes the second unreadable, so the body's last byte is the last
    // one that can be read. With 4096-byte pages, the three bytes of "--b" start at offset 4093. A
    // body must fit in one page, or its start would fall before the mapping. If mapping or
    // protecting fails, data() stays null, which the caller has to check.
    explicit PageEndBuffer(const std::string& bytes) {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* pages =
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return;
        base_ = static_cast<char*>(pages);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0)
            return;
        data_ = base_ + page_ - bytes.size();
        // Copies size() bytes and no terminating NUL, so a parser that looks for one runs into the
        // unreadable page.
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~PageEndBuffer() {
        // base_ is set before mprotect is tried, so the pages are released even when that call
        // failed and data_ is still null.
        if (base_)
            ::munmap(base_, 2 * page_);
    }
    PageEndBuffer(const PageEndBuffer&) = delete;
    PageEndBuffer& operator=(const PageEndBuffer&) = delete;

    char* data() const { return data_; }

private:
    size_t page_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

// multipart/mixed;boundary=b
void mixed_with_boundary_b(pj_pool_t* pool, pjsip_media_type& type) {
    // pj_str only wraps the pointer and copies nothing. String literals are fine here because they
    // last as long as the program.
    pj_str_t multipart = pj_str(const_cast<char*>("multipart"));
    pj_str_t mixed = pj_str(const_cast<char*>("mixed"));
    pjsip_media_type_init(&type, &multipart, &mixed);
    pjsip_param* boundary = PJ_POOL_ZALLOC_T(pool, pjsip_param);
    boundary->name = pj_str(const_cast<char*>("boundary"));
    boundary->value = pj_str(const_cast<char*>("b"));
    // pjsip_media_type_init prepares the parameter list, so it has to run before this push. The
    // parameter lives in the pool, and the type must not be used after the pool is released.
    pj_list_push_back(&type.param, boundary);
}

struct MultipartCase {
    const char* name;
    const char* body;
    int parts;  // -1: not a multipart body
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failure messages
// instead of a dump of the struct.
void PrintTo(const MultipartCase& c, std::ostream* out) {
    *out << c.name;
}

// None of the bodies has a line break after its last delimiter, so the parser meets the end of the
// body while still looking at that delimiter. The fourth case holds a complete part "hi" but is
// refused, because its last "--b" lacks the closing "--".
const MultipartCase kBodies[] = {
    {"EndsAfterOpeningDelimiter", "--b", -1},
    {"EndsInWhitespaceAfterDelimiter", "--b  ", -1},
    {"EndsInCarriageReturnAfterDelimiter", "--b\r", -1},
    {"EndsAfterSecondDelimiter", "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b", -1},
    {"EndsWithClosingDelimiter", "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--", 1},
    {"TwoPartsThenClosingDelimiter",
     "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--", 2},
};

class MultipartBound : public ::testing::TestWithParam<MultipartCase> {
protected:
    // The pool and the parser need a running stack, so a failed start ends the test before its
    // body runs.
    void SetUp() override { ASSERT_TRUE(session.start_on(test_host::free_loopback_port())); }

    test_host::Session session;
};

TEST_P(MultipartBound, ParsesWithinTheBody) {
    const MultipartCase& sample = GetParam();
    const std::string body = sample.body;
    PageEndBuffer buffer(body);
    ASSERT_NE(buffer.data(), nullptr);

    pj_pool_t* pool = pjsua_pool_create("multipart", 1024, 1024);
    ASSERT_NE(pool, nullptr);
    pjsip_media_type type;
    mixed_with_boundary_b(pool, type);

    pjsip_msg_body* parsed = pjsip_multipart_parse(pool, buffer.data(), body.size(), &type, 0);
    if (sample.parts < 0) {
        EXPECT_EQ(parsed, nullptr);
    } else {
        ASSERT_NE(parsed, nullptr);
        int parts = 0;
        // Counts by walking the chain of parts until null. "TwoPartsThenClosingDelimiter" gives 2,
        // although its second part has no headers, just the blank line before "two".
        for (pjsip_multipart_part* part = pjsip_multipart_get_first_part(parsed); part;
             part = pjsip_multipart_get_next_part(parsed, part))
            ++parts;
        EXPECT_EQ(parts, sample.parts);
    }
    // The pool came from the stack, so it goes back before destroy_env() shuts the stack down.
    pj_pool_release(pool);
    EXPECT_TRUE(session.destroy_env());
}

// A body of only the closing delimiter parses to no parts; printing it
// fails instead of claiming a length.
TEST(MultipartPrint, BodyWithoutPartsDoesNotPrint) {
    test_host::Session session;
    ASSERT_TRUE(session.start_on(test_host::free_loopback_port()));
    pj_pool_t* pool = pjsua_pool_create("multipart", 1024, 1024);
    ASSERT_NE(pool, nullptr);
    pjsip_media_type type;
    mixed_with_boundary_b(pool, type);
    char body[] = "--b--\r\n";
    // sizeof counts the terminating NUL, so one is taken off and the parser gets the 7 bytes of
    // "--b--" and CRLF.
    pjsip_msg_body* parsed = pjsip_multipart_parse(pool, body, sizeof body - 1, &type, 0);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(pjsip_multipart_get_first_part(parsed), nullptr);

    // The buffer is far larger than the 7 bytes parsed, so the -1 comes from the missing parts and
    // not from a lack of room.
    char printed[256];
    EXPECT_EQ(parsed->print_body(parsed, printed, sizeof printed), -1);
    pj_pool_release(pool);
    EXPECT_TRUE(session.destroy_env());
}

INSTANTIATE_TEST_SUITE_P(Bodies, MultipartBound, ::testing::ValuesIn(kBodies),
                         [](const ::testing::TestParamInfo<MultipartCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, which limits how a new case in
                             // kBodies may be called.
                             return std::string(info.param.name);
                         });

}  // namespace
