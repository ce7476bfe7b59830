// qvlexi: the lexicon sorter.
//
//   qvlexi list output keyfile [directory]
//
// Sorts all body lines of the documents that the list file names into one
// document, by the keys of a sort-key file (lists/sortkeys.h): fixed columns
// of a line, or fields of a line cut at a separator character, each compared
// as text, as a number or reversed, ascending or descending, through the
// lexicon sorter's Hebrew collation table. Each line keeps its attribute line.
// The output begins with the five header records of the first listed
// document (its name field made from the output name) and ends with an empty
// line. The directory is put unchanged in front of the output name, the key
// file name and every document name; the list file is opened by the name
// given.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "platform/files.h"
#include "platform/runner.h"

// The program's entry (run by plat::RunProgram).
int QvlexiMain(const plat::Args& args);

// Test hook: called once when the sort starts handing the sorted lines back,
// before the first is written. Null by default.
extern void (*QvlexiOutputProbe)();

namespace lists {

// One key of the key table.
struct SortKeyEntry {
  unsigned char code[2];  // type ('N', 'A', 'S') and direction ('U', 'D')
  int16_t start;          // first column, or field number (separated fields)
  int16_t length;         // number of columns (fixed columns)
};

// The keys of a sort-key file as the sorter uses them.
struct SortKeyTable {
  SortKeyEntry keys[20];
  int count = 0;
  bool separated = false;       // the file names a separator
  unsigned char sepPlain = 0;   // separator and 0x7F
  unsigned char sepHebrew = 0;  // separator or 0x80
  int maxField = 0;             // highest field number named
  int keyWidth = 0;             // width each line is padded to before keys are cut (at most 255)
};

// Reads an open sort-key file into t. Key lines past the 20th, and with a
// separator key lines whose field number is above 20, are ignored; an
// unknown type letter (or an empty line) reads as 'A', a direction other than
// 'D' as 'U', a start (or field number) of 0 or one that is not a number as 1.
void ReadSortKeys(plat::TextFile& f, SortKeyTable& t);

// The longest key the table builds: the sum of its field widths, at most 255.
int KeyAreaLength(const SortKeyTable& t);

}  // namespace lists
