/*
 * Runs the start-up and shutdown calls on a component object and prints a record for each refusal.
 * A refused start-up step does not stop the later ones; it only makes the final result false.
 */
#include "component_session.h"

#include "component_library.h"
#include "event_log.h"
#include "memory_manager.h"
#include "output.h"
#include "utf.h"

namespace {

bool reportIfRefused(bool answer, const char* step, Output& output) {
    if (!answer)
        output.line(std::string("error ") + step + " answered false");
    return answer;
}

bool registerExtension(IComponentBase& component, MemoryManager& memory, Output& output) {
    WCHAR_T* name = nullptr;
    if (!reportIfRefused(component.RegisterExtensionAs(&name), "RegisterExtensionAs", output)) {
        return false;
    }
    output.line("extension " + escapeText(utf16ToUtf8(name)));
    // Only after the text is printed, because name may point into the block released here.
    memory.releaseIfOwned(name);
    return true;
}

}  // namespace

bool startComponent(IComponentBase& component, Connection& connection, MemoryManager& memory,
                    const std::string& locale, Output& output) {
    IAddInDefBase* host = &connection;
    IMemoryManager* manager = &memory;
    bool ok = reportIfRefused(component.Init(host), "Init", output);
    // The call stands left of "&& ok" so that it is made even when Init was refused.
    ok = reportIfRefused(component.setMemManager(manager), "setMemManager", output) && ok;
    component.SetLocale(utf8ToUtf16(locale).c_str());
    return registerExtension(component, memory, output) && ok;
}

void stopComponent(ComponentLibrary& library, IComponentBase*& component, Output& output) {
    if (component == nullptr)
        return;
    component->Done();
    // Needs the library still open; it also nulls the caller's pointer, which makes a second
    // stopComponent do nothing.
    const long answer = library.destroyObject(component);
    if (answer != 0)
        output.line("error DestroyObject answered " + std::to_string(answer));
}
