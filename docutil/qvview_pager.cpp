// qvview's pager: 23 lines of "temp.asc" on rows 2 to 24, the document name
// on row 1, the key line on row 25.
//
// "temp.asc" is read in blocks of 10000 bytes. A one-line move down reads on
// from the block in the buffer when the move before it read the line above;
// every other move seeks to the start of the page it needs through the page
// index and passes over at most 22 lines.
#include <algorithm>
#include <string>

#include "docutil/qvview.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace qvview {

namespace {

ViewState& V() { return State(); }

void ReadBlock() {
  ViewState& s = V();
  std::size_t got = 0;
  if (int e = plat::FileRead(s.atext, s.buf.data(), kBlockSize, &got))
    plat::RunError(e, std::string("cannot read ") + kAsciiFile);
  s.nCount = static_cast<int>(got);
  s.eoaf = got < static_cast<std::size_t>(kBlockSize);
  s.bufPos = 1;
}

// To the start of page `index` and its first block.
void myseek(int32_t index) {
  ViewState& s = V();
  index = std::clamp<int32_t>(index, 1, s.PageIn);
  if (int e = plat::FileSeek(s.atext, s.pointPage[static_cast<std::size_t>(index)]))
    plat::RunError(e, std::string("cannot seek in ") + kAsciiFile);
  ReadBlock();
}

// The next line: the characters up to the next CR; the LF after it is passed
// over. When the data is used up, what was gathered (possibly nothing).
PStr GetLine() {
  ViewState& s = V();
  PStr r;
  for (;;) {
    if (s.bufPos > s.nCount) {
      if (s.eoaf) return r;
      ReadBlock();
      if (s.nCount == 0) return r;
    }
    unsigned char c = s.buf[static_cast<std::size_t>(s.bufPos - 1)];
    ++s.bufPos;
    if (c == '\r') {
      if (s.bufPos > s.nCount && !s.eoaf) ReadBlock();
      if (s.bufPos <= s.nCount) ++s.bufPos;
      return r;
    }
    r.Add(c);
  }
}

void PassLines(int32_t n) {
  for (int32_t i = 0; i < n; ++i) GetLine();
}

void ReadPage() {
  for (int k = 1; k <= kPageLines; ++k) V().Page[k] = GetLine();
}

// At column 1 of the current row: the characters from Xoffset + 1 on, at
// most 80 of them.
void WriteLine(const PStr& line) {
  ViewState& s = V();
  if (line.len > s.Xoffset) plat::Write(Copy(line, s.Xoffset + 1, plat::kScreenCols).View());
}

void paint() {
  ViewState& s = V();
  plat::TextColor(s.FT);
  plat::TextBackground(s.BT);
  for (int row = 2; row <= kPageLines + 1; ++row) {
    plat::GotoXY(1, row);
    plat::ClrEol();
    if (!s.Page[row - 1].Empty()) WriteLine(s.Page[row - 1]);
  }
}

void KeyLine() {
  ViewState& s = V();
  plat::GotoXY(1, plat::kScreenRows);
  plat::TextColor(s.FS);
  plat::TextBackground(s.BS);
  plat::ClrEol();  // the whole row in the status colours
  std::string keys = "Keys: ";
  keys += "\x18\x19\x1A\x1B";
  keys += "  PgUp  PgDn  Esc = Exit";
  plat::Write(keys);
}

void TitleLine() {
  ViewState& s = V();
  int n = std::max(0, 40 - s.qvfile.len / 2);
  std::string row(static_cast<std::size_t>(n), ' ');
  row += s.qvfile.Str();
  row.append(static_cast<std::size_t>(n), ' ');
  plat::GotoXY(1, 1);
  plat::TextColor(s.FS);
  plat::TextBackground(s.BS);
  // One row: what would run past column 80 would land on the rows that the
  // page covers at once.
  plat::Write(std::string_view(row).substr(0, plat::kScreenCols));
}

}  // namespace

