// qvindx: the index generator.
//
//   qvindx <list file> <output name> <attribute mask> <page flag> <directory>
//
// Makes the index of the documents a list file names: entries from index
// command records and marked runs (pass 1), and from the words and phrases of
// an optional word-list document (pass 2); sorted through the sort engine by
// the language's collation table; repeats removed, page numbers joined, main
// and sub-entries laid out, long lines wrapped; written as a document with the
// first listed document's header records and a heading before each new
// initial letter. A status window shows the progress.
#pragma once

#include "platform/runner.h"

int QvindxMain(const plat::Args& args);

// Test hook: called after every text the status window shows (a line or a
// progress character), with the screen as it then stands. Null by default.
extern void (*QvindxStatusProbe)();
