// The two dispatchers over the method table.
#include "../app/app_lifecycle.h"
#include "component.h"
#include "host_guard.h"
#include "method_table.h"

namespace {

// The host passes one variant per parameter GetNParams names; fewer would
// have the handler read past the array.
bool has_all_params(const MethodInfo& info, const tVariant* params, long count) {
    return info.params == 0 || (params && count >= info.params);
}

}  // namespace

bool CAddInNative::CallAsProc(long num, tVariant* params, long count) {
    const MethodInfo* info = find_method_info(num);
    if (!info || info->proc_kind == ProcKind::Fails || !has_all_params(*info, params, count))
        return false;
    if (info->proc_kind == ProcKind::Acts) {
        ensure_stack_thread_registered();
        host_guard(0, [&] {
            info->proc(*this, params);
            return 0;
        });
    }
    return true;
}

bool CAddInNative::CallAsFunc(long num, tVariant* result, tVariant* params, long count) {
    const MethodInfo* info = find_method_info(num);
    if (!result)
        return false;
    if (!info || !info->func)
        return true;
    if (!has_all_params(*info, params, count))
        return false;
    ensure_stack_thread_registered();
    return host_guard(false, [&] { return info->func(*this, result, params); });
}
