// Pieces shared by the tests: a scratch directory that is the current
// directory while it lives, whole files read and written as bytes, lines
// ended by CR LF, runs of a program with its console output caught, and
// work done in a forked child.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/runner.h"
#include "platform/screen.h"

namespace qvtest {

// A fresh directory /tmp/<prefix>-XXXXXX, the current directory while it
// lives; on the way out the previous current directory comes back and the
// directory goes with all it holds. path() is empty when it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "qvtest") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    path_ = std::filesystem::canonical(tmpl, ec).string();
    if (ec || ::chdir(path_.c_str()) != 0) {
      std::filesystem::remove_all(tmpl, ec);
      path_.clear();
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!old_.empty()) std::filesystem::current_path(old_, ec);  // gone: stay where we are
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

// A path below the source tree (QV_TEST_SRC, else the current directory).
inline std::filesystem::path SourcePath(const std::filesystem::path& rel) {
  const char* src = std::getenv("QV_TEST_SRC");
  return std::filesystem::path(src ? src : ".") / rel;
}

// The whole file, or "" when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the file anew with exactly these bytes.
inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a text whose lines end with CR LF (a last piece without one
// is a line too).
inline std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs a program in-process with its standard output and error caught, on
// whatever console is in use.
inline Outcome Run(plat::ProgramMain entry, const plat::Args& args) {
  plat::ConsoleCapture cap;
  Outcome r;
  r.code = plat::RunProgram(entry, args);
  r.out = cap.out;
  r.err = cap.err;
  return r;
}

// Runs a program on a fresh headless console that types `keys`.
inline Outcome RunHeadless(plat::ProgramMain entry, const plat::Args& args, std::string_view keys = {}) {
  plat::UseHeadlessConsole(keys);
  return Run(entry, args);
}

// Runs fn in a forked child; its exit status, or -1 when it did not exit.
template <class Fn>
int InChild(Fn fn) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int st = 0;
  if (pid < 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

}  // namespace qvtest
