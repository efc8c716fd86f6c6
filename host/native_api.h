// The host platform's Native API, as far as the component uses it: the
// component interfaces it implements, the two host interfaces it calls, the
// tagged value and the exported entry points. Build with
// FONAXIS_PLATFORM_HEADERS to take the platform's own headers instead.
#pragma once

#ifdef FONAXIS_PLATFORM_HEADERS
#include <ComponentBase.h>
#include <AddInDefBase.h>
#include <IMemoryManager.h>
#include <types.h>
#else

#include <cstdint>

// One UTF-16 code unit on every platform.
typedef char16_t WCHAR_T;
typedef uint16_t TYPEVAR;

enum ENUMVAR {
    VTYPE_EMPTY = 0,
    VTYPE_I4 = 3,
    VTYPE_R4 = 4,
    VTYPE_R8 = 5,
    VTYPE_PSTR = 8,
    VTYPE_BOOL = 11,
    VTYPE_I1 = 13,
    VTYPE_PWSTR = 22,
};

// The host's tagged value: a value part, an element count the component
// never touches, and the type code.
struct tVariant {
    union {
        int8_t i8Val;
        int32_t lVal;
        float fltVal;
        double dblVal;
        bool bVal;
        struct {
            char* pstrVal;
            uint32_t strLen;
        };
        struct {
            WCHAR_T* pwstrVal;
            uint32_t wstrLen;
        };
    };
    uint32_t cbElements;
    TYPEVAR vt;
};

// Host connection handed to Init.
class IAddInDefBase {
public:
    virtual ~IAddInDefBase() {}
    virtual bool ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) = 0;
};

// Host memory manager handed to setMemManager.
class IMemoryManager {
public:
    virtual ~IMemoryManager() {}
    virtual bool AllocMemory(void** block, unsigned long size) = 0;
    virtual void FreeMemory(void** block) = 0;
};

class IInitDoneBase {
public:
    virtual ~IInitDoneBase() {}
    virtual bool Init(void* connection) = 0;
    virtual bool setMemManager(void* manager) = 0;
    virtual int32_t GetInfo() = 0;
    virtual void Done() = 0;
};

class ILanguageExtenderBase {
public:
    virtual ~ILanguageExtenderBase() {}
    virtual bool RegisterExtensionAs(WCHAR_T** name) = 0;
    virtual int32_t GetNProps() = 0;
    virtual int32_t FindProp(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* GetPropName(int32_t num, int32_t alias) = 0;
    virtual bool GetPropVal(int32_t num, tVariant* value) = 0;
    virtual bool SetPropVal(int32_t num, tVariant* value) = 0;
    virtual bool IsPropReadable(int32_t num) = 0;
    virtual bool IsPropWritable(int32_t num) = 0;
    virtual int32_t GetNMethods() = 0;
    virtual int32_t FindMethod(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* GetMethodName(int32_t num, int32_t alias) = 0;
    virtual int32_t GetNParams(int32_t num) = 0;
    virtual bool GetParamDefValue(int32_t num, int32_t param, tVariant* value) = 0;
    virtual bool HasRetVal(int32_t num) = 0;
    virtual bool CallAsProc(int32_t num, tVariant* params, int32_t count) = 0;
    virtual bool CallAsFunc(int32_t num, tVariant* result, tVariant* params, int32_t count) = 0;
};

class LocaleBase {
public:
    virtual ~LocaleBase() {}
    virtual void SetLocale(const WCHAR_T* locale) = 0;
};

class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
    virtual ~IComponentBase() {}
};

extern "C" {
long GetClassObject(const WCHAR_T* name, IComponentBase** object);
long DestroyObject(IComponentBase** object);
const WCHAR_T* GetClassNames();
}

// Type names of the entry points, for hosts that load the library.
typedef long (*GetClassObjectPtr)(const WCHAR_T*, IComponentBase**);
typedef long (*DestroyObjectPtr)(IComponentBase**);
typedef const WCHAR_T* (*GetClassNamesPtr)();

#endif
