// EZwindow's keystroke macros: F5 opens the macro menu (learn, load, save,
// delay, edit); F7 ends learning or starts replay (GetKey, ezkeys.h).
//
// Keystroke library file: name + ".plb", the macro's key codes, one byte
// each, in order; no header, no line ends; its length is the macro's
// (0 to 255 bytes).
//
// The macro is EzState().KSbuffer (its length is the macro length); KSpos
// the place in it while learning or replaying; KSdelay the milliseconds
// before each replayed key. A replay is at most one pass over the macro: a
// replayed F7 starts no new replay, and learning, loading a library or taking
// in an edited macro ends a replay that is running.
#pragma once

#include <cstdint>
#include <string_view>

#include "docformat/pstring.h"

namespace textwin {

// The learn indicator ("F7") stands at column 10, row 25.
constexpr uint8_t xf10 = 10;
constexpr uint8_t yf10 = 25;

// The macro menu at the cursor's column (column 1 when it is above 50), row 1.
// Not opened again while it is open.
void KSmenu();
// Menu items.
void KSdefine();     // "deFine F7": learning starts
void KSloadItem();   // "Load from file"
void KSsaveItem();   // "Save to file"
void KSdelayItem();  // "Delay": value x 100 ms (value mod 256)
void KSeditItem();   // "Edit"

// Reads name + ".plb" into the macro (its first 255 bytes): 0, or the DOS
// error of the open (the macro is then empty). A failed read ends the program
// with its DOS error number.
int KSload(std::string_view name);
// Writes the macro to name + ".plb"; a file that cannot be created or written
// ends the program with the DOS error number.
void KSsave(std::string_view name);

// The full-screen macro editor.
void KSedit();
// Line editor over a macro s; pos counts keys from 0 (before the first).
// Ctrl-A / Ctrl-F first / last, Ctrl-S / Ctrl-D left / right, Ctrl-G deletes
// the key before the cursor, Ctrl-X ends; every other key code is put in.
void KSeditLine(PStr& s, int& pos);
// Writes s as key names from the top-left corner of the current window.
void KSshow(const PStr& s);

// The three cells (x, y), (x + 1, y), (x + 2, y) into / from S3Chrs, through
// the BIOS; Restore3Chrs leaves the cursor where it was.
void Save3Chrs(uint8_t x, uint8_t y);
void Restore3Chrs(uint8_t x, uint8_t y);

}  // namespace textwin
