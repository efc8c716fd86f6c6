// The "acc" group: adding, deleting, registering, selecting and listing
// SIP accounts.
#include <string>

#include "../addin/account_methods.h"
#include "../app/app_settings.h"
#include "cli_internal.h"

// Carries out account commands typed at the command line. cli_account_commands refuses them unless
// the stack is running, then picks a handler by command id. Registering and unregistering act on
// the default account, so an earlier selection decides which account they affect. An invalid
// account number is reported as text and still counts as a handled command, while a failed add is
// returned to the caller.
#define THIS_FILE "pjsua_app_cli"

namespace {

// The values run on from 3001 to kShow at 3008 and are compared with the ids of parsed commands,
// so inserting an entry in the middle renumbers those after it.
enum AccountCommand {
    kAdd = 3001,
    kDelete,
    kModify,
    kRegister,
    kUnregister,
    kNext,
    kPrevious,
    kShow,
};

constexpr size_t kStatusSize = 80;
constexpr size_t kLineSize = 160;

// Stack strings carry a length and need no terminator, so the copy is built from pointer and
// length.
std::string arg_text(const pj_cli_cmd_val* val, int index) {
    const pj_str_t& arg = cli_arg(val, index);
    return std::string(cli_ptr(arg), static_cast<size_t>(cli_len(arg)));
}

void show_account(pj_cli_sess* sess, pjsua_acc_id id, pjsua_acc_id default_id) {
    pjsua_acc_info info;
    // The result of the lookup below is not checked, so zeroing first means an account that has
    // just gone shows blank fields rather than leftover memory.
    pj_bzero(&info, sizeof info);
    pjsua_acc_get_info(id, &info);
    char status[kStatusSize];
    // Only an account that registers has a meaningful code and expiry; the others show just their
    // status text.
    if (info.has_registration)
        cli_format(status, sizeof status, "%d/%.*s (expires=%d)", info.status,
                   cli_len(info.status_text), cli_ptr(info.status_text), info.expires);
    else
        cli_format(status, sizeof status, "%.*s", cli_len(info.status_text),
                   cli_ptr(info.status_text));
    char line[kLineSize];
    // The asterisk marks the default account.
    cli_write_format(sess, line, sizeof line, " %c[%2d] %.*s: %s\n", id == default_id ? '*' : ' ',
                     id, cli_len(info.acc_uri), cli_ptr(info.acc_uri), status);
    cli_write_format(sess, line, sizeof line, "       Online status: %.*s\n",
                     cli_len(info.online_status_text), cli_ptr(info.online_status_text));
}

}  // namespace

pj_status_t cli_account_commands(pj_cli_cmd_val* val) {
    if (!cli_stack_running())
        return PJ_EINVALIDOP;
    switch (pj_cli_get_cmd_id(val->cmd)) {
    case kAdd:
        return cli_add_account(val);
    case kDelete:
        return cli_delete_account(val);
    case kRegister:
        pjsua_acc_set_registration(pjsua_acc_get_default(), PJ_TRUE);
        return PJ_SUCCESS;
    case kUnregister:
        pjsua_acc_set_registration(pjsua_acc_get_default(), PJ_FALSE);
        return PJ_SUCCESS;
    // Both ids share one handler, which takes the account from the command's argument.
    case kNext:
    case kPrevious:
        return cli_select_account(val);
    case kShow:
        return cli_show_accounts(val);
    case kModify:
    default:
        return PJ_SUCCESS;
    }
}

pj_status_t cli_add_account(pj_cli_cmd_val* val) {
    // The same settings as "AddAccount" builds, with every text as typed.
    pjsua_acc_id account_id = PJSUA_INVALID_ID;
    pj_status_t status =
        add_digest_account(arg_text(val, 1), arg_text(val, 2), arg_text(val, 3), arg_text(val, 4),
                           arg_text(val, 5), app_settings.rtp_transport, account_id);
    if (status != PJ_SUCCESS)
        pjsua_perror(THIS_FILE, "Error adding new account", status);
    return status;
}

pj_status_t cli_delete_account(pj_cli_cmd_val* val) {
    const pjsua_acc_id id = cli_arg_number(val, 1);
    char text[64];
    // Tested first because the id is whatever the user typed, and deletion needs an existing
    // account.
    if (pjsua_acc_is_valid(id)) {
        pjsua_acc_del(id);
        cli_write_format(val->sess, text, sizeof text, "Account %d deleted\n", id);
    } else {
        cli_write_format(val->sess, text, sizeof text, "Invalid account id %d\n", id);
    }
    return PJ_SUCCESS;
}

pj_status_t cli_select_account(pj_cli_cmd_val* val) {
    const pjsua_acc_id id = cli_arg_number(val, 1);
    if (pjsua_acc_is_valid(id)) {
        pjsua_acc_set_default(id);
        // Unlike deletion, selection reports to the log and not to the session.
        PJ_LOG(3, (THIS_FILE, "Current account changed to %d", id));
    } else {
        PJ_LOG(3, (THIS_FILE, "Invalid account id %d", id));
    }
    return PJ_SUCCESS;
}

pj_status_t cli_show_accounts(pj_cli_cmd_val* val) {
    pjsua_acc_id ids[16];
    // On input count is the capacity of ids, on output the number filled in, so at most 16
    // accounts are listed.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        count = 0;
    cli_write(val->sess, "Account list:\n");
    // Read once before the loop, so a change of default during the listing cannot mark two
    // accounts.
    const pjsua_acc_id default_id = pjsua_acc_get_default();
    for (unsigned i = 0; i < count; ++i)
        show_account(val->sess, ids[i], default_id);
    return PJ_SUCCESS;
}
