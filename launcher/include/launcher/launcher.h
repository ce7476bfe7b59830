// launcher: turns a choice number into the command line of a companion
// program, which its caller runs after it has ended.
//
//   launcher choice output language directory mask
//
//   choice     its first character: 2 index generator, 3 contents generator,
//              4 lexicon sorter (after the sort-key file editor), 5 the
//              outside vocabulary program; anything else selects nothing
//   output     the companion program's output document (at most 79 characters)
//   language   choice 4 only: 1 English editor screens, anything else Hebrew
//   directory  prefix of every name (at most 67 characters); a '\' is added
//              when it is not empty and does not end with one
//   mask       the index generator's attribute mask (at most 2 characters)
//
// Hand-off files, created or truncated in the current directory at every end
// (never through a symlink in their place):
//   "$$$xf1.dat"  line 1 the program file name, line 2 the argument line
//   "$$$xf1.bat"  one line: the program file name, a blank, the argument line
// Program file names and argument lines ("$$$inp.lst" is the list file the
// caller writes):
//   2  "qvindx.exe"    "$$$inp.lst " output " " mask " f " directory
//   3  "qvcont.exe"    "$$$inp.lst " output " f  " directory
//   4  "qvlexi.exe"    "$$$inp.lst " output "  " keyname ".skf " directory
//      (only when the editor was left by Sort)
//   5  "vocabrix.exe"  "$$$inp.lst " output "  " directory
//   otherwise both empty.
// An empty mask is passed as "0" (the index generator's reading of it), so
// that the arguments after it keep their places. An empty output name, or an
// argument with a character that would change the command line (a blank, a
// control character, " < > | % & ^), selects nothing; the program says so.
// The program name has at most 79 characters and the argument line at most
// 127. Exit code 0; a hand-off file that cannot be written ends the program
// with the DOS error number.
#pragma once

#include "platform/runner.h"

int LauncherMain(const plat::Args& args);

namespace launcher {

inline constexpr const char* kHandOffData = "$$$xf1.dat";
inline constexpr const char* kHandOffBatch = "$$$xf1.bat";
inline constexpr const char* kListFile = "$$$inp.lst";

}  // namespace launcher
