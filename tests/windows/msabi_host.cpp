// A host built the way the platform is built on Windows: the Microsoft C++
// ABI (one vtable slot per virtual destructor), __stdcall operations and the
// platform's own layout, declared here and nowhere else. No C runtime: only
// KERNEL32 is imported. It loads the DLL named by FONAXIS_DLL and checks
// names, properties, a parameter array, InitEnv/DestroyEnv and an event of a
// message sent to FONAXIS_PEER (a SIP URI). One line per check; the exit
// status is the number of failed checks.

typedef __SIZE_TYPE__ size_t;
typedef wchar_t WCHAR_T;
typedef unsigned short TYPEVAR;

#define API __stdcall
#define WINAPI_IMPORT extern "C" __declspec(dllimport)

WINAPI_IMPORT void* API GetStdHandle(unsigned long which);
WINAPI_IMPORT int API WriteFile(void* file, const void* data, unsigned long size,
                                unsigned long* written, void* overlapped);
WINAPI_IMPORT void API ExitProcess(unsigned int code);
WINAPI_IMPORT void* API LoadLibraryW(const wchar_t* name);
WINAPI_IMPORT void* API GetProcAddress(void* module, const char* name);
WINAPI_IMPORT void* API GetProcessHeap();
WINAPI_IMPORT void* API HeapAlloc(void* heap, unsigned long flags, size_t size);
WINAPI_IMPORT int API HeapFree(void* heap, unsigned long flags, void* block);
WINAPI_IMPORT void API Sleep(unsigned long milliseconds);
WINAPI_IMPORT unsigned long API GetEnvironmentVariableW(const wchar_t* name, wchar_t* buffer,
                                                        unsigned long size);

// Microsoft-style objects that use floating point refer to this symbol. The C runtime normally
// supplies it, so without one it has to be defined here.
extern "C" int _fltused = 0;
// Fills the vtable slots of pure virtual functions. Reaching it ends the process with status 99,
// and the return is there only for the signature.
extern "C" int __cdecl _purecall() {
    ExitProcess(99);
    return 0;
}
// Virtual destructors make the compiler refer to operator delete. Nothing here is released with
// delete: the connection and the memory manager live on the stack, and the component's object goes
// back through DestroyObject. Empty bodies are therefore enough.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}

// The compiler may emit calls to memset and memcpy by itself, so both must exist without a
// runtime. The volatile pointer keeps it from recognising the loop and replacing it with a call to
// this very function.
extern "C" void* memset(void* target, int value, size_t size) {
    volatile unsigned char* p = static_cast<unsigned char*>(target);
    while (size--)
        *p++ = static_cast<unsigned char>(value);
    return target;
}

extern "C" void* memcpy(void* target, const void* source, size_t size) {
    volatile unsigned char* p = static_cast<unsigned char*>(target);
    const unsigned char* q = static_cast<const unsigned char*>(source);
    while (size--)
        *p++ = *q++;
    return target;
}

// The platform's layout.

enum { VT_EMPTY = 0, VT_I4 = 3, VT_R8 = 5, VT_PSTR = 8, VT_BOOL = 11, VT_PWSTR = 22 };

struct PlatformGuid {
    unsigned int a;
    unsigned short b, c;
    unsigned char d[8];
};

struct PlatformTm {
    int fields[9];
};

// All values share the union, and vt says which member is valid. Its largest member is tmVal with
// 36 bytes, rounded up to 40 for the 8-byte alignment. That puts cbElements at 40 and vt at 44,
// and the 46 bytes used round up to 48.
struct tVariant {
    union {
        signed char i8Val;
        short shortVal;
        int lVal;
        int intVal;
        unsigned int uintVal;
        long long llVal;
        unsigned char ui8Val;
        unsigned short ushortVal;
        unsigned int ulVal;
        unsigned long long ullVal;
        int errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        PlatformGuid IDVal;
        tVariant* pvarVal;
        PlatformTm tmVal;
        struct {
            void* pInterfaceVal;
            PlatformGuid InterfaceID;
        };
        struct {
            char* pstrVal;
            unsigned int strLen;
        };
        struct {
            WCHAR_T* pwstrVal;
            // Counted in 16-bit units without the terminator, as text_value() fills it.
            unsigned int wstrLen;
        };
    };
    unsigned int cbElements;
    TYPEVAR vt;
};

