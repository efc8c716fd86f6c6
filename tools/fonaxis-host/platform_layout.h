// The platform's add-in interface as a host sees it, declared here on its
// own from the platform's binary layout, so that the hosts built on it
// catch a component whose declarations drift from the platform's.
// Nothing here comes from the component's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#ifdef _WIN32
#define HOST_API __stdcall
// wchar_t is 16 bits wide on Windows, so it can serve directly as the platform's character.
typedef wchar_t WCHAR_T;
#else
#define HOST_API
// wchar_t is 32 bits wide on Linux, so a 16-bit integer is used there. L"..." literals therefore
// do not fit WCHAR_T pointers in this branch.
typedef std::uint16_t WCHAR_T;
#endif

// The platform's vtables have one slot per virtual destructor (Microsoft
// C++ ABI). g++ for MinGW gives a virtual destructor two, so there a
// one-slot stand-in takes its place and nothing is deleted through an
// interface.
#if defined(_WIN32) && defined(__GNUC__) && !defined(_MSC_VER)
#define HOST_INTERFACE_DESTRUCTOR(Name) \
public: \
    virtual void HOST_API Name##Destructor() {} \
protected: \
    ~Name() = default; \
public:
// Here the base destructors are not virtual, so this one cannot be marked override. Being
// protected, it makes a delete through the interface a compile error.
#define HOST_DERIVED_DESTRUCTOR(Name) \
protected: \
    ~Name() = default; \
public:
#else
#define HOST_INTERFACE_DESTRUCTOR(Name) \
public: \
    virtual ~Name() = default;
// With virtual base destructors, override makes the compiler confirm that no additional destructor
// is introduced.
#define HOST_DERIVED_DESTRUCTOR(Name) \
public: \
    ~Name() override = default;
#endif

// Fixed at 16 bits because the width of an enum is up to the compiler, while vt in tVariant has a
// set place and size.
typedef std::uint16_t TYPEVAR;

// These values cross the binary border in tVariant::vt, so they must keep their numbers; the gaps
// between them are part of the interface.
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

// Takes 16 bytes without padding: 4 + 2 + 2 + 8.
struct HostGuid {
    std::uint32_t part1;
    std::uint16_t part2;
    std::uint16_t part3;
    std::uint8_t part4[8];
};

// The value passed in both directions between host and component. Its members overlap in the
// union, so vt has to be read before picking one. Size and offsets must match the component's own
// declaration, which the assertions below check for two platforms.
struct tVariant {
    union {
        std::int8_t i8Val;
        std::int16_t shortVal;
        std::int32_t lVal;
        int intVal;
        unsigned int uintVal;
        std::int64_t llVal;
        std::uint8_t ui8Val;
        std::uint16_t ushortVal;
        std::uint32_t ulVal;
        std::uint64_t ullVal;
        std::int32_t errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        HostGuid IDVal;
        tVariant* pvarVal;
        // The largest member, and so the one that sets the size of the union. std::tm differs
        // between C libraries, which is why the expected offsets differ by platform.
        std::tm tmVal;
        struct {
            void* pInterfaceVal;
            HostGuid InterfaceID;
        };
        // Pointer and length sit side by side and have the same offsets as in the wide pair below.
        // Only vt tells a char string from a WCHAR_T one.
        struct {
            char* pstrVal;
            std::uint32_t strLen;
        };
        struct {
            WCHAR_T* pwstrVal;
            std::uint32_t wstrLen;
        };
    };
    std::uint32_t cbElements;
    TYPEVAR vt;
};

#if defined(_WIN32)
// std::tm has nine 4-byte ints here, 36 bytes, and 8-byte alignment rounds the union up to 40.
// cbElements then lies at 40, vt at 44, and the end at 46 is padded to 48.
static_assert(sizeof(tVariant) == 48 && offsetof(tVariant, cbElements) == 40 &&
                  offsetof(tVariant, vt) == 44,
              "the platform's variant on Windows");
#elif defined(__x86_64__)
// glibc's std::tm adds a long and a pointer to the nine ints: 36 bytes, 4 of padding, then 8 + 8
// make 56. cbElements follows at 56, vt at 60, and the end at 62 is padded to 64.
static_assert(sizeof(tVariant) == 64 && offsetof(tVariant, cbElements) == 56 &&
                  offsetof(tVariant, vt) == 60,
              "the platform's variant on Linux x86-64");
#endif

