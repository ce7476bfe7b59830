// How the list programs (qvcont, qvindx, qvlexi) put their output document in
// place and report a failed run.
//
// A run writes its document under a work name beside the output: the output
// name with the extension "$$$" ("INDEX.QVR" -> "INDEX.$$$"; "INDEX.$$1" when
// the output itself ends ".$$$"). Only a finished run erases the earlier
// output and renames the work file to the output name (PublishOutput). At
// every other end of the program (a failed file operation, a failed sort, a
// stop signal) the exit chain erases the work file, when this run made it, and
// the earlier output stays as it was.
//
// A failure that the program decides itself (FailRun) ends it with
// kFailedRunExit; its message goes to stderr once the screen is back.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace lists {

// The exit code of a run that failed for a reason of its own (not a failed
// file operation, which ends with the DOS error number).
constexpr int kFailedRunExit = 1;

// The work name of an output name (directory part kept).
std::string OutputWorkName(std::string_view outName);

// Program start, before the window module starts (so that its exit handler,
// which reports FailRun's message, runs after the screen is restored).
void ListOutputInit();

// Creates the work file of `outName` as `f` (a fixed name: a symlink in its
// place is refused); a failure ends the program through RunError. `f` must
// live until the end of the program: the exit chain closes it and erases the
// work file unless PublishOutput ran.
void OpenOutput(plat::TextFile& f, std::string_view outName);
// Creates the work file again (truncated) as the same file, for a second use.
void ReopenOutput();

// Closes the file when open, erases the earlier output and renames the work
// file to the output name; a failure ends the program through RunError.
void PublishOutput();

// Ends the program with kFailedRunExit; `message` (one line) goes to stderr
// after the screen is restored.
[[noreturn]] void FailRun(std::string message);

}  // namespace lists
