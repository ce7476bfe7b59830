// Program runner: the exit-handler chain, Halt and run-time errors, stop
// signals and the console streams.
#include "platform/runner.h"

#include "platform/memory.h"
#include "platform/screen.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "files_internal.h"
#include "platform/files.h"

namespace plat {
namespace {

struct ExitEntry {
  int id;
  std::function<void()> proc;
};

// One level of RunProgram (a program may run another in-process).
struct RunLevel {
  std::vector<ExitEntry> chain;
  bool ending = false;    // the exit chain is running: stop requests wait
  std::string errorLine;  // "Runtime error NNN: ..." still to be written
};

struct RunnerState {
  std::vector<RunLevel> levels;
  int nextExitId = 1;
  std::vector<ConsoleCapture*> captures;
};

RunnerState& R() {
  static RunnerState s;
  return s;
}

// Signal-set state lives outside the struct: a handler may only touch these.
volatile sig_atomic_t gStopSignal = 0;
std::atomic<void (*)()> gRestoreHook{nullptr};
std::atomic<bool> gRestoreDone{false};

struct sigaction gOldCrash[32];
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe or full disk on the console: output is dropped
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::string ErrorLine(int code, std::string_view what) {
  char num[16];
  std::snprintf(num, sizeof num, "%03d", code);
  std::string line = "Runtime error ";
  line += num;
  if (!what.empty()) {
    line += ": ";
    line += what;
  }
  line += '\n';
  return line;
}

// A run-time error raised while the run is already ending (in an exit
// handler) replaces the pending one, as the old runtime's ErrorAddr did.
[[noreturn]] void EndWith(int code, std::string line) {
  auto& r = R();
  if (r.levels.empty()) {
    // Outside a run there is no chain to wait for: say it now.
    if (!line.empty()) ConErr(line);
  } else {
    r.levels.back().errorLine = std::move(line);
  }
  throw HaltSignal{code & 0xFF};
}

void StopHandler(int sig) { gStopSignal = sig; }

void CrashHandler(int sig) {
  void (*hook)() = gRestoreHook.load();
  if (hook && !gRestoreDone.exchange(true)) hook();
  // Put back what was there before (the default action, or a sanitizer's
  // reporter) and deliver the signal again.
  if (sig > 0 && sig < 32) sigaction(sig, &gOldCrash[sig], nullptr);
  raise(sig);
}

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = StopHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read wakes and sees the flag
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  // A closed pipe on stdout must not kill the program before its output
  // files are flushed; the console write just drops the text.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  // Under a file-size limit (ulimit -f) a write past it fails like a full
  // disk (101) instead of killing the program.
  sigaction(SIGXFSZ, &ign, nullptr);

  struct sigaction crash {};
  crash.sa_handler = CrashHandler;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_NODEFER | SA_RESETHAND;
  for (int sig : kCrashSignals) sigaction(sig, &crash, &gOldCrash[sig]);
}

// Runs `body` and turns the way it ended into the exit code and the error
// line of the innermost level: a Halt gives its code, running out of memory
// 203, any other exception 217.
template <class Body>
void RunCatching(Body&& body, int& code) {
  auto& r = R();
  try {
    try {
      body();
    } catch (const HaltSignal& h) {
      code = h.code;
    } catch (const std::bad_alloc&) {
      code = 203;
      r.levels.back().errorLine = ErrorLine(203, "out of memory");
    } catch (const std::exception& ex) {
      code = 217;
      r.levels.back().errorLine = ErrorLine(217, ex.what());
    }
  } catch (...) {
    code = 217;
    r.levels.back().errorLine = ErrorLine(217, "unhandled exception");
  }
}

// Runs the chain of the innermost level newest first; each handler runs once
// and may itself Halt, RunError or install further handlers.
void RunExitChain(int& code) {
  auto& r = R();
  r.levels.back().ending = true;
  while (!r.levels.back().chain.empty()) {
    ExitEntry e = std::move(r.levels.back().chain.back());
    r.levels.back().chain.pop_back();
    RunCatching([&] { e.proc(); }, code);
  }
}

}  // namespace

