// A filed document's entry: the summary of header records 3 and 4 cut into
// fields and translated, its two dates as date keys; the date routines and
// the word lists of the filing database.
//
// EntryRecord, the 243-byte data record (a text is a length byte followed by
// its characters; bytes beyond the length are not used and written as 0):
//
//   offset size field    contents
//   0      4    -        0 (the engine's free-list link)
//   4      9    Date1    date key of summary field 1, at most 8
//   13     9    Date2    date key of summary field 9, at most 8
//   22     15   Sum2     summary field 2, at most 14
//   37     13   Sum3     summary field 3, at most 12
//   50     21   Sum4     summary field 4, at most 20
//   71     21   Sum5     summary field 5, at most 20
//   92     11   Sum6     summary field 6, at most 10
//   103    17   Sum7     summary field 7, at most 16
//   120    17   Sum8     summary field 8, at most 16
//   137    31   Sum10    summary field 10, at most 30
//   168    31   Sum11    summary field 11, at most 30
//   199    31   Sum12    summary field 12, at most 30
//   230    9    DocName  the document's base name, at most 8
//   239    4    -        not used
//
// The summary: header record 3 followed directly by record 4 (the fourth
// line), cut to 255 characters and then, from its first character, into
// twelve fields of 8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30 and 30
// characters. Fields keep their trailing blanks. Fields 1 and 9 are dates of
// 8 characters in the country date format, stored reversed in Hebrew
// documents.
//
// Date key: eight characters yyyymmdd; years below 50 are 20xx; an empty
// start date is 19800101, an empty end date 20491231.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "platform/files.h"

namespace filer {

constexpr int kEntryLength = 243;
constexpr int kSummaryFields = 12;
constexpr int kWordMax = 20;     // a word of a list keeps at most this many characters
constexpr int kWordWindow = 30;  // where a list word's separator is looked for
constexpr int kListMax = 61;

// Where a text field of the entry lies.
struct TextField {
  uint16_t offset;
  uint8_t max;
};

namespace entry {
constexpr TextField Date1{4, 8};
constexpr TextField Date2{13, 8};
constexpr TextField Sum2{22, 14};
constexpr TextField Sum3{37, 12};
constexpr TextField Sum4{50, 20};
constexpr TextField Sum5{71, 20};
constexpr TextField Sum6{92, 10};
constexpr TextField Sum7{103, 16};
constexpr TextField Sum8{120, 16};
constexpr TextField Sum10{137, 30};
constexpr TextField Sum11{168, 30};
constexpr TextField Sum12{199, 30};
constexpr TextField DocName{230, 8};
}  // namespace entry

// The widths of summary fields 1 to 12 and the entry field each goes to
// (fields 1 and 9 are the dates).
constexpr int kSummaryWidths[kSummaryFields] = {8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30, 30};
extern const TextField kSummaryTargets[kSummaryFields];

struct EntryRecord {
  unsigned char b[kEntryLength] = {};
};

// The text of a field (its length byte is taken as at most the field's width).
PStr GetText(const EntryRecord& rec, TextField f);
// Stores a text cut to the field's width; the bytes beyond it become 0.
void SetText(EntryRecord& rec, TextField f, const PStr& text);

// Reads lines 1 to 4 of the open document, closes it and fills the summary
// fields and the two date keys of the record (bytes 0 to 3 become 0; DocName
// is left as it is). Each field is translated through `table`; the dates are
// read in the country date format `dateFormat`.
void ReadSummary(plat::TextFile& doc, EntryRecord& rec, unsigned char letter, const uint8_t* table,
                 uint16_t dateFormat);
// The same from the summary text itself.
void FillSummary(const PStr& summary, EntryRecord& rec, unsigned char letter, const uint8_t* table,
                 uint16_t dateFormat);

// Puts the date's characters in reverse order when the letter is "H".
void ReverseHebrewDate(PStr& date, unsigned char letter);
// Turns a date of the country format `dateFormat` into a date key (see the
// head of the file); isEnd: the date ends a range.
void NormaliseDate(PStr& date, bool isEnd, uint16_t dateFormat);

// The next word of a list of words separated by commas and blanks (the caller
// starts with position 1): false when the list is used up. Empty words are
// skipped; a word keeps at most 20 characters; a word with no comma or blank
// within the 30 characters from its start takes the rest of the list.
bool NextListWord(const PStr& list, int& position, PStr& word);

}  // namespace filer
