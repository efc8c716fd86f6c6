// The dynamic choice lists, white-box with the framework's own room and
// through the framework's validation over telnet.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_lifecycle.h"
#include "cli_session.h"
#include "white_box.h"

using namespace std::chrono_literals;
using cli_test::CliStack;
using cli_test::TelnetClient;

namespace {

// Tests the callback that supplies the values a command argument may take, such as buddies,
// accounts, conference ports and codecs. choices() calls it with a chosen argument id and room and
// copies the result into Entry objects, which are compared with data read from the stack. The same
// lists are then tried over telnet, where the framework accepts or refuses a typed value by them.
// Buddies and ports are added through pjsua first, so that the lists grow beyond 16 entries.
struct Entry {
    std::string value;
    std::string desc;
    bool operator==(const Entry& o) const { return value == o.value && desc == o.desc; }
};

// GoogleTest prints entries with this when a comparison fails, also inside vectors. It is found
// through the namespace of Entry, so the two must stay together.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.value << ", " << e.desc << "}";
}

std::string text_of(const pj_str_t& s) {
    return std::string(s.ptr ? s.ptr : "", s.ptr && s.slen > 0 ? static_cast<size_t>(s.slen) : 0);
}

// The list the callback offers for the argument id, with the room the
// framework gives (PJ_CLI_MAX_CHOICE_VAL) or less.
std::vector<Entry> choices(int arg_id, unsigned max_cnt = PJ_CLI_MAX_CHOICE_VAL) {
    pj_cli_dyn_choice_param param;
    // Clears the fields that are not set below, so the callback does not see stack garbage.
    pj_bzero(&param, sizeof param);
    param.arg_id = arg_id;
    param.max_cnt = max_cnt;
    param.pool = pjsua_pool_create("choices", 4000, 4000);
    // The callback reports its result through cnt. A callback that does nothing for an id thus
    // yields an empty list.
    param.cnt = 0;
    cli_choice_values(&param);
    std::vector<Entry> out;
    for (unsigned i = 0; i < param.cnt; ++i)
        out.push_back({text_of(param.choice[i].value), text_of(param.choice[i].desc)});
    // The strings may lie in this pool, so they are copied into out before it is released.
    pj_pool_release(param.pool);
    return out;
}

// Returns 0 for an unknown port as well as for a port without listeners.
unsigned listeners_count(pjsua_conf_port_id id) {
    pjsua_conf_port_info info;
    return pjsua_conf_get_port_info(id, &info) == PJ_SUCCESS ? info.listener_cnt : 0;
}

class Choices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack.wait_running(30s));
        client = std::make_unique<TelnetClient>(stack.telnet_port());
        ASSERT_TRUE(client->connected());
        ensure_stack_thread_registered();
    }

    void add_buddies(int count) {
        for (int i = 0; i < count; ++i) {
            pjsua_buddy_config config;
            pjsua_buddy_config_default(&config);
            // The config only points into this string, so it has to live until pjsua_buddy_add
            // returns.
            const std::string uri = "sip:b" + std::to_string(i) + "@127.0.0.1";
            config.uri = pj_str(const_cast<char*>(uri.c_str()));
            // Keeps the stack from sending presence subscriptions to addresses where nobody
            // answers.
            config.subscribe = PJ_FALSE;
            pjsua_buddy_id id;
            // A failed assertion leaves only this helper; the calling test goes on and would then
            // fail on its own counts.
            ASSERT_EQ(pjsua_buddy_add(&config, &id), PJ_SUCCESS);
        }
    }

    // The framework's answer to a choice value it does not offer.
    std::string refused_at(size_t column) {
        // The column counts from the end of the prompt. For "im del_b 1" it is 9, the length of
        // "im del_b " before the value.
        return std::string(client->prompt().size() + column, ' ') + "^\r\n";
    }

    CliStack stack;
    std::unique_ptr<TelnetClient> client;
};

// Pins the default room used by choices(). Twenty buddies and the URL entry need 21 places, which
// fit in 64 but not in 16.
TEST_F(Choices, FrameworkRoomIs64) {
    EXPECT_EQ(PJ_CLI_MAX_CHOICE_VAL, 64);
}

