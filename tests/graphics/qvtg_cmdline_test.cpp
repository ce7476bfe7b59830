// QVTG's command line and its ends: usage, the document and its companion,
// the printer, output and port arguments, the output file asked for, and the
// exit codes with and without the wait for a key.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "qvtg_test_util.h"

using gtest_util::Esc;
using gtest_util::Exists;
using gtest_util::ScratchDir;
using gtest_util::Show;
using gtest_util::WriteBytes;
using qvtg_test::RunQvtg;
using qvtg_test::WriteDocument;

namespace {

// Printed last on ends that wait for a key, so tests append it to the text they expect. Its
// trailing blanks count, since most outputs are compared whole.
const std::string kWait = "            press any key to exit -->   \n            good by!!!   \n";

TEST(QvtgCommandLine, NoArgumentShowsTheUsage) {
  ScratchDir dir;
  // The typed "k" is a probe: a run that waits takes it, and a run that ends at once leaves it to
  // be counted in keysLeft.
  auto r = RunQvtg(dir, {}, "k");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "            USAGE: QVTG [{H/C} {P/E} {LPTx/COMx}]  \n");
  EXPECT_EQ(r.keysLeft, 1u);  // no wait
}

TEST(QvtgCommandLine, FailuresAndTheirExitCodes) {
  // clang-format off
  const struct {
    const char* what;
    plat::Args args;
    // The two files are written one by one, not with WriteDocument, so that a case can leave out
    // either of them.
    bool writeDoc, writeCompanion;
    // A std::string, because the empty printer argument is reported with a NUL byte between the
    // parentheses, where a C string would end.
    std::string out;
    bool waits;
  } cases[] = {
      {"the document cannot be opened", {"NONE.QVS"}, false, false,
       "            ERROR-cant open input file (NONE.QVS)  \n", true},
      {"the companion cannot be opened", {"DOC.QVS"}, true, false,
       " Unable to open Document: 'DOC.QVR'.\n Program Aborted.\n", false},
      {"unknown printer letter", {"DOC.QVS", "x"}, true, true, "            ERROR-unknown printer type (x)  \n", true},
      {"an empty printer argument", {"DOC.QVS", ""}, true, true,
       std::string("            ERROR-unknown printer type (") + '\0' + ")  \n", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.writeDoc) WriteBytes(dir / "DOC.QVS", "text");
    // Hex 40 is '@', the character whose pairs enclose a graph command.
    if (c.writeCompanion) WriteBytes(dir / "DOC.QVR", qvtg_test::Companion("40"));
    auto r = RunQvtg(dir, c.args, "k");
    EXPECT_EQ(r.code, 255) << c.what;
    EXPECT_EQ(r.out, c.out + (c.waits ? kWait : "")) << c.what;
    EXPECT_EQ(r.keysLeft, c.waits ? 0u : 1u) << c.what;
    EXPECT_FALSE(Exists(dir / "LPT1.PRN")) << c.what;  // nothing sent
  }
}

TEST(QvtgCommandLine, BadDocumentNames) {
  const std::string kExt = " ERROR in file name ('DOC.TXT') !  '.qvs' or '.qhs' expected !\n";
  const std::string kNoDot = " ERROR in Scribant file name! ('DOCX')\n";
  // The file exists in each case, so it is the name that fails and not the opening. The message
  // comes once per check: without a printer letter there are two, with one there are three. The
  // wait still comes once, at the end.
  const struct {
    const char* name;
    plat::Args more;
    std::string out;
  } cases[] = {
      // Checked at the start, again after the printer letter, and before printing.
      {"DOC.TXT", {}, kExt + kExt},
      {"DOC.TXT", {"H"}, kExt + kExt + kExt},
      {"DOCX", {"C"}, kNoDot + kNoDot + kNoDot},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteDocument(dir, c.name, "text");
    plat::Args args{c.name};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = RunQvtg(dir, args, "k");
    EXPECT_EQ(r.code, 255) << c.name;
    EXPECT_EQ(r.out, c.out + kWait) << c.name;
    EXPECT_FALSE(Exists(dir / "LPT1.PRN"));
  }
}

