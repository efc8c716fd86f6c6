#include "component.h"

#include <atomic>

#include "../app/app_lifecycle.h"

namespace {

// Objects alive in the process; they share the one stack.
std::atomic<int> live_objects{0};

}  // namespace

CAddInNative::CAddInNative() : connection(nullptr), memory_manager(nullptr) {
    if (live_objects.fetch_add(1) > 0)
        return;
    app_settings.preset_account_count = 0;
    reset_call_settings();
    install_app_hooks();
    create_app_stack();
}

CAddInNative::~CAddInNative() {
    if (live_objects.fetch_sub(1) > 1)
        return;
    ensure_stack_thread_registered();
    shutdown_app_and_cli();
}

bool CAddInNative::Init(void* host_connection_object) {
    connection = static_cast<IAddInDefBase*>(host_connection_object);
    return connection != nullptr;
}

bool CAddInNative::setMemManager(void* manager) {
    memory_manager = static_cast<IMemoryManager*>(manager);
    return memory_manager != nullptr;
}

int32_t CAddInNative::GetInfo() {
    return 2000;
}

void CAddInNative::Done() {}
