// EZwindow's help windows over the help file's screen images (layout in
// textwin/ezhelp.h).
#include "textwin/ezhelp.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/runner.h"
#include "textwin/ezwindow.h"

namespace textwin {

namespace {

// Words are stored low byte first: bytes 0x34, 0x12 give 0x1234. The header text is a length byte
// at 8 and its characters from 9; the length is capped at kStringHdr.
HFHrecord DecodeRecord(const uint8_t* b) {
  HFHrecord r;
  r.idx = static_cast<uint16_t>(b[0] | (b[1] << 8));
  r.ptr = static_cast<uint16_t>(b[2] | (b[3] << 8));
  r.x1 = b[4];
  r.y1 = b[5];
  r.x2 = b[6];
  r.y2 = b[7];
  r.hdr.Assign(b + 9, std::min<int>(b[8], kStringHdr));
  return r;
}

// Reads exactly n bytes at pos; a failure or a file too short ends the
// program.
void ReadAt(plat::File& f, const std::string& name, int64_t pos, uint8_t* buf, std::size_t n) {
  if (int rc = plat::FileSeek(f, pos)) plat::RunError(rc, "cannot seek in " + name);
  std::size_t total = 0;
  while (total < n) {
    std::size_t got = 0;
    if (int rc = plat::FileRead(f, buf + total, n - total, &got)) plat::RunError(rc, "cannot read " + name);
    // Zero bytes without an error means the end of the file; without this stop the loop would
    // never finish.
    if (got == 0) plat::RunError(plat::doserr::kReadPastEnd, "cannot read " + name);
    total += got;
  }
}

}  // namespace

// Returns 0 or the error code. The state changes only after the whole header has been read, so a
// failed load leaves the former records and name in place. Just the name is kept; DisplayHelp
// opens the file again.
int LoadHelpFile(std::string_view name) {
  EzWindowState& s = EzState();
  plat::File f;
  if (int rc = plat::FileOpen(f, name, plat::Access::Read, plat::Share::DenyWrite)) return rc;
  uint8_t buf[kHelpHeaderBytes];
  std::size_t total = 0;
  while (total < sizeof buf) {
    std::size_t got = 0;
    if (int rc = plat::FileRead(f, buf + total, sizeof buf - total, &got)) return rc;
    if (got == 0) return plat::doserr::kReadPastEnd;
    total += got;
  }
  plat::FileClose(f);
  for (int i = 0; i < MaxHelp; ++i) s.HelpHdr[static_cast<size_t>(i)] = DecodeRecord(buf + i * kHelpRecordBytes);
  s.HelpFile = std::string(name);
  return 0;
}

// Returns a position from 1, or 0 for not found. A record with idx 0 ends the table, so key 0 is
// never found.
int FindHelpRec(uint16_t key) {
  const EzWindowState& s = EzState();
  for (int i = 1; i <= MaxHelp; ++i) {
    uint16_t idx = s.HelpHdr[static_cast<size_t>(i - 1)].idx;
    if (idx == 0) return 0;
    if (idx == key) return i;
  }
  return 0;
}

void DisplayHelp() {
  EzWindowState& s = EzState();
  s.HelpWindow = 0;
  const int i = FindHelpRec(s.HelpIndex);
  // The last record has no next one to tell where its image ends.
  if (i == 0 || i == MaxHelp) return;
  const HFHrecord& r = s.HelpHdr[static_cast<size_t>(i - 1)];
  const HFHrecord& next = s.HelpHdr[static_cast<size_t>(i)];
  s.HelpEnable = false;
  const PStr footer = s.HelpF1 ? s.HelpFooter : PStr();
  const uint8_t remembered = wcurrent();
  s.HelpWindow = wfree();
  wdefine(s.HelpWindow, r.x1, r.y1, r.x2, r.y2, 0, regbox, r.hdr, footer, s.PaltHelp.c1, s.PaltHelp.c2, s.PaltHelp.c3,
          s.PaltHelp.c4);
  wopen(s.HelpWindow);

  // The image: at most 4095 bytes of it are read; cells the image does not
  // cover (a shorter image, ptr values out of order) stay blank.
  const int cols = r.x2 >= r.x1 ? r.x2 - r.x1 + 1 : 0;
  const int rows = r.y2 >= r.y1 ? r.y2 - r.y1 + 1 : 0;
  const std::size_t rect = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows) * 2;
  std::vector<uint8_t> image(std::max<std::size_t>(rect, kHelpImageMax), 0);
  for (std::size_t c = 0; c + 1 < image.size(); c += 2) {
    image[c] = ' ';
    image[c + 1] = static_cast<uint8_t>(s.PaltHelp.c1 | (s.PaltHelp.c2 << 4));
  }
  const int length = next.ptr > r.ptr ? next.ptr - r.ptr : 0;
  plat::File f;
  if (int rc = plat::FileOpen(f, s.HelpFile, plat::Access::Read, plat::Share::DenyWrite))
    plat::RunError(rc, "cannot open " + s.HelpFile);
  ReadAt(f, s.HelpFile, kHelpHeaderBytes + static_cast<int64_t>(r.ptr), image.data(),
         static_cast<std::size_t>(std::min(length, kHelpImageMax)));
  plat::FileClose(f);
  if (rect > 0) WiRestore(image.data(), r.x1, r.x2, r.y1, r.y2);
  wactive(remembered);
}

void CloseHelp() {
  EzWindowState& s = EzState();
  if (s.HelpWindow == 0) return;
  const uint8_t n = s.HelpWindow;
  // DisplayHelp made the former window current again, so the help window is activated first.
  // wclose must come before wdispose, which gives back the buffer with the saved cells.
  wactive(n);
  wclose(n);
  wdispose(n);
  s.HelpWindow = 0;
  s.HelpEnable = true;
}

void HelpKey() {
  EzWindowState& s = EzState();
  if (!s.HelpEnable) return;
  DisplayHelp();
  if (s.HelpWindow != 0) {
    // Read directly rather than through GetKey, so the key that closes the help is swallowed: it
    // starts no action and is not learnt into a macro. Without a help window, no key is taken.
    plat::ReadKeyCode();
    CloseHelp();
  }
}

}  // namespace textwin
