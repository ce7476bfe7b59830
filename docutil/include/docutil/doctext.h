// doctext: a plain-text copy of one document.
//
//   doctext input output [flag [directory]]
//
// One line of text for every line record that is not a command record (text,
// margin-text lines without their tag, ruler lines), without line headers,
// attributes or paragraph marks; leading NULs and the near margin become
// blanks of indentation; the characters go through the short display table.
// Flag 'T' or 't' reverses Hebrew lines and aligns them at their far margin;
// anything else (or no flag) keeps the stored visual order. Both files are
// named in the directory (the current directory of the current drive when it
// is empty), to which a '\' is added when it has none at its end. The copy
// ends with one empty line. Nothing is shown or asked; exit code 0.
#pragma once

#include "docformat/qvl.h"
#include "docformat/xtable.h"
#include "platform/runner.h"

int DoctextMain(const plat::Args& args);

namespace doctext {

// The short display table that ExportLine translates through (built by the
// program at start).
docformat::Xtable& Table();

// One line record into its exported text, in place (text, near and len).
void ExportLine(QVLine& line, bool reverse);

}  // namespace doctext
