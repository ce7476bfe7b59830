// doctext: the exported text of documents, the flag and directory arguments,
// and the failures.
#include "docutil/doctext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docutil_test_util.h"

namespace {

using namespace dutest;

// Runs doctext on small documents and compares the whole output file byte for byte. A test writes
// its input into a temporary current directory, calls DoctextMain through RunHeadless with input
// name, output name and, where needed, flag and directory, then looks at the exit code, the
// messages and the files left behind. The failure tests also check that a document or an earlier
// output keeps its contents.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

struct ExportCase {
  const char* what;
  std::string doc;
  // The third argument. A value starting with T or t turns Hebrew lines round; the empty string
  // and "F" do not.
  std::string flag;
  std::string text;  // the whole output file
};

// Indentation is the near margin less one plus the leading NULs: margin 2 and two NULs give 3
// blanks. Reversed Hebrew is instead filled up to its far margin: 20 - 5 = 15 blanks, or 10 - 2 =
// 8 once the mark is dropped, and none when 5 characters meet margin 3. The expected texts end
// with one more CR LF, the closing empty line, which stands alone when no record is exported.
TEST(Doctext, ExportedText) {
  const std::string heb5 = Bytes({0x80, 0x81, 0x82, 0x83, 0x84});
  const std::string heb5rev = Bytes({0x84, 0x83, 0x82, 0x81, 0x80});
  const std::vector<ExportCase> cases = {
      {"near margin 3 and a paragraph mark: two blanks, the mark dropped",
       Doc(1, 80, {Rec('1', 1, 3, 80, "Hello\x03")}), "", "  Hello\r\n\r\n"},
      {"leading NULs become indentation", Doc(1, 80, {Rec('1', 0, 2, 80, std::string("\0\0ab", 4))}), "",
       "   ab\r\n\r\n"},
      {"Hebrew with T: 15 blanks, then the 5 characters reversed", Doc(2, 80, {Rec('1', 0, 1, 20, heb5)}), "T",
       std::string(15, ' ') + heb5rev + "\r\n\r\n"},
      {"Hebrew with t reverses as T does", Doc(2, 80, {Rec('1', 0, 1, 20, heb5)}), "true",
       std::string(15, ' ') + heb5rev + "\r\n\r\n"},
      {"Hebrew with T and a paragraph mark ends at the far margin", Doc(2, 80, {Rec('1', 1, 1, 10, "\x80\x81\xC3")}),
       "T", std::string(8, ' ') + "\x81\x80" + "\r\n\r\n"},
      {"Hebrew longer than its far margin gets no blanks", Doc(2, 80, {Rec('1', 0, 1, 3, heb5)}), "T",
       heb5rev + "\r\n\r\n"},
      {"Hebrew without the flag keeps the stored order", Doc(2, 80, {Rec('1', 0, 3, 20, heb5)}), "",
       "  " + heb5 + "\r\n\r\n"},
      {"Hebrew with another flag keeps the stored order", Doc(2, 80, {Rec('1', 0, 3, 20, heb5)}), "F",
       "  " + heb5 + "\r\n\r\n"},
      {"a document of command records only",
       Doc(1, 80,
           {Rec('1', 0, 1, 80, "\xC0P"), Rec('1', 0, 1, 80,
                                             "\xC0"
                                             "B")}),
       "", "\r\n"},
      {"margin text without its four tag characters, ruler lines too",
       Doc(1, 80, {Rec('2', 0, 1, 80, "AH1CPage #"), Rec('3', 0, 1, 80, std::string("\0\0\xFD\0\xFC", 5))}), "",
       "Page #\r\n  } |\r\n\r\n"},
      {"the short display table", Doc(1, 80, {Rec('1', 0, 1, 80, "\x9B\xD0\xD1\xD4_\x15\xDF\xB1\xA0\x07\xC3")}), "",
       Bytes({27, 'P', 'Q', 'T', '_', 217, 205, '1', ' ', ' ', ' '}) + "\r\n\r\n"},
      {"another language keeps the whole record", Doc(3, 80, {Rec('1', 1, 1, 80, "ab\x03")}), "", "110150ab \r\n\r\n"},
      {"attribute lines are not exported; version 4 documents are read",
       Doc(1, 80, {Rec('0', 0, 1, 80, "\x01"), Rec('1', 0, 1, 80, "u"), Rec('5', 0, 1, 80, "end")}, false), "",
       "u\r\nend\r\n\r\n"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WriteBytes("doc.qvr", c.doc);
    Outcome r = RunHeadless(DoctextMain, {"doc.qvr", "out.txt", c.flag});
    EXPECT_EQ(r.code, 0) << c.what << r.err;
    EXPECT_EQ(ReadBytes("out.txt"), c.text) << c.what;
    // Nothing is shown or asked.
    EXPECT_TRUE(plat::HeadlessFrames().empty()) << c.what;
    // Both streams are joined, so a message on either one fails the case.
    EXPECT_EQ(r.out + r.err, "") << c.what;
  }
}

// The directory applies to input and output alike, with or without a closing backslash. An empty
// or absent argument means the current directory.
TEST(Doctext, DirectoryArgument) {
  const std::string doc = Doc(1, 80, {Rec('1', 0, 1, 80, "x")});
  const struct {
    plat::Args args;
    const char* where;  // the directory both files are in, relative to the test's
  } cases[] = {
      {{"doc.qvr", "out.txt", "F", "sub"}, "sub"},
      {{"doc.qvr", "out.txt", "F", "sub\\"}, "sub"},
      {{"doc.qvr", "out.txt", "", ""}, "."},
      {{"doc.qvr", "out.txt"}, "."},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Made for the "." cases too. The document is written to one place only, so a program looking
    // in the other directory finds no input.
    fs::create_directory("sub");
    WriteBytes(fs::path(c.where) / "doc.qvr", doc);
    Outcome r = RunHeadless(DoctextMain, c.args);
    EXPECT_EQ(r.code, 0) << c.where << r.err;
    EXPECT_EQ(ReadBytes(fs::path(c.where) / "out.txt"), "x\r\n\r\n") << c.where;
  }
}

TEST(Doctext, OutputNamedAsTheInputIsRefused) {
  TempDir tmp;
  const std::string doc = Doc(1, 80, {Rec('1', 0, 1, 80, "x")});
  WriteBytes("DOC.QVR", doc);
  // The file is "DOC.QVR" and the arguments spell it in two other ways, so the comparison of names
  // must ignore case. The refusal goes to standard error, while the exit code stays 0.
  Outcome r = RunHeadless(DoctextMain, {"doc.qvr", "Doc.Qvr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("is the document itself"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("DOC.QVR"), doc);
}

// The input must be found before the output is created; creating first would empty "earlier copy".
TEST(Doctext, MissingInputLeavesAnExistingOutputAlone) {
  TempDir tmp;
  WriteBytes("out.txt", "earlier copy");
  Outcome r = RunHeadless(DoctextMain, {"none.qvr", "out.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("out.txt"), "earlier copy");
}

TEST(Doctext, FailedCreateEndsWithItsErrorNumber) {
  TempDir tmp;
  WriteBytes("doc.qvr", Doc(1, 80, {Rec('1', 0, 1, 80, "x")}));
  // Makes the first create fail with error 5. The input exists, so the run gets as far as creating
  // its output.
  plat::FailNthCall(plat::FileOp::Create, 1, 5);
  Outcome r = RunHeadless(DoctextMain, {"doc.qvr", "out.txt"});
  // The fault setting is global and would otherwise reach into later tests.
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(r.err.find("Runtime error 005"), std::string::npos) << r.err;
}

TEST(Doctext, TooFewArgumentsGiveTheUsage) {
  TempDir tmp;
  // One argument is too few, as the output name is required. The usage text goes to standard error
  // with exit code 0.
  Outcome r = RunHeadless(DoctextMain, {"doc.qvr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("Usage: doctext"), std::string::npos);
}

}  // namespace