TEST_F(Choices, NoBuddies) {
    // The two buddy lists differ in one entry: 9901 ends with a fixed URL choice, while 9912 holds
    // buddies only and can be empty.
    EXPECT_EQ(choices(9901), (std::vector<Entry>{{"URL", "An URL"}}));
    EXPECT_TRUE(choices(9912).empty());
    // del_b has no value to accept.
    EXPECT_EQ(client->run("im del_b 1"), refused_at(9));
}

TEST_F(Choices, TwentyBuddiesAllFitTheFrameworksRoom) {
    add_buddies(20);
    const std::vector<Entry> with_url = choices(9901);
    ASSERT_EQ(with_url.size(), 21u);
    for (int i = 0; i < 20; ++i) {
        pjsua_buddy_info info;
        ASSERT_EQ(pjsua_buddy_get_info(i, &info), PJ_SUCCESS);
        // Choice values count from 1 while pjsua ids count from 0: buddy id 0, sip:b0, is offered
        // as "1" and id 19 as "20".
        EXPECT_EQ(with_url[i], (Entry{std::to_string(i + 1),
                                      "<" + text_of(info.status_text) + ">  sip:b" +
                                          std::to_string(i) + "@127.0.0.1"}));
    }
    EXPECT_EQ(with_url[20], (Entry{"URL", "An URL"}));
    const std::vector<Entry> added = choices(9912);
    ASSERT_EQ(added.size(), 20u);
    EXPECT_EQ(added.back().value, "20");
    // The framework validates against the whole list: buddy 20 is offered,
    // 21 is not.
    EXPECT_EQ(client->run("im del_b 21"), refused_at(9));
    // Confirms that the refused 21 deleted nothing before 20, the last valid value, is tried.
    EXPECT_EQ(pjsua_get_buddy_count(), 20u);
    client->run("im del_b 20");
    EXPECT_EQ(pjsua_get_buddy_count(), 19u);
}

// With 16 places the list is cut to 15 buddies, so the URL entry still fits as the 16th. List 9912
// stops at 15 as well, although it adds no URL entry.
TEST_F(Choices, SixteenRoomLeavesOneForUrl) {
    add_buddies(20);
    const std::vector<Entry> with_url = choices(9901, 16);
    ASSERT_EQ(with_url.size(), 16u);
    EXPECT_EQ(with_url[14].value, "15");
    EXPECT_EQ(with_url[15], (Entry{"URL", "An URL"}));
    const std::vector<Entry> added = choices(9912, 16);
    ASSERT_EQ(added.size(), 15u);
    EXPECT_EQ(added.back().value, "15");
}

// Unlike buddies, accounts are offered under their pjsua ids, starting at 0. The first character
// of the description is "*" for the default account and a space for the others.
TEST_F(Choices, Accounts) {
    const std::vector<Entry> list = choices(9902);
    ASSERT_EQ(list.size(), 2u);
    for (int id = 0; id < 2; ++id) {
        pjsua_acc_info info;
        ASSERT_EQ(pjsua_acc_get_info(id, &info), PJ_SUCCESS);
        EXPECT_EQ(list[id], (Entry{std::to_string(id),
                                   std::string(id == pjsua_acc_get_default() ? "*" : " ") +
                                       text_of(info.acc_uri)}));
    }
    EXPECT_EQ(list[1].desc[0], '*');
    EXPECT_EQ(list[0].desc[0], ' ');
}

