// The key-line grammar of sort-key files (layout in lists/sortkeys.h).
#include "lists/sortkeys.h"

#include <string>

namespace lists {

// "XY-12-5" gives a = "12" and b = "5"; position 3 is skipped without checking that it is a dash.
KeyLineFields SplitKeyLine(const PStr& line) {
  KeyLineFields f;
  f.type = Copy(line, 1, 1);
  f.direction = Copy(line, 2, 1);
  PStr rest = Copy(line, 4, PStr::kMax);  // past type, direction and the first '-'
  int dash = Pos('-', rest);
  if (dash == 0) {
    f.a = rest;
  } else {
    // Only the first dash splits, so "12-5-7" leaves "5-7" in b, which KeyNumber reads as 0.
    f.a = Copy(rest, 1, dash - 1);
    f.b = Copy(rest, dash + 1, PStr::kMax);
  }
  return f;
}

PStr JoinKeyLine(const KeyLineFields& f) {
  PStr r = f.type;
  r.Add(f.direction);
  r.Add('-');
  r.Add(f.a);
  r.Add('-');
  r.Add(f.b);
  return r;
}

// Blank, non-digit or too large text gives 0, so callers cannot tell it from a real zero.
int16_t KeyNumber(const PStr& text) {
  int i = 1, n = text.Length();
  while (i <= n && text.At(i) == ' ') ++i;
  while (n >= i && text.At(n) == ' ') --n;
  if (i > n) return 0;
  int32_t v = 0;
  for (; i <= n; ++i) {
    unsigned char c = text.At(i);
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    // Checking after every digit keeps v small enough that the next multiplication cannot
    // overflow.
    if (v > 32767) return 0;
  }
  return static_cast<int16_t>(v);
}

KeyLine ParseKeyLine(const PStr& line) {
  KeyLineFields f = SplitKeyLine(line);
  KeyLine k;
  k.type = f.type.At(1);
  k.direction = f.direction.At(1);
  k.start = KeyNumber(f.a);
  k.length = KeyNumber(f.b);
  return k;
}

PStr FormatKeyLine(const KeyLine& k) {
  KeyLineFields f;
  if (k.type) f.type.Add(k.type);
  if (k.direction) f.direction.Add(k.direction);
  f.a = PStr(std::to_string(k.start));
  f.b = PStr(std::to_string(k.length));
  return JoinKeyLine(f);
}

int ParseSeparatorLine(const PStr& line) { return line.Empty() ? -1 : line.At(1); }

PStr FormatSeparatorLine(int separator) {
  PStr r;
  // A value outside 0 to 255, such as ParseSeparatorLine's -1, becomes an empty line, which parses
  // back to -1.
  if (separator >= 0 && separator <= 255) r.Add(static_cast<unsigned char>(separator));
  return r;
}

}  // namespace lists
