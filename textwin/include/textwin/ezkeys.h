// EZwindow's key reader: every key an interactive program reads goes through
// GetKey, which turns it into a one-byte key code, replays and records
// keystroke macros (ezmacro.h) and acts on the keys that work everywhere:
// F1 help, F5 macro menu, F7 macro learning and replay, F9 user menu, Ins
// insert mode, Ctrl-Z command shell, Ctrl-T macro sections.
//
// Key code: a key the keyboard delivers as one character keeps its code
// (Ctrl-A 1, Enter 13, Esc 27); an extended key (0 and its scan code) is its
// scan code + 128 (F1 187, Up 200, Alt-X 173). The display name of every code
// is in EzState().KeyStrA / KeyLenA, built by winit.
#pragma once

#include <cstdint>

namespace textwin {

// Named key codes. (The code 0 is NULLKey: NULL is the C library's.)
constexpr uint8_t NULLKey = 0;
constexpr uint8_t BS = 8;
constexpr uint8_t Tab = 9;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
constexpr uint8_t ESC = 27;
constexpr uint8_t Space = 32;
constexpr uint8_t PlusKey = 43;
constexpr uint8_t MinusKey = 45;
constexpr uint8_t F1 = 187;
constexpr uint8_t F2 = 188;
constexpr uint8_t F3 = 189;
constexpr uint8_t F4 = 190;
constexpr uint8_t F5 = 191;
constexpr uint8_t F6 = 192;
constexpr uint8_t F7 = 193;
constexpr uint8_t F8 = 194;
constexpr uint8_t F9 = 195;
constexpr uint8_t F10 = 196;
constexpr uint8_t HomeKey = 199;
constexpr uint8_t UpKey = 200;
constexpr uint8_t PgUpKey = 201;
constexpr uint8_t LeftKey = 203;
constexpr uint8_t RightKey = 205;
constexpr uint8_t EndKey = 207;
constexpr uint8_t DownKey = 208;
constexpr uint8_t PgDnKey = 209;
constexpr uint8_t InsKey = 210;
constexpr uint8_t DelKey = 211;
// Control keys the module acts on.
constexpr uint8_t CtrlT = 20;  // macro section mark
constexpr uint8_t CtrlZ = 26;  // command shell

// The longest macro: KSbuffer holds 255 key codes.
constexpr int KSmax = 255;

// The next key code, or 0 when the module took the key itself (F5, F7, F9,
// Ctrl-Z, a Ctrl-T during replay, the end of a replay). While a macro is
// replayed its keys come first, KSdelay ms apart; while one is learnt every
// key read from the keyboard is stored in it (F7 excepted; keys past the
// 255th are not stored, and sound the beep).
uint8_t GetKey();

// The command shell in a window over the whole screen: the screen is saved,
// "YOU ARE IN  " and the shell's path are written on row 25 and, once the
// screen is handed over, as a line on the terminal above the shell's prompt;
// the shell runs (platform/shell.h; refused at once when it cannot run), and
// the screen comes back. Reached through Ctrl-Z.
void DosShell();

// Upper case of a key code as the menus and fields compare keys: 'a'..'z'
// become 'A'..'Z', every other code stays.
inline uint8_t UpKeyCase(uint8_t k) { return (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 32) : k; }

}  // namespace textwin
