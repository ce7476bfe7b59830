// dcatoqv: body text to document lines: line and paragraph ends, controls,
// attributes, tabs, reverse runs, command records and raw records.
#include <gtest/gtest.h>

#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

// The three line-ending bytes differ in what settles them: 0x06 ends the paragraph at once, while
// after 0x15 the next character decides, so tests have to put something behind kNL to fix the
// expected record.
const std::string kPE = Bytes({0x0C});
const std::string kRNL = Bytes({0x06});
const std::string kNL = Bytes({0x15});

// The body records of a document made from one text unit (default format:
// near 0, far 66 on a line width of 66).
std::string Body(const std::string& text, const Format& f = Format()) { return BodyOf(RunDcatoqv(Dca(text, f)).doc); }

// In the expected records "10" opens a plain line and "11" a line that ends its paragraph with
// \x03; "13", "15" and "17" are justified, flush-far and centred lines. A first text byte of 0xC0
// marks a command record, and the lone "\r\n" is the end record.
struct Case {
  const char* what;
  std::string text;  // the body text of the one text unit
  std::string body;  // the document's body records, the end record included
};

// The NUL columns follow from the width of 66: "abc" flush far needs 66 - 3 = 63, centred it needs
// half of that rounded up, 32. Literals such as "\xC0" "B" are split because B, E, 0 and 2 are hex
// digits and would be read as part of the escape; "\xC0P" needs no split.
TEST(DcatoqvBody, LinesAndControls) {
  const Case cases[] = {
      {"a line end before a letter is a plain line end", Eb("ab") + kNL + Eb("cd") + kRNL + kPE,
       "100142ab\r\n110142cd\x03\r\n\r\n"},
      {"a line end before a blank ends the paragraph", Eb("ab") + kNL + Eb(" cd") + kRNL + kPE,
       "110142ab\x03\r\n110142 cd\x03\r\n\r\n"},
      {"a line end before a tab ends the paragraph", Eb("ab") + kNL + Bytes({0x06}) + kPE,
       "110142ab\x03\r\n110142\x03\r\n\r\n"},
      {"backspace at the line start removes nothing, after text the last character",
       Bytes({0x16}) + Eb("abc") + Bytes({0x16}) + kRNL + kPE, "110142ab\x03\r\n\r\n"},
      {"block begin twice gives B then E", Ctl(0xD4, 0x62) + Eb("ab") + Ctl(0xD4, 0x62) + kRNL + kPE,
       "110142\xC0"
       "B\x03\r\n110142\xC0"
       "E\x03\r\n110142ab\x03\r\n\r\n"},
      {"page end control", Eb("ab") + Bytes({0x3A}) + Eb("cd") + kRNL + kPE,
       "110142ab\x03\r\n110142\xC0P\x03\r\n110142cd\x03\r\n\r\n"},
      {"carriage return: spacing commands around the line, then a page end", Eb("ab") + Bytes({0x0D}) + kPE,
       "110142\xC0"
       "0\x03\r\n100142ab\r\n110142\xC0"
       "2\x03\r\n110142\xC0P\x03\r\n\r\n"},
      {"required space, syllable hyphen, shade and blanks", Bytes({0x41, 0xCA, 0x3F, 0xE1, 0xFF}) + kRNL + kPE,
       "110142\x07\x04\xDB  \x03\r\n\r\n"},
      {"page number control", Eb("p") + Ctl(0xD4, 0x47) + kRNL + kPE, "110142p#\x03\r\n\r\n"},
      {"one blank line", Ctl(0xD8, 0x97) + Eb("a") + kRNL + kPE, "110142\x03\r\n110142a\x03\r\n\r\n"},
      {"three blank lines", Ctl(0xD8, 0x97, Word(3)) + kPE, "110142\x03\r\n110142\x03\r\n110142\x03\r\n\r\n"},
      {"a raw record from an '&' remark, cut at its CR",
       Eb("a") + Ctl(0xD5, 0xC1, "&1000C0X\rjunk") + Eb("b") + kRNL + kPE, "1000C0X\r\n110142ab\x03\r\n\r\n"},
      {"an empty '&' remark writes nothing", Eb("a") + Ctl(0xD5, 0xC1, "&") + Eb("b") + kRNL + kPE,
       "110142ab\x03\r\n\r\n"},
      {"other remarks are passed over", Ctl(0xD5, 0xC1, "xyz") + Eb("a") + kRNL + kPE, "110142a\x03\r\n\r\n"},
      {"unknown controls are passed over", Eb("a") + Ctl(0xD3, 0x99, "zz") + Eb("b") + kRNL + kPE,
       "110142ab\x03\r\n\r\n"},
      {"centred line: NUL columns in front, leading blanks dropped",
       Ctl(0xD4, 0x0F, Bytes({1})) + Eb("  abc") + kRNL + kPE, "170142" + std::string(32, '\0') + "abc\x03\r\n\r\n"},
      {"flush-far line", Ctl(0xD4, 0x0F, Bytes({2})) + Eb("abc") + kRNL + kPE,
       "150142" + std::string(63, '\0') + "abc\x03\r\n\r\n"},
      {"justified line", Ctl(0xD4, 0x0F, Bytes({0})) + Eb("abc") + kRNL + kPE, "130142abc\x03\r\n\r\n"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case text
  // names the one that failed.
  for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.body) << c.what;
}

TEST(DcatoqvBody, IndexEntries) {
  // The length byte counts itself and the id as well as the text: "Apple" gives 7, 2 and five text
  // bytes. The case that runs past its control claims 9 where only 4 bytes are left.
  auto sub = [](int id, const std::string& text) { return Bytes({static_cast<int>(text.size()) + 2, id}) + Eb(text); };
  std::string entry = Ctl(0xD9, 0x6D, Bytes({0, 0, 0}) + sub(2, "Apple") + sub(3, "red"));
  std::string jentry = Ctl(0xD9, 0x6D, Bytes({0, 2, 0}) + sub(2, "Pear") + sub(5, "."));
  const Case cases[] = {
      {"main entry and sub-entry, written before the line it stands in", Eb("ab") + entry + Eb("c") + kRNL + kPE,
       "110142\xC0IApple!red\x03\r\n110142abc\x03\r\n\r\n"},
      {"kind 2 gives a J entry with the id-5 text", jentry + Eb("x") + kRNL + kPE,
       "110142\xC0JPear.\x03\r\n110142x\x03\r\n\r\n"},
      {"no main entry: dropped", Ctl(0xD9, 0x6D, Bytes({0, 0, 0}) + sub(3, "red")) + Eb("x") + kRNL + kPE,
       "110142x\x03\r\n\r\n"},
      {"a sub-parameter that runs past the control: dropped",
       Ctl(0xD9, 0x6D, Bytes({0, 0, 0, 9, 2}) + Eb("ab")) + Eb("x") + kRNL + kPE, "110142x\x03\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.body) << c.what;
}

// An attribute record "01" comes before its text record and holds one byte per column, the
// paragraph end included: "abcd" and \x03 give 00 02 02 00 00. The expected strings hold NULs, so
// each is built with an explicit length (6 + 5 + 2 = 13 here); without it the string would stop at
// the first NUL.
TEST(DcatoqvBody, AttributeLines) {
  const Case cases[] = {
      {"emphasis", Eb("a") + Ctl(0xD1, 0x8A, Bytes({0})) + Eb("bc") + Ctl(0xD1, 0x8E) + Eb("d") + kRNL + kPE,
       std::string("010142\x00\x02\x02\x00\x00\r\n", 13) + "110142abcd\x03\r\n"},
      {"underline", Ctl(0xD4, 0x0A, Bytes({1, 0})) + Eb("ab") + Ctl(0xD4, 0x0E) + kRNL + kPE,
       std::string("010142\x01\x01\x00\r\n", 11) + "110142ab\x03\r\n"},
      {"superscript and subscript steps",
       Eb("a") + Bytes({0x09}) + Eb("b") + Bytes({0x38, 0x38}) + Eb("c") + Bytes({0x09}) + kRNL + kPE,
       std::string("010142\x00\x08\x04\x00\r\n", 12) + "110142abc\x03\r\n"},
      {"font 3", Ctl(0xD1, 0x05, Bytes({0, 3, 0, 144, 1})) + Eb("ab") + kRNL + kPE,
       std::string("010142\x30\x30\x00\r\n", 11) + "110142ab\x03\r\n"},
  };
  // Only the start of the body is compared, since the expected texts leave out the end record. A
  // body that is too short still fails, because substr then returns less than the expected text.
  for (const Case& c : cases) {
    std::string body = Body(c.text);
    EXPECT_EQ(body.substr(0, c.body.size()), c.body) << c.what;
  }
}

// Columns count from 1. "ab" fills 1 and 2 and seven fill bytes take 3 to 9, so "cd" starts at the
// stop in 10. Eleven letters are already past that stop, so the next one, 20, applies: 11 + 6 + 3
// = 20 puts the z of "xyz" on it.
TEST(DcatoqvBody, Tabs) {
  Format f;
  f.tabs = {{0, 10}, {4, 20}};
  const std::string fill7(7, '\x01');
  const Case cases[] = {
      {"tab to a 0xFD stop: fill up to the column before it", Eb("ab") + Bytes({0x05}) + Eb("cd") + kRNL + kPE,
       "110142ab" + fill7 + "cd\x03\r\n\r\n"},
      {"tab to a 0xFC stop: the field ends at the stop", Eb("abcdefghijk") + Bytes({0x05}) + Eb("xyz") + kRNL + kPE,
       "110142abcdefghijk" + std::string(6, '\x01') + "xyz\x03\r\n\r\n"},
      {"indent tab: later lines of the paragraph start at the stop",
       Bytes({0x39}) + Eb("ab") + kNL + Eb("cd") + kRNL + kPE,
       "100142" + std::string(9, '\x01') + "ab\r\n110142" + std::string(9, '\x01') + "cd\x03\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.text, f), c.body) << c.what;

  // Without tab stops a tab stands for nothing, with warning 5.
  Result r = RunDcatoqv(Dca(Eb("a") + Bytes({0x05}) + Eb("b") + kRNL + kPE));
  EXPECT_EQ(BodyOf(r.doc), "110142ab\x03\r\n\r\n");
  // The comparison with the whole list also shows that no other message was logged.
  EXPECT_EQ(LoggedNumbers(r.log), std::vector<int>{5});
}

// Both controls carry position 21, and the kind byte in front decides which end of the field it
// places. With kind 0 the c stands in column 20 (2 + 17 + 1); with kind 4 the d stands in column
// 19 (2 + 15 + 2), just before it.
TEST(DcatoqvBody, AlignTextField) {
  const Case cases[] = {
      {"field starting at a column", Eb("ab") + Ctl(0xD4, 0x0B, Bytes({0}) + Word(21)) + Eb("  cd") + kRNL + kPE,
       "110142ab" + std::string(17, ' ') + "cd\x03\r\n\r\n"},
      {"field ending before a column", Eb("ab") + Ctl(0xD4, 0x0B, Bytes({4}) + Word(21)) + Eb("cd") + kRNL + kPE,
       "110142ab" + std::string(15, ' ') + "cd\x03\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.body) << c.what;
}

// The bytes 0x42, 0x43, 0x44 map to 0x81, 0x82, 0x83, so the expected \x83\x82\x81 is the run
// turned round between its two controls, while the English text on both sides keeps its order.
TEST(DcatoqvBody, ReverseRunInEnglishText) {
  std::string text = Eb("ab ") + Ctl(0xD8, 0x72) + Bytes({0x42, 0x43, 0x44}) + Ctl(0xD8, 0x76) + Eb(" cd") + kRNL + kPE;
  EXPECT_EQ(Body(text), "110142ab \x83\x82\x81 cd\x03\r\n\r\n");
}

// The control 2B D1 03 8A 00 is split after its second byte, so the converter has to keep the
// beginning until the next piece arrives. Neither half may show up as text.
TEST(DcatoqvBody, LinesAndControlsAcrossPieces) {
  std::string dca = Prefix() + TextUnitStart() + BodyText(Eb("Hel")) + BodyText(Eb("lo") + Bytes({0x2B, 0xD1})) +
                    BodyText(Bytes({0x03, 0x8A, 0x00}) + Eb("x") + kRNL + kPE) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 0);
  // Five zero bytes for "Hello", 02 for the x and 00 for the paragraph end: the attribute begins
  // exactly at the character after the split control.
  EXPECT_EQ(BodyOf(r.doc), std::string("010142\x00\x00\x00\x00\x00\x02\x00\r\n", 15) + "110142Hellox\x03\r\n\r\n");
}

// The page end after kNL does not settle the line, so the undecided end has to survive the change
// of unit. Writing the line when the first unit closes would break one of the two results below.
TEST(DcatoqvBody, LineEndAndPeWaitForTheNextUnit) {
  // The last line of the first unit is written once the second unit's first
  // byte shows it is a plain line end.
  std::string dca = Prefix() + TextUnit(Eb("one") + kNL + kPE) + TextUnit(Eb("two") + kRNL + kPE) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(BodyOf(r.doc), "100142one\r\n110142two\x03\r\n\r\n");
  // Before a blank it ends the paragraph.
  dca = Prefix() + TextUnit(Eb("one") + kNL + kPE) + TextUnit(Eb(" two") + kRNL + kPE) + DocEnd();
  EXPECT_EQ(BodyOf(RunDcatoqv(dca).doc), "110142one\x03\r\n110142 two\x03\r\n\r\n");
}

// The 70 letters split into 66 and 4. The first part gets a plain line end, as the paragraph goes
// on, and the cut is logged as warning 4.
TEST(DcatoqvBody, LongLineIsCutAtTheLineWidth) {
  Result r = RunDcatoqv(Dca(Eb(std::string(70, 'a')) + kRNL + kPE));
  EXPECT_EQ(BodyOf(r.doc), "100142" + std::string(66, 'a') + "\r\n110142aaaa\x03\r\n\r\n");
  EXPECT_EQ(LoggedNumbers(r.log), std::vector<int>{4});
}

TEST(DcatoqvBody, InlineFormatChange) {
  Format n;
  // Positions are in units of 144 to a column: 1440 is column 10, so 1440 + 5 * 144 = 2160 is
  // column 15.
  n.left = 1440 + 5 * 144;  // columns 15 to 60
  n.right = 1440 + 50 * 144;
  n.tabs = {{0, 10}, {0, 20}, {0, 30}};
  // The order is begin, line format, tab stops, end. A begin that is not followed by the line
  // format and the tab stops is error -4, as the damaged cases in dcatoqv_faults_test.cpp show.
  std::string change = Ctl(0xD4, 0x02) + Bytes({0x2B, 0xD4, 29, 0x05}) + LineFormatData(n) +
                       Ctl(0xD2, 0x01, TabData(n).substr(1)) + Ctl(0xD4, 0x06);
  Result r = RunDcatoqv(Dca(Eb("ab") + kRNL + change + Eb("cd") + kRNL + kPE));
  // Near 5 (columns 15 - 10) and far 5 + (60 - 15 + 1) = 51: the ruler holds
  // 50 columns, the stops at columns 15, 25, 35 and the margins at columns 6
  // and 50.
  std::string ruler = "300133" + std::string(50, '\0');
  // Column c is at index 6 + c - 1, after the six header characters. The stops 10, 20 and 30 count
  // from the left margin, so near 5 moves them to 15, 25 and 35.
  ruler[6 + 5] = '[';
  ruler[6 + 49] = ']';
  ruler[6 + 14] = ruler[6 + 24] = ruler[6 + 34] = '\xFD';
  // The ruler stands between the two lines because it holds from there on: the line before it
  // keeps 0142, the one after it has 0633.
  EXPECT_EQ(BodyOf(r.doc), "110142ab\x03\r\n" + ruler + "\r\n110633cd\x03\r\n\r\n");
  EXPECT_EQ(r.log, "");

  // A right-to-left format wider than the line width is cut on its left
  // end: its near margin (the right one) stays where it is.
  Format rtl;
  rtl.direction = 1;
  Format wide = rtl;
  // Moving the left edge from column 10 to 0 adds ten columns to a format that already fills the
  // width of 66.
  wide.left = 0;
  std::string wideChange = Ctl(0xD4, 0x02) + Bytes({0x2B, 0xD4, 29, 0x05}) + LineFormatData(wide) +
                           Ctl(0xD2, 0x01, TabData(wide).substr(1)) + Ctl(0xD4, 0x06);
  r = RunDcatoqv(Dca(wideChange + Bytes({0x42}) + kRNL + kPE, rtl), "heb.qhr");
  EXPECT_EQ(LoggedNumbers(r.log), std::vector<int>{6});
  std::string body = BodyOf(r.doc);
  // The header 110142 is the same as under the default format, which shows that the near margin
  // did not move. The search leaves the rest of the body, such as a ruler, unchecked.
  EXPECT_NE(body.find("110142\x81\xC3\r\n"), std::string::npos) << body;
}

// The direction of the text comes from the format and that of the document from the output name,
// .qhr or .qvr; a line is stored reversed where the two differ. The paragraph end is 0xC3 in the
// .qhr documents and 0x03 in the .qvr ones, and it stays last when the line is turned.
TEST(DcatoqvBody, DirectionsAndHebrew) {
  Format rtl;
  rtl.direction = 1;
  struct HCase {
    const char* what;
    std::string text;
    Format f;
    std::string outName;
    std::string body;
  } cases[] = {
      {"a digit after Hebrew letters takes the Hebrew table", Bytes({0x42, 0x43, 0x40, 0xF1}) + kRNL + kPE, rtl,
       "heb.qhr", "110142\x81\x82\xA0\xB1\xC3\r\n\r\n"},
      {"in English text the same digit is a plain digit", Eb("1") + Bytes({0x42, 0xF1}) + kRNL + kPE, Format(),
       "eng.qvr", "1101421\x81\xB1\x03\r\n\r\n"},
      {"an English line in a Hebrew document is stored reversed", Eb("abc") + kRNL + kPE, Format(), "heb.qhr",
       "110142cba\xC3\r\n\r\n"},
      {"a Hebrew line in an English document is stored reversed", Bytes({0x42, 0x43, 0x44}) + kRNL + kPE, rtl,
       "eng.qvr", "110142\x83\x82\x81\x03\r\n\r\n"},
      {"reversed and centred: the NUL columns stay in front", Ctl(0xD4, 0x0F, Bytes({1})) + Eb("abc") + kRNL + kPE,
       Format(), "heb.qhr", "170142" + std::string(32, '\0') + "cba\xC3\r\n\r\n"},
      {"reversed with attributes: the attribute line turns with the text",
       Ctl(0xD1, 0x8A, Bytes({0})) + Eb("a") + Ctl(0xD1, 0x8E) + Eb("bc") + kRNL + kPE, Format(), "heb.qhr",
       std::string("010142\x00\x00\x02\x00\r\n", 12) + "110142cba\xC3\r\n\r\n"},
  };
  // The empty log matters as much as the body: turning a line round or changing the digit table
  // must not raise a warning.
  for (const HCase& c : cases) {
    Result r = RunDcatoqv(Dca(c.text, c.f), c.outName);
    EXPECT_EQ(BodyOf(r.doc), c.body) << c.what;
    EXPECT_EQ(r.log, "") << c.what;
  }
}

}  // namespace
