// The host platform's Native API as the platform lays it out: the component
// interfaces the component implements, the host's connection and memory
// manager, the tagged value and the exported entry points. The order of the
// operations, their integer types and the calling convention are the
// platform's; the static_asserts at the end pin the tagged value's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#define FONAXIS_STDCALL __stdcall
// One UTF-16 code unit.
typedef wchar_t WCHAR_T;
#else
#define FONAXIS_STDCALL
typedef uint16_t WCHAR_T;
#endif

// The platform lays out each interface's vtable the Microsoft way: one slot
// for the virtual destructor, then the operations. MinGW's g++ follows the
// Itanium ABI, which gives a virtual destructor two slots and would move
// every operation one slot on; there a placeholder of one slot holds the
// destructor's place, and objects are deleted through their own type only.
#if defined(_WIN32) && defined(__GNUC__) && !defined(_MSC_VER)
#define FONAXIS_INTERFACE_DESTRUCTOR(Name) \
public: \
    virtual void FONAXIS_STDCALL Name##DestructorSlot() {} \
protected: \
    ~Name() = default; \
public:
// A derived interface's destructor takes no slot of its own.
#define FONAXIS_DERIVED_DESTRUCTOR(Name) \
protected: \
    ~Name() = default; \
public:
#else
#define FONAXIS_INTERFACE_DESTRUCTOR(Name) \
public: \
    virtual ~Name() {}
#define FONAXIS_DERIVED_DESTRUCTOR(Name) FONAXIS_INTERFACE_DESTRUCTOR(Name)
#endif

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

// A 16-byte interface or class identifier.
struct NativeGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// The host's tagged value: a value part, an element count the component
// never touches, and the type code.
struct tVariant {
    union {
        int8_t i8Val;
        int16_t shortVal;
        int32_t lVal;
        int intVal;
        unsigned int uintVal;
        int64_t llVal;
        uint8_t ui8Val;
        uint16_t ushortVal;
        uint32_t ulVal;
        uint64_t ullVal;
        int32_t errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        NativeGuid IDVal;
        tVariant* pvarVal;
        struct tm tmVal;
        struct {
            void* pInterfaceVal;
            NativeGuid InterfaceID;
        };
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

// Host connection handed to Init. The component calls only
// SetEventBufferDepth and ExternalEvent.
class IAddInDefBase {
public:
    FONAXIS_INTERFACE_DESTRUCTOR(IAddInDefBase)
    virtual void FONAXIS_STDCALL AddError(unsigned short code, const WCHAR_T* source,
                                          const WCHAR_T* description, long scode) = 0;
    virtual void FONAXIS_STDCALL Read(WCHAR_T* name, tVariant* value, long* error,
                                      WCHAR_T** description) = 0;
    virtual void FONAXIS_STDCALL Write(WCHAR_T* name, tVariant* value) = 0;
    virtual void FONAXIS_STDCALL RegisterProfileAs(WCHAR_T* name) = 0;
    virtual bool FONAXIS_STDCALL SetEventBufferDepth(long depth) = 0;
    virtual long FONAXIS_STDCALL GetEventBufferDepth() = 0;
    virtual bool FONAXIS_STDCALL ExternalEvent(WCHAR_T* source, WCHAR_T* message,
                                               WCHAR_T* data) = 0;
    virtual void FONAXIS_STDCALL CleanEventBuffer() = 0;
    virtual bool FONAXIS_STDCALL SetStatusLine(WCHAR_T* line) = 0;
    virtual void FONAXIS_STDCALL ResetStatusLine() = 0;
};

// Host memory manager handed to setMemManager.
class IMemoryManager {
public:
    FONAXIS_INTERFACE_DESTRUCTOR(IMemoryManager)
    virtual bool FONAXIS_STDCALL AllocMemory(void** block, unsigned long size) = 0;
    virtual void FONAXIS_STDCALL FreeMemory(void** block) = 0;
};

class IInitDoneBase {
public:
    FONAXIS_INTERFACE_DESTRUCTOR(IInitDoneBase)
    virtual bool FONAXIS_STDCALL Init(void* connection) = 0;
    virtual bool FONAXIS_STDCALL setMemManager(void* manager) = 0;
    virtual long FONAXIS_STDCALL GetInfo() = 0;
    virtual void FONAXIS_STDCALL Done() = 0;
};

class ILanguageExtenderBase {
public:
    FONAXIS_INTERFACE_DESTRUCTOR(ILanguageExtenderBase)
    virtual bool FONAXIS_STDCALL RegisterExtensionAs(WCHAR_T** name) = 0;
    virtual long FONAXIS_STDCALL GetNProps() = 0;
    virtual long FONAXIS_STDCALL FindProp(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* FONAXIS_STDCALL GetPropName(long num, long alias) = 0;
    virtual bool FONAXIS_STDCALL GetPropVal(const long num, tVariant* value) = 0;
    virtual bool FONAXIS_STDCALL SetPropVal(const long num, tVariant* value) = 0;
    virtual bool FONAXIS_STDCALL IsPropReadable(const long num) = 0;
    virtual bool FONAXIS_STDCALL IsPropWritable(const long num) = 0;
    virtual long FONAXIS_STDCALL GetNMethods() = 0;
    virtual long FONAXIS_STDCALL FindMethod(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* FONAXIS_STDCALL GetMethodName(const long num, const long alias) = 0;
    virtual long FONAXIS_STDCALL GetNParams(const long num) = 0;
    virtual bool FONAXIS_STDCALL GetParamDefValue(const long num, const long param,
                                                  tVariant* value) = 0;
    virtual bool FONAXIS_STDCALL HasRetVal(const long num) = 0;
    virtual bool FONAXIS_STDCALL CallAsProc(const long num, tVariant* params,
                                            const long count) = 0;
    virtual bool FONAXIS_STDCALL CallAsFunc(const long num, tVariant* result, tVariant* params,
                                            const long count) = 0;
};

class LocaleBase {
public:
    FONAXIS_INTERFACE_DESTRUCTOR(LocaleBase)
    virtual void FONAXIS_STDCALL SetLocale(const WCHAR_T* locale) = 0;
};

class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
    FONAXIS_DERIVED_DESTRUCTOR(IComponentBase)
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

static_assert(sizeof(WCHAR_T) == 2, "host text is UTF-16");
static_assert(sizeof(NativeGuid) == 16, "an identifier is 16 bytes");
#if defined(_WIN32)
// Windows x86 and x64 alike: the value part is 40 bytes (struct tm is nine ints).
static_assert(sizeof(long) == 4, "long is 32-bit on Windows");
static_assert(sizeof(tVariant) == 48, "tVariant is 48 bytes on Windows");
static_assert(offsetof(tVariant, cbElements) == 40, "cbElements at 40 on Windows");
static_assert(offsetof(tVariant, vt) == 44, "vt at 44 on Windows");
#elif defined(__x86_64__)
static_assert(sizeof(long) == 8, "long is 64-bit on Linux x86-64");
static_assert(sizeof(tVariant) == 64, "tVariant is 64 bytes on Linux x86-64");
static_assert(offsetof(tVariant, cbElements) == 56, "cbElements at 56 on Linux x86-64");
static_assert(offsetof(tVariant, vt) == 60, "vt at 60 on Linux x86-64");
#endif
