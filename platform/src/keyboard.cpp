// Key words and key codes, the console unit's key calls, delay and speaker.
#include "platform/keyboard.h"

#include <cmath>

#include "platform/runner.h"
#include "screen_backend.h"

namespace plat {
namespace {

// Scan code of each ASCII character on the PC keyboard (US layout), 0 where
// the character has no key of its own. Ctrl-letters take their letter's key.
// clang-format off
constexpr uint8_t kAsciiScan[128] = {
    //  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    3,   30,  48,  46,  32,  18,  33,  34,  14,  15,  36,  37,  38,  28,  49,  24,   // 00
    25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  1,   43,  27,  7,   12,   // 10
    57,  2,   40,  4,   5,   6,   8,   40,  10,  11,  9,   13,  51,  12,  52,  53,   // 20
    11,  2,   3,   4,   5,   6,   7,   8,   9,   10,  39,  39,  51,  13,  52,  53,   // 30
    3,   30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49,  24,   // 40
    25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  26,  43,  27,  7,   12,   // 50
    41,  30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49,  24,   // 60
    25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  26,  43,  27,  41,  14,   // 70
};
// clang-format on

}  // namespace

// 'A' (65, scan code 30) becomes 0x1E41; 187 (F1) becomes 0x3B00, with a low byte of 0 marking an
// extended key.
uint16_t KeyWordOfCode(uint8_t code) {
  if (code >= 128) return static_cast<uint16_t>((code - 128) << 8);
  return static_cast<uint16_t>((kAsciiScan[code] << 8) | (code ? code : 0));
}

// The character wins when there is one, so 0x1E41 gives 65; 0x3B00 has none and gives 59 + 128 =
// 187.
uint8_t KeyCodeOfWord(uint16_t word) {
  uint8_t ch = static_cast<uint8_t>(word & 0xFF), sc = static_cast<uint8_t>(word >> 8);
  if (ch != 0) return ch;
  return sc < 128 ? static_cast<uint8_t>(sc + 128) : sc;
}

uint16_t BiosReadKey() {
  CheckStop();
  detail::ConsoleBackend& b = detail::Backend();
  // Show comes before TakeKey so that what the program has drawn is handed to the backend ahead of
  // the read.
  b.Show(true);
  return b.TakeKey();
}

bool BiosKeyPressed() {
  CheckStop();
  detail::ConsoleBackend& b = detail::Backend();
  b.Show(false);
  return b.KeyWaiting();
}

// The second half of an extended key counts as a waiting key, and the backend isn't polled for it.
bool KeyPressed() { return detail::S().hasPendingScan || BiosKeyPressed(); }

// An extended key takes two calls: F1 returns 0 first and 59 on the next call, which comes from
// pendingScan without touching the backend.
uint8_t ReadKey() {
  auto& s = detail::S();
  if (s.hasPendingScan) {
    s.hasPendingScan = false;
    return s.pendingScan;
  }
  uint16_t w = BiosReadKey();
  uint8_t ch = static_cast<uint8_t>(w & 0xFF);
  if (ch == 0) {
    s.hasPendingScan = true;
    s.pendingScan = static_cast<uint8_t>(w >> 8);
  }
  return ch;
}

// Joins the two halves ReadKey gives into one code, so F1 is 187. The second ReadKey can't wait,
// since the first has just stored the scan code.
uint8_t ReadKeyCode() {
  uint8_t c = ReadKey();
  if (c != 0) return c;
  uint8_t sc = ReadKey();
  return sc < 128 ? static_cast<uint8_t>(sc + 128) : sc;
}

void Delay(unsigned ms) {
  CheckStop();
  detail::ConsoleBackend& b = detail::Backend();
  b.Show(true);
  double scaled = std::max(0.0, ms * detail::S().delayScale);
  // The backend gets both times: 200 ms at scale 0.5 is Pause(200, 100). The cap keeps the rounded
  // value within a 32-bit unsigned.
  b.Pause(ms, static_cast<unsigned>(std::lround(std::min(scaled, 4.0e9))));
  CheckStop();
}

// A scale of 0 is valid and removes the wait; negative, infinite and NaN values fall back to 1.0.
void SetDelayScale(double scale) { detail::S().delayScale = (std::isfinite(scale) && scale >= 0) ? scale : 1.0; }
double DelayScale() { return detail::S().delayScale; }
uint64_t ClockMs() { return detail::Backend().Clock(); }

void Sound(unsigned hz) { detail::Backend().ToneOn(hz); }
void NoSound() { detail::Backend().ToneOff(); }

}  // namespace plat
