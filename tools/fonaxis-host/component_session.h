// Bringing a component object up the way the platform does, and down again.
#pragma once

#include <string>

#include "platform_layout.h"

class ComponentLibrary;
class Connection;
class MemoryManager;
class Output;

// Init, setMemManager, SetLocale, RegisterExtensionAs; prints the
// extension name. False when any step answered false.
bool startComponent(IComponentBase& component, Connection& connection, MemoryManager& memory,
                    const std::string& locale, Output& output);

// Done, then DestroyObject.
void stopComponent(ComponentLibrary& library, IComponentBase*& component, Output& output);
