// Handlers of the host methods that act.
#pragma once

#include "method_table.h"

bool init_env(CAddInNative& object, tVariant* result, tVariant* params);
void destroy_env(CAddInNative& object, tVariant* params);

// Raises speex, then GSM codecs above all others.
void raise_codec_priorities();
