// Shared by the graphics tests: a scratch directory made current, byte files,
// the ports pointed into it, and byte-string helpers.
#pragma once

#include <filesystem>
#include <string>

#include "graphics/prnout.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "qvtest.h"

namespace gtest_util {

// The shared scratch directory, with the parallel and serial ports written
// to files LPTn.PRN and COMn.PRN in it while it lives.
class ScratchDir : public qvtest::ScratchDir {
 public:
  ScratchDir() : qvtest::ScratchDir("qvgraph") {
    for (int i = 0; i < plat::kPortCount; ++i) {
      plat::SetPortTarget(plat::PortKind::Parallel, i, path() + "/LPT" + std::to_string(i + 1) + ".PRN");
      plat::SetPortTarget(plat::PortKind::Serial, i, path() + "/COM" + std::to_string(i + 1) + ".PRN");
    }
  }
  ~ScratchDir() {
    plat::ClosePorts();
    for (int i = 0; i < plat::kPortCount; ++i) {
      plat::SetPortTarget(plat::PortKind::Parallel, i, "");
      plat::SetPortTarget(plat::PortKind::Serial, i, "");
    }
    graphics::PrnOutInit();
  }
};

using qvtest::ReadBytes;
using qvtest::WriteBytes;

inline bool Exists(const std::string& host) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(host, ec));
}

// "\x1b" written as "E" and every other byte as itself, for readable
// expected streams: Esc("E[7 I") is ESC [ 7 SP I.
inline std::string Esc(const std::string& s) {
  std::string r;
  for (char c : s) r += c == 'E' ? '\x1b' : c;
  return r;
}

// A byte stream shown with ESC as "E" and other control bytes as <xx>.
inline std::string Show(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    if (c == 0x1b)
      r += 'E';
    else if (c < 0x20 || c >= 0x7f) {
      r += '<';
      r += hex[c >> 4];
      r += hex[c & 15];
      r += '>';
    } else
      r += static_cast<char>(c);
  }
  return r;
}

}  // namespace gtest_util
