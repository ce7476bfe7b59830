// The engine's DOS layer: every file call of the engine goes through these
// routines, which turn the file layer's DOS error numbers into engine numbers
// and turn a drive that was not ready into 10110 (the caller may retry).
#include <algorithm>
#include <cstring>

#include "filing/isam.h"

namespace isam {

namespace {

constexpr std::size_t kPiece = 65520;  // the largest single DOS transfer
// Zeros are written from one block of this size: a fill of up to this many
// bytes is one write (the same bytes, in the same order, as in pieces).
constexpr std::size_t kFillBlock = 16384;

// After every call: a drive that was not ready during it wins over the call's
// own outcome. Returns true when the call is to be taken as it is.
bool CheckCriticalError(Isam& e, int dosError) {
  if (e.CriticalFlag != 0 || dosError == plat::doserr::kNotReady) {
    e.CriticalFlag = 0;
    SetError(e, err::kNotReady);
    return false;
  }
  return true;
}

bool BadHandle(int dosError) {
  return dosError == plat::doserr::kInvalidHandle || dosError == plat::doserr::kFileNotOpen;
}

// Errors of seek, read and close: a bad handle, or any other DOS error.
bool Outcome(Isam& e, int dosError) {
  if (!CheckCriticalError(e, dosError)) return false;
  if (dosError == 0) return true;
  SetError(e, BadHandle(dosError) ? err::kBadHandle : err::kDos);
  return false;
}

bool NameFits(const FileHandle& h) {
  return !h.PathName.empty() && h.PathName.size() <= static_cast<std::size_t>(kMaxPathName);
}

}  // namespace

void AssignHandle(FileHandle& h, std::string_view name) {
  if (h.file.IsOpen()) plat::FileClose(h.file);
  h.PathName.assign(name);
}

bool IsamCreate(Isam& e, FileHandle& h) {
  // A name longer than DOS takes is refused, never cut: a cut name could name
  // another file or another directory.
  if (!NameFits(h)) {
    SetError(e, err::kCreatePath);
    return false;
  }
  // A symlink planted in a database's place is refused, never followed.
  int r = plat::FileCreate(h.file, h.PathName, e.NetActive ? plat::Share::DenyNone : plat::Share::Compat,
                           /*fixedName=*/true);
  if (!CheckCriticalError(e, r)) return false;
  if (r == 0) {
    plat::SetMappedReads(h.file, true);  // a file of this process alone reads without calls
    return true;
  }
  if (r == plat::doserr::kPathNotFound)
    SetError(e, err::kCreatePath);
  else if (r == plat::doserr::kTooManyOpen)
    SetError(e, err::kTooManyFiles);
  else
    SetError(e, err::kDos);
  return false;
}

bool IsamOpen(Isam& e, FileHandle& h, bool shared) {
  if (!NameFits(h)) {
    SetError(e, err::kNotFound);
    return false;
  }
  // Compatibility mode is exclusive: a second opener anywhere is refused.
  int r =
      plat::FileOpen(h.file, h.PathName, plat::Access::ReadWrite, shared ? plat::Share::DenyNone : plat::Share::Compat);
  if (!CheckCriticalError(e, r)) return false;
  if (r == 0) {
    plat::SetMappedReads(h.file, true);
    return true;
  }
  if (r == plat::doserr::kFileNotFound || r == plat::doserr::kPathNotFound)
    SetError(e, err::kNotFound);
  else if (r == plat::doserr::kTooManyOpen)
    SetError(e, err::kTooManyFiles);
  else if (r == 12)
    SetError(e, err::kAccessCode);
  else
    SetError(e, err::kDos);
  return false;
}

bool IsamClose(Isam& e, FileHandle& h) {
  int r = h.file.IsOpen() ? plat::FileClose(h.file) : plat::doserr::kInvalidHandle;
  return Outcome(e, r);
}

bool IsamErase(Isam& e, FileHandle& h) {
  if (!NameFits(h)) {
    SetError(e, err::kNotFound);
    return false;
  }
  int r = plat::FileErase(h.PathName);
  if (!CheckCriticalError(e, r)) return false;
  if (r == 0) return true;
  SetError(e, (r == plat::doserr::kFileNotFound || r == plat::doserr::kPathNotFound) ? err::kNotFound : err::kDos);
  return false;
}

bool IsamSeek(Isam& e, FileHandle& h, int64_t pos) {
  if (pos < 0 || pos > kMaxFilePos) {  // outside a DOS file's positions
    SetError(e, err::kDos);
    return false;
  }
  return Outcome(e, plat::FileSeek(h.file, pos));
}

bool IsamSeekEnd(Isam& e, FileHandle& h, int64_t* size) {
  int64_t s = 0;
  if (!Outcome(e, plat::FileSeekEnd(h.file, &s))) return false;
  if (size != nullptr) *size = s;
  return true;
}

bool IsamReadBlock(Isam& e, FileHandle& h, void* buf, std::size_t n, std::size_t* got) {
  std::size_t g = 0;
  if (!Outcome(e, plat::FileRead(h.file, buf, n, &g))) return false;
  *got = g;
  return true;
}

bool IsamReadExact(Isam& e, FileHandle& h, void* buf, std::size_t n) {
  std::size_t got = 0;
  if (!IsamReadBlock(e, h, buf, n, &got)) return false;
  if (got < n) {
    SetError(e, err::kShortRead);
    return false;
  }
  return true;
}

bool IsamWriteBlock(Isam& e, FileHandle& h, const void* buf, std::size_t n) {
  int r = plat::FileWrite(h.file, buf, n);
  if (!CheckCriticalError(e, r)) return false;
  if (r == 0) return true;
  if (r == plat::doserr::kDiskWrite)
    SetError(e, err::kShortWrite);
  else
    SetError(e, BadHandle(r) ? err::kBadHandle : err::kDos);
  return false;
}

bool ReadAt(Isam& e, FileHandle& h, int64_t pos, int64_t count, void* buf) {
  if (!IsamSeek(e, h, pos)) return false;
  auto* p = static_cast<unsigned char*>(buf);
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count, kPiece));
    if (!IsamReadExact(e, h, p, n)) return false;
    p += n;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

