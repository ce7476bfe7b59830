// Helpers of the DCA converter tests: a temporary current directory and
// whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dcatest {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteBytes(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// A temporary directory that is the current directory while it lives.
struct TempDir {
  fs::path path, old;
  TempDir() {
    char tmpl[] = "/tmp/dca_test_XXXXXX";
    path = mkdtemp(tmpl);
    old = fs::current_path();
    fs::current_path(path);
  }
  ~TempDir() {
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace dcatest
