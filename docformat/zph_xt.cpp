// Short build of the translation table (steps 1 to 5 of xtable.h).
#include "docformat/xtable.h"

namespace docformat {

namespace {

// Step 5: document line-drawing codes to PC box characters.
constexpr uint8_t kSingleLines[] = {217, 191, 218, 192, 180, 195, 193, 194, 197, 179, 196};  // codes 21..31
constexpr uint8_t kDoubleLines[] = {188, 187, 201, 200, 185, 204, 202, 203, 206, 186, 205};  // codes 213..223
constexpr int kSingleFirst = 21, kDoubleFirst = 213;
constexpr int kHebrewModeLow = 155;  // step 4: Hebrew-mode forms fold back by 128

}  // namespace

void BuildShortXtable(Xtable& table, TableType T) {
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
  if (T == TableType::SortTable)
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 32);
  if (T == TableType::AsciiTable) {
    for (int c = 0; c <= 20; ++c) table[c] = ' ';
    for (int c = 192; c <= 199; ++c) table[c] = ' ';
  }
  for (int c = kHebrewModeLow; c <= 255; ++c)
    if (table[c] > 128) table[c] = static_cast<uint8_t>(c - 128);
  for (int i = 0; i < 11; ++i) {
    table[kSingleFirst + i] = kSingleLines[i];
    table[kDoubleFirst + i] = kDoubleLines[i];
  }
  table[159] = 196;
}

}  // namespace docformat

namespace zph_xt {

namespace {
docformat::XtState g;
}

docformat::XtState& State() { return g; }

void Init() {
  g = docformat::XtState{};
  InitXtable(docformat::TableType::SortTable);
}

void InitXtable(docformat::TableType T) {
  docformat::BuildShortXtable(g.Xtable, T);
  g.Xname = docformat::kXname;
}

}  // namespace zph_xt
