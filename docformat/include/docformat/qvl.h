// QvL: the document line reader and writer.
//
// Reads documents one line record at a time, keeps the document-wide settings
// of the first document of a run, counts pages, copies the first document's
// header records into a generated document, turns marked paragraphs into
// contents lines and writes line records.
//
// Calling order for a program that reads a list of documents:
//   QvLInit() once at program start (after the translation tables);
//   for each document: plat::Reset(QvL.qvf, name); InitQV (or InitQV5);
//   ReadQV until eofile; plat::Close(QvL.qvf).
// The first InitQV/InitQV5 of a run takes the first document's settings.
//
// Every file operation is a checked one: a failure ends the program with the
// DOS error number as exit code and the run-time message.
//
// Line records (one a line, ended by CR LF; the body ends at an empty line):
//
//   char 1    line type: '0' attribute line, '1' text, '2' margin text,
//             '3' ruler, '5' text that ends a page ('9' and '=' read as 1, 5)
//   char 2    flag digit: bit 0 end of paragraph, bits 1-2 layout
//   char 3-4  near margin, two hexadecimal digits
//   char 5-6  far margin, two hexadecimal digits
//   char 7..  the text, one byte per column from the near margin on
//
// An attribute line ('0') comes right before the line it describes and holds
// one attribute byte per character of it. A command record is a type-'1' line
// whose text starts with 0xC0 and a letter ('P' page end, 'I'/'J' index entry).
// A margin-text line opens with a four-character tag; '#' (0xA3 in Hebrew)
// with digits after it in the margin text sets the page number.
#pragma once

#include <bitset>
#include <cstdint>

#include "docformat/pstring.h"
#include "platform/files.h"

// One line record as the reader hands it out.
struct QVLine {
  uint8_t mode = 0;         // line type digit - '0': 0 attr, 1 text, 2 margin, 3 ruler, 5 page end; 9, 13 as read
  uint8_t flag = 0;         // flag digit - '0': bit 0 end of paragraph, bits 1-2 layout
  int16_t near = 0;         // near margin column from the line header
  int16_t far = 0;          // far margin column from the line header
  int16_t len = 0;          // length of the record read (the attribute line's when there is one); 0: no line
  bool is_atr = false;      // an attribute line came with this line
  PStr attr;                // the attribute line as read, or a copy of the text line when there is none
  PStr text;                // the text line as read, line header included
  int16_t count = 0;        // line records returned so far (over all documents of a run)
  int32_t page = 0;         // page on which the last line returned stands (32 bits: a long book
                            // runs past 32,767 pages)
  bool pg_brk_req = false;  // a page has ended; the number goes up at the next text line
  bool is_eop = false;      // the line ends a paragraph
};

// A pending index entry of the index generator.
struct IDX {
  bool flag = false;
  QVLine txt;
};

// The document-wide settings, taken from the first document of a run.
struct QVGlobal {
  uint16_t version = 0;  // 5 or 4, set by InitQV5 only
  IDX ind;
  int16_t Width = 0;                // line width, header record 1
  int16_t Language = 0;             // 1 English, 2 Hebrew (3 Spanish where the collation tables allow it)
  unsigned char LeaderFlagChr = 0;  // 0x02 English, 0xC2 otherwise
  unsigned char LeaderChr = 0;      // fill character of contents lines
  int16_t Toc = 0;                  // contents lines made
  int16_t Index = 0;                // index entries made
};

using BitRange = uint8_t;   // 0..7
using flags0to7 = uint8_t;  // a flag digit's value or an attribute byte, read as a set of bits
using CharSet = std::bitset<256>;

constexpr BitRange EoPar = 0;   // flag bit that ends a paragraph
constexpr BitRange qvCont = 2;  // attribute bit of the contents mark (on the paragraph mark)

// The module's whole state; QvLInit puts it back to its start values.
struct QvLState {
  plat::TextFile qvf;   // the document being read; the caller opens and closes it
  plat::TextFile tocf;  // where SendCont writes contents lines; the caller creates and closes it
  QVGlobal Glob;
  unsigned char EoParChar = 0x03;  // paragraph mark: 0x03 English, 0xC3 otherwise; writable
  unsigned char SpaceChar = 0x20;  // blank: 0x20 English, 0xA0 otherwise
  bool idx_page = false;           // each document's first page number comes from its own header
  bool first_file = true;          // the next header read is the first document's
  bool ignore_P = false;           // a 'P' command record now ends no page
  CharSet WordSeparatorsTab;       // word boundaries of the statistics program
  CharSet LettersTab;              // letters and digits of both languages
};

extern QvLState QvL;

// Module start: the character sets, first_file := true, ignore_P := false, and
// every other field back to its start value (the files are closed).
void QvLInit();

// True when bit k of p is set; false for k of 8 or more.
bool IsBitLit(int k, flags0to7 p);

// ws := the name field of header record 1 for file name `as`: the part before
// its first '.', blank-padded or cut to 8 characters, a-z upper-cased, each
// character as two upper-case hexadecimal digits (16 characters).
void AscHeader(const PStr& as, PStr& ws);

// Reads the five header records of the document open in QvL.qvf. For the first
// document of a run it takes the settings and writes the records to hdrf with
// the name field made from filename; later documents only reload the page
// number when idx_page is set (clearing a pending page-break request).
void InitQV(QVLine& Line, plat::TextFile& hdrf, const PStr& filename);

// Reads the header of a version-5 or version-4 document, writes nothing, sets
// Glob.version and leaves the first body line in Line. eofile is true when the
// body is empty (Line then holds no line: len 0).
void InitQV5(QVLine& Line, const PStr& filename, bool& eofile);

// Reads the next line record into UserLine; eofile is true when the body has
// ended (UserLine then holds no line: len 0). A last record that lacks the
// empty end record is still handed out; the end is reported on the next call.
void ReadQV(QVLine& UserLine, bool& eofile);

// Nothing when len is 0; otherwise the attribute line (when is_atr) and then
// the whole text line, each as a record ended by CR LF.
void WriteQV(const QVLine& UserLine, plat::TextFile& outf);

// s reversed.
PStr RevStr(const PStr& s);
// s reversed with 128 added to every byte (mod 256): ASCII digits become
// Hebrew-mode digits.
PStr HebRevStr(const PStr& s);

// Turns the last line of a marked paragraph into a contents line: leader flag,
// leader characters and page number put before the paragraph mark.
void ContQV(QVLine& UserLine);

// The contents filter: a line that ends a paragraph and carries the contents
// mark on its last character becomes a contents line written to QvL.tocf.
void SendCont(QVLine& UserLine);
