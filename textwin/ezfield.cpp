// EZwindow's one-line field editor.
#include "textwin/ezfield.h"

#include <algorithm>
#include <string>

#include "platform/screen.h"
#include "textwin/ezcursor.h"
#include "textwin/ezkeys.h"

namespace textwin {

namespace {

// A control key's code is its letter's place in the alphabet, so S, the 19th, gives 19.
constexpr uint8_t CtrlA = 1, CtrlD = 4, CtrlF = 6, CtrlG = 7, CtrlS = 19, CtrlY = 25;

// Counts of zero or less write nothing; cast to size_t, a negative one would ask for a huge
// string.
void Blanks(int n) {
  if (n > 0) plat::Write(std::string(static_cast<size_t>(n), ' '));
}

}  // namespace

CharSet CharsOf(std::initializer_list<uint8_t> codes) {
  CharSet c;
  for (uint8_t k : codes) c.set(k);
  return c;
}

CharSet CharRange(uint8_t lo, uint8_t hi) {
  CharSet c;
  // The counter is an int because a uint8_t could never pass a hi of 255. With lo above hi the set
  // stays empty.
  for (int k = lo; k <= hi; ++k) c.set(static_cast<size_t>(k));
  return c;
}

// Edits s in place, also when the user leaves with ESC, so the caller must look at key. pos counts
// from 0 but PStr from 1, so pos + 1 is the character under the cursor.
int EditField(PStr& s, int maxlen, uint8_t x, uint8_t y, const CharSet& allowed, const CharSet& terms, uint8_t& key,
              int pos, int mode) {
  EzWindowState& st = EzState();
  maxlen = std::clamp(maxlen, 0, PStr::kMax);
  pos = std::clamp(pos, 0, s.Length());
  plat::GotoXY(x, y);
  plat::Write(s.View());
  uint8_t k = 0;
  for (;;) {
    plat::GotoXY(x + pos, y);
    CursorOn(st.InsertMode);
    k = GetKey();
    plat::GotoXY(x + pos, y);  // the key may have opened and closed a window
    // Tested first, so a terminator such as Space never enters the text. Letters in terms must be
    // upper case.
    if (terms.test(UpKeyCase(k))) break;
    if (k >= 32 && k <= 126) {
      if (pos < maxlen && allowed.test(k)) {
        if (st.InsertMode) {
          // With maxlen 3 and "123", typing 9 at the start cuts to "12" and gives "912".
          if (s.Length() >= maxlen) s.SetLength(maxlen - 1);  // the field's last place goes
        } else {
          // At the end of the text nothing is there to replace, and the insert appends.
          Delete(s, pos + 1, 1);  // the character under the cursor
        }
        PStr c;
        c.Add(k);
        Insert(c, s, pos + 1);
        plat::Write(Copy(s, pos + 1, maxlen - pos).View());
        ++pos;
      } else {
        Beep();
      }
      continue;
    }
    bool end = false;
    switch (k) {
      case CtrlA:
      case HomeKey:
        pos = 0;
        break;
      case CtrlF:
      case EndKey:
        pos = s.Length();
        break;
      case CtrlD:
      case RightKey:
        // At the end of the text the key leaves the field only in the matching mode; otherwise
        // nothing happens.
        if (pos < s.Length())
          ++pos;
        else if (mode == kFieldEndRight)
          end = true;
        break;
      case CtrlS:
      case LeftKey:
        if (pos > 0)
          --pos;
        else if (mode == kFieldEndLeft)
          end = true;
        break;
      case CtrlG:
      case DelKey:
        if (pos < s.Length()) {
          Delete(s, pos + 1, 1);
          // The rest moves one place left, and the blank wipes its old last character.
          plat::Write(Copy(s, pos + 1, PStr::kMax).View());
          plat::Write(' ');
        }
        break;
      case BS:
        if (pos > 0) {
          Delete(s, pos, 1);
          --pos;
          plat::GotoXY(x + pos, y);
          plat::Write(Copy(s, pos + 1, PStr::kMax).View());
          plat::Write(' ');
        }
        break;
      case CtrlY:
        // Blanks to the end of the field (not past it: a field at a
        // window's edge would wrap and scroll the window).
        Blanks(maxlen - pos);
        s.SetLength(pos);
        break;
      default:
        break;
    }
    if (end) break;
  }
  // Clears what lies between the text and the field's end.
  plat::GotoXY(x + s.Length(), y);
  Blanks(maxlen - s.Length());
  key = UpKeyCase(k);
  return pos;
}

int ReadField(PStr& s, int maxlen, uint8_t x, uint8_t y, const CharSet& allowed, const CharSet& terms, uint8_t& key) {
  return EditField(s, maxlen, x, y, allowed, terms, key, 0, 0);
}

int ReadNumber(PStr& s, uint8_t& key) {
  const EzWindowState& st = EzState();
  uint8_t x = static_cast<uint8_t>(plat::WhereX()), y = static_cast<uint8_t>(plat::WhereY());
  ReadField(s, 3, x, y, st.DecChars, CharsOf({CR, ESC, Space}), key);
  int v = 0;
  // "12" gives 1, then 1 * 10 + 2 = 12. Other characters are skipped, and an empty text gives 0.
  for (int i = 1; i <= s.Length(); ++i)
    if (s.At(i) >= '0' && s.At(i) <= '9') v = v * 10 + (s.At(i) - '0');
  return v;
}

}  // namespace textwin
