// EZwindow's keystroke macros: the macro menu, keystroke libraries and the
// macro editor.
#include "textwin/ezmacro.h"

#include <string>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezcursor.h"
#include "textwin/ezfield.h"
#include "textwin/ezkeys.h"
#include "textwin/ezmenu.h"
#include "textwin/ezpick.h"
#include "textwin/ezwindow.h"

namespace textwin {

namespace {

// KSeditLine takes these six codes as commands before its default case, so they cannot be typed
// into a macro there.
constexpr uint8_t CtrlA = 1, CtrlD = 4, CtrlF = 6, CtrlG = 7, CtrlS = 19, CtrlX = 24;

// The ending is added unconditionally: "demo" gives "demo.plb", matching the "plb" that the menu
// items pass to PickFile.
std::string LibraryName(std::string_view name) {
  std::string f(name);
  f += ".plb";
  return f;
}

// The cursor of the BIOS, kept across cell reads and writes.
struct KeepCursor {
  int col = plat::BiosCursorCol(), row = plat::BiosCursorRow();
  ~KeepCursor() { plat::BiosSetCursorPos(col, row); }
};

// The one-row window of a menu item over its own menu row (offset from the
// menu's row), with the item's label at its start.
template <typename Body>
void ItemWindow(int rowOffset, const char* label, Body body) {
  // KSmenu must have set KSxcoord and KSycoord. The menu's frame and blank first row put item i on
  // screen row KSycoord + 1 + i, so "Load from file", item 2, passes offset 3.
  const EzWindowState& s = EzState();
  const uint8_t n = wfree();
  const uint8_t row = static_cast<uint8_t>(s.KSycoord + rowOffset);
  wdefine(n, static_cast<uint8_t>(s.KSxcoord + 1), row, static_cast<uint8_t>(s.KSxcoord + 22), row, 0, NoBox, PStr(),
          PStr(), 7, 0, 0, 7);
  wopen(n);
  plat::Write(label);
  body();
  // wclose puts the menu row back from the save buffer that wdispose then frees, so the order
  // matters.
  wclose(n);
  wdispose(n);
}

}  // namespace

// S3Chrs holds one set of three cells, so a second save replaces the first. ReadScrChar moves the
// BIOS cursor, hence KeepCursor.
void Save3Chrs(uint8_t x, uint8_t y) {
  EzWindowState& s = EzState();
  KeepCursor keep;
  for (int i = 0; i < 3; ++i) s.S3Chrs[static_cast<size_t>(i)] = ReadScrChar(static_cast<uint8_t>(x + i), y);
}

void Restore3Chrs(uint8_t x, uint8_t y) {
  EzWindowState& s = EzState();
  KeepCursor keep;
  for (int i = 0; i < 3; ++i) WriteScrChar(static_cast<uint8_t>(x + i), y, s.S3Chrs[static_cast<size_t>(i)]);
}

void KSmenu() {
  EzWindowState& s = EzState();
  if (s.InKSoption) return;
  s.InKSoption = true;
  uint8_t x = wabsx();
  // Past column 50 the menu starts at column 1; at column 50 the item windows still end at column
  // 72.
  if (x > 50) x = 1;
  const uint8_t y = 1;
  s.KSxcoord = x;
  s.KSycoord = y;
  static const PStr texts[5] = {"deFine F7", "Load from file", "Save to file", "Delay", "Edit"};
  MenuArPtr items{};
  for (int i = 0; i < 5; ++i) items[static_cast<size_t>(i)] = &texts[i];
  ProcArray procs = s.NoOp;
  procs[0] = KSdefine;
  procs[1] = KSloadItem;
  procs[2] = KSsaveItem;
  procs[3] = KSdelayItem;
  procs[4] = KSeditItem;
  // With MenuAutoExec set, PopMenu would run the start item without showing a menu, so it is off
  // for this call and restored afterwards.
  const bool autoExec = s.MenuAutoExec;
  s.MenuAutoExec = false;
  PopMenu(items, procs, 5, x, y, PStr("KeyStroke"), PStr(), 1);
  EzState().MenuAutoExec = autoExec;
  EzState().InKSoption = false;
}

void KSdefine() {
  EzWindowState& s = EzState();
  s.KSpos = 0;
  s.KSexecute = false;  // learning ends a replay that runs
  s.KSlearn = true;
  // The three cells must be saved before the "F7 " mark overwrites them.
  Save3Chrs(xf10, yf10);
  KeepCursor keep;
  WriteScrChar(xf10, yf10, plat::MakeCell('F', 0x0F));
  WriteScrChar(xf10 + 1, yf10, plat::MakeCell('7', 0x07));
  WriteScrChar(xf10 + 2, yf10, plat::MakeCell(' ', 0x07));
}

void KSloadItem() {
  ItemWindow(3, " Load from file ", [] {
    PStr name;
    PickFile(name, "plb");
    if (!name.Empty()) KSload(name.View());
  });
}

void KSsaveItem() {
  ItemWindow(4, " Save to file ", [] {
    PStr name;
    PickFile(name, "plb");
    if (!name.Empty()) KSsave(name.View());
  });
}

void KSdelayItem() {
  ItemWindow(5, " Delay  value ", [] {
    PStr v("0");
    uint8_t key = 0;
    // The value wraps at 256, so 300 is taken as 44 and stored as 4400; the largest result, 25500,
    // fits the 16-bit field.
    int value = ReadNumber(v, key);
    EzState().KSdelay = static_cast<uint16_t>((value % 256) * 100);
  });
}

void KSeditItem() {
  EzWindowState& s = EzState();
  if (s.InKSedit) return;
  // Lets KSmenu pass its guard again while the editor is up; InKSedit keeps a second editor out.
  s.InKSoption = false;
  KSedit();
}

// Returns 0, or the open error with KSbuffer already emptied; a read error goes to RunError. The
// file holds bare key codes without a length, so the length is the number of bytes read, at most
// KSmax.
int KSload(std::string_view name) {
  EzWindowState& s = EzState();
  s.KSexecute = false;  // the macro being replayed is replaced
  s.KSbuffer = PStr();
  const std::string file = LibraryName(name);
  plat::File f;
  if (int rc = plat::FileOpen(f, file, plat::Access::Read, plat::Share::DenyWrite)) return rc;
  PStr buf;
  std::size_t total = 0;
  while (total < static_cast<std::size_t>(KSmax)) {
    std::size_t got = 0;
    if (int rc = plat::FileRead(f, buf.s + total, KSmax - total, &got)) plat::RunError(rc, "cannot read " + file);
    if (got == 0) break;
    total += got;
  }
  buf.len = static_cast<uint8_t>(total);
  plat::FileClose(f);
  s.KSbuffer = buf;
  s.KSpos = 0;
  return 0;
}

void KSsave(std::string_view name) {
  const EzWindowState& s = EzState();
  const std::string file = LibraryName(name);
  plat::File f;
  if (int rc = plat::FileCreate(f, file)) plat::RunError(rc, "cannot create " + file);
  // An empty macro leaves a file of no bytes, which KSload reads back as an empty macro.
  if (s.KSbuffer.Length() > 0)
    if (int rc = plat::FileWrite(f, s.KSbuffer.s, s.KSbuffer.len)) plat::RunError(rc, "cannot write " + file);
  if (int rc = plat::FileClose(f)) plat::RunError(rc, "cannot close " + file);
}

void KSshow(const PStr& s) {
  const EzWindowState& st = EzState();
  plat::GotoXY(1, 1);
  for (int i = 1; i <= s.Length(); ++i) plat::Write(st.KeyStrA[s.At(i)].View());
}

// pos counts the keys before the cursor, from 0 to s.Length(). The edits change s in place, so
// keeping or dropping them is up to the caller.
void KSeditLine(PStr& s, int& pos) {
  EzWindowState& st = EzState();
  for (;;) {
    KSshow(s);
    // The blanks wipe what a deleted key leaves at the end: the longest name, "<RightKey>", has 10
    // characters.
    plat::Write("          ");
    int sum = 0;
    // Key names differ in width, so the widths before the cursor are added up. In KSedit's
    // 78-column text area a sum of 80 gives column 3 of row 2.
    for (int i = 1; i <= pos && i <= s.Length(); ++i) sum += st.KeyLenA[s.At(i)];
    wdfrptr w = wwindow(wcurrent());
    const int width = w ? w->xt2 - w->xt1 + 1 : plat::kScreenCols;
    plat::GotoXY(sum % width + 1, sum / width + 1);
    CursorOn(true);
    const uint8_t k = GetKey();
    CursorOff();
    switch (k) {
      case 0:
        break;
      case CtrlA:
        pos = 0;
        break;
      case CtrlD:
        if (pos < s.Length()) ++pos;
        break;
      case CtrlF:
        pos = s.Length();
        break;
      case CtrlG:
        if (pos > 0) {
          // The key before the cursor has the 1-based index pos: "abc" with pos 2 loses the b, and
          // pos becomes 1.
          Delete(s, pos, 1);
          --pos;
        }
        break;
      case CtrlS:
        if (pos > 0) --pos;
        break;
      case CtrlX:
        return;
      default:
        if (s.Length() >= KSmax) {
          Beep();  // the macro holds 255 keys
          break;
        }
        ++pos;
        PStr c;
        c.Add(k);
        Insert(c, s, pos);
        break;
    }
  }
}

void KSedit() {
  EzWindowState& s = EzState();
  s.InKSedit = true;
  const uint8_t editor = wfree();
  wdefine(editor, 1, 1, 80, 25, 1, regbox, PStr("Edit KSbuffer"), PStr("^X-Exit"), 7, 0, 0, 7);
  wopen(editor);
  plat::GotoXY(1, 23);
  plat::Write("^S-Left ^D-Right ^A-Home ^F-End ^G-Delete");
  // The editing works on a copy, so KSbuffer keeps the old macro unless the Save question is
  // answered with Y.
  PStr work = s.KSbuffer;
  int pos = 0;
  const uint8_t ask = wfree();
  wdefine(ask, 15, 20, 50, 24, 1, regbox, PStr(), PStr(), 0, 7, 7, 0);
  for (;;) {
    wactive(editor);
    KSeditLine(work, pos);
    wopen(ask);
    plat::GotoXY(1, 1);  // the window keeps its cursor from the last question
    plat::Write("Exit ? ");
    const uint8_t k = GetKey();
    if (k == 'Y' || k == 'y') {
      plat::Write("Yes.    ");
      break;
    }
    plat::Write("No");
    wclose(ask);
  }
  plat::Write("Save ? ");
  const uint8_t k = GetKey();
  if (k == 'Y' || k == 'y') {
    plat::Write("Yes");
    EzState().KSexecute = false;  // a replay of the old macro ends
    EzState().KSbuffer = work;
  } else {
    plat::Write("No");
  }
  // The windows close in the reverse order of opening, so each gives back the cells it covered and
  // reactivates the window before it.
  wclose(ask);
  wclose(editor);
  wdispose(ask);
  wdispose(editor);
  EzState().InKSedit = false;
}

}  // namespace textwin
