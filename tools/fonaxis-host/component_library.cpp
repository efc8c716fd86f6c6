/*
 * Loads a component library at run time and reaches it through entry points looked up by name.
 * Thin wrappers hide the differences between the Windows loader and dlopen, so the class has no
 * platform code. Before a successful open and after close, the calls give null or -1. Objects must
 * be destroyed before close, since their code lives in the library.
 */
#include "component_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32

// LoadLibrary and GetProcAddress, shaped like dlopen, dlsym and dlclose.
void* openLibrary(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}

void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

std::string lastLoadError() {
    return "LoadLibrary failed, error " + std::to_string(GetLastError());
}

#else

// A bare file name is taken from the current directory, not the search path.
std::string pathForDlopen(const std::string& path) {
    // dlopen searches the system's library path only for names without a slash: "libx.so" becomes
    // "./libx.so", while "lib/x.so" is passed as it is.
    if (path.find('/') != std::string::npos)
        return path;
    return "./" + path;
}

std::string lastLoadError() {
    // dlerror hands out a message once and then clears it, so the text has to be kept from this
    // single call.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dlopen error";
}

// Kept mapped after dlclose: the libraries under the stack keep
// process-wide state of their own (NSPR under libsrtp), which would
// otherwise be reported as leaked on unload.
void* openLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than at some
    // later call.
    return dlopen(pathForDlopen(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void closeLibrary(void* handle) {
    dlclose(handle);
}

#endif

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
    void* symbol = findSymbol(handle, name);
    if (symbol == nullptr) {
        error = std::string("missing entry point ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

ComponentLibrary::~ComponentLibrary() {
    close();
}

bool ComponentLibrary::open(const std::string& path, std::string& error) {
    close();
    handle_ = openLibrary(path);
    if (handle_ == nullptr) {
        error = lastLoadError();
        return false;
    }
    if (resolveEntryPoints(error))
        return true;
    // Drops a library that lacks an entry point; error already names the first one missing, and
    // close leaves it untouched.
    close();
    return false;
}

bool ComponentLibrary::resolveEntryPoints(std::string& error) {
    return resolve(handle_, "GetClassNames", getClassNames_, error) &&
           resolve(handle_, "GetClassObject", getClassObject_, error) &&
           resolve(handle_, "DestroyObject", destroyObject_, error);
}

void ComponentLibrary::close() {
    if (handle_ != nullptr)
        closeLibrary(handle_);
    handle_ = nullptr;
    getClassNames_ = nullptr;
    getClassObject_ = nullptr;
    destroyObject_ = nullptr;
}

const WCHAR_T* ComponentLibrary::classNames() const {
    return getClassNames_ != nullptr ? getClassNames_() : nullptr;
}

IComponentBase* ComponentLibrary::createObject(const WString& className) const {
    IComponentBase* object = nullptr;
    if (getClassObject_ != nullptr)
        getClassObject_(className.c_str(), &object);
    return object;
}

long ComponentLibrary::destroyObject(IComponentBase*& object) const {
    if (destroyObject_ == nullptr || object == nullptr)
        return -1;
    const long result = destroyObject_(&object);
    // Cleared whatever the answer was, so the caller cannot use or destroy the object twice.
    object = nullptr;
    return result;
}

std::string firstClassName(const std::string& classNames) {
    // Without a '|' find gives npos and the whole text is returned: "A|B" gives "A", "A" stays
    // "A".
    return classNames.substr(0, classNames.find('|'));
}
