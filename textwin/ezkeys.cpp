// EZwindow's key reader and the command shell window.
#include "textwin/ezkeys.h"

#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "textwin/ezhelp.h"
#include "textwin/ezmacro.h"
#include "textwin/ezwindow.h"

namespace textwin {

namespace {

// The next key from the macro or the keyboard; learnt when learning.
uint8_t NextKey(EzWindowState& s) {
  if (s.KSexecute) {
    if (s.KSpos >= s.KSbuffer.Length()) {
      s.KSexecute = false;
      return 0;
    }
    ++s.KSpos;
    plat::Delay(s.KSdelay);
    return s.KSbuffer.At(s.KSpos);
  }
  uint8_t k = plat::ReadKeyCode();
  // F7 ends learning and never becomes part of the macro.
  if (s.KSlearn && k != F7) {
    if (s.KSpos < KSmax) {
      ++s.KSpos;
      s.KSbuffer.SetLength(std::max<int>(s.KSbuffer.Length(), s.KSpos));
      s.KSbuffer.Set(s.KSpos, k);
    } else {
      Beep();  // the macro is full: the key acts but is not learnt
    }
  }
  return k;
}

}  // namespace

uint8_t GetKey() {
  EzWindowState& s = EzState();
  const bool replayed = s.KSexecute;
  uint8_t k = NextKey(s);  // 0 when a replay has just ended

  switch (k) {
    case CtrlZ:
      DosShell();
      return 0;
    case CtrlT:
      if (!replayed) return k;
      // Skip the keys up to the next Ctrl-T: they acted while learning.
      while (s.KSpos < s.KSbuffer.Length()) {
        ++s.KSpos;
        if (s.KSbuffer.At(s.KSpos) == CtrlT) break;
      }
      return 0;
    case InsKey:
      s.InsertMode = !s.InsertMode;
      return k;
    case F1:
      if (!s.InKSedit) {
        s.HelpF1 = true;
        HelpKey();
        s.HelpF1 = false;
      }
      return k;
    case F5:
      if (!s.KSlearn) KSmenu();
      return 0;
    case F9:
      if (s.InUserMenu) return k;
      s.InUserMenu = true;
      CallProc(s.PopUpUserMenu);
      s.InUserMenu = false;
      return 0;
    case F7:
      if (s.KSlearn) {
        Restore3Chrs(xf10, yf10);
        s.KSlearn = false;
        s.KSbuffer.SetLength(s.KSpos);
        return 0;
      }
      if (replayed) return 0;  // a replayed F7 would start the replay over and never end
      if (s.InKSoption) return k;
      s.KSexecute = true;
      s.KSpos = 0;
      return 0;
    default:
      return k;
  }
}

void DosShell() {
  uint8_t n = wfree();
  wdefine(n, 1, 1, 80, 25, 0, PStr(), PStr(), PStr(), 7, 0, 0, 7);
  wopen(n);
  Beep();
  std::string path = plat::CommandShellPath();
  PStr line("YOU ARE IN  ");
  line.Add(path);
  plat::GotoXY(1, 25);
  // The row holds 79 characters: the 80th would scroll the screen.
  plat::Write(Copy(line, 1, plat::kScreenCols - 1).View());
  plat::GotoXY(1, 1);
  // The same line on the terminal the shell gets: the program's screen is
  // gone by then.
  plat::RunCommandShell(line.View());
  Beep();
  wclose(n);
  wdispose(n);
}

}  // namespace textwin
