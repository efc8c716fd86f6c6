/*
 * Defines the host's methods in one table, in which a method's number is its index. The host finds
 * a number by name and later asks for metadata or makes a call with that number, so moving a row
 * changes the number of every row between its old and new place. The parameter count must cover
 * the highest index the handler reads, as the handlers shown here check types but not the count.
 * The array size is fixed: a surplus row does not compile, while a lacking one leaves a null name
 * that the name search would dereference.
 */
#include "method_table.h"

#include "account_methods.h"
#include "call_methods.h"
#include "host_methods.h"
#include "media_methods.h"
#include "message_methods.h"
#include "web_registration.h"

namespace {

// Keeps the rows short, as nearly all methods act only as functions. Rows with this kind carry a
// null procedure handler.
constexpr ProcKind F = ProcKind::Fails;

}  // namespace

// The names with U+0421 in place of the Latin C are part of the interface.
const MethodInfo method_table[kMethodCount] = {
    {u"InitEnv", 0, true, &init_env, F, nullptr},
    {u"Make\u0421all", 2, true, &make_call_method, F, nullptr},
    {u"MakeMultiple\u0421alls", 0, true, nullptr, F, nullptr},
    {u"AnswerCall", 1, true, &answer_call_method, F, nullptr},
    {u"HangupCall", 1, true, &hangup_call_method, F, nullptr},
    {u"HoldCall", 1, true, &hold_call_method, F, nullptr},
    {u"ReInvite", 1, true, &reinvite_method, F, nullptr},
    {u"UPDATErequest", 0, true, nullptr, F, nullptr},
    {u"SelectNextCall", 0, true, nullptr, ProcKind::Nothing, nullptr},
    {u"SelectPreviousCall", 0, true, nullptr, ProcKind::Nothing, nullptr},
    {u"TransferCall", 2, true, &transfer_call_method, F, nullptr},
    {u"SendDTMFwith283", 0, true, nullptr, F, nullptr},
    {u"SendDTMFwithSIPinfo", 0, true, nullptr, F, nullptr},
    {u"Dump", 0, true, nullptr, F, nullptr},
    {u"SendArbitraryRequest", 0, true, nullptr, F, nullptr},
    {u"AddBuddy", 0, true, nullptr, F, nullptr},
    {u"DeleteBuddy", 0, true, nullptr, F, nullptr},
    {u"SendIM", 4, true, &send_im_method, F, nullptr},
    {u"SubscribePresence", 0, true, nullptr, F, nullptr},
    {u"UnsubscribePresence", 0, true, nullptr, F, nullptr},
    {u"ToggleOnlineState", 0, true, nullptr, F, nullptr},
    {u"CustomPresenceText", 0, true, nullptr, F, nullptr},
    {u"AddAccount", 5, true, &add_account_method, F, nullptr},
    {u"DelAcnt", 1, true, &delete_account_method, F, nullptr},
    {u"ModifyAcnt", 5, true, nullptr, F, nullptr},
    {u"ReReg", 1, false, nullptr, ProcKind::Acts, &register_again_method},
    {u"Unreg", 1, false, nullptr, ProcKind::Acts, &unregister_method},
    {u"SelectNextAcnt", 1, true, nullptr, F, nullptr},
    {u"SelectPrevAcnt", 1, true, nullptr, F, nullptr},
    {u"ConfList", 0, true, nullptr, F, nullptr},
    {u"ConfConnect", 1, true, &conf_connect_method, F, nullptr},
    {u"ConfDisconnect", 1, true, &conf_disconnect_method, F, nullptr},
    {u"AdjustVol", 2, true, &adjust_volume_method, F, nullptr},
    {u"ArrangeCodecPriorities", 0, true, nullptr, F, nullptr},
    {u"DumpStatus", 0, true, nullptr, F, nullptr},
    {u"DumpDetStat", 0, true, nullptr, F, nullptr},
    {u"DumpConfig", 0, true, nullptr, F, nullptr},
    {u"WriteSettings", 0, true, nullptr, F, nullptr},
    {u"Quit", 0, true, nullptr, F, nullptr},
    {u"SuspKeybrdInp", 0, true, nullptr, F, nullptr},
    {u"CntrlCommEcho", 0, true, nullptr, F, nullptr},
    {u"DetectNetworkType", 0, true, nullptr, F, nullptr},
    {u"DestroyEnv", 0, false, nullptr, ProcKind::Acts, &destroy_env},
    {u"WriteConvInFile", 1, true, &write_conversation_method, F, nullptr},
    {u"StopWritingConvInFile", 0, true, &stop_writing_method, F, nullptr},
    {u"PlayFile", 1, true, &play_file_method, F, nullptr},
    {u"SendMSGHasBeenRead", 3, true, &send_read_receipt_method, F, nullptr},
    {u"RegNewUser", 3, true, &register_new_user_method, F, nullptr},
};

// The bounds are checked here so that callers can pass the host's number on as it came: 17 gives
// "SendIM", while -1 and 48 give null. The entry belongs to the constant table and must not be
// freed.
const MethodInfo* find_method_info(long number) {
    if (number < 0 || number >= kMethodCount)
        return nullptr;
    return &method_table[number];
}
