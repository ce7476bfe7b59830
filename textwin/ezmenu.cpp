// EZwindow's pop-up menus.
#include "textwin/ezmenu.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "textwin/ezkeys.h"

namespace textwin {

namespace {

// Item numbers count from 1. A number out of range or a null pointer gives a shared empty string,
// so callers can use the reference without a test.
const PStr& Item(const MenuArPtr& items, int i) {
  static const PStr none{};
  StrPtr p = (i >= 1 && i <= MaxMLine) ? items[static_cast<size_t>(i - 1)] : nullptr;
  return p ? *p : none;
}

}  // namespace

// The hot key is the first character that UpKeyCase leaves unchanged: "deFine F7" gives position 3
// and F. With no such character the first one is taken.
void FindHotKey(const PStr& item, int& pos, uint8_t& ch) {
  for (int i = 1; i <= item.Length(); ++i) {
    uint8_t c = item.At(i);
    if (UpKeyCase(c) == c) {
      pos = i;
      ch = c;
      return;
    }
  }
  pos = 1;
  ch = item.At(1);
}

void PaintMenuItem(const MenuArPtr& items, int pos, int i, bool selected, uint8_t lead) {
  wdfrptr w = wwindow(wcurrent());
  if (!w) return;
  // Row 1 of the text area stays blank, so item i stands on row i + 1.
  const int row = i + 1;
  if (row > w->yt2 - w->yt1 + 1) return;  // below the menu's rows (MenuFixedSize)
  const PStr& item = Item(items, i);
  if (selected)
    wreverse();
  else
    wnormal();
  plat::GotoXY(1, row);
  plat::Write(static_cast<char>(lead));
  plat::Write(item.View());
  plat::ClrEol();
  if (!selected && pos >= 1 && pos <= item.Length()) {
    // The lead character takes column 1, so the hot key at position 3 is rewritten at column 4, in
    // the text colour plus 8 (7 becomes 15).
    plat::GotoXY(1 + pos, row);
    plat::TextColor(static_cast<uint8_t>(w->txtcl + 8));
    plat::Write(static_cast<char>(item.At(pos)));
  }
  wnormal();
}

// Returns the chosen item's number, counted from 1, or 0 when the menu was left with Esc or F4.
int PopMenu(const MenuArPtr& items, const ProcArray& procs, int count, uint8_t x, uint8_t y, const PStr& title,
            const PStr& footer, int start) {
  EzWindowState& s = EzState();
  count = std::clamp(count, 0, MaxMLine);
  if (s.MenuAutoExec) {
    if (start > 0 && start <= MaxMLine) CallProc(procs[static_cast<size_t>(start - 1)]);
    return start;
  }
  // F4 sets ToRoot, and while it is set a further menu returns at once, so nested menus unwind.
  if (s.ToRoot) return 0;

  ++s.MenuId;
  const uint8_t id = s.MenuId;
  int width = 10;
  // One hot key is added per item, in order, so that a key's position in hot is its item number.
  PStr hot;
  std::array<int, MaxMLine + 1> hotPos{};
  for (int i = 1; i <= count; ++i) {
    width = std::max(width, Item(items, i).Length());
    uint8_t ch = 0;
    FindHotKey(Item(items, i), hotPos[static_cast<size_t>(i)], ch);
    hot.Add(ch);
  }
  const int rows = s.MenuFixedSize != 0 ? s.MenuFixedSize : count;
  // A menu that would stand past the screen's right or bottom edge is moved
  // in, so that every item can be seen.
  int x1 = std::max(1, std::min<int>(x, plat::kScreenCols - (width + 3)));
  int y1 = std::max(1, std::min<int>(y, plat::kScreenRows - (rows + 3)));
  // wdefine refuses numbers above 20 unless this flag is set, and menus are numbered from 21 up.
  s.InDefMenu = true;
  wdefine(id, static_cast<uint8_t>(x1), static_cast<uint8_t>(y1), static_cast<uint8_t>(x1 + width + 3),
          static_cast<uint8_t>(y1 + rows + 3), 1, dblbox, title, footer, s.PaltMenu.c1, s.PaltMenu.c2, s.PaltMenu.c3,
          s.PaltMenu.c4);
  s.InDefMenu = false;
  const uint8_t caller = wcurrent();
  wopen(id);

  // A start outside the list falls back to item 1. An empty menu has current 0 and ends at the
  // first key.
  int current = count == 0 ? 0 : (start >= 1 && start <= count ? start : 1);
  for (;;) {
    for (int i = 1; i <= count; ++i)
      PaintMenuItem(items, hotPos[static_cast<size_t>(i)], i, i == current, i == current ? kMenuPointer : ' ');
    if (s.DefaultProc != nullptr && s.DefaultProc != NullProc) {
      // The idle procedure runs with the caller's window active, again and again until a key waits
      // or a macro replay supplies one.
      wactive(caller);
      while (!s.KSexecute && !plat::KeyPressed()) CallProc(s.DefaultProc);
      wactive(id);
    }
    const uint8_t key = UpKeyCase(GetKey());
    if (current > 0) PaintMenuItem(items, hotPos[static_cast<size_t>(current)], current, false, ' ');
    bool chosen = false;
    switch (key) {
      case F4:
        s.ToRoot = true;
        current = 0;
        break;
      case ESC:
        current = 0;
        break;
      case UpKey:
        if (count > 0) current = current <= 1 ? count : current - 1;
        break;
      case DownKey:
        if (count > 0) current = current >= count ? 1 : current + 1;
        break;
      case HomeKey:
        if (count > 0) current = 1;
        break;
      case EndKey:
        if (count > 0) current = count;
        break;
      default:
        // A key the module took (0) is no letter.
        if (int p = key != 0 ? Pos(key, hot) : 0; p > 0) {
          current = p;
          chosen = true;
        }
        break;
    }
    if (key == CR || current == 0 || chosen) break;
  }

  if (current > 0) {
    PaintMenuItem(items, hotPos[static_cast<size_t>(current)], current, true, ' ');
    wactive(caller);
    // The menu is still open and MenuId still raised here, so a menu opened by the procedure gets
    // the next number and appears over this one.
    CallProc(procs[static_cast<size_t>(current - 1)]);
    wactive(id);
  }
  wclose(id);
  wdispose(id);
  --s.MenuId;
  return current;
}

}  // namespace textwin
