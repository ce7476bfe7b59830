// qvtodca then dcatoqv, over the example book and over generated documents
// of both languages: the header records, the text, the page ends, the index
// entries, the attribute runs and the tab fills come back, a second round
// trip gives the same document again, and the contents and index made from
// the round-tripped book are those of the original.
//
// What the DCA form does not carry, and so never comes back:
//   - the name field of header record 1 (columns 0 to 15): dcatoqv makes it
//     from its output name;
//   - ruler lines as they stood: dcatoqv draws a ruler line of its own (with
//     '[' and ']' margin markers) wherever a format takes effect, so ruler
//     lines are left out of the comparison;
//   - the page end of the document's last line: dcatoqv writes the last
//     line as type '1' (a page end there begins no page);
//   - attribute lines whose bytes are all 0: they describe nothing, and a
//     line without attributes comes back without one;
//   - the emphasis of a run marked with the index mark: the run becomes an
//     index entry and stays in the text without its emphasis controls;
//   - in a version-4 document, record 1 as it stood: qvtodca takes its older
//     fields into the format unit and dcatoqv rebuilds record 1 from them
//     (records 2 to 4 come back as they were);
//   - a page end ('P' record) inside a paragraph: dcatoqv ends the line
//     before it as a paragraph, with the paragraph mark (the documents made
//     here put page ends between paragraphs).
#include <gtest/gtest.h>

#include <random>

#include "dca/dcatoqv.h"
#include "lists/qvcont.h"
#include "lists/qvindx.h"
#include "qvtodca_test_util.h"

namespace qvtodcatest {
// The byte of two hexadecimal digits at a column of a header record.
inline int HexByte(const std::string& rec, std::size_t col) {
  if (rec.size() < col + 2) return 0;
  return std::stoi(rec.substr(col, 2), nullptr, 16);
}
}  // namespace qvtodcatest

namespace {

using namespace qvtodcatest;
namespace fs = std::filesystem;

std::vector<std::string> Records(const std::string& doc) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < doc.size()) {
    std::size_t e = doc.find("\r\n", i);
    if (e == std::string::npos) e = doc.size();
    r.push_back(doc.substr(i, e - i));
    i = e + 2;
  }
  return r;
}

// One body item as the comparison sees it: a text line (its text and its
// attribute bytes, trailing zero attributes dropped), an index record, or a
// page end; each with the page it stands on.
struct Item {
  char kind;  // 'T' text line, 'X' index record, 'P' page end
  std::string text, attrs;
  int page;
  bool operator==(const Item& o) const {
    return kind == o.kind && text == o.text && attrs == o.attrs && page == o.page;
  }
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << i.kind << " p" << i.page << " [" << Hex(i.text) << "] attrs [" << Hex(i.attrs) << "]";
}

// Pages counted as the line reader counts them: a type-'5' line ends its
// page; a 'P' record ends one unless it follows a type-'5' line directly.
// Index records are taken without their closing paragraph mark (dcatoqv
// gives every one of them one). With an index mark, the attribute bits of
// that value are left out (a marked run comes back as an index record of its
// own, before its line, and without its emphasis); `extra` then says that
// index records not in the original may stand before a text line.
std::vector<Item> Items(const std::string& doc) {
  std::vector<Item> out;
  auto recs = Records(doc);
  const int indexMark = recs.size() > 4 ? qvtodcatest::HexByte(recs[4], 64) : 0;
  const char mark = recs.size() > 0 && recs[0].substr(24, 2) == "01" ? '\x03' : '\xC3';
  int page = 1;
  bool ended = false;  // the last text line ended a page
  bool nextPage = false;
  std::string attr;
  for (std::size_t i = 5; i < recs.size(); ++i) {
    const std::string& r = recs[i];
    if (r.size() < 6) continue;
    if (r[0] == '0') {
      attr = r.substr(6);
      continue;
    }
    if (r[0] == '3') continue;
    bool command = r.size() > 6 && static_cast<unsigned char>(r[6]) == 0xC0;
    if (r[0] == '2') {
      if (nextPage) ++page, nextPage = false;
      ended = false;
      attr.clear();
      continue;
    }
    if (command) {
      char letter = r.size() > 7 ? r[7] : 0;
      if (letter == 'P') {
        if (!ended) {
          out.push_back({'P', "", "", page});
          nextPage = true;
        }
        ended = true;
        continue;
      }
      if (letter == 'I' || letter == 'J') {
        if (nextPage) ++page, nextPage = false;
        ended = false;
        std::string t = r.substr(7);
        if (!t.empty() && t.back() == mark) t.pop_back();
        out.push_back({'X', t, "", page});
      }
      continue;
    }
    if (nextPage) ++page, nextPage = false;
    Item it{'T', r.substr(6), attr.substr(0, std::min(attr.size(), r.size() - 6)), page};
    if (indexMark != 0)
      for (char& a : it.attrs)
        if ((a & 0x0F) == indexMark) a = static_cast<char>(a & 0xF0);
    while (!it.attrs.empty() && it.attrs.back() == '\0') it.attrs.pop_back();
    out.push_back(it);
    attr.clear();
    ended = r[0] == '5';
    if (ended) {
      out.push_back({'P', "", "", page});
      nextPage = true;
    }
  }
  // The page end of the document's last line ends no page.
  if (!out.empty() && out.back().kind == 'P') out.pop_back();
  return out;
}

