// docstat: line, word and character counts of the documents a list names.
//
//   docstat listfile name directory
//
// The first listed document's header gives the language of the screen texts
// (1 English; 2 and 3 Hebrew). Every line record the reader delivers counts as
// one line; its words are the runs of characters after the line header that
// are not word separators; its characters those after the line header, less
// leading NULs and the paragraph mark. The names and then the three totals
// are shown in a window until Esc. The directory is put in front of every
// listed name as it stands; the name argument only names the copy of the
// first document's header that is made (and erased) on the way.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "platform/runner.h"

int DocstatMain(const plat::Args& args);

// Test hook: called once the language error has been written, with the
// screen as it then stands (the exit handler puts back the screen found at
// start right after). Null by default.
extern void (*DocstatMessageProbe)();

namespace docstat {

// Totals of a run (valid after CountDocuments).
struct Totals {
  int32_t lines = 0, words = 0, chars = 0;
};
const Totals& RunTotals();

// The word scanner over one line: a word is a maximal run of characters that
// are not in the line reader's WordSeparatorsTab. Positions are 1-based; 0
// stands before the first character.
void SetScanLine(const PStr& s);
bool SkipSeparators();
bool SkipWordChars();
void NextScanWord();
bool HaveWord();
const PStr& ScanWord();
bool IsSeparatorAt(const PStr& s, int i);

}  // namespace docstat
