// qvtodca and dcatoqv together: the example documents go to DCA and back.
// The five header records come back whole but for the name field, which the
// reader makes from its output name; the text of the body lines comes back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dca/dcatoqv.h"
#include "qvtodca_test_util.h"

namespace {

using namespace qvtodcatest;
namespace fs = std::filesystem;

fs::path Examples() { return qvtest::SourcePath("examples"); }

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

// The text of the body's text lines (types 1 and 5, no command records), in
// order, with the paragraph marks and line ends left out.
std::string BodyText(const std::vector<std::string>& recs, unsigned char parMark) {
  std::string t;
  for (std::size_t i = 5; i < recs.size(); ++i) {
    const std::string& r = recs[i];
    if (r.size() < 6 || (r[0] != '1' && r[0] != '5')) continue;
    if (r.size() > 6 && static_cast<unsigned char>(r[6]) == 0xC0) continue;
    for (std::size_t k = 6; k < r.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(r[k]);
      if (c == parMark || c == 0x00 || c == 0x01 || c == 0xC1) continue;
      t += static_cast<char>(c);
    }
    t += ' ';
  }
  return t;
}

// The texts of the index command records, without a closing paragraph mark.
std::vector<std::string> IndexEntries(const std::vector<std::string>& recs, unsigned char parMark) {
  std::vector<std::string> e;
  for (std::size_t i = 5; i < recs.size(); ++i) {
    const std::string& r = recs[i];
    if (r.size() < 8 || static_cast<unsigned char>(r[6]) != 0xC0 || (r[7] != 'I' && r[7] != 'J')) continue;
    std::string t = r.substr(7);
    if (!t.empty() && static_cast<unsigned char>(t.back()) == parMark) t.pop_back();
    e.push_back(t);
  }
  return e;
}

TEST(QvtodcaRoundTrip, ExampleDocumentsKeepTheirHeaderAndText) {
  struct Case {
    const char* name;
    const char* back;
    bool marked;
  } cases[] = {{"book1.qvr", "back.qvr", true},
               {"book2.qvr", "back.qvr", true},
               {"book3.qvr", "back.qvr", false},
               {"hebrew.qhr", "back.qhr", false}};
  for (const Case& c : cases) {
    std::string original = dcatest::ReadBytes(Examples() / c.name);
    ASSERT_GT(original.size(), 640u) << c.name;
    dcatest::TempDir dir;
    dcatest::WriteBytes(dir / c.name, original);
    {
      plat::ConsoleCapture cap;
      ASSERT_EQ(plat::RunProgram(dca::QvtodcaMain, {c.name, "mid.dca"}), 0) << c.name << cap.out;
      ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"mid.dca", c.back}), 0) << c.name << cap.out;
    }
    EXPECT_EQ(dcatest::ReadBytes(dir / "qvtodca.err"), "") << c.name;
    std::string back = dcatest::ReadBytes(dir / c.back);
    auto a = Records(original), b = Records(back);
    ASSERT_GE(b.size(), 5u) << c.name;
    // Record 1: the name field is "BACK" blank-padded; the rest as it was.
    EXPECT_EQ(b[0].substr(0, 16), "4241434B20202020") << c.name;
    EXPECT_EQ(b[0].substr(16), a[0].substr(16)) << c.name;
    for (int r = 1; r < 5; ++r)
      EXPECT_EQ(Hex(b[static_cast<std::size_t>(r)]), Hex(a[static_cast<std::size_t>(r)]))
          << c.name << " record " << r + 1;
    unsigned char mark = c.back[6] == 'h' ? 0xC3 : 0x03;
    EXPECT_EQ(BodyText(b, mark), BodyText(a, mark)) << c.name;
    // The index records come back in their order, a 'J' entry with its own
    // text only. The first two books mark index words (index mark 1), which
    // add records of their own.
    auto ia = IndexEntries(a, mark), ib = IndexEntries(b, mark);
    std::size_t k = 0;
    for (const std::string& e : ib)
      if (k < ia.size() && e == ia[k]) ++k;
    EXPECT_EQ(k, ia.size()) << c.name;
    if (c.marked) {
      EXPECT_GT(ib.size(), ia.size()) << c.name;
    }
  }
}

// A command record without a DCA form comes back as it stood; a Hebrew run in
// an English line comes back in its order; underline comes back as the
// attribute line of its text.
TEST(QvtodcaRoundTrip, RemarkRecordReversedRunAndUnderline) {
  Doc d = DefaultDoc();
  d.lines = {Command("R12"), Line('0', '1', 1, 80, std::string("\0\0\x01\x01\x01", 5)),
             Text("AB\x80\x81"
                  "C ab\x03",
                  '1'),
             Text("plain line\x03", '1')};
  dcatest::TempDir dir;
  dcatest::WriteBytes(dir / "in.qvr", d.Bytes());
  {
    plat::ConsoleCapture cap;
    ASSERT_EQ(plat::RunProgram(dca::QvtodcaMain, {"in.qvr", "mid.dca"}), 0);
    ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"mid.dca", "back.qvr"}), 0);
  }
  EXPECT_EQ(dcatest::ReadBytes(dir / "qvtodca.err"), LogLine("WARNING! Unsupported instruction (ignored)", false));
  auto b = Records(dcatest::ReadBytes(dir / "back.qvr"));
  ASSERT_GE(b.size(), 9u);
  EXPECT_EQ(Hex(b[5]), Hex(Command("R12")));
  std::size_t t = 6;
  while (t < b.size() && (b[t].size() < 6 || b[t].substr(6) != "AB\x80\x81"
                                                               "C ab\x03"))
    ++t;
  ASSERT_LT(t, b.size()) << "the line with the Hebrew run";
  ASSERT_EQ(b[t - 1][0], '0');
  std::string attrs = b[t - 1].substr(6, 10);
  attrs.resize(10, '\0');
  EXPECT_EQ(Hex(attrs), Hex(std::string("\0\0\x01\x01\x01\0\0\0\0\0", 10)));
  bool plain = false;
  for (std::size_t k = t + 1; k < b.size(); ++k)
    plain = plain || (b[k].size() > 6 && b[k][0] == '1' && b[k].substr(6) == "plain line\x03");
  EXPECT_TRUE(plain);
}

}  // namespace
