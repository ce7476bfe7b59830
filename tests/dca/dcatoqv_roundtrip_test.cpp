// A document through qvtodca and back through dcatoqv: the five header
// records come back as they were, and so do the text lines (their margins
// and text; command records, attribute lines and margin-text lines may take
// other forms on the way).
#include <gtest/gtest.h>

#include "dca/todca.h"
#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

std::vector<std::string> Records(const std::string& doc) {
  std::vector<std::string> out;
  std::size_t p = 0, e;
  while ((e = doc.find("\r\n", p)) != std::string::npos) {
    out.push_back(doc.substr(p, e - p));
    p = e + 2;
  }
  return out;
}

// Margins and text of the body's text lines (not command records), without
// the paragraph mark.
std::vector<std::string> TextLines(const std::string& doc, char mark) {
  std::vector<std::string> out;
  std::vector<std::string> recs = Records(doc);
  for (std::size_t i = 5; i < recs.size(); ++i) {
    const std::string& r = recs[i];
    if (r.size() < 6 || (r[0] != '1' && r[0] != '5') || (r.size() > 6 && r[6] == '\xC0')) continue;
    std::string t = r.substr(2);
    if (!t.empty() && t.back() == mark) t.pop_back();
    out.push_back(t);
  }
  return out;
}

TEST(DcatoqvRoundTrip, ExampleDocuments) {
  const char* src = std::getenv("QV_TEST_SRC");
  ASSERT_NE(src, nullptr);
  for (const char* name : {"book1.qvr", "book2.qvr", "hebrew.qhr"}) {
    std::string doc = ReadBytes(fs::path(src) / "examples" / name);
    ASSERT_GT(doc.size(), 640u) << name;
    TempDir t;
    fs::create_directory("back");
    WriteBytes(name, doc);
    plat::ConsoleCapture cap;
    ASSERT_EQ(plat::RunProgram(dca::QvtodcaMain, {name, "doc.dca"}), 0) << name;
    ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"doc.dca", std::string("back/") + name}), 0) << name;
    std::string back = ReadBytes(fs::path("back") / name);
    EXPECT_EQ(back.substr(0, 640), doc.substr(0, 640)) << name;
    char mark = std::string(name).find(".qhr") != std::string::npos ? '\xC3' : '\x03';
    EXPECT_EQ(TextLines(back, mark), TextLines(doc, mark)) << name;
    EXPECT_EQ(back.substr(back.size() - 5), std::string(1, mark) + "\r\n\r\n") << name;
  }
}

}  // namespace
