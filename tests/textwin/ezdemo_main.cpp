// ezdemo: a small program on the window library for a person at a terminal
// and for the terminal tests.
//
//   ezdemo        the contents generator's window and a window of colours;
//                 any key ends it
//   ezdemo keys   a window; "keys" on stderr once the keys can come, then
//                 every key read as its key code, one a line; 'q' ends it
//   ezdemo crash  a window, then a crash signal (the terminal must come back)
//   ezdemo plain  no window: plain text on stdout while it polls for a key,
//                 as the programs without windows do; any key ends it
//   ezdemo index  as ezdemo, started as the index generator's build (video
//                 mode 3 or 7 only)
#include <csignal>
#include <string>

#include "platform/keyboard.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezcursor.h"
#include "textwin/ezwindow.h"

namespace {

using namespace textwin;

PStr Framed(uint8_t left, const char* text, uint8_t right) {
  PStr s;
  s.Add(left);
  s.Add(std::string_view(text));
  s.Add(right);
  return s;
}

void ColourWindow() {
  wdefine(2, 4, 2, 44, 11, 1, regbox, PStr(" colours "), PStr(" ezdemo "), 15, 1, 14, 1);
  wopen(2);
  for (uint8_t bg = 0; bg < 8; ++bg) {
    for (uint8_t fg = 0; fg < 16; ++fg) {
      plat::TextColor(fg);
      plat::TextBackground(bg);
      plat::Write("Ab");
    }
    wnormal();
    if (bg < 7) plat::WriteLn();
  }
  wnormal();
  plat::GotoXY(33, 1);
  // Hebrew letters alef, bet, gimel and some PC symbols.
  plat::Write(std::string("\x80\x81\x82 \x03\x0E\x1A", 7));
}

int EzDemoMain(const plat::Args& args) {
  std::string mode = args.empty() ? "" : args[0];
  if (mode == "plain") {
    plat::ConOut("PLAIN-TEXT press a key\n");
    while (!plat::KeyPressed()) plat::Delay(10);
    plat::ReadKeyCode();
    plat::ConOut("PLAIN-DONE\n");
    return 0;
  }
  EzWindowStart({.videoModeCheck = mode == "index"});
  winit();
  if (mode != "keys") ColourWindow();
  wdefine(1, 19, 12, 60, 18, 1, dblbox, Framed(0xB5, " TABLE OF CONTENTS ", 0xC6), PStr(), 7, 0, 0, 7);
  wopen(1);
  plat::WriteLn();
  if (mode == "keys") {
    plat::WriteLn("Type keys; q ends.");
    CursorOn(false);
    plat::ConErr("keys\n");  // the terminal's key modes are set now
    while (true) {
      uint8_t k = plat::ReadKeyCode();
      plat::ConErr(std::to_string(k) + "\n");
      plat::Write(std::to_string(k) + " ");
      if (k == 'q') break;
    }
  } else if (mode == "crash") {
    plat::WriteLn("about to crash");
    plat::FlushScreen();
    std::raise(SIGSEGV);
  } else {
    plat::WriteLn("C:\\DOCS\\CHAP1.QVR");
    plat::Write("Hit any key");
    plat::ReadKeyCode();
  }
  wclose(1);
  wdispose(1);
  return 0;
}

}  // namespace

int main(int c, char** v) {
  plat::UseTerminalConsole();
  return plat::Main(c, v, EzDemoMain);
}
