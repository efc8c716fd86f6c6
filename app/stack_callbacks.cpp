#include "stack_callbacks.h"

// Fields left empty keep the library's default behaviour.
void install_stack_callbacks(pjsua_callback& callbacks) {
    (void)callbacks;
}
