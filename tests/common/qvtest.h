// Pieces shared by the tests: a scratch directory that is the current
// directory while it lives, whole files read and written as bytes, lines
// ended by CR LF, runs of a program with its console output caught, work
// done in a forked child, and programs of the bin directory started with
// their output on pipes, and a file-size limit held while it lives.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// Holds every file written to at most `bytes` while it lives: a write past
// the limit fails as on a full disk (SIGXFSZ ignored meanwhile). ok() is
// false when the limit could not be set.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_;
    cap.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
  }
  ~FileSizeCap() {
    if (oldHandler_ == SIG_ERR) return;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_ERR;
  bool ok_ = false;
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

// A program started by SpawnPiped: its pid (-1 when it did not start) and
// the reading ends of its standard output and error, which the caller closes.
struct Spawned {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// Starts the program at `path` with `args` after its name and exactly the
// environment `env`; standard output and error go to pipes, standard input
// comes from /dev/null when `nullInput` is set (else it is the test's own).
inline Spawned SpawnPiped(const std::string& path, const std::vector<std::string>& args, std::vector<std::string> env,
                          bool nullInput) {
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {path};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  Spawned s;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  int in = nullInput ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  if ((nullInput && in < 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return s;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (nullInput) posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (in >= 0) ::close(in);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return s;
  }
  s.pid = pid;
  s.out = out[0];
  s.err = err[0];
  return s;
}

}  // namespace qvtest