TEST(QvtgCommandLine, LanguageFromTheExtension) {
  // The Hebrew shift of a graph without '$' tells the language apart.
  const struct {
    const char* name;
    // "d.xhy" counts as Hebrew although it shares only the middle 'h' with ".qhs".
    bool hebrew;
  } cases[] = {{"D.QVS", false}, {"D.qvs", false}, {"D.QHS", true}, {"D.qhs", true}, {"d.xhy", true}};
  for (const auto& c : cases) {
    ScratchDir dir;
    // English prints the graph at the current position. Hebrew first moves left by its width, and
    // that negative relative move is what the test looks for.
    WriteBytes(dir / "g.btm", qvtg_test::Bitmap(300, 300, 8, 1));
    WriteDocument(dir, c.name, "@@g.tif@@");
    auto r = RunQvtg(dir, {c.name, "H"});
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.printed.find(Esc("E&a-")) != std::string::npos, c.hebrew) << c.name;
  }
}

TEST(QvtgCommandLine, PortArgument) {
  // A digit from 1 to 3 picks the port; no digit, or 9, gives port 1. "COM" in either case picks a
  // serial port, while an unknown name such as "XPT2" keeps its digit and goes to the parallel
  // port LPT2.
  const struct {
    const char* arg;
    const char* file;
  } cases[] = {{"LPT2", "LPT2.PRN"}, {"lpt3", "LPT3.PRN"}, {"LPT", "LPT1.PRN"},
               {"COM1", "COM1.PRN"}, {"com3", "COM3.PRN"}, {"COM", "COM1.PRN"},
               {"XPT2", "LPT2.PRN"}, {"LPT9", "LPT1.PRN"}, {"", "LPT1.PRN"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteDocument(dir, "DOC.QVS", "text");
    // Printer "C" puts nothing before the text, so the port's file must hold exactly the document.
    // With "H" a reset would come first.
    auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", c.arg}, "", c.file);
    EXPECT_EQ(r.code, 0) << c.arg;
    EXPECT_EQ(r.printed, "text") << c.arg;
  }
}

TEST(QvtgCommandLine, OutputLetter) {
  for (const char* letter : {"p", "X", ""}) {
    for (const char* level : {"0", "1"}) {
      ScratchDir dir;
      WriteDocument(dir, "DOC.QVS", "text");
      // A wrong or empty letter still prints to the port; the level only decides whether the
      // warning is shown. The exit code is left unchecked because it differs between levels 0 and
      // 1.
      auto r = RunQvtg(dir, {"DOC.QVS", "C", letter, "LPT1", level}, "k");
      EXPECT_EQ(r.printed, "text") << letter;
      bool warned = r.out.find("             WARNING-illegal output spec` (default=P)  \n") != std::string::npos;
      EXPECT_EQ(warned, std::string(letter) != "p" && std::string(level) == "1") << letter;
    }
  }
}

TEST(QvtgCommandLine, OutputFileAskedFor) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "text");
  // Longer than the new printout, so anything left from a file opened without being emptied would
  // show after "text".
  WriteBytes(dir / "OUT.PRN", "older contents that go");
  // The blanks before the name must be dropped, and the name typed in lower case must reach the
  // existing OUT.PRN.
  auto r = RunQvtg(dir, {"DOC.QVS", "H", "f"}, "  out.prn<CR>k", "OUT.PRN");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Show(r.printed), Show(Esc("Ee") + "text"));
  // The prompt line is 44 characters long, trailing blanks included, so the echoed name stands in
  // the column just after it.
  std::string blanks(44, ' ');
  EXPECT_EQ(r.out, blanks + "\n            enter output file name -->      \n" + blanks + "out.prn\n");
  EXPECT_FALSE(Exists(dir / "LPT1.PRN"));
}

TEST(QvtgCommandLine, OutputFileThatCannotBeMade) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "text");
  // The directory NODIR does not exist, so the file cannot be created. Even at level 0 this
  // failure waits for a key.
  auto r = RunQvtg(dir, {"DOC.QVS", "H", "F", "LPT1", "0"}, "NODIR\\OUT.PRN<CR>k");
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("            ERROR-cant open file (NODIR\\OUT.PRN) \n" + kWait), std::string::npos);
}

