// EZwindow's one-line field editor, used for every typed entry.
//
// Positions count from 0 (before the first character). Keys: a character 32
// to 126 that `allowed` holds is put in at the cursor (in insert mode the
// field's last place is given up for it, in overwrite mode the character
// under the cursor); Home / Ctrl-A, End / Ctrl-F, Left / Ctrl-S, Right /
// Ctrl-D move; Del / Ctrl-G deletes under the cursor, BS before it; Ctrl-Y
// deletes to the end. A key whose upper case `terms` holds ends the edit.
// A character that is not allowed, or does not fit, sounds the beep.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "textwin/ezwindow.h"

namespace textwin {

// mode -1: Right at the end of the text also ends the edit; 1: Left at
// position 0 does; 0: neither.
constexpr int kFieldEndRight = -1;
constexpr int kFieldEndLeft = 1;

// Edits s (at most maxlen characters) at column x, row y of the current
// window, from position pos. Returns the position at which the edit ended;
// key is the upper-cased key that ended it.
int EditField(PStr& s, int maxlen, uint8_t x, uint8_t y, const CharSet& allowed, const CharSet& terms, uint8_t& key,
              int pos, int mode);

// EditField from position 0 with mode 0.
int ReadField(PStr& s, int maxlen, uint8_t x, uint8_t y, const CharSet& allowed, const CharSet& terms, uint8_t& key);

// A field of 3 digits at the cursor, ended by Enter, Esc or Space; its
// decimal value (0 for an empty field).
int ReadNumber(PStr& s, uint8_t& key);

// A character set of the listed codes, and of the codes lo..hi.
CharSet CharsOf(std::initializer_list<uint8_t> codes);
CharSet CharRange(uint8_t lo, uint8_t hi);

}  // namespace textwin
