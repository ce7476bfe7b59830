// Index entry extraction: the three sources of index entries and the fixed
// layout of an entry line, and the writer of the index document's lines.
//
// Sources, met while the listed documents are read:
//   - index command records (0xC0 'I' with a page field, 0xC0 'J' without);
//   - marked runs: characters whose attribute byte carries every bit of the
//     attribute mask, collected into the pending entry Glob.ind;
//   - the words and phrases of a word list found in the documents' paragraphs.
//
// Entry line, as written to the entry file (no line header, no paragraph mark),
// with M = W div 2 - 5 (at least 1) and K = 2M from the first document's width W:
//   columns 1..M        main entry, padded with SpaceChar or cut to M
//   columns M+1..K      sub-entry, padded or cut likewise (all SpaceChar when none)
//   columns K+1..K+4    'I' entries only: the page number right-aligned with
//                       SpaceChar, only its last four characters kept
// Inside an entry's text the main entry and the sub-entry are separated by
// '!' (0xA1 in Hebrew documents).
//
// Entries are built in a QVLine whose text starts with an eight-character
// prefix ("110010xx", or a command record's line header, 0xC0 and the letter),
// so that the entry text always starts at column 9. Every entry line goes to
// the entry file through WriteQV and adds 1 to Glob.Index.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "docformat/qvl.h"
#include "platform/files.h"

constexpr int kMaxParagraph = 8000;  // characters a paragraph buffer holds
constexpr int kMaxWords = 200;       // texts of a word list
constexpr int kMaxWordLen = 40;      // characters of a word-list text

// Paragraph buffer of the word-list pass. Positions are 1-based.
struct Paragraph {
  int32_t start = 0;                       // page of the paragraph's first line
  unsigned char chars[kMaxParagraph + 2];  // the paragraph's text (a space after the last character)
  uint8_t pageofs[kMaxParagraph + 2];      // per character: its line's page - start (mod 256)
  uint16_t pos = 1;                        // where the next word search starts
  uint16_t wordstart = 0;                  // position of the word found last
  uint16_t len = 0;                        // characters in chars
};

// Word list: texts sorted ascending by byte value, entries 1..count at [0..count-1].
struct WordList {
  int count = 0;
  PStr words[kMaxWords];
};

// The module's state; IndexEntryInit puts it back to its start values.
struct IndexEntryState {
  int M = 1;                                // width of the main entry and of the sub-entry
  int K = 2;                                // width of an entry's text
  unsigned char Sep = '!';                  // main/sub-entry separator inside an entry's text
  bool joinBlank = false;                   // the pending entry ends in the blank a line end added
  plat::TextFile entryf;                    // the entry file; the caller creates and closes it
  void (*ShowLine)(const PStr&) = nullptr;  // status output of a word-list hit (may be null)
};

extern IndexEntryState IE;

// Program start.
void IndexEntryInit();

// Fixes M, K and Sep from the first document's width and language (after its
// InitQV). A width below 12 still gives M = 1, so every entry keeps a place.
void SetEntryWidths(int width, int language);

// True when every bit set in mask is set in attr (for mask 0: always true).
bool HasMarkBits(uint8_t mask, uint8_t attr);

// Pass 1, once per body line ReadQV returns: an index command record becomes
// an entry line at once; any other line goes to the marked-run collector.
void IndexLineStep(QVLine& Line, uint8_t Mask);

// The marked-run collector.
void CollectMarkedText(QVLine& Line, uint8_t Mask);
void OpenIndexEntry(int32_t page);
void CloseIndexEntry();

// Turns the text from column 9 into an entry line in place (len follows the
// text); Kind 'I' appends the page field, 'J' does not.
void FormatIndexEntry(QVLine& Line, char Kind);

// Word-list pass. ReadParagraph reads lines until one ends a paragraph or the
// body ends (EndOfBody); text past kMaxParagraph characters is not kept.
void ReadParagraph(Paragraph& P, QVLine& Line, bool& EndOfBody);
void NextWord(Paragraph& P, PStr& W);
// Binary search for an entry that begins with W: its number (1-based) or 0.
int FindWord(const PStr& W, const WordList& List);
void MatchWordList(Paragraph& P, const WordList& List);

// Two upper-case hexadecimal digits, high digit first.
PStr HexByte(int n);

// One text line record of the index document: "11", the first non-blank
// column and the document width in hexadecimal, the text from that column on
// and QvL.EoParChar, ended by CR LF.
void WriteIndexLine(plat::TextFile& f, const PStr& s);