namespace internal {
int RunDepth() { return static_cast<int>(R().levels.size()); }
}  // namespace internal

void Halt(int code) { throw HaltSignal{code & 0xFF}; }

void RunError(int dosError, std::string_view what) { EndWith(dosError, ErrorLine(dosError & 0xFF, what)); }

int AddExitProc(std::function<void()> proc) {
  auto& r = R();
  int id = r.nextExitId++;
  if (r.levels.empty()) return id;  // nothing to run it at: outside a program
  r.levels.back().chain.push_back(ExitEntry{id, std::move(proc)});
  return id;
}

void RemoveExitProc(int id) {
  for (auto& level : R().levels) {
    auto& c = level.chain;
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (it->id == id) {
        c.erase(it);
        return;
      }
    }
  }
}

int RunProgram(ProgramMain entry, const Args& args) {
  auto& r = R();
  r.levels.emplace_back();
  // Each program finds the memory DOS would give it: an empty heap and no
  // expanded memory in use, whatever an earlier run left behind.
  if (r.levels.size() == 1) ResetMemory();
  int code = 0;
  RunCatching([&] { code = entry(args); }, code);
  code &= 0xFF;
  RunExitChain(code);

  // Files the program left open are flushed and closed; output that cannot be
  // written is a disk write error rather than a silent loss.
  std::string failedName;
  int closeErr = internal::CloseFilesOfLevel(static_cast<int>(r.levels.size()), &failedName);
  if (closeErr != 0 && r.levels.back().errorLine.empty()) {
    code = closeErr & 0xFF;
    r.levels.back().errorLine = ErrorLine(code, "cannot write " + failedName);
  }

  std::string line = std::move(r.levels.back().errorLine);
  r.levels.pop_back();
  if (!line.empty()) ConErr(line);
  if (r.levels.empty()) gStopSignal = 0;
  return code;
}

int Main(int argc, char** argv, ProgramMain entry) {
  InstallSignals();
  // A malformed drive map ends the program here: running on the default map
  // would open drives the user meant to keep it from.
  if (int code = ApplyDriveSetting(std::getenv("QV_DRIVES"))) return code;
  // The memory settings are read now, so that a wrong one is said before the
  // screen is taken.
  HeapSize();
  EmsTotalPages();
  // The real screen and keyboard (or plain streams when they are not a
  // terminal); tests run programs headless instead.
  UseTerminalConsole();
  Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return RunProgram(entry, args);
}

bool StopRequested() { return gStopSignal != 0; }

void CheckStop() {
  if (gStopSignal == 0) return;
  auto& r = R();
  if (r.levels.empty() || r.levels.back().ending) return;
  int sig = gStopSignal;
  Halt(128 + sig);
}

void SetStopRequested(bool on) { gStopSignal = on ? SIGINT : 0; }

bool InProgram() { return !R().levels.empty(); }

void SetTerminalRestoreHook(void (*hook)()) {
  gRestoreHook.store(hook);
  gRestoreDone.store(false);
}

void ConOut(std::string_view text) {
  auto& r = R();
  if (!r.captures.empty()) {
    r.captures.back()->out.append(text);
    return;
  }
  WriteAll(STDOUT_FILENO, text);
}

void ConErr(std::string_view text) {
  auto& r = R();
  if (!r.captures.empty()) {
    r.captures.back()->err.append(text);
    return;
  }
  WriteAll(STDERR_FILENO, text);
}

ConsoleCapture::ConsoleCapture() { R().captures.push_back(this); }

ConsoleCapture::~ConsoleCapture() {
  auto& c = R().captures;
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (*it == this) {
      c.erase(it);
      break;
    }
  }
}

}  // namespace plat
