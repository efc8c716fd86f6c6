// "MakeСall", "AnswerCall", "HangupCall", "HoldCall", "ReInvite" and
// "TransferCall", with the functions that do their work.
#include "call_methods.h"
#include "../app/pj_text.h"

#include <algorithm>
#include <cstdio>

#include "../app/app_common.h"
#include "../app/app_lifecycle.h"
#include "../app/app_settings.h"
#include "destination.h"
#include "host_globals.h"
#include "host_text.h"
#include "variants.h"

// Sender name that PJ_LOG puts on this file's log lines.
#define THIS_FILE "main"

namespace {

// An entry counts as taken when it holds anything but -1, the free mark.
bool conference_in_use() {
    return std::any_of(std::begin(conference_calls), std::end(conference_calls),
                       [](int32_t id) { return id != -1; });
}

// A stack that is not initialised fails every call operation.
pj_status_t stack_status_or(pj_status_t (*operation)(pjsua_call_id), pjsua_call_id call_id) {
    // The operation is a plain function pointer, so callers can pass only lambdas without
    // captures.
    return stack_initialised() ? operation(call_id) : PJ_EINVALIDOP;
}

}  // namespace

// The result of the parse is not needed: a refused text leaves number at -2 with an empty uri, and
// the empty uri is turned down before the call is made.
int make_call_to(std::string destination, pjsua_acc_id account_id, pjsua_call_id& call_id) {
    DestinationChoice choice;
    parse_destination(destination, choice);
    // 0 means the selected call and -1 all buddies; neither names one party to ring.
    if (choice.number == 0 || choice.number == -1)
        return 0;
    // With "2" the target is the URI of buddy 2; with a SIP URL it is the text itself.
    std::string uri = choice.number == -2 ? choice.uri : buddy_uri(choice.number);
    pj_str_t target = pj_view(uri);
    pjsua_msg_data message_data;
    pjsua_msg_data_init(&message_data);
    if (!stack_initialised() || uri.empty())
        return 0;
    return pjsua_call_make_call(account_id, &target, &call_settings, nullptr, &message_data,
                                &call_id) == PJ_SUCCESS
               ? 1
               : 0;
}

int answer_call(pjsua_call_id call_id) {
    if (call_id == -1 || !stack_initialised())
        return 0;
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return 0;
    // Only the called side can answer. The invite states are ordered, so this comparison turns
    // away calls already being connected, confirmed or disconnected.
    if (info.role != PJSIP_ROLE_UAS || info.state >= PJSIP_INV_STATE_CONNECTING)
        return 0;
    pjsua_msg_data message_data;
    pjsua_msg_data_init(&message_data);
    pjsua_call_answer2(call_id, &call_settings, 200, nullptr, &message_data);
    return 1;
}

int answer_selected_call() {
    // One reading: the stack's thread may move the selection meanwhile.
    return answer_call(selected_call.load());
}

bool transfer_call_to(pjsua_call_id call_id, std::string destination, bool no_subscription) {
    if (call_id == -1) {
        PJ_LOG(3, (THIS_FILE, "No current call"));
        return false;
    }
    pjsua_call_info info = stack_initialised() ? read_call_info(call_id) : pjsua_call_info{};
    std::printf("Transferring current call [%d] %.*s\n", call_id,
                static_cast<int>(info.remote_info.slen), info.remote_info.ptr);
    std::fflush(stdout);

    DestinationChoice choice;
    parse_destination(destination, choice);
    pjsua_msg_data message_data;
    pjsua_msg_data_init(&message_data);
    pj_str_t refer_sub_name = pj_str(const_cast<char*>("Refer-Sub"));
    pj_str_t refer_sub_value = pj_str(const_cast<char*>("false"));
    pjsip_generic_string_hdr refer_sub;
    // The header asks the other side not to create the subscription a REFER normally brings. It is
    // linked into the message's list, not copied, so it and its two texts must stay in scope until
    // pjsua_call_xfer returns.
    if (no_subscription) {
        pjsip_generic_string_hdr_init2(&refer_sub, &refer_sub_name, &refer_sub_value);
        pj_list_insert_before(&message_data.hdr_list, &refer_sub);
    }
    if (choice.number == 0 || choice.number == -1) {
        std::puts("You can't do that with transfer call!");
        std::fflush(stdout);
        return false;
    }
    // A refused destination also leaves number at -2; has_uri tells it from an accepted URL.
    if (choice.number == -2 && !choice.has_uri)
        return false;
    std::string uri = choice.number == -2 ? choice.uri : buddy_uri(choice.number);
    pj_str_t target = pj_view(uri);
    // Reached only with a usable choice, so the earlier refusals leave last_status as it was.
    last_status = stack_initialised() ? pjsua_call_xfer(call_id, &target, &message_data)
                                      : PJ_EINVALIDOP;
    return last_status == PJ_SUCCESS;
}

