// Character translation tables.
//
// A 256-entry table turns document text into a sort form (SortTable: upper
// case, Hebrew-mode neutral characters folded back to ASCII) or a display form
// (AsciiTable: controls blanked, line-drawing codes turned into PC box
// characters), and XlateStr translates a string through it.
//
// Short build (module zph_xt), in this order:
//   1. entry c := c for every c
//   2. SortTable:  'a'..'z' (97..122) -> 'A'..'Z'
//   3. AsciiTable: 0..20 and 192..199 -> 32 (blank)
//   4. for c = 155..255: when the entry is above 128, entry := c - 128
//      (so 160 -> blank, 0xB1 -> '1', 0xC3 -> 'C' in SortTable; 192..199 stay
//      blank in AsciiTable; 155..158 -> 27..30; 208..212 -> 'P'..'T')
//   5. line drawing (code page 437 and 862 agree on these):
//        21..31   -> 217 191 218 192 180 195 193 194 197 179 196
//        159      -> 196
//        213..223 -> 188 187 201 200 185 204 202 203 206 186 205
//   Hebrew letters 128..154 keep their codes.
// Long build (module zph_xt1): steps 1 to 5, then
//        95 -> 196, 155 '[', 156 '\', 157 ']', 158 '^',
//        208 '@', 209 '{', 210 '|', 211 '}'
//   and 212 keeps its step-4 value 'T'.
// Every build sets Xname to "English & Hebrew".
//
// Each module that builds a table owns one (its state struct, reset by its
// start routine). XlateStr works on any 256-byte table, so the filing service
// translates through the case table it loads itself.
#pragma once

#include <array>
#include <cstdint>

#include "docformat/pstring.h"

namespace docformat {

enum class TableType : uint8_t { SortTable = 0, AsciiTable = 1 };

using Xtable = std::array<uint8_t, 256>;

constexpr int kXnameMax = 32;
constexpr const char* kXname = "English & Hebrew";

// The two builds on a table the caller owns.
void BuildShortXtable(Xtable& table, TableType T);
void BuildLongXtable(Xtable& table, TableType T);

// Replaces every character of s, positions 1 to its length, by its entry in
// the 256-byte table. The length is not translated; an empty s is unchanged.
void XlateStr(PStr& s, const uint8_t* table);
inline void XlateStr(PStr& s, const Xtable& table) { XlateStr(s, table.data()); }

// The state of one table module.
struct XtState {
  docformat::Xtable Xtable{};
  PStr Xname;  // at most kXnameMax characters
};

}  // namespace docformat

// Short table builder.
namespace zph_xt {
docformat::XtState& State();
// Module start: InitXtable(SortTable).
void Init();
// Fills the module's table with the short build of T and sets Xname.
void InitXtable(docformat::TableType T);
}  // namespace zph_xt

// Long table builder and the string translator.
namespace zph_xt1 {
docformat::XtState& State();
// Module start: InitXtable(SortTable).
void Init();
// Fills the module's table with the long build of T and sets Xname.
void InitXtable(docformat::TableType T);
// Translates s through this module's table.
void XlateStr(PStr& s);
}  // namespace zph_xt1

// A module without data; its start routine does nothing.
namespace zph_DD {
void Init();
}  // namespace zph_DD
