#include "component_library.h"

#include <dlfcn.h>

namespace {

// A bare file name is taken from the current directory, not the search path.
std::string pathForDlopen(const std::string& path) {
    if (path.find('/') != std::string::npos)
        return path;
    return "./" + path;
}

std::string lastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dlopen error";
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
    void* symbol = dlsym(handle, name);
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
    // Kept mapped after dlclose: the libraries under the stack keep
    // process-wide state of their own (NSPR under libsrtp), which would
    // otherwise be reported as leaked on unload.
    handle_ = dlopen(pathForDlopen(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        error = lastDlError();
        return false;
    }
    if (resolveEntryPoints(error))
        return true;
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
        dlclose(handle_);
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
    object = nullptr;
    return result;
}

std::string firstClassName(const std::string& classNames) {
    return classNames.substr(0, classNames.find('|'));
}
