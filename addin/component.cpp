#include "component.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "../app/app_lifecycle.h"
#include "../app/host_events.h"
#include "../host/platform_socket.h"

namespace {

// Objects alive in the process; they share the one stack.
std::mutex objects_mutex;  // guards live_objects and every object's connection
std::vector<CAddInNative*> live_objects;

}  // namespace

CAddInNative::CAddInNative() : connection(nullptr), memory_manager(nullptr) {
    {
        std::lock_guard<std::mutex> lock(objects_mutex);
        live_objects.push_back(this);
        // Later objects find the stack already set up; doing it again would reset the call
        // settings in use.
        if (live_objects.size() > 1)
            return;
    }
    app_settings.preset_account_count = 0;
    reset_call_settings();
    install_app_hooks();
    create_app_stack();
}

CAddInNative::~CAddInNative() {
    IAddInDefBase* replacement = nullptr;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(objects_mutex);
        live_objects.erase(std::remove(live_objects.begin(), live_objects.end(), this),
                           live_objects.end());
        for (CAddInNative* other : live_objects)
            if (other->connection) {
                replacement = other->connection;
                break;
            }
        last = live_objects.empty();
    }
    if (last) {
        // The calls the shutdown ends are still reported to this object's host.
        ensure_stack_thread_registered();
        shutdown_app_and_cli();
        // No lookup thread of "RegNewUser" runs once the library may go.
        finish_lookups();
    }
    if (connection)
        host_connection.replace(connection, replacement);
}

bool CAddInNative::Init(void* host_connection_object) {
    IAddInDefBase* given = static_cast<IAddInDefBase*>(host_connection_object);
    IAddInDefBase* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(objects_mutex);
        previous = connection;
        connection = given;
    }
    // A repeated Init with the same pointer changes nothing and succeeds unless that pointer is
    // null.
    if (given == previous)
        return given != nullptr;
    if (previous)
        host_connection.replace(previous, given);
    if (!given)
        return false;
    // The platform's queue holds one event until told otherwise.
    given->SetEventBufferDepth(kEventBufferDepth);
    return true;
}

IAddInDefBase* CAddInNative::connection_ptr() const {
    std::lock_guard<std::mutex> lock(objects_mutex);
    return connection;
}

bool CAddInNative::setMemManager(void* manager) {
    memory_manager = static_cast<IMemoryManager*>(manager);
    return memory_manager != nullptr;
}

long CAddInNative::GetInfo() {
    return 2000;
}

// Does nothing, because teardown belongs to the destructor.
void CAddInNative::Done() {}
