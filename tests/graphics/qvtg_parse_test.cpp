// Graph commands: position, name, base name and extension, N or P, the move
// after the graph, and the warnings and errors of each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/prnout.h"
#include "graphics/qvtg.h"
#include "platform/runner.h"

using namespace graphics;

namespace {

// What one parse leaves outside the globals: the return value, 1 or -1 in these tests, and the
// console text. The parsed fields themselves stay in Qvtg and PrnOut.
struct Parsed {
  int result;
  std::string out;
};

// Sets only the level and the command text, so a caller that wants a fresh state runs PrnOutInit
// and QvtgInit first. The capture starts just before the parser runs, and its text is copied out
// while it still exists.
Parsed Parse(const char* cmd, int level = 2) {
  PrnOut.level = static_cast<int16_t>(level);
  std::strcpy(Qvtg.cmd, cmd);
  plat::ConsoleCapture cap;
  Parsed p;
  p.result = ParseGraphCommand(Qvtg.name, Qvtg.ext);
  p.out = cap.out;
  return p;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(GraphCommand, Table) {
  const struct {
    const char* cmd;
    int result;
    bool abs;
    int x, y;
    const char* name;
    const char* base;
    const char* ext;
    int attr;
    int move;
    const char* message;  // a part of what level 2 shows
  } cases[] = {
      {"$10,20,logo.tif,N,-5", 1, true, 10, 20, "logo.tif", "logo.", "tif", 1, -5,
       "WARNING! unexpected position specification! ($10,20,logo.tif,N,-5)\n"},
      {"logo.tif,N,5", 1, false, 0, 0, "logo.tif", "logo.", "tif", 1, 5,
       "WARNING! '+' or '-' expected. (default='+')\n"},
      {"logo.tif,p,+12", 1, false, 0, 0, "logo.tif", "logo.", "tif", 0, 12,
       "******** GRAPH NAME = 'logo.tif'********,"},
      {"logo.tif,P,+1234", 1, false, 0, 0, "logo.tif", "logo.", "tif", 0, 0,
       "ERROR in command string specification!\n"},
      {"logo.tif,N,5x", 1, false, 0, 0, "logo.tif", "logo.", "tif", 1, 5, " image_attr =1 (1=Negative, 0=Positive)\n"},
      {"logo.tif,n", 1, false, 0, 0, "logo.tif", "logo.", "tif", 1, 0, "command string='logo.tif,n'\n"},
      {"$5,7logo.tif", 1, false, 5, 7, "logo.tif", "logo.", "tif", 0, 0,
       "WARNING- illegal graph position specification ($5,7logo.tif).\n   current position will be used\n"},
      {"$5,7,chart.PIC,P,-0", 1, true, 5, 7, "chart.PIC", "chart.", "PIC", 0, 0,
       "WARNING! unexpected position specification! ($5,7,chart.PIC,P,-0)\n"},
      {"logo", 1, false, 0, 0, "logo", "logo", "", 0, 0,
       "WARNING- graphic file name has no extention (default is 'TIF')\n"},
      {"logo.", 1, false, 0, 0, "logo.", "logo.", "", 0, 0, "WARNING- 'N' or 'P' expected. (default='P')\n"},
      {"a.b.tiff,N", 1, false, 0, 0, "a.b.tiff", "a.b.", "tif", 1, 0,
       "WARNING- graphic file extention to long (truncated)\n"},
      {"logo.tif,X", -1, false, 0, 0, "logo.tif", "logo.", "tif", 0, 0, "ERROR in command string! 'N' or 'P' expected"},
      {"logo.tif,P;", -1, false, 0, 0, "logo.tif", "logo.", "tif", 0, 0,
       "ERROR in command string! (',' or ' (logo.tif,P;)\n"},
      {",P", -1, false, 0, 0, "", "", "", 0, 0, "processing command string!"},
  };
  for (const auto& c : cases) {
    PrnOutInit();
    QvtgInit();
    // Rows without a usable move expect 0, so they pass only if the parser overwrites this value.
    // "logo.tif,P,+1234" is one: four digits are an error message, yet the result is still 1.
    PrnOut.moveAfter = 99;  // what an earlier command left
    Parsed p = Parse(c.cmd);
    EXPECT_EQ(p.result, c.result) << c.cmd;
    // A substring is enough because one command can give several messages at level 2.
    EXPECT_TRUE(Has(p.out, c.message)) << c.cmd << "\n" << p.out;
    EXPECT_STREQ(Qvtg.name, c.name) << c.cmd;
    // A refused command is held only to its result, message and name; the remaining columns of
    // such rows are not compared.
    if (c.result == -1) continue;
    EXPECT_EQ(PrnOut.absPos, c.abs) << c.cmd;
    // "$5,7logo.tif" lacks the comma after the position: absPos must be false, but 5 and 7 are
    // still stored, so x is tested as well as abs.
    if (c.abs || c.x) {
      EXPECT_EQ(PrnOut.x_pos, c.x) << c.cmd;
      EXPECT_EQ(PrnOut.y_pos, c.y) << c.cmd;
    }
    // The base runs through the last dot and keeps it: "a.b.tiff" gives "a.b." and the extension
    // cut to "tif", while the name stays whole.
    EXPECT_STREQ(Qvtg.base, c.base) << c.cmd;
    EXPECT_STREQ(Qvtg.ext, c.ext) << c.cmd;
    EXPECT_EQ(Qvtg.image_attr, c.attr) << c.cmd;
    EXPECT_EQ(PrnOut.moveAfter, c.move) << c.cmd;
  }
}

TEST(GraphCommand, WarningsShowOnlyAboveLevelOne) {
  // The last of these fails with -1, and even that stays silent at level 1.
  for (const char* cmd : {"logo", "$5,7logo.tif", "logo.tif,N,5", "logo.tif,X"}) {
    PrnOutInit();
    QvtgInit();
    EXPECT_EQ(Parse(cmd, 1).out, "") << cmd;
  }
  // The one error of the parser shown above level 0.
  PrnOutInit();
  QvtgInit();
  EXPECT_EQ(Parse("logo.tif,N:", 1).out, "ERROR in command string! (',' or ' (logo.tif,N:)\n");
  EXPECT_EQ(Parse("logo.tif,N:", 0).out, "");
}

TEST(GraphCommand, NumbersOfAtMostThreeDigits) {
  const struct {
    const char* text;
    int value;
    std::size_t stop;  // the read index after the number
  } cases[] = {{"123,", 123, 3}, {"7x", 7, 1}, {"x", 0, 0}, {"", 0, 0}, {"0009", -1, 3}, {"1234", -1, 3}};
  for (const auto& c : cases) {
    PrnOutInit();
    QvtgInit();
    std::strcpy(Qvtg.cmd, c.text);
    Qvtg.ri = 0;
    EXPECT_EQ(ParseNumber(3), c.value) << c.text;
    EXPECT_EQ(Qvtg.ri, c.stop) << c.text;
  }
}

}  // namespace
