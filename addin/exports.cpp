// The library's three exported entry points.
#include <new>

#include "../host/native_api.h"
#include "component.h"
#include "host_guard.h"

#define FONAXIS_EXPORT __attribute__((visibility("default")))

extern "C" {

FONAXIS_EXPORT long GetClassObject(const WCHAR_T*, IComponentBase** object) {
    if (!object || *object)
        return 0;
    return host_guard(0L, [&] {
        *object = new (std::nothrow) CAddInNative;
        return reinterpret_cast<long>(*object);
    });
}

FONAXIS_EXPORT long DestroyObject(IComponentBase** object) {
    if (!object || !*object)
        return -1;
    host_guard(0, [&] {
        delete *object;
        return 0;
    });
    *object = nullptr;
    return 0;
}

FONAXIS_EXPORT const WCHAR_T* GetClassNames() {
    static const WCHAR_T class_names[] = u"CAddInNative";
    return class_names;
}

}  // extern "C"