// A changed member or type would make both sides read different bytes without any error at run
// time, so the layout is pinned at compile time.
static_assert(sizeof(tVariant) == 48, "the platform's variant is 48 bytes on Windows");
static_assert(__builtin_offsetof(tVariant, vt) == 44, "vt at 44");

// The order of declarations is the order of the vtable slots, and the component calls by slot.
// Inserting, removing or moving a function here would send its calls to the wrong operation. The
// same holds for the interfaces below.
class IAddInDefBase {
public:
    virtual ~IAddInDefBase() {}
    virtual void API AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) = 0;
    virtual void API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) = 0;
    virtual void API Write(WCHAR_T*, tVariant*) = 0;
    virtual void API RegisterProfileAs(WCHAR_T*) = 0;
    virtual bool API SetEventBufferDepth(long) = 0;
    virtual long API GetEventBufferDepth() = 0;
    virtual bool API ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) = 0;
    virtual void API CleanEventBuffer() = 0;
    virtual bool API SetStatusLine(WCHAR_T*) = 0;
    virtual void API ResetStatusLine() = 0;
};

// Texts the component returns are allocated through this interface, and the host frees them
// through it again, so neither side touches the other's heap functions.
class IMemoryManager {
public:
    virtual ~IMemoryManager() {}
    virtual bool API AllocMemory(void** block, unsigned long size) = 0;
    virtual void API FreeMemory(void** block) = 0;
};

class IInitDoneBase {
public:
    virtual ~IInitDoneBase() {}
    virtual bool API Init(void*) = 0;
    virtual bool API setMemManager(void*) = 0;
    virtual long API GetInfo() = 0;
    virtual void API Done() = 0;
};

class ILanguageExtenderBase {
public:
    virtual ~ILanguageExtenderBase() {}
    virtual bool API RegisterExtensionAs(WCHAR_T**) = 0;
    virtual long API GetNProps() = 0;
    virtual long API FindProp(const WCHAR_T*) = 0;
    virtual const WCHAR_T* API GetPropName(long, long) = 0;
    virtual bool API GetPropVal(const long, tVariant*) = 0;
    virtual bool API SetPropVal(const long, tVariant*) = 0;
    virtual bool API IsPropReadable(const long) = 0;
    virtual bool API IsPropWritable(const long) = 0;
    virtual long API GetNMethods() = 0;
    virtual long API FindMethod(const WCHAR_T*) = 0;
    virtual const WCHAR_T* API GetMethodName(const long, const long) = 0;
    virtual long API GetNParams(const long) = 0;
    virtual bool API GetParamDefValue(const long, const long, tVariant*) = 0;
    virtual bool API HasRetVal(const long) = 0;
    virtual bool API CallAsProc(const long, tVariant*, const long) = 0;
    virtual bool API CallAsFunc(const long, tVariant*, tVariant*, const long) = 0;
};

class LocaleBase {
public:
    virtual ~LocaleBase() {}
    virtual void API SetLocale(const WCHAR_T*) = 0;
};

// The order of the bases fixes where each one's vtable pointer lies within the object, so it is as
// much part of the layout as the order of the functions.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
    ~IComponentBase() override {}
};

// The three entry points use the default calling convention, unlike the interface operations,
// which are marked API.
typedef long (*GetClassObjectFn)(const WCHAR_T*, IComponentBase**);
typedef long (*DestroyObjectFn)(IComponentBase**);
typedef const WCHAR_T* (*GetClassNamesFn)();

// Output and text helpers.

