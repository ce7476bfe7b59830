// Standard input of the graphics programs: words from the keyboard.
#include "graphics/conin.h"

#include <cstdlib>

#include "platform/keyboard.h"
#include "platform/runner.h"

namespace graphics {

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One key as a character: an extended key (0 and its scan code) gives 0.
unsigned char NextChar() {
  unsigned char c = plat::ReadKey();
  if (c == 0) {
    plat::ReadKey();
    return 0;
  }
  return c;
}

}  // namespace

void ConReadWord(char* word, std::size_t max) {
  std::size_t n = 0;
  for (;;) {
    if (n == max) break;
    unsigned char c = NextChar();
    if (c == 0) continue;
    if (c == plat::key::kBS) {
      if (n > 0) {
        --n;
        plat::ConOut("\b \b");
      }
      continue;
    }
    if (IsSpace(c)) {
      if (n == 0) continue;
      plat::ConOut(c == ' ' || c == '\t' ? " " : "\n");
      break;
    }
    word[n++] = static_cast<char>(c);
    plat::ConOut(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
  word[n] = '\0';
}

bool ConReadNumber(long* value) {
  char word[64];
  ConReadWord(word, sizeof word - 1);
  char* end = nullptr;
  long v = std::strtol(word, &end, 10);
  if (end == word) return false;
  *value = v;
  return true;
}

void (*ConDropProbe)() = nullptr;

void ConDropWaitingKeys() {
  while (plat::KeyPressed()) plat::ReadKey();
  if (ConDropProbe) ConDropProbe();
}

}  // namespace graphics