struct Trip {
  int q = -1, d = -1;
  std::string dca, back, qlog, dlog;
};

// One document through both converters in a scratch directory.
Trip RoundTrip(const std::string& doc, bool hebrew) {
  dcatest::TempDir dir;
  const char* in = hebrew ? "in.qhr" : "in.qvr";
  const char* back = hebrew ? "back.qhr" : "back.qvr";
  dcatest::WriteBytes(dir / in, doc);
  Trip t;
  plat::ConsoleCapture cap;
  t.q = plat::RunProgram(dca::QvtodcaMain, {in, "mid.dca"});
  t.qlog = dcatest::ReadBytes(dir / "qvtodca.err");
  t.d = plat::RunProgram(DcatoqvMain, {"mid.dca", back});
  t.dlog = dcatest::ReadBytes(dir / "dcatoqv.err");
  t.dca = dcatest::ReadBytes(dir / "mid.dca");
  t.back = dcatest::ReadBytes(dir / back);
  return t;
}

// Header records 1 (but the name) to 5 as they were; the body items as they
// were; a second trip gives the first one's document again.
void ExpectRoundTrip(const std::string& doc, bool hebrew, const std::string& what) {
  Trip t = RoundTrip(doc, hebrew);
  ASSERT_EQ(t.q, 0) << what << "\n" << t.qlog;
  ASSERT_EQ(t.d, 0) << what << "\n" << t.dlog;
  EXPECT_EQ(t.qlog, "") << what;
  EXPECT_EQ(t.dlog, "") << what;
  auto a = Records(doc), b = Records(t.back);
  ASSERT_GE(b.size(), 6u) << what;
  EXPECT_EQ(b[0].substr(16), a[0].substr(16)) << what;
  for (std::size_t r = 1; r < 5; ++r) EXPECT_EQ(Hex(b[r]), Hex(a[r])) << what << " record " << r + 1;
  auto ia = Items(doc), ib = Items(t.back);
  const bool runs = HexByte(a[4], 64) != 0;
  std::size_t j = 0;
  for (std::size_t k = 0; k < ia.size(); ++k, ++j) {
    // The index records made of marked runs.
    while (runs && j < ib.size() && ib[j].kind == 'X' && !(ia[k] == ib[j])) ++j;
    if (j >= ib.size() || !(ia[k] == ib[j])) {
      ADD_FAILURE() << what << ": item " << k << "\n  was  " << ia[k] << "\n  back "
                    << (j < ib.size() ? ib[j] : Item{'-', "", "", 0});
      break;
    }
  }
  while (runs && j < ib.size() && ib[j].kind == 'X') ++j;
  EXPECT_EQ(j, ib.size()) << what << ": items after the last one";
  std::string again = t.back;
  again.replace(0, 16, a[0].substr(0, 16));
  Trip t2 = RoundTrip(again, hebrew);
  EXPECT_EQ(t2.d, 0) << what;
  std::size_t diff = 16;
  while (diff < t.back.size() && diff < t2.back.size() && t.back[diff] == t2.back[diff]) ++diff;
  EXPECT_TRUE(t2.back.size() == t.back.size() && diff == t.back.size())
      << what << ": the second round trip differs at byte " << diff << ": "
      << Hex(t.back.substr(diff > 40 ? diff - 40 : 0, 80)) << "\n  then "
      << Hex(t2.back.substr(diff > 40 ? diff - 40 : 0, 80));
}