bool WriteAt(Isam& e, FileHandle& h, int64_t pos, int64_t count, const void* buf) {
  if (!IsamSeek(e, h, pos)) return false;
  if (count <= 0) return IsamWriteBlock(e, h, buf, 0);  // cuts the file here
  if (pos + count > kMaxFilePos + 1) {
    SetError(e, err::kShortWrite);  // a DOS file ends at 2 GB
    return false;
  }
  auto* p = static_cast<const unsigned char*>(buf);
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count, kPiece));
    if (!IsamWriteBlock(e, h, p, n)) return false;
    p += n;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

bool FillAt(Isam& e, FileHandle& h, int64_t pos, int64_t count) {
  static const unsigned char zeros[kFillBlock] = {};
  if (!IsamSeek(e, h, pos)) return false;
  if (pos + count > kMaxFilePos + 1) {
    SetError(e, err::kShortWrite);
    return false;
  }
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count, kFillBlock));
    if (!IsamWriteBlock(e, h, zeros, n)) return false;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

bool IsamCommit(Isam& e, FileHandle& h, bool networked, bool* reopened) {
  if (reopened != nullptr) *reopened = false;
  int r = plat::FileCommit(h.file);
  if (!CheckCriticalError(e, r)) return false;
  if (r == 0) return true;
  if (networked) {
    SetError(e, err::kNetCommit);
    return false;
  }
  // The buffers could not be written through the handle: closing the file
  // writes them, and it is opened again for the caller.
  ClearError(e);
  if (h.file.IsOpen() && !IsamClose(e, h)) return false;
  if (!IsamOpen(e, h, false)) return false;
  if (reopened != nullptr) *reopened = true;
  return true;
}

bool IsamExists(Isam& e, FileHandle& h) {
  int attr = 0;
  int r = plat::FileGetAttr(h.PathName, &attr);
  if (!CheckCriticalError(e, r)) return false;
  return r == 0;
}

bool FileExists(std::string_view name) { return plat::FileExists(name); }

bool CreateWithLockByte(Isam& e, FileHandle& h) {
  if (!IsamCreate(e, h)) return false;
  const unsigned char zero = 0;
  return IsamWriteBlock(e, h, &zero, 1);
}

}  // namespace isam
