// Building, starting and shutting down the SIP stack.
#pragma once

#include "app_settings.h"

struct AppHooks {
    int argc;
    char** argv;
    void (*on_started)(pj_status_t status, const char* text);
    void (*on_stopped)(pj_bool_t restart, int argc, char** argv);
    void (*on_config_init)(AppSettings* settings);
};

extern AppHooks app_hooks;
extern AppHooks active_hooks;

// Used for every call placed, answered, re-invited or updated.
extern pjsua_call_setting call_settings;

// Resets call_settings from the library defaults and the record's counts.
void reset_call_settings();
// Constructor's part: hooks and call settings.
void install_app_hooks();
// Creates the stack object, the application pool and the defaults.
pj_status_t create_app_stack();

pj_status_t init_app();
pj_status_t init_app_stack();
pj_status_t start_app();
pj_status_t shutdown_app();
// "DestroyEnv" and the destructor: the stack, then the command line.
void shutdown_app_and_cli();

void report_app_started(pj_status_t status, const char* text);
void app_stopped_hook(pj_bool_t restart, int argc, char** argv);

// Registers the calling thread with pjlib when the stack lives and the
// thread is unknown to it.
void ensure_stack_thread_registered();

// True while the stack is initialised or running: only then may the host
// methods hand it work.
bool stack_initialised();
