// The graphics programs' DOS file-handle layer over the platform's files.
#include "graphics/dosfile.h"

#include <cstddef>

namespace graphics {

int DosCreate(plat::File& f, const char* name, int /*attr*/) {
  return plat::FileCreate(f, name, plat::Share::Compat, true) == 0 ? 0 : -1;
}

int DosOpen(plat::File& f, const char* name) { return plat::FileOpen(f, name, plat::Access::ReadWrite) == 0 ? 0 : -1; }

int DosRead(plat::File& f, void* buf, int n) {
  if (n < 0) return -1;
  std::size_t got = 0;
  if (plat::FileRead(f, buf, static_cast<std::size_t>(n), &got) != 0) return -1;
  return static_cast<int>(got);
}

int DosWrite(plat::File& f, const void* buf, int n) {
  if (n < 0) return -1;
  if (n == 0) return 0;  // a DOS write of 0 bytes would cut the file
  return plat::FileWrite(f, buf, static_cast<std::size_t>(n)) == 0 ? n : -1;
}

int DosSeek(plat::File& f, int64_t offset, int method) {
  int64_t base = 0;
  if (method == 1) {
    if (plat::FileTell(f, &base) != 0) return -1;
  } else if (method == 2) {
    if (plat::FileSize(f, &base) != 0) return -1;
  } else if (method != 0) {
    return -1;
  }
  int64_t pos = base + offset;
  if (pos < 0) return -1;
  return plat::FileSeek(f, pos) == 0 ? 0 : -1;
}

int DosClose(plat::File& f) { return plat::FileClose(f) == 0 ? 0 : -1; }

int64_t DosTell(plat::File& f) {
  int64_t pos = 0;
  return plat::FileTell(f, &pos) == 0 ? pos : -1;
}

}  // namespace graphics
