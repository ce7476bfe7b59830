// Shared by the graphics tests: a scratch directory made current, byte files,
// the ports pointed into it, and byte-string helpers.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics/prnout.h"
#include "platform/files.h"
#include "platform/ports.h"

namespace gtest_util {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qvgraph-XXXXXX";
    char* d = ::mkdtemp(tmpl);
    path_ = d ? std::filesystem::canonical(d).string() : std::string();
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
    if (!path_.empty() && ::chdir(path_.c_str()) != 0) path_.clear();
    for (int i = 0; i < plat::kPortCount; ++i) {
      plat::SetPortTarget(plat::PortKind::Parallel, i, path_ + "/LPT" + std::to_string(i + 1) + ".PRN");
      plat::SetPortTarget(plat::PortKind::Serial, i, path_ + "/COM" + std::to_string(i + 1) + ".PRN");
    }
  }
  ~ScratchDir() {
    plat::ClosePorts();
    for (int i = 0; i < plat::kPortCount; ++i) {
      plat::SetPortTarget(plat::PortKind::Parallel, i, "");
      plat::SetPortTarget(plat::PortKind::Serial, i, "");
    }
    graphics::PrnOutInit();
    if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) {
      // the old cwd vanished: stay where we are
    }
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_, oldCwd_;
};

inline void WriteBytes(const std::string& host, const std::string& bytes) {
  std::ofstream o(host, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& host) {
  std::ifstream i(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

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
