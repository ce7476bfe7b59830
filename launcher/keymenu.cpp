// The sort-key file menu of the launcher: pick or create a key file, edit it,
// or sort with it.
#include <string>

#include "launcher_internal.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezkeys.h"
#include "textwin/ezmenu.h"
#include "textwin/ezpick.h"
#include "textwin/ezwindow.h"

namespace launcher {

namespace {

constexpr int kAnyFile = 0x3F;

PStr KeyFileItem() {
  const LauncherState& s = L();
  if (!s.english) return HebrewKeyFileItem(s.keyName);
  PStr item("Key file: ");
  item.Add(s.keyName);
  while (item.Length() < 19) item.Add(' ');
  return item;
}

}  // namespace

// The key file's name lands on the sorter's command line in the batch hand-off
// file, which a POSIX shell may run: only letters, digits, '_' and '-' are
// taken (no quoting, expansion, substitution or word splitting can touch
// them), at most 8.
bool KeyNameAllowed(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ValidKeyName(const PStr& name) { return KeyNameAllowed(name.View()); }

PStr KeyFileName(const PStr& name) { return L().dir + name + PStr(lists::kKeyFileExt); }

void ChooseKeyFile() {
  LauncherState& s = L();
  // The name stands there in the menu's first item.
  plat::GotoXY(s.english ? 13 : 3, 3);
  PStr name;
  textwin::PickFileIn(name, s.dir.View(), "skf", KeyNameAllowed);
  if (name.Empty()) return;
  if (!ValidKeyName(name)) {
    // It could not stand in the key file's name or on the sorter's command
    // line.
    textwin::Beep();
    return;
  }
  s.keyName = name;
  const PStr file = KeyFileName(name);
  plat::FindState st;
  plat::FindEntry e;
  if (plat::FindFirst(file.View(), kAnyFile, st, e) == 0) return;
  // A new key file: fixed columns, the one key "AU-1-1". A creation that
  // fails is passed over.
  plat::TextFile t;
  if (plat::TextRewrite(t, file.View()) != 0) return;
  plat::TextWriteLn(t, lists::FormatSeparatorLine(-1).View());
  plat::TextWriteLn(t, lists::kNewKeyLine);
  plat::TextClose(t);
}

void EditKeyItem() {
  if (!L().keyName.Empty()) EditKeyFile();
}

bool KeyFileMenu() {
  LauncherState& s = L();
  const ScreenTexts& t = Texts();
  int start = 1;
  for (;;) {
    const PStr first = KeyFileItem();
    textwin::MenuArPtr items{};
    items[0] = &first;
    items[1] = &t.itemSort;
    items[2] = &t.itemEdit;
    textwin::ProcArray procs = textwin::EzState().NoOp;
    procs[0] = ChooseKeyFile;
    procs[2] = EditKeyItem;
    const int r = textwin::PopMenu(items, procs, 3, 1, 1, t.menuTitle, t.menuFooter, start);
    if (r == 0) return false;  // Esc or F4
    if (s.keyName.Empty())
      start = 1;
    else if (r == 2)
      return true;
    else
      start = 2;
  }
}

}  // namespace launcher