namespace {

// Raised by check() and by the name loops in run(), and returned as the exit status.
int failures = 0;

void write_bytes(const char* text, unsigned long size) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, size, &written, nullptr);
}

void write_text(const char* text) {
    unsigned long size = 0;
    while (text[size])
        ++size;
    write_bytes(text, size);
}

// The magnitude is taken in unsigned arithmetic, so even the smallest long, which has no positive
// counterpart, prints correctly. Digits come out lowest first: 48 is stored as 8, 4 and written
// from the back. The do loop makes 0 print one digit.
void write_number(long value) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value)
                                       : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        write_bytes("-", 1);
    while (n)
        write_bytes(&digits[--n], 1);
}

// Host text as ASCII, '?' for anything else.
void write_wide(const WCHAR_T* text) {
    if (!text) {
        write_text("(null)");
        return;
    }
    for (; *text; ++text) {
        char c = *text < 0x80 ? static_cast<char>(*text) : '?';
        write_bytes(&c, 1);
    }
}

// The detail is printed only on request, for passed and failed checks alike, so that a failure
// shows the value that was found.
void check(bool passed, const char* what, long detail = 0, bool show_detail = false) {
    write_text(passed ? "ok   " : "FAIL ");
    write_text(what);
    if (show_detail) {
        write_text(" = ");
        write_number(detail);
    }
    write_text("\n");
    if (!passed)
        ++failures;
}

