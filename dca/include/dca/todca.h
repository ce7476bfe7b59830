// qvtodca: one document (line-record format) to one DCA revisable-form text
// file.
//
// The driver (qvtodca.cpp, todca_fields.cpp, todca_margin.cpp) reads the five
// header records and the body lines and gives the DCA file its structure:
//
//   E1 03, E2 05                       document prefix
//   E1 03, E2 01 (E5 07 E6 01 E6 02 E5 08)   primary format unit
//   [E5 01 E8 03 E8 02 E5 04 E8 06 E8 05]    margin texts of the first page
//   per page (text unit):
//     E1 04 "000n00"                   text unit start
//     [E2 04 (...) E5 01 ...]          format change + margin texts, when
//                                      margin texts appeared since the last page
//     E8 07 ... E8 07                  body text in pieces; the first piece of
//                                      the file opens with the five header
//                                      records as remarks; the last byte of
//                                      the unit is PE (0x0C)
//   E1 06, E8 07 0C                    end of the document
//
// The line converter (todca_line.cpp, todca_tabs.cpp, todca_index.cpp) turns
// each body line into body text appended to the body-text buffer.
//
// All positions inside the DCA file are in twips (1/1440 inch); the header
// records give millimetres and character columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dca/profile.h"
#include "docformat/format.h"
#include "platform/files.h"
#include "platform/runner.h"

namespace dca {

using Bytes = std::vector<uint8_t>;

// ---- Limits ----
constexpr int kReadChunk = 512;  // a body line is read by one read of this size
constexpr int kWorkLine = 512;   // the work lines' limit
constexpr int kCutLine = 504;    // a rebuilt line that reached the limit is cut here
constexpr int kMaxTabs = 48;
constexpr int kPieceFlush = 1600;     // the buffer is written as a piece above this
constexpr int kUnitLimit = 6000;      // a text unit ends by this many bytes
constexpr int kMaxPieceData = 30000;  // one E8 07 field never carries more
constexpr int kMarginSections = 36;
constexpr int kSectionMax = 80;      // bytes of one margin-text section written
constexpr int kSectionStore = 1024;  // bytes of one section kept
constexpr int kRecordBytes = 128;    // a header record with its CR LF
constexpr int kRecords = 5;
constexpr int kIndexLevelMax = 48;  // characters of one index level
constexpr int kIndexRunMax = 47;    // characters of one marked index run
constexpr int kIndexJMax = 128;     // characters of a 'J' entry

// Entry of the tab stop list: a column counted from the tab base column (1 is
// the base column itself) and the kind (0 left, 4 right).
struct TabStop {
  int position = 0;
  uint8_t kind = 0;
};

// The values taken once from the header records, and what follows from them.
struct HeaderValues {
  int cpi = 10;
  int lineWidth = 80;       // columns
  int topMargin = 20;       // mm
  int bottomMargin = 10;    // mm
  int nearPageMargin = 20;  // mm, record 1 column 68
  int farPageMargin = 20;   // mm, record 1 column 86
  int pageLength = 280;     // mm
  int pageWidth = 216;      // mm
  int spacing = 2;          // half lines
  int lpi = 6;
  bool english = true;
  int layoutCode = 1;  // 4 justified main format, else 1
  int rValue = 100;
  int linesPerPage = 50;
  int nearMargin = 0;  // record 1 column 44
  int farMargin = 0;   // record 1 column 48
  int firstPage = 0;
  int pageNumLine = 0;  // 0 none, 1..250 header line, 251..255 footer line
  int pageNumAlign = 1;
  int firstPageFlag = 0;
  int indexMark = 0;        // 0 none
  int headerDistance = 26;  // mm
  int footerDistance = 26;  // mm
  // Derived.
  int P = 144;  // pitch, twips per character
  int L = 240;  // twips per line
  int leftEdge = 0, rightEdge = 0;
  int pageWidthValue = 0, pageLengthValue = 0;
  int textTop = 0, textBottom = 0;
};

// One margin-text section: converted margin text of one position, side, line
// and alignment.
struct MarginSection {
  Bytes text;
  bool over = false;  // more than kSectionStore bytes were offered
};

// The whole state of one conversion; InitExport resets it.
struct ToDcaState {
  plat::File* out = nullptr;
  uint8_t records[kRecords][kRecordBytes] = {};
  int headerRecords = kRecords;  // 4 for a version-4 document (no record 5)
  HeaderValues h;

