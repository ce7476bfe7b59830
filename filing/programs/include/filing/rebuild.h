// Qvfile-p, the rebuild program of the filing databases (its entry is
// rebuild::RebuildMain).
//
// Qvfile-p [X:\dir1\dir2]
//   With a directory (a "\" is appended when missing; at most 67 characters)
//   it rebuilds the Hebrew and then the English database of that directory;
//   without one it rebuilds those of every directory that "5params.val" in
//   the current directory lists. Each database is erased, made anew and
//   filled from the documents' header records under one change lock. Esc
//   stops the run before the next database. Exit code 0, or the DOS error
//   number when "5params.val" cannot be read.
//
// "5params.val" (written outside the system; only the ten directory slots
// are read):
//
//   offset          contents
//   266 + 68 x i    directory slot i (i = 1..10): the characters up to the
//                   first blank (0x20) or zero byte, at most 66; the slot's
//                   first byte is always taken
//
// After reading, a "\" is appended to a slot that does not end with one and
// the slot is upper-cased; it is dropped (made empty) when it lies on drive
// A or B, when its directory holds no entry, or when an earlier slot holds
// the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docformat/pstring.h"
#include "platform/runner.h"

namespace rebuild {

constexpr const char* kProgramName = "Qvfile-p";
constexpr const char* kVersion = "2.13";
constexpr int kSlots = 10;
constexpr int kDirMax = 67;
constexpr int kSlotBase = 266;  // slot i begins at kSlotBase + kSlotStride * i
constexpr int kSlotStride = 68;
constexpr int kSlotChars = 66;  // characters of a slot before its end mark
constexpr int kFindAll = 0x3F;  // every kind of directory entry
constexpr unsigned kDriveListPauseMs = 2000;
constexpr int kCounterRow = 5;  // the screen line of the document counter

// The program's state (reset by RebuildInit).
struct RebuildState {
  PStr DriveList[kSlots];  // slots 1..10 at 0..9
  int NextSlot = 1;        // the slot NextDriveSlot gives next
  bool StopRebuild = false;
  bool HaveArgument = false;
  int Count = 0;                        // documents filed into the current database
  PStr Line;                            // the screen line being written, for the plain copy
  std::vector<std::string> PlainLines;  // the run's finished lines, as handed out
};
RebuildState& RB();

// Module start of the program's own state.
void RebuildInit();

// ---- Screen text ----
// Text goes to the text screen as the console unit writes it. Every finished
// line is also handed to the platform as a line the user still reads once
// the program's screen is gone, so the run's text remains as plain lines.
void Say(std::string_view text);
void SayLn(std::string_view text = {});
void ClearScreen();
// Moves the cursor (column, row of the screen).
void CursorTo(int x, int y);

// ---- Directories ----
// "A".."Z" for "a".."z"; every other character stays.
void UpperText(PStr& text);
// A search for dir + "*.*" with every attribute finds an entry (below a
// drive root a directory always holds "." and "..").
bool DirectoryHasFiles(const PStr& dir);
// Second character ":", third "\", and the directory holds an entry.
bool IsFullPath(const PStr& dir);
// The current drive's letter, ":\", the current directory of that drive and
// "\" ("X:\" alone at the root). False when the current directory lies on
// no drive.
bool CurrentDirectory(PStr& dir);
// Reads the slots of dir + "5params.val" into RB().DriveList as they stand
// (before the rules). 0, or the DOS error of the failed file operation (100
// when the file ends inside a slot).
int ReadSlots(const PStr& dir);
// Appends "\", upper-cases, and drops the slots on drive A or B, without an
// entry, or equal to an earlier one.
void ApplySlotRules();
// The whole reading of the directory list with its screen text; a file that
// cannot be read ends the program with its DOS error number.
void ReadDriveList();
// The slot of the next slot number; the number goes on (after 10 back to 1).
PStr NextDriveSlot();

// ---- Rebuilding ----
// Reads waiting keys up to an Esc; true when an Esc was among them.
bool EscPressed();
// Erases the data, index and dialog files of a file block. True also when
// there was no block; false when a file of it stays (another program holds
// it open).
bool EraseFileBlock(const PStr& name);
// The Hebrew and then the English database of the directory.
void RebuildDirectory(const PStr& dir);
// The database of DataBaseDir and LanguageLetter (filing database state).
void RebuildIndex();
// The whole program.
int RebuildMain(const plat::Args& args);

}  // namespace rebuild
