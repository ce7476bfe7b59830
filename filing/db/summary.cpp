// The entry record's summary fields, read from header records 3 and 4.
#include "filing/summary.h"

#include <cstring>

#include "docformat/xtable.h"

namespace filer {

// Cuts the text of a document's header lines into fixed-width fields and stores each, translated,
// at its place in the entry record. ReadSummary collects the text and hands it to FillSummary,
// which follows this table field by field. The two dates pass through the record twice: first as
// raw text, then read back and stored as date keys.
const TextField kSummaryTargets[kSummaryFields] = {
    entry::Date1, entry::Sum2, entry::Sum3,  entry::Sum4,  entry::Sum5,  entry::Sum6,
    entry::Sum7,  entry::Sum8, entry::Date2, entry::Sum10, entry::Sum11, entry::Sum12,
};

PStr GetText(const EntryRecord& rec, TextField f) {
  PStr t;
  int n = rec.b[f.offset];
  if (n > f.max) n = f.max;
  t.Assign(rec.b + f.offset + 1, static_cast<std::size_t>(n));
  return t;
}

void SetText(EntryRecord& rec, TextField f, const PStr& text) {
  int n = text.Length() < f.max ? text.Length() : f.max;
  // Clears the length byte too; without this a shorter text would leave the old one's tail behind.
  std::memset(rec.b + f.offset, 0, static_cast<std::size_t>(f.max) + 1);
  rec.b[f.offset] = static_cast<unsigned char>(n);
  if (n) std::memcpy(rec.b + f.offset + 1, text.s, static_cast<std::size_t>(n));
}

void FillSummary(const PStr& summary, EntryRecord& rec, unsigned char letter, const uint8_t* table,
                 uint16_t dateFormat) {
  std::memset(rec.b, 0, 4);
  int at = 1;
  for (int i = 0; i < kSummaryFields; ++i) {
    PStr field = Copy(summary, at, kSummaryWidths[i]);
    docformat::XlateStr(field, table);
    SetText(rec, kSummaryTargets[i], field);
    at += kSummaryWidths[i];
  }
  PStr date1 = GetText(rec, entry::Date1), date2 = GetText(rec, entry::Date2);
  // Must precede NormaliseDate, which picks its parts by position: in format 1, "58/21/13" turns
  // into "31/12/85" and then 19851231.
  ReverseHebrewDate(date1, letter);
  ReverseHebrewDate(date2, letter);
  NormaliseDate(date1, false, dateFormat);
  NormaliseDate(date2, true, dateFormat);
  SetText(rec, entry::Date1, date1);
  SetText(rec, entry::Date2, date2);
}

void ReadSummary(plat::TextFile& doc, EntryRecord& rec, unsigned char letter, const uint8_t* table,
                 uint16_t dateFormat) {
  unsigned char line[plat::kMaxLine];
  std::size_t len = 0;
  PStr summary;
  for (int i = 1; i <= 4; ++i) {
    // A document of fewer lines reads empty lines; a read error leaves the
    // line empty as well, so that the entry gets short fields.
    if (plat::TextReadLine(doc, line, &len) != 0) len = 0;
    if (i >= 3) summary.Add(std::string_view(reinterpret_cast<const char*>(line), len));
  }
  plat::TextClose(doc);
  FillSummary(summary, rec, letter, table, dateFormat);
}

}  // namespace filer
