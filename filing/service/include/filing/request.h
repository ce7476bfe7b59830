// The resident filing service's request buffer, request lines and case table.
//
// Request buffer (lent by the client for one request; at least 301 bytes):
//
//   request  text lines from offset 0, each ended by CR (0x0D); an LF (0x0A)
//            right after a CR is skipped; an empty line (a CR at the start of
//            a line) ends the request. A line ends at its CR or at offset 300,
//            whichever comes first; nothing from offset 300 on is read. A line
//            of more than 255 characters is cut at 255 and read on to its CR.
//   status   16-bit little-endian word at offset 0, written over the first
//            two bytes once the request has been read (every command but N).
//   reply    N only: lines from offset 0, each followed by CR, the last by
//            CR CR; writing stops at offset 299, so the last byte written is
//            at most offset 300.
//
// Request lines (each translated through the case table, trailing blanks
// and zero bytes removed, then cut to its width; a missing line is empty):
//
//   line  value                                  used by
//   1     language letter, "H" or "V"            U, R, Q
//   2     command letter                         all
//   3     directory, "\" appended unless it      I: program directory;
//         ends with ":" or "\", at most 67       U, R, Q: database directory
//   4     name to remove, 8                      U
//   5     name to file, 8                        U
//   6     first date, 8                          R
//   7     last date, 8                           R
//   8     word list, 61                          R
//   9     prefix of summary field 3, 12          R
//   10    prefix of summary field 4, 20          R
//   11    prefix of summary field 6, 10          R
//   12    words for summary field 7, 16          R
//   13    more words, 30 (put before line 8)     R
//   14    prefix of summary field 5, 20          R
#pragma once

#include <cstddef>
#include <cstdint>

#include "docformat/pstring.h"
#include "docformat/xtable.h"
#include "filing/filer_api.h"

namespace qvfile {

constexpr uint16_t kBufferEnd = 300;  // nothing is read from this offset on
constexpr uint16_t kReplyEnd = 299;   // a reply line stops here
constexpr int kDirMax = 67;
constexpr unsigned char CR = 0x0D, LF = 0x0A;

// Reader and writer state over a request buffer.
struct BufferCursor {
  uint8_t* buffer = nullptr;
  bool atEnd = true;
  uint16_t position = 0;
};

// The cursor takes the buffer lent for the request.
void AttachBuffer(BufferCursor& c, uint8_t* lent);
// Position 0; at the end when the byte at 0 is CR.
void RewindBuffer(BufferCursor& c);
// Position 0; CR written at offsets 0 and 1.
void ResetBuffer(BufferCursor& c);
// Position 0; at the end.
void EndBuffer(BufferCursor& c);
// The next line (empty at the end).
void ReadBufferLine(BufferCursor& c, PStr& line);
// Writes a reply line and the closing second CR (overwritten by the next line).
void WriteBufferLine(BufferCursor& c, const PStr& line);

// Removes trailing blanks and zero bytes.
void TrimLine(PStr& line);
// Appends "\" unless the text ends with ":" or "\" (an empty text becomes
// "\"); cut to 67 characters.
void EndWithBackslash(PStr& dir);

// The state of the request module (reset by RequestInit and CaseTableInit).
struct RequestState {
  uint8_t* RequestVector = nullptr;  // the buffer lent for the request being served
  BufferCursor Cursor;
  docformat::Xtable Xtable{};  // the case table
  PStr Xname;
  unsigned char RequestLanguage = 'H';
  PStr RequestDirectory;
  bool DataBaseChanged = false;
  unsigned char Command = 0;
  PStr ProgramDir;               // from the last I request: where "xtable.dat" is read
  filing::FilerRequest Request;  // lines 4 to 14 of the last request
  // Line 3 of the last request did not fit 67 characters with its final
  // "\": the request was refused and no directory was set from it.
  bool DirTooLong = false;
};
RequestState& RQ();

// The service's built-in case table: entry i is i for 0 to 154, "a" to "z"
// becoming "A" to "Z"; entries 155 to 255 are i - 128. Xname "English & Hebrew".
void InitXtable();
// Module start of the case table: the built-in table.
void CaseTableInit();
// Replaces the table with the 256 bytes of ProgramDir + "xtable.dat". A file
// that cannot be opened (a missing one, one that is not a regular file) or
// that holds fewer than 256 bytes leaves the table as it is.
void LoadXtableFile();
// Module start of the request state: language "H", no directory, no buffer.
void RequestInit();

// ReadBufferLine, translation through the case table, TrimLine.
void ReadRequestLine(PStr& line);
// Reads the request in the buffer that RequestVector holds. I: sets the
// program directory and loads "xtable.dat". N: writes the reply ("Novell"
// when networkWanted, else "NoNet"). Any other command: sets the database
// directory, language and the request's values (through the filing
// database's table when one is installed).
void ReadRequest(bool networkWanted);
// Writes the status word at offset 0 of the lent buffer.
void SetStatusWord(uint16_t value);

}  // namespace qvfile
