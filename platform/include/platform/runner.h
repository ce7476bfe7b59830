// Program runner: how a deliverable starts, ends and cleans up.
//
// A program's entry is `int XxxMain(const plat::Args&)`. `main()` only calls
// `plat::Main(argc, argv, XxxMain)`; tests call `plat::RunProgram` directly, many
// times in one process, each run starting from a clean state.
//
// Ending a program:
//   - returning from the entry function ends with that exit code;
//   - `Halt(code)` ends at once from anywhere (it throws `HaltSignal`, which is
//     not derived from std::exception, so no handler in program code swallows it);
//   - `RunError(dosError, what)` is the failed-file-operation end: after the exit
//     chain has run (so the screen is back), one line
//     "Runtime error NNN: <what>" goes to stderr and NNN is the exit code.
// In every case RunProgram then runs the exit-handler chain in reverse order of
// installation, closes every file the program left open (flushing output
// files), and returns the exit code. A std::exception escaping the program
// ends it as run-time error 217 (std::bad_alloc: 203) with its text; output
// that cannot be flushed at the end gives 101 when the run had no error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The command line without the program name (argv[1..]).
using Args = std::vector<std::string>;
using ProgramMain = int (*)(const Args&);

// Thrown by Halt; caught only by RunProgram.
struct HaltSignal {
  int code;
};

// Ends the running program with `code` (0..255). Never returns.
[[noreturn]] void Halt(int code);

// Ends the running program after a failed operation: the exit code is the DOS
// error number and "Runtime error NNN: <what>" is written to stderr once the
// exit chain has restored the screen. Never returns. Outside RunProgram the
// line is written at once and HaltSignal reaches the caller.
[[noreturn]] void RunError(int dosError, std::string_view what);

// Installs an exit handler. Handlers run once, newest first, at every end of
// the program (return, Halt, RunError, stop signal); a handler may Halt or
// RunError itself (the code and line then change) and the rest still run.
// Returns an id that RemoveExitProc takes. Outside a run nothing is installed.
int AddExitProc(std::function<void()> proc);
void RemoveExitProc(int id);

// Runs one program to its end and returns its exit code. Output written by the
// program to stdout/stderr through the platform's console goes to the
// process's streams (tests may capture them, see ConsoleCapture below).
int RunProgram(ProgramMain entry, const Args& args);

// What a deliverable's main() calls: sets up signals and the terminal, builds
// Args from argv and runs the program; returns the process exit status.
int Main(int argc, char** argv, ProgramMain entry);

// Stop requests (SIGINT, SIGTERM, SIGHUP set a flag). Platform calls that may
// block or loop (key reads, file reads and writes, delays) call CheckStop(),
// which turns a pending request into an orderly Halt(code of the signal + 128).
bool StopRequested();
void CheckStop();
// Tests: raise or clear the stop flag as a signal would.
void SetStopRequested(bool on);

// True while a program runs under RunProgram.
bool InProgram();

// The screen layer registers how to put the terminal back (leave the alternate
// screen, restore modes). Main calls it once when a crash signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) arrives, then the signal takes its course.
// The hook must only make async-signal-safe calls (write(2) of fixed bytes).
void SetTerminalRestoreHook(void (*hook)());

// Console output of the programs (what DOS wrote to stdout/stderr). Programs
// use these instead of std::cout so tests can capture a run's text.
void ConOut(std::string_view text);
void ConErr(std::string_view text);

// Captures everything written through ConOut/ConErr while alive.
struct ConsoleCapture {
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string out;
  std::string err;
};

}  // namespace plat
