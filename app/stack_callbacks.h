// The stack's callback table as the application fills it.
#pragma once

#include <pjsua-lib/pjsua.h>

void install_stack_callbacks(pjsua_callback& callbacks);
