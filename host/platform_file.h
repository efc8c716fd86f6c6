// Files the host names: a FIFO, a named pipe, a device or a folder never
// blocks or reaches the stack's file code, which would wait on it or talk
// to another program through it.
#pragma once

#include <cstddef>
#include <string>

// Reads up to size bytes from the start of a regular file; the count read,
// or -1 with *error set to the error number. Opening does not wait for a
// FIFO's writer, and on Windows the names of pipes and devices are refused
// without being opened; what is not a regular file is refused with EISDIR
// for a folder and ENXIO for anything else.
long read_file_start(const std::string& name, unsigned char* buffer, size_t size, int* error);

// 0 when the name is a regular file, or names nothing yet and may become
// one; else EISDIR or ENXIO as above. Other failures to look are left to
// whoever opens the file.
int check_new_or_regular_file(const std::string& name);
