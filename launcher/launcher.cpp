// launcher: the command line of a companion program into the hand-off files
// (layout in launcher/launcher.h).
#include "launcher/launcher.h"

#include <string>

#include "docformat/pstring.h"
#include "launcher_internal.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezwindow.h"

namespace launcher {

namespace {

constexpr int kOutputMax = 79;
constexpr int kDirMax = 67;
constexpr int kMaskMax = 2;
constexpr int kProgramMax = 79;
constexpr int kArgLineMax = 127;

LauncherState& State() {
  static LauncherState s;
  return s;
}

PStr Arg(const plat::Args& args, size_t i, int max) { return i < args.size() ? Copy(PStr(args[i]), 1, max) : PStr(); }

// A decimal number with blanks around it; -1 when it is none.
int Number(const PStr& s) {
  int i = 1, e = s.Length();
  while (i <= e && s.At(i) == ' ') ++i;
  while (e >= i && s.At(e) == ' ') --e;
  if (i > e) return -1;
  int v = 0;
  for (; i <= e; ++i) {
    if (s.At(i) < '0' || s.At(i) > '9' || v > 9999) return -1;
    v = v * 10 + (s.At(i) - '0');
  }
  return v;
}

// A character that would split the command line or redirect it.
bool BreaksCommandLine(const PStr& s) {
  for (int i = 1; i <= s.Length(); ++i) {
    unsigned char c = s.At(i);
    if (c <= ' ' || c == 127) return true;
    for (char bad : std::string_view("\"<>|%&^"))
      if (c == static_cast<unsigned char>(bad)) return true;
  }
  return false;
}

void Say(std::string_view line) {
  plat::WriteLn(line);
  plat::NoteAfterScreen(line);
}

// Both hand-off files, created anew (never through a symlink in their place).
void WriteHandOff(const PStr& program, const PStr& argLine) {
  plat::TextFile t;
  plat::Rewrite(t, kHandOffData, true);
  plat::WriteLn(t, program.View());
  plat::WriteLn(t, argLine.View());
  plat::Close(t);
  PStr batch = program;
  batch.Add(' ');
  batch.Add(argLine);
  plat::Rewrite(t, kHandOffBatch, true);
  plat::WriteLn(t, batch.View());
  plat::Close(t);
}

}  // namespace

LauncherState& L() { return State(); }

const ScreenTexts& Texts() { return State().english ? EnglishTexts() : HebrewTexts(); }

namespace {

int Run(const plat::Args& args) {
  textwin::EzWindowStart();
  textwin::winit();
  LauncherState& s = State();
  s = LauncherState();

  const PStr choiceArg = Arg(args, 0, PStr::kMax);
  const int choice = choiceArg.At(1) >= '0' && choiceArg.At(1) <= '9' ? choiceArg.At(1) - '0' : -1;
  const PStr output = Arg(args, 1, kOutputMax);
  PStr dir = Arg(args, 3, kDirMax);
  if (!dir.Empty() && dir.At(dir.Length()) != '\\') dir.Add('\\');
  PStr mask = Arg(args, 4, kMaskMax);
  s.dir = dir;
  s.english = choice == 4 && Number(Arg(args, 2, PStr::kMax)) == 1;

  // A run that ends early (a failed file operation) leaves no command of an
  // earlier run behind for the caller.
  WriteHandOff(PStr(), PStr());

  if (choice >= 2 && choice <= 5) {
    // Refused arguments select nothing: the hand-off files stay empty.
    if (output.Empty()) {
      Say("Output name missing");
      return 0;
    }
    for (const PStr* a : {&output, static_cast<const PStr*>(&dir), static_cast<const PStr*>(&mask)})
      if (BreaksCommandLine(*a)) {
        Say("Character not allowed in " + a->Str());
        return 0;
      }
  }
  // The index generator reads an empty mask as 0; written as "0" it keeps the
  // page flag and the directory in their places.
  if (mask.Empty()) mask = "0";

  PStr program, line;
  const PStr list = PStr(kListFile) + PStr(" ");
  switch (choice) {
    case 2:
      program = "qvindx.exe";
      line = list + output + PStr(" ") + mask + PStr(" f ") + dir;
      break;
    case 3:
      program = "qvcont.exe";
      line = list + output + PStr(" f  ") + dir;
      break;
    case 4:
      if (KeyFileMenu()) {
        program = "qvlexi.exe";
        line = list + output + PStr("  ") + s.keyName + PStr(lists::kKeyFileExt) + PStr(" ") + dir;
      }
      break;
    case 5:
      program = "vocabrix.exe";
      line = list + output + PStr("  ") + dir;
      break;
    default:
      break;
  }
  WriteHandOff(Copy(program, 1, kProgramMax), Copy(line, 1, kArgLineMax));
  return 0;
}

}  // namespace

}  // namespace launcher

int LauncherMain(const plat::Args& args) { return launcher::Run(args); }