// ---- Generated documents ----

struct Gen {
  std::mt19937 rng;
  bool hebrew;
  explicit Gen(uint32_t seed, bool heb) : rng(seed), hebrew(heb) {}
  int Pick(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

  char Letter() {
    if (hebrew) return static_cast<char>(0x80 + Pick(0, 26));
    return static_cast<char>((Chance(10) ? 'A' : 'a') + Pick(0, 25));
  }
  char Blank() const { return hebrew ? '\xA0' : ' '; }
  char Mark() const { return hebrew ? '\xC3' : '\x03'; }
  char Fill() const { return hebrew ? '\xC1' : '\x01'; }

  std::string Word() {
    std::string w;
    int n = Pick(1, 9);
    for (int i = 0; i < n; ++i) w += Letter();
    if (!hebrew && Chance(5)) w = std::to_string(Pick(1, 999));
    return w;
  }

  // A line of words up to `width` characters that starts with a letter.
  std::string Words(int width) {
    std::string s = Word();
    for (;;) {
      std::string w = Word();
      if (static_cast<int>(s.size() + 1 + w.size()) > width) break;
      s += Blank();
      s += w;
    }
    return s;
  }

  std::string Index() {
    std::string main = Word(), sub = Chance(50) ? Word() : "";
    char sep = hebrew ? '\xA1' : '!';
    return Command(std::string(Chance(70) ? "I" : "J") + main + (sub.empty() ? "" : sep + sub));
  }

  Doc Make() {
    Doc d = DefaultDoc(hebrew);
    SetHex(d.rec[0], 32, 60, 4);
    SetHex(d.rec[0], 48, 60, 4);
    SetHex(d.rec[0], 64, Chance(50) ? 1 : 0);
    SetHex(d.rec[0], 108, Pick(10, 40));
    SetHex(d.rec[4], 50, Pick(0, 60));
    SetHex(d.rec[4], 52, Pick(0, 60));
    const bool typeFive = d.rec[0][65] == '1';
    // The ruler of the document: margins at 1 and 60, stops at 6, 11, 21, 31.
    std::string ruler(59, '\0');
    ruler[0] = hebrew ? ']' : '[';
    ruler[58] = hebrew ? '[' : ']';
    for (int c : {6, 11, 21, 31}) ruler[static_cast<std::size_t>(c - 1)] = '\xFD';
    d.lines.push_back(Line('3', '0', 1, 60, ruler));
    if (Chance(50)) d.lines.push_back(Line('2', '0', 1, 60, hebrew ? "\x8B\x92\xB1\x8E" + Word() : "AH1C" + Word()));
    int paragraphs = Pick(3, 60);
    for (int p = 0; p < paragraphs; ++p) {
      int kind = Pick(1, 100);
      if (kind <= 10) {
        // A heading: a contents entry.
        std::string t = Words(40) + Mark();
        std::string a(t.size(), '\0');
        a.back() = '\x04';
        d.lines.push_back(Line('0', '1', 1, 60, a));
        d.lines.push_back(Line('1', '1', 1, 60, t));
      } else if (kind <= 18) {
        d.lines.push_back(Index());
      } else if (kind <= 22) {
        d.lines.push_back(Command("P"));
      } else if (kind <= 28) {
        // A line that opens with tab fill up to the stop at column 6.
        d.lines.push_back(Line('1', '1', 1, 60, std::string(5, Fill()) + Words(45) + Mark()));
      } else {
        int lines = Pick(1, 6);
        for (int l = 0; l < lines; ++l) {
          bool last = l == lines - 1;
          std::string t = Words(55);
          if (hebrew && Chance(15)) t += std::string(1, Blank()) + "abc";
          if (last) t += Mark();
          if (Chance(20)) {
            // An underlined or emphasised word.
            std::string a(t.size(), '\0');
            std::size_t from = t.find(Blank());
            if (from != std::string::npos) {
              std::size_t to = t.find(Blank(), from + 1);
              if (to == std::string::npos) to = t.size() - (last ? 1 : 0);
              for (std::size_t k = from + 1; k < to; ++k) a[k] = Chance(50) ? '\x01' : '\x02';
              d.lines.push_back(Line('0', last ? '1' : '0', 1, 60, a));
            }
          }
          d.lines.push_back(Line('1', last ? '1' : '0', 1, 60, t));
        }
      }
    }
    if (typeFive) MarkPageEnds(d);
    return d;
  }

  // With page-end marking, the last text line of every page is of type '5',
  // as the word processor stores it: every lines-per-page text lines, and
  // before a 'P' record.
  static void MarkPageEnds(Doc& d) {
    const int perPage = std::stoi(d.rec[0].substr(108, 2), nullptr, 16);
    int count = 0;
    std::size_t lastText = 0;
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
      std::string& l = d.lines[i];
      if (l[0] != '1') continue;
      bool command = l.size() > 6 && static_cast<unsigned char>(l[6]) == 0xC0;
      if (command && l[7] == 'P') {
        if (count > 0) d.lines[lastText][0] = '5';
        count = 0;
      } else if (!command && ++count == perPage) {
        l[0] = '5';
        count = 0;
      } else if (!command) {
        lastText = i;
      }
    }
  }
};

class GeneratedRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(GeneratedRoundTrip, DocumentsComeBack) {
  const bool hebrew = GetParam();
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Gen g(seed * 7919u + (hebrew ? 1u : 0u), hebrew);
    Doc d = g.Make();
    ExpectRoundTrip(d.Bytes(), hebrew, std::string(hebrew ? "Hebrew" : "English") + " seed " + std::to_string(seed));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, GeneratedRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Hebrew" : "English"; });

// ---- The example book ----

TEST(DcaRoundTrip, ExampleDocuments) {
  for (const char* name : {"book1.qvr", "book2.qvr", "book3.qvr", "hebrew.qhr"}) {
    std::string doc = dcatest::ReadBytes(qvtest::SourcePath("examples") / name);
    ASSERT_GT(doc.size(), 640u) << name;
    ExpectRoundTrip(doc, std::string(name).ends_with(".qhr"), name);
  }
}

// The contents and the index of the example book, made from the documents
// and made again from their round trip, are the same.
TEST(DcaRoundTrip, ExampleBookKeepsItsContentsAndIndex) {
  dcatest::TempDir tmp;
  const fs::path dir = tmp / "";
  const fs::path ex = qvtest::SourcePath("examples");
  fs::create_directory(dir / "orig");
  fs::create_directory(dir / "trip");
  std::string list = dcatest::ReadBytes(ex / "book.lst");
  dcatest::WriteBytes(dir / "orig" / "book.lst", list);
  dcatest::WriteBytes(dir / "trip" / "book.lst", list);
  dcatest::WriteBytes(dir / "book.lst", list);
  for (const char* name : {"book1.qvr", "book2.qvr", "book3.qvr"}) {
    dcatest::WriteBytes(dir / "orig" / name, dcatest::ReadBytes(ex / name));
    plat::ConsoleCapture cap;
    ASSERT_EQ(plat::RunProgram(dca::QvtodcaMain, {std::string("orig/") + name, "mid.dca"}), 0) << name;
    ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"mid.dca", std::string("trip/") + name}), 0) << name;
    EXPECT_EQ(dcatest::ReadBytes(dir / "dcatoqv.err"), "") << name;
  }
  for (const char* d : {"orig", "trip"}) {
    qvtest::Outcome c = qvtest::RunHeadless(QvcontMain, {"book.lst", "cont.qvr", "T", std::string(d) + "/"});
    ASSERT_EQ(c.code, 0) << d << c.out;
    qvtest::Outcome x = qvtest::RunHeadless(QvindxMain, {"book.lst", "indx.qvr", "1", "T", std::string(d) + "/"});
    ASSERT_EQ(x.code, 0) << d << x.out;
  }
  std::string contents = dcatest::ReadBytes(dir / "orig" / "cont.qvr");
  std::string index = dcatest::ReadBytes(dir / "orig" / "indx.qvr");
  // The book has contents entries and index entries to lose.
  ASSERT_GT(Records(contents).size(), 8u);
  ASSERT_GT(Records(index).size(), 8u);
  EXPECT_EQ(Hex(dcatest::ReadBytes(dir / "trip" / "cont.qvr").substr(16)), Hex(contents.substr(16)));
  EXPECT_EQ(Hex(dcatest::ReadBytes(dir / "trip" / "indx.qvr").substr(16)), Hex(index.substr(16)));
}

}  // namespace
