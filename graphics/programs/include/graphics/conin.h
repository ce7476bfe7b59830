// Standard input of the graphics programs, as the DOS console gave it: the
// questions (output file name, the Y/N answer after Esc, the numbers of a
// Lotus PIC graph) read one word at a time, and the keystrokes already
// waiting dropped. The keys come from the platform keyboard (the terminal,
// standard input, or a test's key script); typed characters are echoed.
#pragma once

#include <cstddef>

namespace graphics {

// Reads one word: blanks, tabs and line ends before it are skipped; it ends
// at the next blank, tab or line end (which is consumed), or after max
// characters (the key after them stays unread). Backspace takes back the last
// character. `word` holds max + 1 bytes and is zero-ended.
void ConReadWord(char* word, std::size_t max);
// Reads one word and takes the decimal number at its start (an optional sign
// and digits); false, with *value unchanged, when the word begins with no
// number.
bool ConReadNumber(long* value);
// Reads and drops every key already waiting.
void ConDropWaitingKeys();
// Tests: called at the end of every ConDropWaitingKeys, when the keys typed
// from then on are the ones the program reads (null: nothing).
extern void (*ConDropProbe)();

}  // namespace graphics
