// Conference, audio level, recording and playback methods.
#pragma once

#include <cstdint>
#include <string>

#include "method_table.h"

// The latest recorder of "WriteConvInFile" and its bridge slot.
extern int32_t recorder_id;
extern int32_t recorder_slot;

// Stores and applies the sound device's levels; 1 when both were applied.
int set_audio_levels(float microphone, float speaker);
// The seconds part of a WAV file's duration, from its canonical header;
// 0 for a header that cannot be read or makes no sense.
float wav_seconds_part(const std::string& file_name);
// The same from the file's first bytes, size of them.
float wav_header_seconds_part(const unsigned char* header, size_t size);

bool conf_connect_method(CAddInNative& object, tVariant* result, tVariant* params);
bool conf_disconnect_method(CAddInNative& object, tVariant* result, tVariant* params);
bool adjust_volume_method(CAddInNative& object, tVariant* result, tVariant* params);
bool write_conversation_method(CAddInNative& object, tVariant* result, tVariant* params);
bool stop_writing_method(CAddInNative& object, tVariant* result, tVariant* params);
bool play_file_method(CAddInNative& object, tVariant* result, tVariant* params);
