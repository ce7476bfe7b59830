// The DOS file-handle layer of the graphics programs: each call one DOS file
// operation, -1 for a failure. Every codec and both programs read and write
// their files through it.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace graphics {

// Creates or truncates a work file of the program (a symlink in its place is
// refused); 0 or -1. `attr` is the DOS attribute (only 0 is made).
int DosCreate(plat::File& f, const char* name, int attr);
// Opens an existing file for reading and writing; 0 or -1.
int DosOpen(plat::File& f, const char* name);
// Bytes read (0 at the end of the file), or -1.
int DosRead(plat::File& f, void* buf, int n);
// Bytes written, or -1 (a short write included).
int DosWrite(plat::File& f, const void* buf, int n);
// Method 0 from the start, 1 from the current place, 2 from the end; 0 or -1
// (also for a place before the start).
int DosSeek(plat::File& f, int64_t offset, int method);
// Closes the file; 0 or -1.
int DosClose(plat::File& f);
// The current file position, or -1.
int64_t DosTell(plat::File& f);

}  // namespace graphics