// A null text equals nothing, not even another null. The loop stops at the first difference or at
// the end of a, and the texts match only if both have reached their terminators there.
bool same(const WCHAR_T* a, const WCHAR_T* b) {
    if (!a || !b)
        return false;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Whether needle occurs in haystack.
bool contains(const WCHAR_T* haystack, const WCHAR_T* needle) {
    if (!haystack)
        return false;
    for (; *haystack; ++haystack) {
        const WCHAR_T* h = haystack;
        const WCHAR_T* n = needle;
        // The end of haystack needs no test of its own: its terminator never equals a needle
        // character that is not zero, so the loop stops there.
        while (*n && *h == *n)
            ++h, ++n;
        if (!*n)
            return true;
    }
    return false;
}

// Copies at most room - 1 characters and always terminates, so a longer text is cut. A null source
// gives an empty text.
void copy_wide(WCHAR_T* target, const WCHAR_T* source, int room) {
    int i = 0;
    for (; source && source[i] && i < room - 1; ++i)
        target[i] = source[i];
    target[i] = 0;
}

int wide_length(const WCHAR_T* text) {
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// The variant only borrows the text, which must outlive each call it is passed to. The cast is
// needed because the platform's field is not const. For L"msabi" the length is 5.
tVariant text_value(const WCHAR_T* text) {
    tVariant v;
    memset(&v, 0, sizeof v);
    v.vt = VT_PWSTR;
    v.pwstrVal = const_cast<WCHAR_T*>(text);
    v.wstrLen = static_cast<unsigned int>(wide_length(text));
    return v;
}

tVariant int_value(int number) {
    tVariant v;
    memset(&v, 0, sizeof v);
    v.vt = VT_I4;
    v.lVal = number;
    return v;
}

// The connection: records the events and any other operation called.

constexpr int kEvents = 64;
constexpr int kEventText = 200;

struct Event {
    WCHAR_T source[40];
    WCHAR_T name[40];
    WCHAR_T data[kEventText];
};

// Entries are filled in order under the lock and not changed afterwards. That is why wait_event()
// may hand out a pointer that is read without the lock.
Event events[kEvents];
volatile long event_count = 0;
volatile long wrong_calls = 0;
volatile long depth_calls = 0;
// Starts below the 1000 that run() demands at the end, so a depth that was never set cannot pass.
volatile long depth_set = 1;
volatile long depth_after_event = 0;
volatile long lock_word = 0;

// A spin lock, so that the component may report events from a thread of its own while run() is
// polling. Sleep(0) gives up the rest of the time slice. It is not recursive: taking it twice on
// one thread would hang.
void lock() {
    while (__atomic_exchange_n(&lock_word, 1, __ATOMIC_ACQUIRE))
        Sleep(0);
}

void unlock() {
    __atomic_store_n(&lock_word, 0, __ATOMIC_RELEASE);
}

// Leaves failures alone and counts atomically, as the call may come from another thread. run()
// turns any number of such calls into one failed check at the end.
void wrong(const char* operation) {
    __atomic_add_fetch(&wrong_calls, 1, __ATOMIC_SEQ_CST);
    write_text("FAIL the component called ");
    write_text(operation);
    write_text("\n");
}

// Of the platform's operations only SetEventBufferDepth and ExternalEvent are expected here. The
// others report themselves through wrong() and give back a harmless value.
class Connection : public IAddInDefBase {
public:
    void API AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override {
        wrong("AddError");
    }
    void API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { wrong("Read"); }
    void API Write(WCHAR_T*, tVariant*) override { wrong("Write"); }
    void API RegisterProfileAs(WCHAR_T*) override { wrong("RegisterProfileAs"); }
    bool API SetEventBufferDepth(long depth) override {
        lock();
        ++depth_calls;
        depth_set = depth;
        // Once set, this mark stays. It records that the depth was changed when an event had
        // already arrived.
        if (event_count > 0)
            depth_after_event = 1;
        unlock();
        return true;
    }
    long API GetEventBufferDepth() override {
        wrong("GetEventBufferDepth");
        return depth_set;
    }
    bool API ExternalEvent(WCHAR_T* source, WCHAR_T* name, WCHAR_T* data) override {
        lock();
        // With the table full the event is dropped and the component is told so by the false
        // result.
        bool kept = event_count < kEvents;
        if (kept) {
            Event& e = events[event_count];
            copy_wide(e.source, source, 40);
            copy_wide(e.name, name, 40);
            copy_wide(e.data, data, kEventText);
            ++event_count;
        }
        unlock();
        return kept;
    }
    void API CleanEventBuffer() override { wrong("CleanEventBuffer"); }
    bool API SetStatusLine(WCHAR_T*) override {
        wrong("SetStatusLine");
        return false;
    }
    void API ResetStatusLine() override { wrong("ResetStatusLine"); }
};

volatile long blocks_live = 0;

class Memory : public IMemoryManager {
public:
    bool API AllocMemory(void** block, unsigned long size) override {
        *block = HeapAlloc(GetProcessHeap(), 8, size);
        if (*block)
            __atomic_add_fetch(&blocks_live, 1, __ATOMIC_SEQ_CST);
        return *block != nullptr;
    }
    // Takes the address of the pointer so that it can be cleared. A pointer that is already null
    // is accepted, which lets run() free a text without first checking that it got one.
    void API FreeMemory(void** block) override {
        if (*block && HeapFree(GetProcessHeap(), 0, *block))
            __atomic_sub_fetch(&blocks_live, 1, __ATOMIC_SEQ_CST);
        *block = nullptr;
    }
};

// The first event of that name within the time, or null.
const Event* wait_event(const WCHAR_T* name, int milliseconds) {
    // Looks once at the start and then every 50 ms, so 15000 allows 301 looks. The sleep is
    // outside the lock, otherwise ExternalEvent could not add the event being waited for.
    for (int waited = 0; waited <= milliseconds; waited += 50) {
        lock();
        const Event* found = nullptr;
        for (long i = 0; i < event_count && !found; ++i)
            if (same(events[i].name, name))
                found = &events[i];
        unlock();
        if (found)
            return found;
        Sleep(50);
    }
    return nullptr;
}

struct MethodCase {
    const WCHAR_T* name;
    long params;
    bool has_result;
};

// A selection of the methods, looked up by name, so their order here does not matter. The C inside
// the sixth name is the Cyrillic letter, not the Latin one; retyped on a Latin keyboard, the name
// would be a different one. write_wide() prints it as '?'.
const MethodCase kMethods[] = {
    {L"InitEnv", 0, true},     {L"SendIM", 4, true},     {L"AddAccount", 5, true},
    {L"DestroyEnv", 0, false}, {L"RegNewUser", 3, true}, {L"MakeСall", 2, true},
    {L"ReReg", 1, false},      {L"AdjustVol", 2, true},
};

// Here the order does matter: the index is the property number the component must give for that
// name.
const WCHAR_T* const kProperties[] = {L"Version", L"Local_port", L"Outbound", L"Registrar",
                                      L"Stun_srv"};

int run() {
    WCHAR_T library_path[260];
    WCHAR_T peer[128];
    WCHAR_T port_text[16];
    if (!GetEnvironmentVariableW(L"FONAXIS_DLL", library_path, 260) ||
        !GetEnvironmentVariableW(L"FONAXIS_PEER", peer, 128) ||
        !GetEnvironmentVariableW(L"FONAXIS_PORT", port_text, 16)) {
        write_text("FAIL set FONAXIS_DLL, FONAXIS_PEER and FONAXIS_PORT\n");
        return 1;
    }
    int port = 0;
    for (const WCHAR_T* p = port_text; *p >= L'0' && *p <= L'9'; ++p)
        port = port * 10 + (*p - L'0');

    void* library = LoadLibraryW(library_path);
    check(library != nullptr, "LoadLibrary");
    if (!library)
        return failures;
    auto class_names = reinterpret_cast<GetClassNamesFn>(GetProcAddress(library, "GetClassNames"));
    auto create = reinterpret_cast<GetClassObjectFn>(GetProcAddress(library, "GetClassObject"));
    auto destroy = reinterpret_cast<DestroyObjectFn>(GetProcAddress(library, "DestroyObject"));
    check(class_names && create && destroy, "three entry points by their plain names");
    if (!class_names || !create || !destroy)
        return failures;
    check(same(class_names(), L"CAddInNative"), "GetClassNames is CAddInNative");

    IComponentBase* object = nullptr;
    check(create(L"CAddInNative", &object) != 0 && object, "GetClassObject gives an object");
    if (!object)
        return failures;
    Connection connection;
    Memory memory;
    check(object->Init(&connection), "Init");
    check(object->setMemManager(&memory), "setMemManager");
    long info = object->GetInfo();
    check(info == 2000, "GetInfo", info, true);
    object->SetLocale(L"en_US");
    WCHAR_T* extension = nullptr;
    check(object->RegisterExtensionAs(&extension) && same(extension, L"Fonaxis"),
          "RegisterExtensionAs is Fonaxis");
    memory.FreeMemory(reinterpret_cast<void**>(&extension));

    long methods = object->GetNMethods();
    check(methods == 48, "GetNMethods", methods, true);
    for (const MethodCase& m : kMethods) {
        long number = object->FindMethod(m.name);
        const WCHAR_T* back = number >= 0 ? object->GetMethodName(number, 0) : nullptr;
        bool passed = number >= 0 && same(back, m.name) &&
                      object->GetNParams(number) == m.params &&
                      object->HasRetVal(number) == m.has_result;
        write_text(passed ? "ok   method " : "FAIL method ");
        write_wide(m.name);
        write_text("\n");
        failures += passed ? 0 : 1;
        if (back)
            memory.FreeMemory(reinterpret_cast<void**>(const_cast<WCHAR_T**>(&back)));
    }
    check(object->FindMethod(L"NoSuchMethod") == -1, "unknown method is -1");
    long properties = object->GetNProps();
    check(properties == 5, "GetNProps", properties, true);
    for (long number = 0; number < 5; ++number) {
        const WCHAR_T* name = object->GetPropName(number, 0);
        bool passed = object->FindProp(kProperties[number]) == number &&
                      same(name, kProperties[number]) && object->IsPropReadable(number) &&
                      object->IsPropWritable(number) == (number > 0);
        write_text(passed ? "ok   property " : "FAIL property ");
        write_wide(kProperties[number]);
        write_text("\n");
        failures += passed ? 0 : 1;
        if (name)
            memory.FreeMemory(reinterpret_cast<void**>(const_cast<WCHAR_T**>(&name)));
    }
    check(object->FindProp(L"nothing") == -1, "unknown property is -1");

    tVariant value;
    memset(&value, 0, sizeof value);
    check(object->GetPropVal(object->FindProp(L"Version"), &value) && value.vt == VT_PSTR &&
              value.pstrVal && value.pstrVal[0] == '1' && value.pstrVal[1] == '.',
          "Version is narrow text 1.x");
    if (value.vt == VT_PSTR && value.pstrVal)
        memory.FreeMemory(reinterpret_cast<void**>(&value.pstrVal));
    tVariant port_value = int_value(port);
    long local_port = object->FindProp(L"Local_port");
    check(port > 0, "FONAXIS_PORT", port, true);
    check(object->SetPropVal(local_port, &port_value), "Local_port set");
    memset(&value, 0, sizeof value);
    bool read = object->GetPropVal(local_port, &value);
    check(read && value.vt == VT_I4 && value.lVal == port, "Local_port reads back", value.lVal,
          true);

    tVariant result;
    memset(&result, 0, sizeof result);
    bool started = object->CallAsFunc(object->FindMethod(L"InitEnv"), &result, nullptr, 0);
    check(started && result.vt == VT_BOOL && result.bVal, "InitEnv answers true");

    // Five texts in one array.
    tVariant account_params[5] = {text_value(L"sip:msabi@127.0.0.1"), text_value(L""),
                                  text_value(L"*"), text_value(L"msabi"), text_value(L"")};
    memset(&result, 0, sizeof result);
    bool added = object->CallAsFunc(object->FindMethod(L"AddAccount"), &result, account_params, 5);
    check(added && result.vt == VT_R8 && result.dblVal >= 0, "AddAccount with five parameters",
          static_cast<long>(result.dblVal), true);
    int account = static_cast<int>(result.dblVal);

    // Texts and a number, each read at its own place.
    tVariant message_params[4] = {text_value(peer), int_value(account),
                                  text_value(L"Hello from the MS-ABI host"),
                                  text_value(L"20261227120000")};
    memset(&result, 0, sizeof result);
    check(object->CallAsFunc(object->FindMethod(L"SendIM"), &result, message_params, 4) &&
              result.vt == VT_BOOL && result.bVal,
          "SendIM with four parameters");
    const Event* sent = wait_event(L"MSGIsSentOK", 15000);
    check(sent != nullptr, "MSGIsSentOK event");
    if (sent) {
        check(same(sent->source, L"ComponentNative"), "event source is ComponentNative");
        check(contains(sent->data, L"From=sip:msabi@127.0.0.1") && contains(sent->data, peer) &&
                  contains(sent->data, L">20261227120000|Hello from the MS-ABI host"),
              "event data names the account, the peer and the text");
    }
    check(object->CallAsProc(object->FindMethod(L"DestroyEnv"), nullptr, 0), "DestroyEnv");
    memset(&value, 0, sizeof value);
    read = object->GetPropVal(local_port, &value);
    check(read && value.vt == VT_I4 && value.lVal == 0, "Local_port is 0 after DestroyEnv",
          value.lVal, true);

    object->Done();
    check(destroy(&object) == 0 && object == nullptr, "DestroyObject");
    check(depth_calls == 1 && depth_set >= 1000 && !depth_after_event,
          "SetEventBufferDepth once, before any event", depth_set, true);
    check(wrong_calls == 0, "no other operation of the connection called", wrong_calls, true);
    write_text("events ");
    write_number(event_count);
    write_text("\n");
    return failures;
}

}  // namespace

// Takes the place of main, since there is no runtime to call one. With nothing to return to, the
// process has to be ended explicitly, and the number of failures becomes its status.
extern "C" int start() {
    ExitProcess(static_cast<unsigned int>(run()));
    return 0;
}
