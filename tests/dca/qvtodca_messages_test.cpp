// qvtodca: command line, exit codes, the log, and documents that are cut
// short, over-long or malformed.
#include <gtest/gtest.h>

#include <random>

#include "platform/files.h"
#include "qvtodca_test_util.h"

namespace {

using namespace qvtodcatest;

TEST(QvtodcaMessages, UsageNeedsExactlyTwoArguments) {
  // None, one and three arguments cover both sides of the accepted count of two.
  for (const plat::Args& a : {plat::Args{}, plat::Args{"in.qvr"}, plat::Args{"in.qvr", "out.dca", "x"}}) {
    Outcome r = RunArgs(a, nullptr);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "ussage: 'qvtodca', <input file>, <output file> \n");
    EXPECT_FALSE(r.dcaExists);
  }
}

TEST(QvtodcaMessages, MissingInputLeavesEmptyOutputAndLog) {
  Outcome r = RunArgs({"in.qvr", "out.dca"}, nullptr);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR - cant open input file 'in.qvr'!");
  EXPECT_TRUE(r.dcaExists);
  EXPECT_EQ(r.dca, "");
  EXPECT_EQ(r.log, "");
}

TEST(QvtodcaMessages, ShortHeaderIsError4WithAnEmptyOutput) {
  // A header is five records of 126 characters plus CR LF, 640 bytes in all, so 639 lacks just the
  // last line feed and 127 stops inside the first line end.
  for (std::size_t n : {0u, 127u, 300u, 639u}) {
    std::string bytes = DefaultDoc().Bytes().substr(0, n);
    Outcome r = RunDoc(bytes);
    EXPECT_EQ(r.code, 255) << n;
    EXPECT_EQ(r.log, LogLine("ERROR reading first QV records from input file!", true)) << n;
    EXPECT_EQ(r.dca, "") << n;
  }
}

TEST(QvtodcaMessages, BodyWithoutItsEmptyLineIsError1AndExit255) {
  Doc d = DefaultDoc();
  d.lines = {Text("a")};
  // Bytes() then leaves out the final CR LF, so input ends straight after the record for "a".
  d.closed = false;
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR in conversion of Scribant file to DCA!\n");
  EXPECT_EQ(r.log, LogLine("ERROR reading line from input file!", true));
  // What was written stays: the prefix, the format unit and the unit start.
  EXPECT_EQ(Codes(Fields(r.dca)), "E103 E205 E103 E201 E104");
}

TEST(QvtodcaMessages, FailedWriteIsError2) {
  // Each n makes a different write call of the run fail, from the first to the tenth.
  for (int n : {1, 3, 9, 10}) {
    Doc d = DefaultDoc();
    d.lines = {Text("a")};
    plat::FailNthCall(plat::FileOp::Write, n, plat::doserr::kDiskWrite);
    Outcome r = RunDoc(d);
    // The fault is set outside the document and program, so it is cleared before the next round
    // sets its own.
    plat::ClearFileFaults();
    EXPECT_EQ(r.code, 255) << n;
    EXPECT_EQ(r.log, LogLine("ERROR writing to output file!", true)) << n;
  }
}

TEST(QvtodcaMessages, OverLongLineIsCutWithWarning1) {
  Doc d = DefaultDoc();
  d.lines = {Text(std::string(700, 'a')), Text("b")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, LogLine("WARNING! Line exceeds limits (truncated)", false));
  // A record starts with six characters of type, flag and margins, so 504 bytes of text make 510
  // kept; the other 196 are dropped and do not run on into the "b" line.
  EXPECT_EQ(Hex(FirstBody(r.dca)), Hex(std::string(504, '\x81') + H("15") + E("b") + H("15")));
}

TEST(QvtodcaMessages, OutputNamedLikeTheInputIsRefused) {
  std::string bytes = DefaultDoc().Bytes();
  // The names differ only in case, and that already counts as the same file.
  Outcome r = RunArgs({"in.qvr", "IN.QVR"}, &bytes);
  EXPECT_EQ(r.code, 255);
}

// Documents of random bytes end with an exit code and a closed DCA file, or
// a log; never a crash or a hang.
TEST(QvtodcaMessages, MalformedDocumentsEndCleanly) {
  std::mt19937 rng(20240314);
  auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
  const char kTypes[] = "0123579=2";
  for (int round = 0; round < 120; ++round) {
    Doc d = DefaultDoc(round % 3 == 0);
    if (round % 4 == 1)
      for (std::string& rec : d.rec)
        for (char& c : rec) c = (rng() % 3) ? c : byte();
    // Set after the scrambling above, so this field holds valid hex digits from 0 to 16 in every
    // round.
    SetHex(d.rec[4], 64, static_cast<int>(rng() % 17));
    int lines = static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      std::string l = Line(kTypes[rng() % 9], static_cast<char>('0' + rng() % 8), static_cast<int>(rng() % 90),
                           static_cast<int>(rng() % 90), "");
      int n = static_cast<int>(rng() % 120);
      // A leading C0 turns the line into a command record, as Command() does.
      if (rng() % 6 == 0) l += '\xC0';
      for (int k = 0; k < n; ++k) {
        char c = byte();
        // Without CR, random text cannot form a CR LF that would split the record.
        if (c == '\r') c = 'r';
        l += c;
      }
      d.lines.push_back(l);
    }
    d.closed = rng() % 8 != 0;
    Outcome r = RunDoc(d);
    EXPECT_TRUE(r.code == 0 || r.code == 255) << "round " << round << " code " << r.code << " " << r.out;
    if (r.code == 0 && r.log.find("ERROR") == std::string::npos) {
      auto f = Fields(r.dca);
      // Must stop the test here, because size() - 2 is unsigned and would wrap on a shorter list.
      ASSERT_GE(f.size(), 2u) << round;
      EXPECT_EQ(Codes({f[f.size() - 2], f.back()}), "E106 E807") << round;
    }
  }
}

}  // namespace
