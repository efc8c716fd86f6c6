// The two dispatchers over the method table.
#include "../app/app_lifecycle.h"
#include "component.h"
#include "host_guard.h"
#include "method_table.h"

bool CAddInNative::CallAsProc(int32_t num, tVariant* params, int32_t) {
    const MethodInfo* info = find_method_info(num);
    if (!info || info->proc_kind == ProcKind::Fails)
        return false;
    // A procedure answers true in every case; without its parameters it
    // has nothing to act on.
    if (info->proc_kind == ProcKind::Acts && (info->params == 0 || params)) {
        ensure_stack_thread_registered();
        host_guard(0, [&] {
            info->proc(*this, params);
            return 0;
        });
    }
    return true;
}

bool CAddInNative::CallAsFunc(int32_t num, tVariant* result, tVariant* params, int32_t) {
    const MethodInfo* info = find_method_info(num);
    if (!info || !info->func)
        return true;
    if (info->params > 0 && !params)
        return false;
    ensure_stack_thread_registered();
    return host_guard(false, [&] { return info->func(*this, result, params); });
}
