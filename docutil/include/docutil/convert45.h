// convert45: brings the files of release 3.1x in the current directory to
// release 4.5.
//
//   convert45            (no arguments; exit code 0, or 253 when no key came)
//
// After a prompt (Enter starts, Esc leaves) the current directory is searched
// row by row of PatternTable: line-record documents and two further kinds are
// renamed to the new extensions and their first 256 bytes (header records 1
// and 2 with their CR LF) rewritten in place, print-ready files are renamed
// only, and two kinds of old files are deleted. Each file handled gets a
// report line; the first failure ends the run with
// "---- ERROR DURING CONVERSION ----".
//
// Every text goes out as plain lines on standard output, in order (on a
// terminal line by line, with no full-screen window); the headless console
// shows it on its screen as well.
//
// A rename never replaces a file of the new name. A file whose header cannot
// be rewritten gets its old name (and, after a failed write, its old bytes)
// back, so that it stays as it was found and a later run can convert it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/runner.h"

int Convert45Main(const plat::Args& args);

namespace convert45 {

constexpr int kHeaderBlock = 256;

// The header block of an old document rewritten for the new release (bytes
// 0 to 255: record 1, CR LF, record 2, CR LF).
void ConvertHeaderBlock(uint8_t block[kHeaderBlock]);

// Rewrites the first 256 bytes of the file in place. 0; the DOS error of the
// step that failed (kReadPastEnd for a file shorter than 256 bytes), the file
// then as it was; or minus the error of a failed write whose old bytes could
// not be put back.
int RewriteHeader(std::string_view name);

}  // namespace convert45
