// QVTG's printing loop: the document's bytes as the printer gets them, the
// held 0x1A, the graphics indicator character alone or as a command, the
// messages of failed commands, keys and Esc.
#include <gtest/gtest.h>

#include <string>

#include "qvtg_test_util.h"

using gtest_util::Esc;
using gtest_util::ScratchDir;
using gtest_util::Show;
using qvtg_test::RunQvtg;
using qvtg_test::WriteDocument;

namespace {

// Printer 'C' sends nothing of its own at the start; GFI is '@'. A graph of
// the fourth kind "r.bin" holding raw printer bytes prints as ESC ; (the ISO
// mode), ESC [ 1 x (the save) and its bytes, with no restore and no move.
const std::string kRawFile = "RAW printer bytes, 29 of them";
const std::string kRaw = Esc("E;E[1x") + kRawFile;

TEST(PrintLoop, DocumentBytes) {
  const struct {
    const char* what;
    std::string doc;
    std::string printed;
  } cases[] = {
      {"plain", "Hello, world\r\n", "Hello, world\r\n"},
      {"one 0x1A before a byte",
       std::string("ab\x1a"
                   "cd",
                   5),
       std::string("ab\x1a"
                   "cd",
                   5)},
      {"two 0x1A end the document",
       std::string("ab\x1a\x1a"
                   "cd",
                   6),
       "ab"},
      {"0x1A last", std::string("ab\x1a", 3), "ab"},
      {"GFI and another byte", "a@b", "a@b"},
      {"GFI and 0x1A", std::string("a@\x1a\x1a", 4), std::string("a@\x1a", 3)},
      {"GFI last", "ab@", "ab"},
      {"four GFI: an empty command, then GFI pairs with the byte after", "a@@@@b", "a@b"},
      {"a raw graph", "x@@r.bin@@y", "x" + kRaw + "y"},
      {"one GFI closes: the byte after it is lost", "x@@r.bin@Yz", "x" + kRaw + "z"},
      {"63 characters: skipped, the closing pair prints as GFI and the next byte", "@@" + std::string(63, 'n') + "@@Z",
       "@Z"},
      {"70 characters: the rest after 65 is document text", "@@" + std::string(64, 'n') + "-12345@Z", "12345@Z"},
      {"a command cut by the end of the file", "x@@r.bin", "x"},
      {"a bad command is skipped", "x@@r.bin,Q@@y", "xy"},
      {"NUL bytes pass", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    gtest_util::WriteBytes(dir / "r.bin", kRawFile);
    WriteDocument(dir, "DOC.QVS", c.doc);
    auto r = RunQvtg(dir, {"DOC.QVS", "C"});
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(Show(r.printed), Show(c.printed)) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST(PrintLoop, MessagesOfFailedCommands) {
  const struct {
    std::string doc;
    int level;
    std::string out;  // after the opening lines of level 1 and above
  } cases[] = {
      {"ab@", 1, "\nERROR in graphic file specifications! ''  (file ignored)\n"},
      {"a@@@@b", 1, "\nERROR in graphic file specifications! ''  (file ignored)\n"},
      {"x@@r.bin", 1,
       "ERROR! EOF encountered while reading graphic file name\n"
       "\nERROR in graphic file specifications! 'r.bin'  (file ignored)\n"},
      {"@@" + std::string(63, 'n') + "@@Z", 1,
       "\nERROR in graphic file specifications! '" + std::string(63, 'n') + "'  (file ignored)\n"},
      {"x@@r.bin,Q@@y", 1, "\nERROR in command string 'r.bin,Q' (file ignored)\n"},
      {"x@@r.bin@Yz", 2, "WARNING- graphic file name followed only by 1 '@'\n"},
      {"x@@nothere.bin@@", 1,
       " ERROR-cant open temporary text file 'nothere.bin'\n"
       " ERROR in printing file 'nothere.bin' (file ignored)\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    gtest_util::WriteBytes(dir / "r.bin", kRawFile);
    WriteDocument(dir, "DOC.QVS", c.doc);
    auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", "LPT1", std::to_string(c.level)}, "k");
    EXPECT_EQ(r.code, 1) << c.doc;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.doc << "\n" << r.out;
  }
}

TEST(PrintLoop, AtLevelZeroNoMessages) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "ab@ x@@none.bin@@ @@@@");
  auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", "LPT1", "0"});
  EXPECT_EQ(r.code, 0);
  // The failures that end a step show at every level: the open failure.
  EXPECT_EQ(r.out, " ERROR-cant open temporary text file 'none.bin'\n");
}

TEST(PrintLoop, OpeningLinesAboveLevelZero) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "ab");
  auto r = RunQvtg(dir, {"DOC.QVS", "H", "P", "LPT1", "1"}, "k");
  std::string blanks(50, ' ');
  EXPECT_EQ(r.out, blanks + "\n          printing file... press 'ESC' to stop    \n" + blanks + "\n" +
                       "            program terminated sucessefully !!!   \n"
                       "            press any key to exit -->   \n"
                       "            good by!!!   \n");
  EXPECT_EQ(Show(r.printed), Show(Esc("Ee") + "ab"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.keysLeft, 0u);
}

TEST(PrintLoop, TracesAboveLevelOne) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "ab");
  auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", "LPT1", "2"}, "k");
  EXPECT_NE(r.out.find(" program 'QVTG'; in main\n"), std::string::npos);
  EXPECT_NE(r.out.find("begin of 'PRINT_ALL'.gfi_ch=@, prn_ch=C\n"), std::string::npos);
}

TEST(PrintLoop, KeysWhilePrinting) {
  const struct {
    const char* what;
    const char* level;
    std::vector<std::string> typed;  // after each drop of the waiting keys
    int code;
    const char* printed;
    const char* out;  // the console text after the opening lines
  } cases[] = {
      // Keys waiting at the start are dropped; so is any key but Esc.
      {"other keys dropped", "0", {"ab<F1>"}, 0, "abc", ""},
      {"Esc at level 0 ends at once", "0", {"x<ESC>"}, 0, "a", "          terminated by user   \n"},
      {"Esc at level 1, answer n: printing goes on with the byte in hand",
       "1",
       {"x<ESC>", "n<CR>", "k"},
       1,
       "abc",
       "          do you want to exit ? (Y/N)  n\n          continue...   \n"
       "            program terminated sucessefully !!!   \n"
       "            press any key to exit -->   \n            good by!!!   \n"},
      {"Esc at level 1, answer yes: the end",
       "1",
       {"<ESC>", "yes<CR>"},
       0,
       "",
       "          do you want to exit ? (Y/N)  yes\n          terminated by user  \n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteDocument(dir, "DOC.QVS", "abc");
    // Keys in the script before the start are dropped at the start.
    auto r = RunQvtg(dir, {"DOC.QVS", "C", "P", "LPT1", c.level}, "<ESC><ESC>", "LPT1.PRN", c.typed);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.printed, c.printed) << c.what;
    std::string opening = std::string(c.level) == "0"
                              ? ""
                              : std::string(50, ' ') + "\n          printing file... press 'ESC' to stop    \n" +
                                    std::string(50, ' ') + "\n";
    EXPECT_EQ(r.out, opening + c.out) << c.what;
  }
}

}  // namespace
