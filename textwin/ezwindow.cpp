// EZwindow: the window table, its operations, the module start and the exit
// handler that gives the start screen back.
#include "textwin/ezwindow.h"

#include <algorithm>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezcursor.h"

namespace textwin {

namespace {

PStr Bytes(std::initializer_list<uint8_t> b) {
  PStr s;
  for (uint8_t c : b) s.Add(c);
  return s;
}

// The bare state, without the start test. EzWindowStart and ExitHandler use it because Ez() would
// start the module from within them.
EzWindowState& St() {
  static EzWindowState state;
  return state;
}

// Every operation runs in a started module: a program that did not start it
// gets the default build.
EzWindowState& Ez() {
  EzWindowState& s = St();
  if (!s.started) EzWindowStart();
  return s;
}

PStr Cut(const PStr& s, int max) { return Copy(s, 1, max); }

void ExitHandler();

// Builds the display names of the key codes.
void BuildKeyNames(EzWindowState& s) {
  for (int k = 0; k < 256; ++k) {
    PStr n;
    if (k >= 1 && k <= 31) {
      n = "<^";
      n.Add(static_cast<unsigned char>(64 + k));
      n.Add('>');
    } else if (k >= 32 && k <= 126) {
      n.Add(static_cast<unsigned char>(k));
    }
    s.KeyStrA[static_cast<size_t>(k)] = n;
  }
  static const struct {
    uint8_t code;
    const char* name;
  } named[] = {
      {0, "<NULL>"},      {8, "<BS>"},         {9, "<Tab>"},       {10, "<LF>"},       {13, "<CR>"},
      {27, "<ESC>"},      {32, "<Space>"},     {187, "<F1>"},      {188, "<F2>"},      {189, "<F3>"},
      {190, "<F4>"},      {191, "<F5>"},       {192, "<F6>"},      {193, "<F7>"},      {194, "<F8>"},
      {195, "<F9>"},      {196, "<F10>"},      {199, "<HomeKey>"}, {200, "<UpKey>"},   {201, "<PgUpKey>"},
      {203, "<LeftKey>"}, {205, "<RightKey>"}, {207, "<EndKey>"},  {208, "<DownKey>"}, {209, "<PgDnKey>"},
      {210, "<InsKey>"},  {211, "<DelKey>"},
  };
  for (const auto& k : named) s.KeyStrA[k.code] = k.name;
  for (int k = 0; k < 256; ++k) s.KeyLenA[static_cast<size_t>(k)] = s.KeyStrA[static_cast<size_t>(k)].len;
}

// Copies between the screen rectangle and buf; toScreen selects the way.
void CopyRect(uint8_t* buf, int x1, int x2, int y1, int y2, bool toScreen) {
  if (x1 > x2 || y1 > y2 || x1 < 1 || y1 < 1) return;
  uint16_t* vram = plat::VideoRam();
  size_t rowBytes = static_cast<size_t>(x2 - x1 + 1) * 2;
  for (int y = y1; y <= y2; ++y) {
    // A cell's place in buf depends on the rectangle alone, so skipped off-screen cells keep their
    // slots. With 3 columns a row takes 6 bytes, and the second cell of the third row is at byte
    // 14.
    uint8_t* row = buf + static_cast<size_t>(y - y1) * rowBytes;
    for (int x = x1; x <= x2; ++x) {
      // The screen is 80 columns wide: a column past 80 is the next row's cell.
      long off = static_cast<long>(y - 1) * plat::kScreenCols + (x - 1);
      if (off < 0 || off >= plat::kScreenCells) continue;
      uint8_t* cell = row + static_cast<size_t>(x - x1) * 2;
      if (toScreen)
        vram[off] = plat::MakeCell(cell[0], cell[1]);
      else {
        cell[0] = plat::CellChar(vram[off]);
        cell[1] = plat::CellAttr(vram[off]);
      }
    }
  }
  if (toScreen) plat::VideoRamChanged();
}

// wclose without the start test (the exit handler of the video-mode build).
void CloseWindow(EzWindowState& s, uint8_t n) {
  wdfr* w = n <= MaxWind ? s.wdfa[n].get() : nullptr;
  if (!w) return;
  // Without an earlier wopen the buffer holds no screen cells, so nothing is restored.
  if (w->saved && w->wsavp) WiRestore(w->wsavp, w->xw1, w->xw2, w->yw1, w->yw2);
  // Window 0 has no window to go back to; instead the cursor returns to where winit found it.
  // xSave and ySave count from 1, the BIOS from 0.
  if (n != 0)
    wactive(w->lastw);
  else
    plat::BiosSetCursorPos(s.xSave - 1, s.ySave - 1);
}

// Frees both heap blocks and the table slot but leaves the screen and wact alone, so an open
// window is to be closed first. An undefined number is ignored.
void DisposeWindow(EzWindowState& s, uint8_t n) {
  if (n > MaxWind || !s.wdfa[n]) return;
  wdfr* w = s.wdfa[n].get();
  plat::FreeMem(w->wsavp, w->wsavSize);
  plat::FreeMem(w->heapRecord, kWdfrBytes);
  s.wdfa[n].reset();
}

void ExitHandler() {
  EzWindowState& s = St();
  if (s.build.videoModeCheck) {
    CloseWindow(s, 0);
    DisposeWindow(s, 0);
  } else if (s.EzWindInit) {
    // With NoWindow set, winit defined window 0 but did not open it, so there is no screen to give
    // back.
    if (!s.NoWindow) CloseWindow(s, 0);
    DisposeWindow(s, 0);
  }
  // The program's heap goes back with its end: windows still defined give
  // their blocks back (nothing on the screen changes).
  for (int n = 1; n <= MaxWind; ++n) DisposeWindow(s, static_cast<uint8_t>(n));
  // The next program run starts the module afresh.
  s.started = false;
  // The handler has run, so the next EzWindowStart must not try to remove it.
  s.exitProcId = -1;
}

}  // namespace

const string9 NoBox = "         ";
// Border characters in reading order: 1 to 3 the top edge, 4 and 6 the sides, 7 to 9 the bottom
// edge. wdrawbord does not use the fifth.
const string9 regbox = Bytes({0xDA, 0xC4, 0xBF, 0xB3, 0x20, 0xB3, 0xC0, 0xC4, 0xD9});
const string9 thick = Bytes({0xDC, 0xDC, 0xDC, 0xDD, 0x20, 0xDE, 0xDF, 0xDF, 0xDF});
const string9 dblbox = Bytes({0xC9, 0xCD, 0xBB, 0xBA, 0x20, 0xBA, 0xC8, 0xCD, 0xBC});
const string9 hibox = Bytes({0xDA, 0xC4, 0xBF, 0xB3, 0x20, 0xB3, 0xC3, 0xC4, 0xB4});
const string9 midbox = Bytes({0xC3, 0xC4, 0xB4, 0xB3, 0x20, 0xB3, 0xC3, 0xC4, 0xB4});
const string9 lobox = Bytes({0xC3, 0xC4, 0xB4, 0xB3, 0x20, 0xB3, 0xC0, 0xC4, 0xD9});

EzWindowState& EzState() { return Ez(); }

void EzWindowStart(const EzBuild& build) {
  EzWindowState& s = St();
  // A repeated start takes out the earlier handler first, so that two are not registered at once.
  if (s.exitProcId >= 0) plat::RemoveExitProc(s.exitProcId);
  s = EzWindowState{};
  s.build = build;
  // Set before the calls below, so that one reaching Ez() does not start the module again.
  s.started = true;
  if (build.videoModeCheck) {
    uint8_t mode = plat::BiosVideoMode();
    // Mode 7 is monochrome text with its video memory at segment B000; mode 3 is 80-column colour
    // text at B800.
    if (mode == 7) {
      s.ScrSeg = 0xB000;
    } else if (mode == 3) {
      s.ScrSeg = 0xB800;
    } else {
      plat::WriteLn(" Unrecognized Mode ");
      plat::NoteAfterScreen("Unrecognized Mode");
      // ExitHandler, which normally clears this flag, is not registered yet at this point.
      s.started = false;
      plat::Halt(0);
    }
  } else {
    s.ScrSeg = plat::LastMode() == 7 ? 0xB000 : 0xB800;
  }
  s.HelpFooter = "Hit any key to Exit";
  s.HelpEnable = true;
  s.HelpF1 = false;
  s.InKSedit = false;
  s.DisplayAscii = false;
  s.InsertMode = false;
  CursorOff();
  s.KSlearn = s.KSexecute = false;
  s.KSpos = 0;
  s.KSdelay = 0;
  s.KSbuffer = PStr();
  for (int c = '0'; c <= '9'; ++c) s.HexChars.set(static_cast<size_t>(c));
  for (int c = 'A'; c <= 'F'; ++c) s.HexChars.set(static_cast<size_t>(c));
  for (int c = 'a'; c <= 'f'; ++c) s.HexChars.set(static_cast<size_t>(c));
  for (int c = '0'; c <= '9'; ++c) s.DecChars.set(static_cast<size_t>(c));
  for (uint8_t k : {plat::key::kTab, plat::key::kCR, plat::key::kEsc, plat::key::kSpace, plat::key::kHome,
                    plat::key::kUp, plat::key::kPgUp, plat::key::kEnd, plat::key::kDown, plat::key::kPgDn})
    s.Term.set(k);
  s.ToRoot = false;
  if (plat::InProgram()) s.exitProcId = plat::AddExitProc(ExitHandler);
  // PopMenu compares with NullProc and skips its idle loop when it finds it.
  s.DefaultProc = NullProc;
  s.InUserMenu = false;
  s.PopUpUserMenu = Beep;
  s.NoWindow = false;
  s.EzWindInit = false;
  SetCursorShape(7, 15);
}

// Must follow the module start and come before the window calls that test EzWindInit. A program
// that wants its screen left alone sets NoWindow between the two, as the start clears it.
void winit() {
  EzWindowState& s = Ez();
  // Set first, because wdefine and wopen below halt the program without it.
  s.EzWindInit = true;
  // Each palette holds text colour, text background, border colour and border background, in the
  // order wdefine takes them.
  s.PaltFname = {15, 4, 7, 0};
  s.PaltFlist = {7, 0, 9, 4};
  s.PaltHelp = {7, 0, 9, 4};
  s.PaltMenu = {7, 0, 9, 4};
  s.MenuFixedSize = 0;
  s.MenuAutoExec = false;
  s.InDefMenu = false;
  s.InKSoption = false;
  s.InKSedit = false;
  for (HFHrecord& h : s.HelpHdr) h.idx = 0;
  BuildKeyNames(s);
  s.wact = 0;
  // Windows left from an earlier winit go first; otherwise defining window 0 again would end in
  // werror.
  for (int n = 0; n <= MaxWind; ++n) DisposeWindow(s, static_cast<uint8_t>(n));
  s.NoOp.fill(NullProc);
  wdefine(0, 1, 1, 80, 25, 0, NoBox, PStr(), PStr(), 15, 0, 15, 0);
  // Read before wopen(0), which moves the cursor.
  s.xSave = static_cast<uint8_t>(plat::BiosCursorCol() + 1);
  s.ySave = static_cast<uint8_t>(plat::BiosCursorRow() + 1);
  // The highest number for ordinary windows. PopMenu raises it before use, so the first menu is
  // window 21.
  s.MenuId = 20;
  if (!s.NoWindow) wopen(0);
}

// Fills the table slot and allocates the save buffer but draws nothing; that is left to wopen. A
// number in use must be disposed of before it is defined again.
void wdefine(uint8_t n, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t f, const string9& bord,
             const stringHdr& hs, const stringHdr& fs, uint8_t tcl, uint8_t tbg, uint8_t bcl, uint8_t bbg) {
  CheckEzWindInit();
  EzWindowState& s = Ez();
  if (s.InDefMenu && n > MaxWind) werror("Menu OverFlow");
  if (!s.InDefMenu && n > 20) werror("Window OverFlow");
  if (s.wdfa[n]) werror("Window is Already Defined");
  auto w = std::make_unique<wdfr>();
  w->heapRecord = plat::GetMem(kWdfrBytes);
  if (!w->heapRecord) plat::RunError(203, "heap overflow");
  w->xw1 = x1;
  w->yw1 = y1;
  w->xw2 = x2;
  w->yw2 = y2;
  w->flag = f;
  w->border = Cut(bord, kString9);
  w->hstr = Cut(hs, kStringHdr);
  w->fstr = Cut(fs, kStringHdr);
  w->txtcl = tcl;
  w->txtbg = tbg;
  w->brdcl = bcl;
  w->brdbg = bbg;
  // A frame takes one cell on each side: columns 1 to 80 leave 2 to 79 for text.
  int d = f != 0 ? 1 : 0;
  w->xt1 = static_cast<uint8_t>(x1 + d);
  w->yt1 = static_cast<uint8_t>(y1 + d);
  w->xt2 = static_cast<uint8_t>(x2 - d);
  w->yt2 = static_cast<uint8_t>(y2 - d);
  w->x = 1;
  w->y = 1;
  // An inverted rectangle gets no save buffer, so wopen and wclose then leave its cells alone. A
  // window of 10 by 3 cells needs 60 bytes, rounded up to 64.
  if (x2 >= x1 && y2 >= y1) {
    // The old runtime's heap hands out blocks in units of 8 bytes.
    w->wsavSize = (static_cast<uint32_t>(y2 - y1 + 1) * static_cast<uint32_t>(x2 - x1 + 1) * 2 + 7) & ~7u;
    w->wsavp = static_cast<uint8_t*>(plat::GetMem(w->wsavSize));
    if (!w->wsavp) {
      plat::FreeMem(w->heapRecord, kWdfrBytes);
      plat::RunError(203, "heap overflow");
    }
  }
  // The slot is filled last, when both allocations have succeeded.
  s.wdfa[n] = std::move(w);
}

// Stores the cursor of the window being left and brings back that of the new one, so each window
// goes on where it stopped.
void wactive(uint8_t n) {
  EzWindowState& s = Ez();
  if (n > MaxWind) return;
  // When leaving window 0 for another its position is not stored, because wdrawbord has just moved
  // the cursor while drawing the frame.
  if (s.wact != 0 || n == 0) {
    if (wdfr* cur = s.wdfa[s.wact].get()) {
      cur->x = static_cast<uint8_t>(plat::WhereX());
      cur->y = static_cast<uint8_t>(plat::WhereY());
    }
  }
  s.wact = n;
  wdfr* w = s.wdfa[n].get();
  if (!w) {
    plat::Window(1, 1, plat::kScreenCols, plat::kScreenRows);
    return;
  }
  // The window must be set before GotoXY, whose coordinates are relative to it.
  plat::Window(w->xt1, w->yt1, w->xt2, w->yt2);
  plat::GotoXY(w->x, w->y);
  plat::TextColor(w->txtcl);
  plat::TextBackground(w->txtbg);
}

// Needs a matching wclose before the same window is opened again: a second save would replace the
// covered cells with the window's own.
void wopen(uint8_t n) {
  CheckEzWindInit();
  EzWindowState& s = Ez();
  wdfr* w = n <= MaxWind ? s.wdfa[n].get() : nullptr;
  if (!w) return;
  // Noted before wactive(0) changes wact, so that wclose can go back to the caller's window.
  w->lastw = s.wact;
  wactive(0);
  if (w->wsavp) {
    // The covered cells are saved before the frame is drawn over them.
    WiSave(w->wsavp, w->xw1, w->xw2, w->yw1, w->yw2);
    w->saved = true;
  }
  if (n != 0) wdrawbord(n);
}

// Expects window 0 to be active, as wopen leaves it; otherwise the final wactive would store the
// drawing cursor as the current window's position.
void wdrawbord(uint8_t n) {
  EzWindowState& s = Ez();
  wdfr* w = n <= MaxWind ? s.wdfa[n].get() : nullptr;
  if (!w) return;
  plat::Window(w->xw1, w->yw1, w->xw2, w->yw2);
  plat::TextColor(w->txtcl);
  plat::TextBackground(w->txtbg);
  if (w->flag != 0) {
    plat::ClrScr();
    plat::TextColor(w->brdcl);
    plat::TextBackground(w->brdbg);
    const PStr& b = w->border;
    auto ch = [&](int i) { return static_cast<char>(b.At(i)); };
    // One less than the width, so wd + 1 is the last column and h + 1 the last row. For 10 columns
    // wd is 9, and an edge is a corner, 8 middle characters and a corner.
    int wd = w->xw2 - w->xw1;
    int h = w->yw2 - w->yw1;
    auto edge = [&](int left, int mid, int right) {
      std::string e(1, ch(left));
      if (wd > 1) e.append(static_cast<size_t>(wd - 1), ch(mid));
      e.push_back(ch(right));
      return e;
    };
    // The bottom edge goes on the row above the last and is pushed down by
    // the inserted top line: writing the window's last cell would scroll it.
    plat::GotoXY(1, h);
    plat::Write(edge(7, 8, 9));
    plat::GotoXY(1, 1);
    plat::InsLine();
    plat::Write(edge(1, 2, 3));
    for (int r = 2; r <= h; ++r) {
      plat::GotoXY(1, r);
      plat::Write(ch(4));
    }
    plat::GotoXY(1, h + 1);
    plat::Write(ch(7));
    for (int r = 2; r <= h; ++r) {
      plat::GotoXY(wd + 1, r);
      plat::Write(ch(6));
    }
    // Title: at column 2 for the innermost menu, else centred. A title wider
    // than the window starts at column 1 and is cut at its right edge.
    int col = n == s.MenuId ? 2 : (wd - w->hstr.Length()) / 2;
    col = std::max(col, 1);
    if (col <= wd + 1) {
      plat::GotoXY(col, 1);
      plat::Write(Copy(w->hstr, 1, wd + 1 - col + 1).View());
    }
    // Footer at column 2 of the last row, cut before the last column (a write
    // there would scroll the window).
    if (wd > 1) {
      plat::GotoXY(2, h + 1);
      plat::Write(Copy(w->fstr, 1, wd - 1).View());
    }
  }
  plat::Window(1, 1, plat::kScreenCols, plat::kScreenRows);
  wactive(n);
}

// The definition stays, so wopen can show the window again, as KSedit does with its question.
void wclose(uint8_t n) {
  CheckEzWindInit();
  CloseWindow(Ez(), n);
}

void wdispose(uint8_t n) {
  CheckEzWindInit();
  DisposeWindow(Ez(), n);
}

uint8_t wcurrent() { return Ez().wact; }

// Gives the lowest free number, or 0 when none is left. It is not reserved: wdefine must follow
// before the next wfree, or both get the same number.
uint8_t wfree() {
  EzWindowState& s = Ez();
  for (int n = 1; n <= MaxWind; ++n)
    if (!s.wdfa[static_cast<size_t>(n)]) return static_cast<uint8_t>(n);
  return 0;
}

// Null for an undefined window. The table owns the record, so the pointer ends with wdispose.
wdfrptr wwindow(uint8_t n) { return n <= MaxWind ? Ez().wdfa[n].get() : nullptr; }

void wnormal() {
  if (wdfr* w = wwindow(Ez().wact)) {
    plat::TextColor(w->txtcl);
    plat::TextBackground(w->txtbg);
  }
}

// Swaps the colours for the writes that follow in the current window; callers return with wnormal.
void wreverse() {
  if (wdfr* w = wwindow(Ez().wact)) {
    plat::TextColor(w->txtbg);
    plat::TextBackground(w->txtcl);
  }
}

// Adds the cursor column to the text area's left edge: with xt1 at 10 and the cursor in column 3
// the result is 12.
uint8_t wabsx() {
  wdfr* w = wwindow(Ez().wact);
  return static_cast<uint8_t>((w ? w->xt1 : 1) + plat::WhereX() - 1);
}

uint8_t wabsy() {
  wdfr* w = wwindow(Ez().wact);
  return static_cast<uint8_t>((w ? w->yt1 : 1) + plat::WhereY() - 1);
}

// Both columns come before both rows here, unlike the corner order of wdefine.
void WiSave(uint8_t* buf, uint8_t x1, uint8_t x2, uint8_t y1, uint8_t y2) { CopyRect(buf, x1, x2, y1, y2, false); }

void WiRestore(const uint8_t* buf, uint8_t x1, uint8_t x2, uint8_t y1, uint8_t y2) {
  // The cast is sound because CopyRect only reads buf when it copies to the screen.
  CopyRect(const_cast<uint8_t*>(buf), x1, x2, y1, y2, true);
}

// Ends the program once Enter is pressed. wdefine relies on that, as it goes on to use the number
// it has just refused.
void werror(const PStr& msg) {
  plat::WriteLn();
  PStr m = msg;
  m.Add(std::string_view(". Hit CR to exit"));
  plat::Write(m.View());
  while (plat::ReadKeyCode() != plat::key::kCR) {
  }
  plat::Halt(0);
}

void CheckEzWindInit() {
  if (!Ez().EzWindInit) {
    plat::WriteLn(" Call wInit first ");
    plat::NoteAfterScreen("Call wInit first");
    plat::Halt(0);
  }
}

void NullProc() {}

void CallProc(Proc p) {
  if (p) p();
}

void Beep() {
  plat::Sound(220);
  plat::Delay(200);
  plat::NoSound();
}

// Takes positions from 1 and leaves the BIOS cursor on the cell, so callers that need it elsewhere
// must save it, as KeepCursor does.
uint16_t ReadScrChar(uint8_t x, uint8_t y) {
  plat::BiosSetCursorPos(x - 1, y - 1);
  return plat::BiosReadCharAttr();
}

void WriteScrChar(uint8_t x, uint8_t y, uint16_t cell) {
  plat::BiosSetCursorPos(x - 1, y - 1);
  plat::BiosWriteCharAttr(plat::CellChar(cell), plat::CellAttr(cell), 1);
}

}  // namespace textwin
