// EZwindow's file picker.
#include "textwin/ezpick.h"

#include <string>

#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezfield.h"
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

namespace textwin {

namespace {

constexpr int kAnyFile = 0x3F;

// Counts from 1; a number outside the array gives an empty entry, which PickFromList takes as the
// end of the list.
const PStr& Entry(const FileNameArray& list, int i) {
  static const PStr none{};
  return (i >= 1 && i <= MaxFileName) ? list[static_cast<size_t>(i - 1)] : none;
}

// Rows past the last name are drawn blank, which clears old text there. A sel of 0 highlights no
// row.
void DrawList(const FileNameArray& list, int top, int sel) {
  for (int r = 1; r <= kListRows; ++r) ShowListLine(Entry(list, top + r - 1), r, top + r - 1 == sel);
}

}  // namespace

void ListFiles(std::string_view dir, std::string_view ext, FileNameArray& list, NameFilter accept) {
  list.fill(PStr());
  std::string pattern(dir);
  pattern += "*.";
  pattern += ext;
  plat::FindState st;
  plat::FindEntry e;
  int n = 0;
  for (int rc = plat::FindFirst(pattern, kAnyFile, st, e); rc == 0 && n < MaxFileName; rc = plat::FindNext(st, e)) {
    std::string base = e.name.substr(0, e.name.find('.'));
    if (base.empty()) continue;  // "." and "..": an empty entry would end the list
    if (accept && !accept(base)) continue;
    list[static_cast<size_t>(n++)] = Copy(PStr(base), 1, kNameStr);
  }
}

void ShowListLine(const PStr& name, int row, bool selected) {
  if (selected)
    wreverse();
  else
    wnormal();
  plat::GotoXY(1, row);
  plat::Write(' ');
  plat::Write(name.View());
  plat::ClrEol();
  wnormal();
}

void PickFromList(PStr& name, const PStr& start, const FileNameArray& list, uint8_t x, uint8_t y) {
  const EzWindowState& s = EzState();
  const uint8_t field = wcurrent();
  const uint8_t n = wfree();
  wdefine(n, x, y, static_cast<uint8_t>(x + 11), static_cast<uint8_t>(y + 12), 0, NoBox, PStr(), PStr(), s.PaltFlist.c1,
          s.PaltFlist.c2, s.PaltFlist.c3, s.PaltFlist.c4);
  wopen(n);
  int top = 1, sel = 1;  // entry at the list's first row; the selected entry
  DrawList(list, top, sel);
  name = start;
  int pos = 0;
  const CharSet allowed = CharRange(33, 122);
  const CharSet terms = CharsOf({CR, ESC, UpKey, DownKey});
  for (bool done = false; !done;) {
    ShowListLine(Entry(list, sel), sel - top + 1, true);
    wactive(field);
    uint8_t key = 0;
    pos = EditField(name, kNameStr, 1, 1, allowed, terms, key, pos, 0);
    wactive(n);
    ShowListLine(Entry(list, sel), sel - top + 1, false);
    switch (key) {
      case UpKey:
        if (sel > 1) {
          --sel;
          if (sel < top) {  // the top row: the list scrolls down by one
            top = sel;
            DrawList(list, top, 0);
          }
        }
        break;
      case DownKey:
        if (!Entry(list, sel + 1).Empty()) {
          ++sel;
          if (sel > top + kListRows - 1) {  // the last row: the list scrolls up by one
            ++top;
            DrawList(list, top, 0);
          }
        }
        break;
      case ESC:
        name = PStr();
        done = true;
        break;
      case CR:
        if (name.Empty())
          name = Entry(list, sel);
        else
          done = true;
        break;
      default:
        break;
    }
  }
  wclose(n);
  wdispose(n);
  name = Copy(name, 1, kNameStr);
}

void FileDialog(PStr& name, std::string_view dir, const PStr& start, std::string_view ext, NameFilter accept) {
  const EzWindowState& s = EzState();
  FileNameArray list;
  ListFiles(dir, ext, list, accept);
  const uint8_t x = wabsx(), y = wabsy();
  const uint8_t n = wfree();
  wdefine(n, x, y, static_cast<uint8_t>(x + 9), y, 0, NoBox, PStr(), PStr(), s.PaltFname.c1, s.PaltFname.c2,
          s.PaltFname.c3, s.PaltFname.c4);
  wopen(n);
  plat::ClrScr();
  PickFromList(name, start, list, static_cast<uint8_t>(x + 4), static_cast<uint8_t>(y + 1));
  wclose(n);
  wdispose(n);
}

void PickFileIn(PStr& name, std::string_view dir, std::string_view ext, NameFilter accept) {
  FileDialog(name, dir, PStr(), ext, accept);
}

void PickFile(PStr& name, std::string_view ext) { FileDialog(name, "", PStr(), ext); }

}  // namespace textwin
