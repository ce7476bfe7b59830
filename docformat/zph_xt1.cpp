// Long build of the translation table and the string translator.
#include "docformat/xtable.h"

namespace docformat {

namespace {

// After the short build: the Hebrew-mode brackets and the other neutral
// characters without a +128 form go back to their ASCII characters, and '_'
// becomes a horizontal line. 212 (Hebrew-mode '~') keeps 'T'.
struct Entry {
  uint8_t code, becomes;
};
constexpr Entry kLongEntries[] = {
    {95, 196}, {155, '['}, {156, '\\'}, {157, ']'}, {158, '^'}, {208, '@'}, {209, '{'}, {210, '|'}, {211, '}'},
};

}  // namespace

void BuildLongXtable(Xtable& table, TableType T) {
  BuildShortXtable(table, T);
  for (const Entry& e : kLongEntries) table[e.code] = e.becomes;
}

void XlateStr(PStr& s, const uint8_t* table) {
  for (int i = 1; i <= s.Length(); ++i) s.Set(i, table[s.At(i)]);
}

}  // namespace docformat

namespace zph_xt1 {

namespace {
docformat::XtState g;
}

docformat::XtState& State() { return g; }

void Init() {
  g = docformat::XtState{};
  InitXtable(docformat::TableType::SortTable);
}

void InitXtable(docformat::TableType T) {
  docformat::BuildLongXtable(g.Xtable, T);
  g.Xname = docformat::kXname;
}

void XlateStr(PStr& s) { docformat::XlateStr(s, g.Xtable); }

}  // namespace zph_xt1