void Up() {
  ViewState& s = V();
  if (s.lindex > kPageLines) {
    --s.lindex;
    for (int k = kPageLines; k >= 2; --k) s.Page[k] = s.Page[k - 1];
    s.pindex = s.lindex / kPageLines;
    myseek(s.pindex);
    PassLines(s.lindex % kPageLines);
    s.Page[1] = GetLine();
    s.LastRead = s.lindex - (kPageLines - 1);
  }
  paint();
}

void Down() {
  ViewState& s = V();
  if (s.lindex < s.maxlines) {
    ++s.lindex;
    for (int k = 1; k <= kPageLines - 1; ++k) s.Page[k] = s.Page[k + 1];
    if (s.lindex - 1 == s.LastRead && s.lindex % kPageLines > 1) {
      s.Page[kPageLines] = GetLine();  // the buffer stands at that line
    } else {
      int32_t p = s.lindex / kPageLines, r = s.lindex % kPageLines;
      if (r == 0) {
        --p;
        r = kPageLines;
      }
      myseek(p + 1);
      PassLines(r - 1);
      s.Page[kPageLines] = GetLine();
    }
    s.pindex = s.lindex / kPageLines;
    s.LastRead = s.lindex;
  }
  paint();
}

void PageUp() {
  ViewState& s = V();
  if (s.pindex > 1) {
    myseek(s.pindex - 1);
    --s.pindex;
    s.lindex -= kPageLines;
    PassLines(s.lindex % kPageLines);
    ReadPage();
  } else {
    myseek(1);
    s.lindex = std::min<int32_t>(s.maxlines, kPageLines);
    ReadPage();
  }
  s.LastRead = s.lindex;
  paint();
}

void PageDown() {
  ViewState& s = V();
  for (int k = 1; k <= kPageLines; ++k) s.Page[k] = PStr();
  if (s.pindex < s.PageIn) {
    myseek(s.pindex + 1);
    s.lindex += kPageLines;
    s.pindex = s.lindex / kPageLines;
    PassLines(s.lindex % kPageLines);
    ReadPage();
  } else {
    // The last page again from its start.
    myseek(s.pindex);
    s.lindex = kPageLines * s.pindex;
    ReadPage();
  }
  s.LastRead = s.lindex;
  paint();
}

void Left() {
  ViewState& s = V();
  if (s.Xoffset > 0) --s.Xoffset;
  paint();
}

void Right() {
  ViewState& s = V();
  if (s.Xoffset < s.maxoffset) ++s.Xoffset;
  paint();
}

void RunPager() {
  ViewState& s = V();
  s.oldatt = plat::TextAttr();
  if (int e = plat::FileOpen(s.atext, kAsciiFile, plat::Access::Read))
    plat::RunError(e, std::string("cannot open ") + kAsciiFile);
  s.buf.assign(kBlockSize, 0);
  ReadBlock();
  ReadPage();
  s.lindex = kPageLines;
  KeyLine();
  TitleLine();
  paint();
  s.pindex = 1;

  // The key loop waits for each key (a blocking read in place of polling).
  s.exit = false;
  while (!s.exit) {
    uint8_t c = plat::ReadKey();
    if (c == 0) {
      c = plat::ReadKey();  // the scan code of an extended key
      switch (c) {
        case plat::scan::kUp:
          Up();
          break;
        case plat::scan::kPgUp:
          PageUp();
          break;
        case plat::scan::kLeft:
          Left();
          break;
        case plat::scan::kRight:
          Right();
          break;
        case plat::scan::kDown:
          Down();
          break;
        case plat::scan::kPgDn:
          PageDown();
          break;
        default:
          break;
      }
    }
    if (c == 27) s.exit = true;
  }

  if (int e = plat::FileClose(s.atext)) plat::RunError(e, std::string("cannot close ") + kAsciiFile);
  if (int e = plat::FileErase(kAsciiFile)) plat::RunError(e, std::string("cannot erase ") + kAsciiFile);
  s.scratchMade = false;
  plat::SetTextAttr(s.oldatt);
  plat::ClrScr();
}

}  // namespace qvview
