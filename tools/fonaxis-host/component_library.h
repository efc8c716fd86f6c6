// Loading the component library and its three entry points.
#pragma once

#include <string>

#include "platform_layout.h"
#include "utf.h"

class ComponentLibrary {
public:
    ComponentLibrary() = default;
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;
    ~ComponentLibrary();

    // On failure returns false and describes why in error.
    bool open(const std::string& path, std::string& error);
    void close();

    const WCHAR_T* classNames() const;
    // Null when the library gives no object.
    IComponentBase* createObject(const WString& className) const;
    long destroyObject(IComponentBase*& object) const;

private:
    bool resolveEntryPoints(std::string& error);

    void* handle_ = nullptr;
    GetClassNamesPtr getClassNames_ = nullptr;
    GetClassObjectPtr getClassObject_ = nullptr;
    DestroyObjectPtr destroyObject_ = nullptr;
};

// The text before the first '|' of a class name list.
std::string firstClassName(const std::string& classNames);
