// Qvfile-p's directories: the command-line directory test and the list of
// directories in "5params.val".
#include <cstddef>
#include <string>

#include "filing/rebuild.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace rebuild {

RebuildState& RB() {
  static RebuildState s;
  return s;
}

void RebuildInit() { RB() = RebuildState{}; }

void UpperText(PStr& text) {
  for (int i = 1; i <= text.Length(); ++i) {
    unsigned char c = text.At(i);
    if (c >= 'a' && c <= 'z') text.Set(i, static_cast<unsigned char>(c - 'a' + 'A'));
  }
}

bool DirectoryHasFiles(const PStr& dir) {
  PStr pattern = dir;
  pattern.Add("*.*");
  plat::FindState st;
  plat::FindEntry found;
  return plat::FindFirst(pattern.View(), kFindAll, st, found) == 0;
}

bool IsFullPath(const PStr& dir) { return dir.At(2) == ':' && dir.At(3) == '\\' && DirectoryHasFiles(dir); }

bool CurrentDirectory(PStr& dir) {
  char drive = plat::CurrentDrive();
  dir = PStr();
  if (drive == 0) return false;
  dir.Add(static_cast<unsigned char>(drive));
  dir.Add(':');
  // The directory text of the drive starts with its "\" ("\" alone at the root).
  std::string sub = plat::CurrentDir();
  dir.Add(sub);
  if (dir.At(dir.Length()) != '\\') dir.Add('\\');
  return true;
}

namespace {

bool IsEndMark(unsigned char c) { return c == ' ' || c == 0; }

}  // namespace

// Each slot is read from its own offset: its first byte always, then up to
// the end mark. A slot with more characters than kSlotChars names no
// directory that could be given in full; it is left empty rather than cut,
// since a cut name could be some other directory.
int ReadSlots(const PStr& dir) {
  PStr name = dir;
  name.Add("5params.val");
  plat::File f;
  int rc = plat::FileOpen(f, name.View(), plat::Access::Read, plat::Share::DenyWrite);
  if (rc != 0) return rc;
  for (int i = 1; i <= kSlots; ++i) {
    PStr& slot = RB().DriveList[i - 1];
    slot = PStr();
    unsigned char bytes[kSlotChars + 1];
    std::size_t got = 0;
    rc = plat::FileSeek(f, kSlotBase + kSlotStride * i);
    if (rc == 0) rc = plat::FileRead(f, bytes, sizeof bytes, &got);
    if (rc != 0) break;
    if (got == 0) {
      rc = plat::doserr::kReadPastEnd;
      break;
    }
    std::size_t n = 1;
    while (n < got && !IsEndMark(bytes[n])) ++n;
    if (n == got && got < sizeof bytes) {
      rc = plat::doserr::kReadPastEnd;  // the file ends before the slot's end mark
      break;
    }
    if (n <= static_cast<std::size_t>(kSlotChars)) slot.Assign(bytes, n);
  }
  plat::FileClose(f);
  return rc;
}

void ApplySlotRules() {
  RebuildState& s = RB();
  for (int i = 0; i < kSlots; ++i) {
    PStr& slot = s.DriveList[i];
    if (slot.Empty()) continue;
    if (slot.At(slot.Length()) != '\\') slot.Add('\\');
    UpperText(slot);
    bool drop = slot.At(1) == 'A' || slot.At(1) == 'B';
    if (!drop) {
      for (int j = 0; j < i; ++j) {
        if (s.DriveList[j] == slot) drop = true;
      }
    }
    if (!drop && !DirectoryHasFiles(slot)) drop = true;
    if (drop) slot = PStr();
  }
}

void ReadDriveList() {
  PStr dir;
  if (!CurrentDirectory(dir)) plat::RunError(plat::doserr::kInvalidDrive, "the current directory lies on no drive");
  SayLn();
  SayLn("Current directory is: " + dir.Str());
  int rc = ReadSlots(dir);
  if (rc != 0) plat::RunError(rc, "cannot read " + dir.Str() + "5params.val");
  ApplySlotRules();
  SayLn("QV drives are:");
  for (const PStr& slot : RB().DriveList) {
    if (!slot.Empty()) SayLn(slot.View());
  }
  SayLn();
  plat::Delay(kDriveListPauseMs);
  RB().NextSlot = 1;
}

PStr NextDriveSlot() {
  RebuildState& s = RB();
  PStr slot = s.DriveList[s.NextSlot - 1];
  s.NextSlot = s.NextSlot % kSlots + 1;
  return slot;
}

}  // namespace rebuild
