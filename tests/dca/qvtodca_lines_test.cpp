// qvtodca: body lines to body text (direction runs, attributes and fonts,
// justification, command records, index entries, tabs, line headers and
// ruler lines).
#include <gtest/gtest.h>

#include "qvtodca_test_util.h"

namespace {

using namespace qvtodcatest;

// In each control the byte after 2B and its class byte counts itself and what follows: 07 here
// covers 07 05 00 01 00 90 01. Change the contents of a control and this count must change with
// it. The width is the two bytes 00 90, high byte first.
const std::string kFont1 = H("2B D1 07 05 00 01 00 90 01");  // font 1, width 144 (10 cpi)
const std::string kFont2 = H("2B D1 07 05 00 02 00 90 01");
// Right-to-left text uses the font number plus 10, so font 1 becomes 0B (11) and font 2 becomes 0C
// (12).
const std::string kFont11 = H("2B D1 07 05 00 0B 00 90 01");  // font 1 in right-to-left text
const std::string kFont12 = H("2B D1 07 05 00 0C 00 90 01");
// These markers enclose a run that goes against the direction of the document: Hebrew in an
// English document, Latin in a Hebrew one.
const std::string kRevBegin = H("2B D8 02 72");
const std::string kRevEnd = H("2B D8 02 76");
const std::string kUlOn = H("2B D4 04 0A 01 00");
const std::string kUlOff = H("2B D4 02 0E");

// The in-line format change: line format with the given left and right
// positions and half lines, then the tab stop control.
std::string Inline(const std::string& tabs, int halfLines = 2, const char* left = "03 F0", const char* right = "2B E0",
                   int direction = 0) {
  // The count 1D (29) is fixed, so left and right must each be exactly two hex bytes. The defaults
  // 03 F0 and 2B E0 are 1008 and 11232 twips. A test that moves one margin passes only the changed
  // value and keeps the other default.
  std::string lf = H("2B D4 1D 05 00 00 00 01 00 90 01 00 01 01 00") + H(left) + H(right) + H("00 F0");
  lf += static_cast<char>(halfLines);
  lf += H("01 00 06 00 63 01 04 00");
  lf += static_cast<char>(direction);
  // The order is begin control, line format, tab stops, end control. The tabs argument must be a
  // complete 2B D2 control with its own count, because nothing is computed for it here.
  return H("2B D4 02 02") + lf + tabs + H("2B D4 02 06");
}
// Warning 7 holds a line feed: two lines of the log.
const std::string kWarn7 = "WARNING! Error in line header (far\r\near margin)  \r\n";
// After the count and 01 00, each stop takes three bytes: a kind, then a two-byte position. Three
// stops make 3 + 3 * 3 = 12, the count 0C. These are kind 0 at positions 1, 2 and 3, expected
// where the ruler has no stop of its own.
const std::string kNoStopsExtra = H("2B D2 0C 01 00  00 00 01 00 00 02 00 00 03");

struct Case {
  const char* what;
  std::vector<std::string> lines;
  std::string body;
  // A case that leaves this out demands an empty log, so an unexpected warning fails it.
  std::string log = "";
};

// Runs each case as a document of its own, so no font, margin or spacing state passes from one
// case to the next. Every case must end with code 0, even those that log warnings or index errors;
// an ending with 255 needs a test of its own.
void RunCases(const std::vector<Case>& cases, bool hebrew = false, int indexMark = 0) {
  for (const Case& c : cases) {
    Doc d = DefaultDoc(hebrew);
    // Set in record 5 before the run. With 0 an underline attribute gives underline controls; with
    // 1 it marks index entries instead.
    SetHex(d.rec[4], 64, indexMark);
    d.lines = c.lines;
    Outcome r = RunDoc(d);
    EXPECT_EQ(r.code, 0) << c.what;
    // Compared as hex so that a mismatch shows readable bytes. The expected bodies stop before the
    // closing 0C, which the bodies from Units() do include.
    EXPECT_EQ(Hex(FirstBody(r.dca)), Hex(c.body)) << c.what;
    EXPECT_EQ(r.log, c.log) << c.what;
  }
}

// An attribute line (type 0) comes before the text line it describes, one byte per column. Bits
// 01, 02, 04 and 08 are underline, emphasis, subscript and superscript; the high nibble picks the
// font, so 0x20 is font 2.
std::string Attr(const std::string& bytes, int near = 1, int far = 80) { return Line('0', '0', near, far, bytes); }

// Controls appear only where the state changes. In the steps case, 38 goes down for the subscript,
// 09 09 climbs past the base line to the superscript, and 38 comes back for "d". Font state
// outlives a line, hence the reset to font 1 in the case with two text lines. Literals such as
// "\x81" "C" are split because C would otherwise be read as a hex digit of the escape.
TEST(QvtodcaLines, DirectionRunsAndAttributes) {
  RunCases({
      {"a Hebrew run in an English line is reversed between markers",
       {Text("AB\x80\x81"
             "C")},
       E("AB") + kRevBegin + H("42 70") + kRevEnd + E("C") + H("15")},
      {"with an attribute line a font control follows each marker",
       {Attr(std::string(5, '\0')), Text("AB\x80\x81"
                                         "C")},
       E("AB") + kRevBegin + kFont11 + H("42 70") + kRevEnd + kFont1 + E("C") + H("15")},
      {"underline on before a and off before c, nothing at the end",
       {Attr("\x01\x01\x00"), Text("abc")},
       kUlOn + E("ab") + kUlOff + E("c") + H("15")},
      {"underline still on at the paragraph mark is switched off before it",
       {Attr(std::string("\x01\x01\x00", 3)), Text("ab\x03", '1')},
       kUlOn + E("ab") + kUlOff + H("06")},
      {"emphasis, subscript and superscript steps",
       {Attr(std::string("\x02\x04\x08\x00", 4)), Text("abcd")},
       H("2B D1 03 8A 00") + E("a") + H("2B D1 02 8E 38") + E("b") + H("09 09") + E("c") + H("38") + E("d") + H("15")},
      {"font 2 on an English line returns to font 1 at its end",
       {Attr("\x20\x20"), Text("ab")},
       kFont2 + E("ab") + kFont1 + H("15")},
      {"font 2 on a Hebrew letter carries code 12",
       {Attr("\x20"), Text("\x80")},
       kRevBegin + kFont12 + H("70") + kRevEnd + kFont11 + H("15")},
      {"a line without attributes after a right-to-left font resets the font",
       {Attr("\x20"), Text("\x80"), Text("a")},
       kRevBegin + kFont12 + H("70") + kRevEnd + kFont11 + H("15") + kFont1 + E("a") + H("15")},
      {"a short attribute line leaves the rest of the text plain",
       {Attr("\x01"), Text("abc")},
       kUlOn + E("a") + kUlOff + E("bc") + H("15")},
      {"a 0xFF of the text is no mark: a right-to-left byte without an equivalent",
       {Attr(std::string(3, '\0')), Text("a\xFF"
                                         "b")},
       E("a") + kRevBegin + kFont11 + H("FF") + kRevEnd + kFont1 + E("b") + H("15")},
  });
}

// Here right-to-left is the base direction: Hebrew stays in its stored order and needs no markers,
// while "ab" is reversed. The blanks 0xA0 beside it remain outside the markers as 40. Font code 11
// opens the text even without an attribute line, and the paragraph mark is 0xC3 instead of 0x03.
TEST(QvtodcaLines, HebrewDocument) {
  RunCases(
      {
          {"Latin letters inside a Hebrew line are reversed between markers",
           {Text("\x80\xA0"
                 "ab\xA0\x81")},
           kFont11 + H("70 40") + kRevBegin + E("ba") + kRevEnd + H("40 42 15")},
          {"the Hebrew paragraph mark ends the paragraph", {Text("\x80\xC3", '1')}, kFont11 + H("70 06")},
      },
      true);
}

// The last byte of the 2B D4 03 0F control tells the kinds apart: 00 justified, 01 centred, 02
// flush far. The odd flags 1, 3, 5 and 7 end the line with 06, a paragraph end, and the even ones
// 2 and 4 with 15, a line end.
TEST(QvtodcaLines, Justification) {
  RunCases({
      {"flag 7: indentation as blanks, then centring",
       {Text(std::string("\0\0ab\x03", 5), '7')},
       H("40 40 2B D4 03 0F 01") + E("ab") + H("06")},
      {"flag 5: flush far", {Text("ab\x03", '5')}, H("2B D4 03 0F 02") + E("ab") + H("06")},
      {"flag 4: flush far", {Text("ab", '4')}, H("2B D4 03 0F 02") + E("ab") + H("15")},
      {"flag 3: justified", {Text("ab\x03", '3')}, H("2B D4 03 0F 00") + E("ab") + H("06")},
      {"flag 2: justified", {Text("ab", '2')}, H("2B D4 03 0F 00") + E("ab") + H("15")},
      {"flag 1: no control, indentation translated",
       {Text(std::string("\0ab\x03", 4), '1')},
       H("00") + E("ab") + H("06")},
      {"flag 1 without a paragraph mark still ends the paragraph", {Text("ab", '1')}, E("ab") + H("06")},
      {"a paragraph line of no text", {Text("", '1')}, H("06")},
  });
}

// A spacing command is compared with the current spacing, 2 in the default document, and only a
// difference is written; 'S' skips that comparison. The remark for 'R12' holds the line with its
// header (type 1, flag 1, near 01, far 50 hex) up to the carriage return: 11 bytes, plus 3 for the
// count and C1 26, give 0E.
TEST(QvtodcaLines, CommandRecords) {
  RunCases({
      {"spacing 2 when the spacing is 2 writes nothing", {Command("2"), Text("a")}, E("a") + H("15")},
      {"spacing 3 writes an in-line format change",
       {Command("3"), Text("a")},
       Inline(kNoStopsExtra, 3) + E("a") + H("15")},
      {"spacing 0 is taken as 1", {Command("0"), Text("a")}, Inline(kNoStopsExtra, 1) + E("a") + H("15")},
      {"'S' always writes an in-line format change",
       {Command("S"), Text("a")},
       Inline(kNoStopsExtra, 2) + E("a") + H("15")},
      {"block begin and end", {Command("B"), Text("a"), Command("E")}, H("2B D4 02 62") + E("a") + H("15 2B D4 02 66")},
      {"'R12' travels whole as a remark",
       {Command("R12"), Text("a")},
       H("2B D5 0E C1 26") + "110150\xC0R12\r" + E("a") + H("15"),
       LogLine("WARNING! Unsupported instruction (ignored)", false)},
  });
}

// Each level has its own count, which covers itself, the id and the text. For "Main!Sub" the
// levels take 06 and 05 bytes, and with the 5 bytes from the outer count to the last 00 that makes
// 16, or 10 hex. A cut entry gives 48 + 2 = 50 (32 hex) inside and 55 (37 hex) outside.
TEST(QvtodcaLines, IndexEntries) {
  RunCases({
      {"'I' with main and sub entry",
       {Command("IMain!Sub\x03"), Text("a")},
       H("2B D9 10 6D 00 00 00 06 02") + E("Main") + H("05 03") + E("Sub") + E("a") + H("15")},
      {"'J' with one level",
       {Command("JWord\x03"), Text("a")},
       H("2B D9 0E 6D 00 02 00 06 02") + E("Word") + H("03 05 2E") + E("a") + H("15")},
      {"'I' without a main entry: the sub-entry takes id 2",
       {Command("I!Sub\x03"), Text("a")},
       H("2B D9 0A 6D 00 00 00 05 02") + E("Sub") + E("a") + H("15"),
       "ERROR- illegal index entry (ignored)\r\n"},
      {"'I' with nothing after the separator",
       {Command("IMain!\x03"), Text("a")},
       H("2B D9 0B 6D 00 00 00 06 02") + E("Main") + E("a") + H("15"),
       "WARNING- no text after '!' in index entry\r\n"},
      {"an empty 'J' entry is dropped",
       {Command("J\x03"), Text("a")},
       E("a") + H("15"),
       "ERROR- illegal index entry (ignored)\r\n"},
      {"a main entry over 48 characters is cut",
       {Command("I" + std::string(50, 'x') + "\x03"), Text("a")},
       H("2B D9 37 6D 00 00 00 32 02") + std::string(48, '\xA7') + E("a") + H("15"),
       "WARNING- index entry too long (truncated)\r\n"},
  });
}

// The entries come before the whole line, and the marked text is then written again in its place.
// A marked run is cut after 47 characters, one fewer than an 'I' entry: 50 characters give entries
// of 47 and 3, while the line itself keeps all 50.
TEST(QvtodcaLines, MarkedRunsBecomeIndexEntries) {
  RunCases(
      {
          {"an underlined word with index mark 1 is an entry before the line, without underline",
           {Attr(std::string("\0\0\0\0\x01\x01\x01\x01", 8)), Text("see word")},
           H("2B D9 0B 6D 00 00 00 06 02") + E("word") + E("see word") + H("15")},
          {"emphasis before a marked run is switched off first",
           {Attr("\x02\x01\x01"), Text("abc")},
           H("2B D9 09 6D 00 00 00 04 02") + E("bc") + H("2B D1 03 8A 00") + E("a") + H("2B D1 02 8E") + E("bc") +
               H("15")},
          {"a marked run of 50 characters gives two entries",
           {Attr(std::string(50, '\x01')), Text(std::string(50, 'y'))},
           H("2B D9 36 6D 00 00 00 31 02") + std::string(47, '\xA8') + H("2B D9 0A 6D 00 00 00 05 02") +
               std::string(3, '\xA8') + std::string(50, '\xA8') + H("15"),
           "WARNING- index entry text too long! (truncated)\r\n"},
      },
      false, 1);
}

// Ruler record 2 byte k holds columns 2k+3 (high nibble) and 2k+4.
Doc WithRulerStop(int column, int type) {
  // The column must be 3 or more and the type must fit in a nibble, since a larger type would
  // spill into the neighbouring column.
  Doc d = DefaultDoc();
  std::size_t k = static_cast<std::size_t>((column - 3) / 2);
  unsigned char b = static_cast<unsigned char>(d.rec[1][k]);
  // Only one nibble changes, so the stop of the paired column survives. Column 10 gives k = 3 and,
  // being even, the low nibble.
  b = (column % 2) ? static_cast<unsigned char>((type << 4) | (b & 15)) : static_cast<unsigned char>((b & 0xF0) | type);
  d.rec[1][k] = static_cast<char>(b);
  return d;
}

// A fill of 01 bytes becomes a single tab, 05. In the first case "ab" and 14 fills take 16
// columns, so "wxyz" ends at column 20, on the right stop, and no format change is needed. In the
// third, "c" begins at column 6, so a stop at 6 is added, followed by the line width 80 (50 hex)
// and the two positions after it.
TEST(QvtodcaLines, TabFills) {
  struct TabCase {
    const char* what;
    int column, type;  // a ruler stop (0: none)
    std::string line;
    std::string body;
  } cases[] = {
      {"a fill ending where a right stop lies at the end of the next word: one tab", 20, 6,
       Text("ab" + std::string(14, '\x01') + "wxyz"), E("ab") + H("05") + E("wxyz") + H("15")},
      {"the word after the fill may hold any letters", 20, 6, Text("ab" + std::string(14, '\x01') + "ABCD"),
       E("ab") + H("05") + E("ABCD") + H("15")},
      {"a fill ending where no stop lies makes a left stop there", 0, 0,
       Text("ab\x01\x01\x01"
            "cd"),
       Inline(H("2B D2 0F 01 00  00 00 06 00 00 50 00 00 51 00 00 52")) + E("ab") + H("05") + E("cd") + H("15")},
      {"a fill up to a left stop; the line width becomes a stop", 10, 5, Text("ab" + std::string(7, '\x01') + "cd"),
       Inline(H("2B D2 0F 01 00  00 00 0A 00 00 50 00 00 51 00 00 52")) + E("ab") + H("05") + E("cd") + H("15")},
  };
  for (const TabCase& c : cases) {
    Doc d = c.column ? WithRulerStop(c.column, c.type) : DefaultDoc();
    d.lines = {c.line};
    Outcome r = RunDoc(d);
    EXPECT_EQ(r.log, "") << c.what;
    EXPECT_EQ(Hex(FirstBody(r.dca)), Hex(c.body)) << c.what;
  }
}

// The text has 13 columns and the attribute line underlines them all, so the cut at column 10
// falls inside the underline.
TEST(QvtodcaLines, TextPastTheLineWidthKeepsItsClosingControls) {
  Doc d = DefaultDoc();
  d.lines = {Line('0', '0', 1, 10, std::string(13, '\x01')), Line('1', '0', 1, 10,
                                                                  "ab\x01"
                                                                  "cdefghijkl")};
  Outcome r = RunDoc(d);
  // The far margin 10 moves the right position to that of column 10:
  // 9*144 + 1008 = 2304 (0900). Line width 10: the missing stop at 10, a new stop at 4 where "c" begins;
  // the text stops at column 10 and the underline is still switched off.
  std::string tabs = H("2B D2 0F 01 00  00 00 04 00 00 0A 00 00 0B 00 00 0C");
  // Two format changes are expected: one for the new margin with the old stops, then one with the
  // new stops. Both must carry the right position 09 00. With "c" at column 4, the last letter
  // kept is "i" at column 10.
  EXPECT_EQ(Hex(FirstBody(r.dca)), Hex(Inline(kNoStopsExtra, 2, "03 F0", "09 00") + Inline(tabs, 2, "03 F0", "09 00") +
                                       kUlOn + E("ab") + H("05") + E("cdefghi") + kUlOff + H("15")));
}

// A rejected margin costs only a warning: the text is still converted, without a format change.
// 0x60 is 96, beyond the line width of 80. A near margin of 5 gives (5 - 1) * 144 + 1008 = 1584,
// or 06 30.
TEST(QvtodcaLines, LineHeaders) {
  RunCases({
      {"a far margin beyond the line width keeps the previous one",
       {Line('1', '0', 1, 0x60, "a")},
       E("a") + H("15"),
       kWarn7},
      {"a near margin of 0 keeps the previous one", {Line('1', '0', 0, 80, "a")}, E("a") + H("15"), kWarn7},
      {"a new near margin moves the left position",
       {Line('1', '0', 5, 80, "a")},
       Inline(kNoStopsExtra, 2, "06 30") + E("a") + H("15")},
      {"a new far margin moves the right position",
       {Line('1', '0', 1, 70, "a")},
       Inline(kNoStopsExtra, 2, "03 F0", "2A C0") + E("a") + H("15")},
  });
}

// Stop positions count from the near margin: column 10 with near margin 5 gives 10 - 4 = 6, and
// the next two positions, 7 and 8, follow it.
TEST(QvtodcaLines, TabStopsFollowTheNearMargin) {
  Doc d = WithRulerStop(10, 5);
  d.lines = {Line('1', '0', 5, 80, "a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(Hex(FirstBody(r.dca)),
            Hex(Inline(H("2B D2 0C 01 00  00 00 06 00 00 07 00 00 08"), 2, "06 30") + E("a") + H("15")));
}

TEST(QvtodcaLines, RulerLineSetsMarginsAndStopsAndWritesThePiece) {
  Doc d = DefaultDoc();
  // The index is the column minus one, and a 0 byte marks nothing.
  std::string ruler(70, '\0');
  ruler[4] = '\x03';   // column 5: left margin, tab base column
  ruler[11] = '\xFD';  // column 12: stop of kind 0 at position 8
  ruler[19] = '\xFC';  // column 20: stop of kind 4 at position 16
  ruler[69] = '\xC3';  // column 70: right margin
  d.lines = {Line('3', '0', 1, 70, ruler), Text("a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.log, "");
  auto u = Units(r.dca);
  ASSERT_EQ(u.size(), 1u);
  // The ruler line closes the current piece, so the unit is made of two.
  EXPECT_EQ(u[0].pieces, 2);
  // left (5-1)*144 + 1008 = 1584 (0630); right (70-1)*144 + 1008 = 10944 (2AC0).
  EXPECT_EQ(Hex(u[0].body),
            Hex(Inline(H("2B D2 09 01 00  00 00 08 04 00 10"), 2, "06 30", "2A C0") + E("a") + H("15 0C")));
}

// The log line is expected twice. The output stops after E104, the start of the text unit: no E807
// piece follows, so even the valid line "a" before the bad one is not in the file.
TEST(QvtodcaLines, UnknownLineTypeStopsTheConversion) {
  Doc d = DefaultDoc();
  d.lines = {Text("a"), Line('7', '0', 1, 80, "b"), Text("c")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.log,
            LogLine("ERROR in Scribant line conversion!", true) + LogLine("ERROR in Scribant line conversion!", true));
  EXPECT_EQ(Codes(Fields(r.dca)), "E103 E205 E103 E201 E104");
}

// Hebrew margins count from the format unit's right position (right edge +
// 144 = 11232): right = 11232 - (near - 1) * 144, left = 11232 - (far - 1) *
// 144: near 5 gives 10656 (29A0), far 70 gives 1296 (0510).
TEST(QvtodcaLines, HebrewLineHeaders) {
  // The last byte of the line format is the direction, 1 here, and the font control comes after
  // the format change.
  RunCases(
      {
          {"near 5 moves the right position",
           {Line('1', '0', 5, 80, "\x80")},
           Inline(kNoStopsExtra, 2, "03 F0", "29 A0", 1) + kFont11 + H("70 15")},
          {"far 70 moves the left position",
           {Line('1', '0', 1, 70, "\x80")},
           Inline(kNoStopsExtra, 2, "05 10", "2B E0", 1) + kFont11 + H("70 15")},
      },
      true);
}

}  // namespace
