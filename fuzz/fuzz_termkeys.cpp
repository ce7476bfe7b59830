// The terminal console's key decoder: any bytes a terminal sends (escape
// sequences of xterm and tmux, UTF-8, lone Esc) arrive on a pseudo-terminal
// that is this process's standard input and output, and a program reads the
// keys they make. No byte may give more than one key, and every byte is
// taken (the run ends at the closing Ctrl-A). With the input's first byte
// odd the program draws first, so the keys come through curses; else they
// are decoded from the terminal's description alone.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "harness.h"
#include "platform/keyboard.h"

namespace {

int gMaster = -1;
size_t gSent = 0;
size_t gKeys = 0;
bool gSawEnd = false;

void Drain() {
  char buf[4096];
  while (::read(gMaster, buf, sizeof buf) > 0) {
  }
}

bool gDraw = false;

int Body(const plat::Args&) {
  if (gDraw) plat::PokeCell(1, 1, 0x0741);  // a drawn screen: keys through curses
  // Until the closing Ctrl-A, or no key for longer than the Esc delay.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (!gSawEnd && std::chrono::steady_clock::now() < until) {
    Drain();
    if (!plat::BiosKeyPressed()) continue;
    uint16_t k = plat::BiosReadKey();
    ++gKeys;
    if (k == 0x1E01) gSawEnd = true;  // Ctrl-A
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  // Raw from the start: no byte of an input is a signal, an echo or a line.
  struct termios raw;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::openpty(&gMaster, &slave, nullptr, &raw, &ws) != 0) std::abort();
  ::fcntl(gMaster, F_SETFL, O_NONBLOCK);
  ::setenv("TERM", "xterm", 1);
  ::setenv("ESCDELAY", "5", 1);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::close(slave);
  plat::SetDelayScale(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min<size_t>(size, 1024);
  Drain();
  std::string in(reinterpret_cast<const char*>(data), size);
  for (char& c : in)
    if (c == '\x01') c = '\x02';  // Ctrl-A ends the input alone
  gSent = size;
  gKeys = 0;
  gSawEnd = false;
  gDraw = size > 0 && (data[0] & 1);
  in += '\x01';
  if (::write(gMaster, in.data(), in.size()) != static_cast<ssize_t>(in.size())) return 0;
  plat::UseTerminalConsole();
  plat::RunProgram(Body, {});
  Drain();
  if (gKeys > gSent + 1) qvfuzz::Fail(std::to_string(gSent) + " bytes gave " + std::to_string(gKeys) + " keys");
  return 0;
}
