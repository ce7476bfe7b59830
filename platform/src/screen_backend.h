// Inside the platform: the screen state shared by the video, text-output and
// keyboard code, and the display strategy that shows it (terminal, headless).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat::detail {

// How the cells reach the user and where keys come from.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows the cells. force: now (before a key read, a delay, at the end);
  // otherwise at most every few tens of milliseconds.
  virtual void Show(bool force) = 0;
  // True when a key word is waiting; never blocks.
  virtual bool KeyWaiting() = 0;
  // The next key word; blocks. Never returns when no key can come any more.
  virtual uint16_t TakeKey() = 0;
  // A delay: the program asked for `requested` ms; `scaled` ms by the delay scale.
  virtual void Pause(unsigned requested, unsigned scaled) = 0;
  virtual uint64_t Clock() = 0;
  virtual void ToneOn(unsigned hz) = 0;
  virtual void ToneOff() = 0;
  // The end of a program run (exit chain): last picture, terminal back.
  virtual void EndOfRun() = 0;
  // Puts the terminal back at once (signals, process end).
  virtual void Restore() {}
  // A cell, the cursor or the screen's text was changed by the program.
  virtual void CellsTouched() {}
  // False when nothing of the screen can ever be shown.
  virtual bool OutputIsScreen() { return true; }
  // The terminal console (not the headless one).
  virtual bool IsTerminal() { return false; }
  // A line for the user once the program's screen is gone.
  virtual void NoteAfterScreen(std::string_view) {}
};

struct ScreenState {
  uint16_t cells[kScreenCells];
  uint8_t videoMode = 3;
  uint8_t lastMode = 3;
  int curCol = 0, curRow = 0;  // 0-based, BIOS page 0
  uint8_t shapeStart = 6, shapeEnd = 7;
  int wx1 = 1, wy1 = 1, wx2 = kScreenCols, wy2 = kScreenRows;  // text window, 1-based absolute
  uint8_t textAttr = 7;
  uint8_t pendingScan = 0;  // second half of an extended key for ReadKey
  bool hasPendingScan = false;
  double delayScale = 1.0;
  bool runHookInstalled = false;
  std::unique_ptr<ConsoleBackend> backend;
};

ScreenState& S();
// The backend, with the end-of-run hook in place when a program runs.
ConsoleBackend& Backend();
// Resets cells, cursor, window and attribute for a fresh console.
void ResetScreen();

std::unique_ptr<ConsoleBackend> MakeHeadlessBackend(std::vector<uint16_t> keys);
std::unique_ptr<ConsoleBackend> MakeTerminalBackend();

// Parses a key script into key words; throws std::invalid_argument.
std::vector<uint16_t> ParseKeyScript(std::string_view script);
// Adds key words to the headless backend (nothing for others).
void HeadlessAddKeys(const std::vector<uint16_t>& keys);

}  // namespace plat::detail