// What the platform gives the component: its connection ...
class IAddInDefBase {
public:
    // In this and the other interfaces the order of the virtual functions is the order of the
    // vtable slots. Moving, adding or removing one shifts the slots after it and makes a component
    // call the wrong function.
    HOST_INTERFACE_DESTRUCTOR(IAddInDefBase)
    virtual void HOST_API AddError(unsigned short code, const WCHAR_T* source,
                                   const WCHAR_T* description, long scode) = 0;
    virtual void HOST_API Read(WCHAR_T* name, tVariant* value, long* error,
                               WCHAR_T** description) = 0;
    virtual void HOST_API Write(WCHAR_T* name, tVariant* value) = 0;
    virtual void HOST_API RegisterProfileAs(WCHAR_T* name) = 0;
    virtual bool HOST_API SetEventBufferDepth(long depth) = 0;
    virtual long HOST_API GetEventBufferDepth() = 0;
    virtual bool HOST_API ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) = 0;
    virtual void HOST_API CleanEventBuffer() = 0;
    virtual bool HOST_API SetStatusLine(WCHAR_T* line) = 0;
    virtual void HOST_API ResetStatusLine() = 0;
};

// ... and its memory manager.
class IMemoryManager {
public:
    HOST_INTERFACE_DESTRUCTOR(IMemoryManager)
    virtual bool HOST_API AllocMemory(void** block, unsigned long size) = 0;
    // Takes the address of the pointer, which lets the implementation set the caller's pointer to
    // null after freeing.
    virtual void HOST_API FreeMemory(void** block) = 0;
};

// What the component gives the platform.
class IInitDoneBase {
public:
    // For MinGW the macro builds the function name from the interface name, so the three bases of
    // IComponentBase do not clash over one name.
    HOST_INTERFACE_DESTRUCTOR(IInitDoneBase)
    virtual bool HOST_API Init(void* connection) = 0;
    // The void* drops the type, so the caller should convert to the interface pointer first; a
    // derived pointer passed as it is may hold a different address.
    virtual bool HOST_API setMemManager(void* memory) = 0;
    virtual long HOST_API GetInfo() = 0;
    virtual void HOST_API Done() = 0;
};

class ILanguageExtenderBase {
public:
    HOST_INTERFACE_DESTRUCTOR(ILanguageExtenderBase)
    virtual bool HOST_API RegisterExtensionAs(WCHAR_T** extensionName) = 0;
    virtual long HOST_API GetNProps() = 0;
    // The host takes a negative index as "not found", here and in FindMethod.
    virtual long HOST_API FindProp(const WCHAR_T* propertyName) = 0;
    virtual const WCHAR_T* HOST_API GetPropName(long property, long alias) = 0;
    virtual bool HOST_API GetPropVal(const long property, tVariant* value) = 0;
    virtual bool HOST_API SetPropVal(const long property, tVariant* value) = 0;
    virtual bool HOST_API IsPropReadable(const long property) = 0;
    virtual bool HOST_API IsPropWritable(const long property) = 0;
    virtual long HOST_API GetNMethods() = 0;
    virtual long HOST_API FindMethod(const WCHAR_T* methodName) = 0;
    virtual const WCHAR_T* HOST_API GetMethodName(const long method, const long alias) = 0;
    virtual long HOST_API GetNParams(const long method) = 0;
    // A false result means to the host that the parameter has no default and must be given.
    virtual bool HOST_API GetParamDefValue(const long method, const long parameter,
                                           tVariant* value) = 0;
    virtual bool HOST_API HasRetVal(const long method) = 0;
    virtual bool HOST_API CallAsProc(const long method, tVariant* parameters,
                                     const long parameterCount) = 0;
    virtual bool HOST_API CallAsFunc(const long method, tVariant* returned, tVariant* parameters,
                                     const long parameterCount) = 0;
};

class LocaleBase {
public:
    HOST_INTERFACE_DESTRUCTOR(LocaleBase)
    virtual void HOST_API SetLocale(const WCHAR_T* locale) = 0;
};

// Each base has its own vtable pointer, laid out in the order of this list, so the order of the
// bases is part of the binary layout too.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
    HOST_DERIVED_DESTRUCTOR(IComponentBase)
};

// The library's exports, plain C functions.
typedef long (*GetClassObjectPtr)(const WCHAR_T* className, IComponentBase** object);
// Destruction goes back to the library that made the object, since host and library may use
// different heaps.
typedef long (*DestroyObjectPtr)(IComponentBase** object);
typedef const WCHAR_T* (*GetClassNamesPtr)();
