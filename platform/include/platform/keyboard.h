// The PC keyboard (BIOS int 16h and the console unit's key calls), the timed
// delay and the speaker.
//
// A key word is what the BIOS keyboard delivers: scan code in the high byte,
// character in the low byte; an extended key (function, cursor and editing
// keys, Alt combinations) has character 0. The one-byte key code of the window
// library is the character, or for an extended key its scan code + 128
// (F1 187, Up 200, Alt-X 173).
//
// Key reads show the screen first (the backend draws the cells). They block
// until a key comes; a stop request (Ctrl-C, SIGTERM) ends the program in
// order meanwhile (plat::CheckStop). When no key can come any more (headless
// script exhausted, standard input at its end) the program ends with
// kEndOfKeysExit (screen.h); the read never returns then.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// Key codes (one byte per key).
namespace key {
constexpr uint8_t kNull = 0;
constexpr uint8_t kBS = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLF = 10;
constexpr uint8_t kCR = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kF1 = 187;  // F1..F10: 187..196
constexpr uint8_t kF10 = 196;
constexpr uint8_t kHome = 199;
constexpr uint8_t kUp = 200;
constexpr uint8_t kPgUp = 201;
constexpr uint8_t kLeft = 203;
constexpr uint8_t kRight = 205;
constexpr uint8_t kEnd = 207;
constexpr uint8_t kDown = 208;
constexpr uint8_t kPgDn = 209;
constexpr uint8_t kIns = 210;
constexpr uint8_t kDel = 211;
}  // namespace key

// Scan codes of the extended keys that the terminal delivers.
namespace scan {
constexpr uint8_t kF1 = 59;  // F1..F10: 59..68
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
}  // namespace scan

// The key word of a one-byte key code: codes 128..255 are extended keys
// (scan code = code - 128, character 0); 0 is Ctrl-@ (scan 3, character 0);
// the others are their character with the key's usual scan code.
uint16_t KeyWordOfCode(uint8_t code);
// The key code of a key word (character, or scan code + 128 when the
// character is 0 and the scan code is below 128).
uint8_t KeyCodeOfWord(uint16_t word);

// BIOS: waits for a key and takes it (function 00h).
uint16_t BiosReadKey();
// BIOS: true when a key is waiting (function 01h); never waits.
bool BiosKeyPressed();

// Console unit: true when a key (or the second half of an extended key) is
// waiting.
bool KeyPressed();
// Console unit: the next character; an extended key is read as 0 and then, at
// the next call, its scan code.
uint8_t ReadKey();
// One key as its one-byte key code (both halves of an extended key).
uint8_t ReadKeyCode();

// Waits ms milliseconds times the delay scale (QV_DELAY_SCALE, default 1;
// tests set 0). The headless clock only counts. A stop request ends the wait.
void Delay(unsigned ms);
void SetDelayScale(double scale);
double DelayScale();
// Milliseconds of the clock (the headless clock counts delays only).
uint64_t ClockMs();

// The speaker: a tone of hz until NoSound. The terminal rings its bell at the
// start of a tone; headless records the tones.
void Sound(unsigned hz);
void NoSound();
struct Tone {
  unsigned hz;
  uint64_t startMs, endMs;  // headless clock
};
// Headless: the tones sounded so far (a tone still sounding has endMs 0).
const std::vector<Tone>& HeadlessTones();

}  // namespace plat
