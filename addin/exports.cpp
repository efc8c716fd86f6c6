// The library's three exported entry points.
#include <cstdint>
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

namespace {

// The object's address where a long holds it, else just non-zero: long is
// 32-bit on Win64, and no address is cut to fit.
long created_answer(const IComponentBase* object) {
    if (!object)
        return 0;
    if (sizeof(long) >= sizeof(object))
        return static_cast<long>(reinterpret_cast<std::uintptr_t>(object));
    return 1;
}

}  // namespace

extern "C" {

FONAXIS_EXPORT long GetClassObject(const WCHAR_T*, IComponentBase** object) {
    if (!object || *object)
        return 0;
    return host_guard(0L, [&] {
        *object = new (std::nothrow) CAddInNative;
        return created_answer(*object);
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