bool make_call_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_PWSTR || params[1].lVal < 0)
        return true;
    pjsua_call_id call_id = 0;
    int placed = make_call_to(wide_to_narrow(params[0].pwstrVal), params[1].lVal, call_id);
    // 0 is a valid call id, so a call that was not placed is reported as -1.
    set_double_result(result, placed ? call_id : -1);
    return true;
}

bool answer_call_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].lVal < 0)
        return true;
    // The call asked for is answered even when a report moves the
    // selection in between; the result is the selection as it then stands.
    selected_call.store(params[0].lVal);
    answer_call(params[0].lVal);
    set_int8_result(result, selected_call.load());
    return true;
}

bool hangup_call_method(CAddInNative&, tVariant* result, tVariant* params) {
    const pjsua_call_id call_id = params[0].lVal;
    if (call_id < 0)
        return true;
    last_status = stack_status_or(
        [](pjsua_call_id id) { return pjsua_call_hangup(id, 0, nullptr, nullptr); }, call_id);
    int expected = call_id;
    // Clears the selection only if it still is this call: hanging up call 3 while call 5 is
    // selected leaves 5 selected.
    selected_call.compare_exchange_strong(expected, -1);
    set_bool_result(result, last_status == PJ_SUCCESS);
    return true;
}

bool hold_call_method(CAddInNative&, tVariant* result, tVariant* params) {
    // With nothing selected, the stack is not asked and the host gets true.
    if (selected_call.load() == -1) {
        set_bool_result(result, true);
    } else {
        last_status = stack_status_or(
            [](pjsua_call_id id) { return pjsua_call_set_hold(id, nullptr); }, params[0].lVal);
        set_bool_result(result, last_status == PJ_SUCCESS);
    }
    // Runs whatever the hold returned: the selection falls back to the conference while any entry
    // is taken, otherwise to none.
    selected_call.store(conference_in_use() ? CONFERENCE_MARKER : -1);
    return true;
}

bool reinvite_method(CAddInNative&, tVariant* result, tVariant* params) {
    const int selection = selected_call.load();
    // Another single call is selected, so nothing is resumed and the host still gets true. Only an
    // empty selection or the conference lets the re-INVITE through.
    if (selection != -1 && selection != CONFERENCE_MARKER) {
        set_bool_result(result, true);
        return true;
    }
    // Without this flag the re-INVITE would not release a held call. It must be set before the
    // lambda passes call_settings to the stack.
    call_settings.flag |= PJSUA_CALL_UNHOLD;
    last_status = stack_status_or(
        [](pjsua_call_id id) { return pjsua_call_reinvite2(id, &call_settings, nullptr); },
        params[0].lVal);
    set_bool_result(result, last_status == PJ_SUCCESS);
    selected_call.store(params[0].lVal);
    return true;
}

bool transfer_call_method(CAddInNative&, tVariant* result, tVariant* params) {
    if (params[0].vt != VTYPE_I4 || params[1].vt != VTYPE_PWSTR)
        return false;
    bool transferred = transfer_call_to(params[0].lVal, wide_to_narrow(params[1].pwstrVal),
                                        app_settings.suppress_refer_sub != 0);
    set_bool_result(result, transferred);
    // The selection is dropped whether or not the stack accepted the transfer.
    selected_call.store(-1);
    return true;
}
