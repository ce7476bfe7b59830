// The sort-key file: its line grammar, shared by the launcher's key editor
// (which writes it) and the lexicon sorter (which reads it), so that both
// sides agree on every byte.
//
// Layout (a DOS text file, lines ended by CR LF; name: key name + ".skf"):
//
//   line 1        separator line: empty for fixed columns; otherwise its
//                 first character is the field separator (the editor writes
//                 one character from 33 to 126); a reader takes only the
//                 first character
//   line 2 and on one key a line, the most significant first:
//                   type letter      'N' numeric (aligned), 'A' text,
//                                    'S' reversed text
//                   direction letter 'U' ascending, 'D' descending (any
//                                    letter but 'D' reads as ascending)
//                   "-"
//                   a                decimal digits: fixed columns the first
//                                    column of the key; separated fields the
//                                    field number (from 1)
//                   "-"
//                   b                decimal digits: fixed columns the number
//                                    of columns; separated fields not used
//
// A new key file holds an empty separator line and the one key line
// "AU-1-1". The editor keeps at most 15 key lines of at most 10 characters;
// the sorter reads at most 20 key lines and field numbers 1 to 20.
//
// How a key line is cut (the one rule both sides use): the first two
// characters are the type and the direction; the third character is the
// first "-" and is skipped whatever it is; a is the text from there up to the
// next '-'; b is the text after that '-' to the end of the line.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"

namespace lists {

constexpr int kEditorMaxKeyLines = 15;  // what the editor keeps
constexpr int kEditorKeyLineMax = 10;   // characters of one key line in the editor
constexpr int kReaderMaxKeyLines = 20;  // what the sorter reads
constexpr int kMaxFieldNumber = 20;     // highest field number of separated fields
constexpr int kSeparatorMin = 33;       // separators the editor accepts
constexpr int kSeparatorMax = 126;
inline constexpr const char* kNewKeyLine = "AU-1-1";  // the key line of a new file
inline constexpr const char* kKeyFileExt = ".skf";

// The four text fields of a key line, as they stand in the file (the editor
// edits these: type and direction one character, a and b up to 3 digits).
struct KeyLineFields {
  PStr type;       // 0 or 1 character
  PStr direction;  // 0 or 1 character
  PStr a;
  PStr b;
};

// Cuts a key line by the rule above. Missing parts come back empty.
KeyLineFields SplitKeyLine(const PStr& line);

// Joins the fields: type + direction + "-" + a + "-" + b.
PStr JoinKeyLine(const KeyLineFields& f);

// A decimal number of a key line field: the digits, with blanks around them
// allowed; an empty text, any other character, or a value above 32767 is not
// a number and counts as 0.
int16_t KeyNumber(const PStr& text);

// One key line read as values. type and direction are the characters as
// written (0 when the line is too short to hold them); start and length are
// a and b by KeyNumber. What a value means (an unknown type, a start of 0)
// is left to the reader of the keys.
struct KeyLine {
  unsigned char type = 0;
  unsigned char direction = 0;
  int16_t start = 0;
  int16_t length = 0;
};

KeyLine ParseKeyLine(const PStr& line);

// type + direction + "-" + start + "-" + length, the numbers in decimal
// without leading zeros ('A', 'U', 1, 1 gives "AU-1-1").
PStr FormatKeyLine(const KeyLine& k);

// The separator of a separator line: its first character, or -1 when the
// line is empty (fixed columns).
int ParseSeparatorLine(const PStr& line);

// The separator line for a separator (-1: fixed columns, an empty line).
PStr FormatSeparatorLine(int separator);

// A separator the editor accepts (33 to 126).
inline bool IsEditorSeparator(int c) { return c >= kSeparatorMin && c <= kSeparatorMax; }

}  // namespace lists