TEST(QvtgCommandLine, PrintingThatFails) {
  for (const char* level : {"0", "1"}) {
    ScratchDir dir;
    WriteDocument(dir, "DOC.QVS", "text");
    // Set after the document is written, so that no write of the setup is counted. The first write
    // of the run succeeds and the second fails, which leaves just the "t" of "text".
    plat::FailNthCall(plat::FileOp::Write, 2, plat::doserr::kDiskWrite);
    auto r = RunQvtg(dir, {"DOC.QVS", "C", "F", "LPT1", level}, "OUT.PRN<CR>k", "OUT.PRN");
    // Cleared before the checks, so that the fault cannot reach the next level or a later test.
    plat::ClearFileFaults();
    EXPECT_EQ(r.code, 255) << level;
    EXPECT_EQ(r.printed, "t");
    // Only the end of the output is compared, because the prompt for the file name comes before
    // it. The second message needs level 1.
    std::string tail = std::string(" ERROR writing to output file!!!\n") +
                       (std::string(level) == "1" ? " ERROR encountered while printing file!\n" : "") + kWait;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << level;
  }
}

TEST(QvtgCommandLine, PortThatCannotBeWrittenFailsThePrint) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "text");
  // Index 0 is LPT1. Its target lies in a directory that is not there, so writing to the port
  // fails.
  plat::SetPortTarget(plat::PortKind::Parallel, 0, dir / "nodir/LPT1.PRN");
  auto r = RunQvtg(dir, {"DOC.QVS", "C"}, "k");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, " ERROR writing to printer port LPT1!!!\n" + kWait);
}

TEST(QvtgCommandLine, SuccessfulEnds) {
  const struct {
    const char* level;
    std::vector<std::string> typed;  // after the start of printing, after the closing line
    int code;
  } cases[] = {
      {"0", {"", "k"}, 0},                // at once, no waiting
      {"1", {"", "k"}, 1},                // the closing line, a key, exit code 1
      {"3", {"", "k"}, 1}, {"1", {}, 1},  // no key can come: still exit code 1
      {"-", {"", "k"}, 0},                // '-' - '0' is below 0
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteDocument(dir, "DOC.QVS", "text");
    auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", "LPT1", c.level}, "", "LPT1.PRN", c.typed);
    EXPECT_EQ(r.code, c.code) << c.level;
    EXPECT_EQ(r.printed, "text");
    // The closing line and the wait must appear exactly when the exit code is 1. For level "-",
    // '-' is 45 and '0' is 48, which gives -3, so the run ends like level 0.
    bool closing = r.out.find("            program terminated sucessefully !!!   \n" + kWait) != std::string::npos;
    EXPECT_EQ(closing, c.code == 1) << c.level;
  }
}

TEST(QvtgCommandLine, GraphicsIndicatorFromTheCompanion) {
  // The companion holds the indicator as two hex digits in either case. FE is 1111 1110; without
  // its top bit it is 7E, '~'. 23 is '#'.
  const struct {
    const char* hex;
    std::string doc;
  } cases[] = {
      {"FE", "a~~r.bin~~b"},  // the low seven bits: '~'
      {"7E", "a~~r.bin~~b"},
      {"7e", "a~~r.bin~~b"},
      {"23", "a##r.bin##b"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "r.bin", "raw printer bytes, 22b");
    WriteDocument(dir, "DOC.QVS", c.doc, c.hex);
    auto r = RunQvtg(dir, {"DOC.QVS", "C"});
    EXPECT_EQ(Show(r.printed), Show(Esc("aE;E[1x") + "raw printer bytes, 22b" + "b")) << c.hex;
  }
  // A companion too short for record 5 reads as "00".
  ScratchDir dir;
  WriteBytes(dir / "r.bin", "raw printer bytes, 22b");
  // The length is given because the text holds NUL bytes: 1 + 2 + 5 + 2 + 1 = 11. Without it the
  // document would end after "a". The indicator "00" makes pairs of NUL bytes enclose the command.
  WriteBytes(dir / "DOC.QVS", std::string("a\0\0r.bin\0\0b", 11));
  // Written directly, since this companion must be too short to hold an indicator.
  WriteBytes(dir / "DOC.QVR", "short");
  auto r = RunQvtg(dir, {"DOC.QVS", "C"});
  EXPECT_EQ(Show(r.printed), Show(Esc("aE;E[1x") + "raw printer bytes, 22b" + "b"));
}

}  // namespace
