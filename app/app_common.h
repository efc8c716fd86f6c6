// Functions shared by the host methods and the command line.
#pragma once

#include <pjsua-lib/pjsua.h>

// Gives an account the video defaults of the settings record.
void apply_video_defaults(pjsua_acc_config* config);