TEST_F(Choices, MoreThanSixteenPorts) {
    pj_pool_t* pool = pjsua_pool_create("ports", 4000, 4000);
    std::vector<pjsua_conf_port_id> added;
    for (int i = 0; i < 20; ++i) {
        pjmedia_port* port = nullptr;
        // 320 samples at 16000 Hz on one channel make a 20 ms frame, which is where the
        // "[16KHz/20ms/1]" expected below comes from.
        ASSERT_EQ(pjmedia_null_port_create(pool, 16000, 1, 320, 16, &port), PJ_SUCCESS);
        pjsua_conf_port_id slot;
        ASSERT_EQ(pjsua_conf_add_port(pool, port, &slot), PJ_SUCCESS);
        added.push_back(slot);
    }
    pjsua_conf_port_id ids[254];
    unsigned count = PJ_ARRAY_SIZE(ids);
    pjsua_enum_conf_ports(ids, &count);
    ASSERT_GT(count, 16u);
    // Gives the last port two listeners, so its description has to show "#0 #3 " and proves that
    // entries past the 16th are filled in completely.
    ASSERT_EQ(pjsua_conf_connect(ids[count - 1], 0), PJ_SUCCESS);
    ASSERT_EQ(pjsua_conf_connect(ids[count - 1], 3), PJ_SUCCESS);
    const std::vector<Entry> list = choices(9903);
    ASSERT_EQ(list.size(), count);
    EXPECT_EQ(choices(9903, 16).size(), 16u);
    pjsua_conf_port_info info;
    ASSERT_EQ(pjsua_conf_get_port_info(ids[count - 1], &info), PJ_SUCCESS);
    char desc[256];
    std::snprintf(desc, sizeof desc, "[16KHz/20ms/1] %20.*s  transmitting to: #0 #3 ",
                  static_cast<int>(info.name.slen), info.name.ptr);
    EXPECT_EQ(list.back(), (Entry{std::to_string(ids[count - 1]), desc}));
    // The compared ending is 19 characters long, and nothing follows it because port 1 has no
    // listeners.
    EXPECT_EQ(list[1].desc.substr(list[1].desc.size() - 19), "  transmitting to: ");
    // A port past the 16th is accepted by the framework's validation.
    const std::string source = std::to_string(ids[count - 2]);
    EXPECT_EQ(client->run("audio conf_con " + source + " 0"), "Success\r\n");
    // The framework matches choice values by prefix: "1" also matches 10
    // to 19, so with that many ports port 1 cannot be chosen.
    const std::string ambiguous = client->run("audio conf_con " + source + " 1");
    // Only the start of the reply is compared: the padding, the caret and the line end. "audio
    // conf_con " is 15 characters and the space after the source one more, hence 16 plus the
    // length of the source. What the framework prints after that is left open.
    EXPECT_EQ(ambiguous.compare(0, client->prompt().size() + 16 + source.size() + 3,
                                std::string(client->prompt().size() + 16 + source.size(), ' ') +
                                    "^\r\n"),
              0)
        << ambiguous;
    // The one listener is port 0 from the accepted command, so the ambiguous one connected
    // nothing.
    EXPECT_EQ(listeners_count(ids[count - 2]), 1u);
    // Undoes the connections made above, then removes only the slots this test added; the stack's
    // own ports stay.
    pjsua_conf_disconnect(ids[count - 2], 0);
    pjsua_conf_disconnect(ids[count - 1], 0);
    pjsua_conf_disconnect(ids[count - 1], 3);
    for (pjsua_conf_port_id slot : added)
        pjsua_conf_remove_port(slot);
}

TEST_F(Choices, Codecs) {
    pjsua_codec_info codecs[32];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    const std::vector<Entry> list = choices(9904);
    // The list must follow the order and the length of the stack's own enumeration, since entries
    // are compared by index.
    ASSERT_EQ(list.size(), count);
    for (unsigned i = 0; i < count; ++i) {
        const std::string desc = text_of(codecs[i].desc);
        // The " - " and the codec's description are added only when there is a description;
        // otherwise the text ends after the priority.
        EXPECT_EQ(list[i], (Entry{text_of(codecs[i].codec_id),
                                  "Audio, prio: " + std::to_string(codecs[i].priority) +
                                      (desc.empty() ? "" : " - " + desc)}));
    }
}

// Tries ids next to the ones in use, such as 9905 after 9904 and 9911 before 9912, and ids far
// from them. The callback must leave the count at 0 for each.
TEST_F(Choices, OtherListsOfferNothing) {
    for (int id : {9911, 0, 9905, 12345})
        EXPECT_TRUE(choices(id).empty()) << id;
}

}  // namespace
