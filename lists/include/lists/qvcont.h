// qvcont: the table-of-contents generator.
//
//   qvcont list output flag directory
//
// Every paragraph of the listed documents whose paragraph mark carries the
// contents mark becomes one line of the output document: its last line, with
// a leader and the number of the page on which the paragraph ends before the
// paragraph mark. The output begins with the five header records of the first
// listed document (its name field made from the output name) and ends with
// the empty end record. Flag 'T' or 't': each document's pages are numbered
// from its own header's first page number; anything else: the numbering runs
// on through all documents. The directory is put unchanged in front of the
// output name and of every listed name; the list file is opened by the name
// given. A status window shows each document's name as it is read.
#pragma once

#include "platform/runner.h"

int QvcontMain(const plat::Args& args);

// Test hook: called after every line the status window shows, with the screen
// as it then stands. Null by default.
extern void (*QvcontStatusProbe)();
