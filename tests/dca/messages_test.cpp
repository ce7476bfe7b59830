// The converters' frame: command line, exit codes, message tables and the
// message log, run through a stand-in conversion.
#include "dca/messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "dca_test_util.h"
#include "platform/runner.h"

namespace {

using namespace dca;
using dcatest::ReadBytes;
using dcatest::TempDir;
using dcatest::WriteBytes;
namespace fs = std::filesystem;

// What the stand-in conversion logs and returns.
std::vector<int> gReport;
// The globals outlive a test, so each test whose run gets as far as the conversion sets both
// gReport and gResult before it calls Go. They are independent: a conversion may report an error
// and still return 0.
int gResult = 0;
std::string gOutName;
// LastMessage is sampled while the conversion is still running, since the tests look at it only
// after the frame has returned.
int gLastSeen = 0;

// The single byte written lets a test see that the conversion's output reached the file. Messages
// go out in the order of gReport, which decides both the lines of the log and the value
// LastMessage ends on.
int FakeConvert(plat::File&, plat::File& out, const std::string& outName) {
  gOutName = outName;
  (void)plat::FileWrite(out, "x", 1);
  for (int n : gReport) ReportMessage(n);
  gLastSeen = LastMessage();
  return gResult;
}

// The runner passes nothing but arguments, so these two bind the converter. Its value decides the
// program name in the usage line, the name of the log file, the closing error sentence and the
// message table.
int DcatoqvFrame(const plat::Args& a) { return ConverterMain(Converter::DcaToQv, a, FakeConvert); }
int QvtodcaFrame(const plat::Args& a) { return ConverterMain(Converter::QvToDca, a, FakeConvert); }

using qvtest::Outcome;
Outcome Go(plat::ProgramMain m, const plat::Args& a) { return qvtest::Run(m, a); }

// The loop takes its width from MessageWidth and so cannot notice a wrong one by itself; the fixed
// numbers after it pin the widths down. Error -4 of dcatoqv has 57 characters and fills its width,
// while error -1 has 31 and gets 26 blanks.
TEST(DcaMessages, TextsArePaddedToTheirTableWidth) {
  struct Case {
    Converter c;
    int n;
    const char* text;
  } cases[] = {
      {Converter::DcaToQv, -1, "ERROR in reading DCA input file"},
      {Converter::DcaToQv, -4, "ERROR - Unexpected structured field (Error in DCA format)"},
      {Converter::DcaToQv, -10, "ERROR - Error encountered in remarks at beginning of file"},
      {Converter::DcaToQv, 1, "WARNING! Unexpected structured field (ignored)"},
      {Converter::DcaToQv, 11, "WARNING! Converting English-only file into a Hebrew file"},
      {Converter::DcaToQv, 18, "WARNING! Illegal margin text position specification"},
      {Converter::QvToDca, -4, "ERROR reading first QV records from input file!"},
      {Converter::QvToDca, 6, "WARNING! Text Unit too big (new page opened)"},
      {Converter::QvToDca, 7, "WARNING! Error in line header (far\near margin) "},
  };
  for (const Case& c : cases) {
    std::string want = c.text;
    want.resize(static_cast<std::size_t>(MessageWidth(c.c, c.n)), ' ');
    EXPECT_EQ(MessageText(c.c, c.n), want) << c.n;
  }
  // The width depends on the converter and on the sign of the number: errors and warnings are
  // padded separately.
  EXPECT_EQ(MessageWidth(Converter::DcaToQv, -3), 57);
  EXPECT_EQ(MessageWidth(Converter::DcaToQv, 3), 56);
  EXPECT_EQ(MessageWidth(Converter::QvToDca, -3), 50);
  EXPECT_EQ(MessageWidth(Converter::QvToDca, 3), 48);
  // The first number past either end of a table gives an empty text: dcatoqv has -10 to 18,
  // qvtodca -4 to 7. Zero lies between errors and warnings and has no text either.
  EXPECT_EQ(MessageText(Converter::DcaToQv, -11), "");
  EXPECT_EQ(MessageText(Converter::DcaToQv, 19), "");
  EXPECT_EQ(MessageText(Converter::QvToDca, -5), "");
  EXPECT_EQ(MessageText(Converter::QvToDca, 8), "");
  EXPECT_EQ(MessageText(Converter::DcaToQv, 0), "");
}

TEST(DcaMessages, UsageNeedsExactlyTwoArguments) {
  TempDir t;
  for (const plat::Args& a : {plat::Args{}, plat::Args{"in.dca"}, plat::Args{"a", "b", "c"}}) {
    Outcome r = Go(DcatoqvFrame, a);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "ussage: 'dcatoqv', <input file>, <output file> \n");
  }
  Outcome r = Go(QvtodcaFrame, {"x"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ussage: 'qvtodca', <input file>, <output file> \n");
  // The argument count has to be checked before anything is opened, or a mistyped command would
  // leave an empty output or log behind.
  EXPECT_TRUE(fs::is_empty(t.path()));  // no file created
}

TEST(DcaMessages, MissingInputLeavesEmptyOutputAndLog) {
  TempDir t;
  Outcome r = Go(DcatoqvFrame, {"missing.dca", "out.qvr"});
  EXPECT_EQ(r.code, 255);
  // This sentence goes to standard output, not into the log, and has no line end, unlike the one
  // for an output that cannot be created.
  EXPECT_EQ(r.out, "ERROR - cant open input file 'missing.dca'!");
  EXPECT_EQ(ReadBytes("out.qvr"), "");
  ASSERT_TRUE(fs::exists("dcatoqv.err"));
  EXPECT_EQ(ReadBytes("dcatoqv.err"), "");
}

TEST(DcaMessages, OutputThatCannotBeCreated) {
  TempDir t;
  WriteBytes("in.dca", "abc");
  Outcome r = Go(DcatoqvFrame, {"in.dca", "nodir/out.qvr"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR - cant open or create output file 'nodir/out.qvr'!\n");
  // The log must not be created until the output is open, so a failure here leaves no log.
  EXPECT_FALSE(fs::exists("dcatoqv.err"));
}

TEST(DcaMessages, InputNamedAsOutputIsNotTruncated) {
  TempDir t;
  WriteBytes("doc.qvr", "precious");
  // The names differ only in case and must count as the same file. The comparison has to come
  // before the output is opened, because creating the output would empty the input on a file
  // system that ignores case.
  Outcome r = Go(QvtodcaFrame, {"doc.qvr", "DOC.QVR"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR - cant open or create output file 'DOC.QVR'!\n");
  EXPECT_EQ(ReadBytes("doc.qvr"), "precious");
}

TEST(DcaMessages, WarningsOnlyEndWithZeroAndOneLogLineEach) {
  TempDir t;
  WriteBytes("in.dca", "abc");
  gReport = {1, 7};
  gResult = 0;
  Outcome r = Go(DcatoqvFrame, {"in.dca", "out.qvr"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(gOutName, "out.qvr");
  std::string w1 = "WARNING! Unexpected structured field (ignored)";
  std::string w7 = "WARNING! Size of DCA structure/control incorrect";
  w1.resize(56, ' ');
  w7.resize(56, ' ');
  // Each line is the text padded to 56 characters plus CR LF, so the blanks stay in the file and
  // are part of what is compared.
  EXPECT_EQ(ReadBytes("dcatoqv.err"), w1 + "\r\n" + w7 + "\r\n");
  EXPECT_EQ(ReadBytes("out.qvr"), "x");
}

TEST(DcaMessages, LastMessageFollowsTheLatest) {
  TempDir t;
  WriteBytes("in.dca", "abc");
  gReport = {-5, 1};
  gResult = 0;
  Go(DcatoqvFrame, {"in.dca", "out.qvr"});
  EXPECT_EQ(gLastSeen, 1);  // the log's last number; the error still ends the run
  EXPECT_EQ(dca::FirstError(), -5);
  // The reversed order is needed as well: after {-5, 1} the latest number is also the highest, so
  // a single run could not tell the two rules apart.
  gReport = {1, -5};
  Go(DcatoqvFrame, {"in.dca", "out.qvr"});
  EXPECT_EQ(gLastSeen, -5);
}

// All three negative results end with 255, but only -1 prints a closing sentence. The other errors
// show up in the log alone. The last row also reports message 0, which has no text; the log is not
// looked at here.
TEST(DcaMessages, ExitCodes) {
  TempDir t;
  WriteBytes("in.dca", "abc");
  struct Case {
    int result, code;
    const char* out;
  } cases[] = {
      {-1, 255, "ERROR in conversion of DCA file to Scribant!\n"},
      {-3, 255, ""},
      {-9, 255, ""},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    gReport = {c.result};
    gResult = c.result;
    Outcome r = Go(DcatoqvFrame, {"in.dca", "out.qvr"});
    EXPECT_EQ(r.code, c.code) << c.result;
    EXPECT_EQ(r.out, c.out) << c.result;
  }
  // The same number under the other converter takes its text from the other table: 35 characters
  // padded to 50, with a closing sentence of its own.
  gReport = {-1};
  gResult = -1;
  Outcome r = Go(QvtodcaFrame, {"in.dca", "out.dca"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR in conversion of Scribant file to DCA!\n");
  std::string e1 = "ERROR reading line from input file!";
  e1.resize(50, ' ');
  EXPECT_EQ(ReadBytes("qvtodca.err"), e1 + "\r\n");
}

TEST(DcaMessages, QvtodcaWarningSevenTakesTwoLines) {
  TempDir t;
  WriteBytes("in.qvr", "abc");
  gReport = {7};
  gResult = 0;
  Outcome r = Go(QvtodcaFrame, {"in.qvr", "out.dca"});
  EXPECT_EQ(r.code, 0);
  // The \n inside the text is a real line feed, so "near" loses its n and the log gets CR LF at
  // that place. The feed counts as one character of the width: 47 characters plus one blank make
  // 48, hence two blanks before the line end.
  EXPECT_EQ(ReadBytes("qvtodca.err"), "WARNING! Error in line header (far\r\near margin)  \r\n");
}

// LogText takes a finished text without a message number, so this conversion leaves the result to
// its return value.
int TextConvert(plat::File&, plat::File&, const std::string&) {
  LogText("ERROR! too many tab stops!!! (ignored)\n");
  return 0;
}

TEST(DcaMessages, FurtherTextsAreWrittenAsTheyStand) {
  TempDir t;
  WriteBytes("in.qvr", "abc");
  int code = plat::RunProgram([](const plat::Args& a) { return ConverterMain(Converter::QvToDca, a, TextConvert); },
                              {"in.qvr", "o.dca"});
  EXPECT_EQ(code, 0);
  // No padding and no second line end are added; the text brings its own \n, which becomes CR LF.
  EXPECT_EQ(ReadBytes("qvtodca.err"), "ERROR! too many tab stops!!! (ignored)\r\n");
}

TEST(DcaMessages, LogThatCannotBeCreatedGoesToStderr) {
  TempDir t;
  WriteBytes("in.dca", "abc");
  // A directory that already has the log's name makes creating the log fail, whatever rights the
  // user has.
  fs::create_directory("dcatoqv.err");
  gReport = {2};
  gResult = 0;
  Outcome r = Go(DcatoqvFrame, {"in.dca", "out.qvr"});
  // A missing log does not stop the conversion. The notice goes to standard output and the
  // messages to standard error, still padded but ended by a plain line feed.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "ERROR- cant open/creat output error message file 'dcatoqv.err'!"
            "\n error/warning messages will written into stderr");
  std::string w2 = "WARNING! Error in line length (near/far margin value)";
  w2.resize(56, ' ');
  EXPECT_EQ(r.err, w2 + "\n");
}

}  // namespace