  // Line-format values.
  int fontEnglish = 1, fontHebrew = 1;
  int leftPos = 0, rightPos = 0;
  int spacing = 2;  // half lines
  int lastFontCode = 1;
  int marginFont = 1;
  // Margins of the lines being converted.
  int nearMargin = 0, farMargin = 0;
  int tabBase = 1;
  int lineWidth = 80;  // far - near + 1 of the last text line header
  TabStop tabs[kMaxTabs];
  int tabCount = 0;
  bool formatChanged = false;
  bool markerFlag = false;

  // Attribute line waiting for its text line.
  Bytes attr;
  bool attrPending = false;

  // Text units.
  uint8_t unitNumber[6] = {};
  int unitsWritten = 0;
  bool unitOpen = false;
  bool unitToOpen = true;
  bool pageEndRequested = false;
  int unitTextLines = 0;
  long unitBytes = 0;
  int unitPieces = 0;  // body-text pieces written since the unit began
  bool marginTextSeen = false;
  bool firstPiece = true;
  bool pendingValid = false;
  Bytes pendingLine;

  // Body text not yet written.
  Bytes body;
  // Input position of the next body line.
  int64_t bodyPos = 640;

  MarginSection sections[kMarginSections];
};

extern ToDcaState Q;

// ---- Driver ----
int ConvertQvToDca(plat::File& input, plat::File& output);
int QvtodcaMain(const plat::Args& args);
void InitExport();
// Hex text value of digits (a digit at or above 'A' counts as its code - 0x37,
// any other as its code - 0x30): 2 digits a byte, 4 digits low byte first.
int ReadHexField(const uint8_t* rec, int col, int digits);
// The same for a header-record field of the document format.
inline int ReadHexField(const uint8_t* rec, docformat::HexField f) { return ReadHexField(rec, f.col, f.digits); }
// Width and pitch conversions of millimetres to twips.
int HorizontalTwips(int mm);
int VerticalTwips(int mm);
// Appends a tab stop at a column (kind 0 or 4) unless the list is full or the
// column lies before the tab base column.
void AddTabStop(int column, uint8_t kind);

// ---- Structured fields (todca_fields.cpp) ----
// Writes bytes of the output: 0, or -2 when the write failed (or would pass
// the run's output bound).
int WriteOutput(const uint8_t* p, std::size_t n);
// Each returns 0, or -2 after a failed write.
int WriteIntroducer(uint8_t cls, uint8_t type, int length);
int WriteDocumentPrefix();
int WriteFormatUnit();
int WriteFormatChange();
int WriteTextUnitPrefix();
void NextTextUnitNumber();
int WriteTextUnit();  // the body-text buffer as one piece; empties it
int EndTextUnit();
int EndDcaDocument();

// ---- Margin texts (todca_margin.cpp) ----
void ClearMarginStore();
void BuildPageNumberText();
// A margin-text line (bytes before its CR) after run reversal and merge.
void StoreMarginTextLine(const Bytes& line, bool englishTags);
int WriteMarginTextFields();
// Header and footer positions of the margin texts, twips from the page top.
int HeaderTextPosition();
int FooterTextPosition();

// ---- Line converter (todca_line.cpp) ----
// 1 text line converted, 2 page end accepted, 0 other line, -2 write failure,
// -3 unknown line type (both logged).
int DispatchQvLine(Bytes& line);
// Line-format values as they stand now.
LineFormatValues CurrentLineFormat();
// Font control of a font number for text of a direction class, into dst.
void PutFontControl(Bytes& dst, int font, int direction);
// The document's paragraph mark and direction class.
uint8_t ParMark();
int DocDirection();

// ---- Tabs (todca_tabs.cpp) ----
void ExpandTabs(Bytes& conv);
int NextTabStop(int t, int c, bool* missing);
int CountTextRun(const Bytes& conv, std::size_t s);
int FindRightStop(int e, int t);
void InsertTabStop(int t, int position);
void ShiftTabStops(int oldNear, int newNear);

// ---- Index entries (todca_index.cpp) ----
// text: the entry's document bytes (from record byte 8 on, up to the CR).
void BuildIndexEntry(const Bytes& text, bool withLevels);

}  // namespace dca
