// Qvfile-p's screen text: the text screen of the console unit, and a plain
// copy of every finished line for the user once the screen is gone.
#include <string>
#include <utility>

#include "filing/rebuild.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace rebuild {

namespace {

// The line written so far goes out as one plain line (without its CRs, which
// only moved the cursor on the screen).
void EndPlainLine() {
  PStr& line = RB().Line;
  std::string plain;
  for (int i = 1; i <= line.Length(); ++i) {
    if (line.At(i) != '\r') plain += static_cast<char>(line.At(i));
  }
  // Nothing of the screen reaches a stdout that is not a terminal: the lines
  // go out there as plain lines as they end.
  if (plat::OutputIsScreen())
    plat::NoteAfterScreen(plain);
  else
    plat::ConOut(plain + "\n");
  RB().PlainLines.push_back(std::move(plain));
  line = PStr();
}

}  // namespace

void Say(std::string_view text) {
  plat::Write(text);
  RB().Line.Add(text);
}

void SayLn(std::string_view text) {
  plat::WriteLn(text);
  RB().Line.Add(text);
  EndPlainLine();
}

void ClearScreen() {
  if (!RB().Line.Empty()) EndPlainLine();
  plat::ClrScr();
}

void CursorTo(int x, int y) {
  if (!RB().Line.Empty()) EndPlainLine();
  plat::GotoXY(x, y);
}

}  // namespace rebuild
