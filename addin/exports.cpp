// The library's three exported entry points.
#include <new>

#include "../host/native_api.h"
#include "component.h"
#include "host_guard.h"
#include "host_text.h"

#if defined(_WIN32)
#define FONAXIS_EXPORT
#else
#define FONAXIS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

FONAXIS_EXPORT long GetClassObject(const WCHAR_T*, IComponentBase** object) {
    if (!object || *object)
        return 0;
    return host_guard(0L, [&] {
        *object = new (std::nothrow) CAddInNative;
        // Success is any non-zero answer; no address travels in a long.
        return *object ? 1L : 0L;
    });
}

FONAXIS_EXPORT long DestroyObject(IComponentBase** object) {
    if (!object || !*object)
        return -1;
    host_guard(0, [&] {
        delete static_cast<CAddInNative*>(*object);
        return 0;
    });
    *object = nullptr;
    return 0;
}

FONAXIS_EXPORT const WCHAR_T* GetClassNames() {
    static const HostString class_names = to_host_text(u"CAddInNative");
    return class_names.data();
}

}  // extern "C"
