// The DCA profile: field and control codes, byte classes, the character
// tables and the writer's byte forms.
#include "dca/profile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dca;

// The three outcomes must stay apart: a positive code, 0 for a pair inside the range that has no
// meaning, and -5 for a pair outside it. Type 09 is still inside and 0A is not; class E0 is
// inside, EA is not. Codes do not follow the order of the classes (E8 07 is 4, E8 01 is 18), so
// they cannot be computed from the two bytes.
TEST(DcaProfile, FieldCodesAndTheirRange) {
  // clang-format off
  struct Case {
    uint8_t cls, type;
    int code;
  } cases[] = {
      {0xE1, 0x03, 1},  {0xE1, 0x04, 2},  {0xE1, 0x06, 3},  {0xE8, 0x07, 4},  {0xE3, 0x01, 5},
      {0xE3, 0x02, 6},  {0xE3, 0x03, 7},  {0xE2, 0x01, 8},  {0xE2, 0x02, 9},  {0xE2, 0x05, 10},
      {0xE2, 0x04, 11}, {0xE4, 0x02, 12}, {0xE4, 0x03, 13}, {0xE5, 0x07, 14}, {0xE5, 0x08, 15},
      {0xE5, 0x01, 16}, {0xE5, 0x04, 17}, {0xE8, 0x01, 18}, {0xE8, 0x04, 19}, {0xE6, 0x01, 20},
      {0xE6, 0x02, 21}, {0xE6, 0x03, 22}, {0xE6, 0x04, 23}, {0xE9, 0x01, 24}, {0xE9, 0x02, 25},
      {0xE8, 0x02, 26}, {0xE8, 0x03, 27}, {0xE8, 0x05, 28}, {0xE8, 0x06, 29}, {0xE9, 0x04, 30},
      {0xE9, 0x03, 31}, {0xE9, 0x05, 32}, {0xE9, 0x06, 33},
      // Outside the range: error code -5.
      {0xEA, 0x01, -5}, {0xF1, 0x01, -5}, {0xE1, 0x0A, -5}, {0xE1, 0x10, -5}, {0xD1, 0x03, -5},
      // Inside the range but not defined: 0.
      {0xE7, 0x00, 0},  {0xE7, 0x05, 0},  {0xE7, 0x09, 0},  {0xE0, 0x00, 0},  {0xE1, 0x00, 0},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(FieldCodeOf(c.cls, c.type), c.code) << std::hex << int(c.cls) << " " << int(c.type);
}

// Here an undefined pair such as D4 00 gives -5 even though its class is known, where FieldCodeOf
// would answer 0 inside its range. E8 07 is a valid field but no control, so the two code sets
// must not be mixed.
TEST(DcaProfile, ControlCodes) {
  struct Case {
    uint8_t cls, type;
    int code;
  } cases[] = {
      {0xD4, 0x0B, 1},  {0xD4, 0x0F, 2},  {0xD9, 0x6A, 3},  {0xD8, 0x62, 4},  {0xD1, 0x8A, 6},  {0xD1, 0x8E, 7},
      {0xD4, 0x62, 10}, {0xD4, 0x66, 11}, {0xD4, 0x02, 12}, {0xD4, 0x06, 13}, {0xD8, 0x72, 18}, {0xD8, 0x76, 19},
      {0xD4, 0x0A, 22}, {0xD4, 0x0E, 23}, {0xD4, 0x90, 27}, {0xD9, 0x6D, 29}, {0xD4, 0x47, 41}, {0xD4, 0x13, 45},
      {0xD4, 0x04, 46}, {0xD1, 0x05, 47}, {0xD4, 0x05, 49}, {0xD2, 0x01, 51}, {0xD8, 0x97, 54}, {0xD5, 0xC1, 100},
      {0xD9, 0x89, 43}, {0xD8, 0x9E, 21}, {0xD9, 0x6B, 34}, {0xD9, 0x6C, 32}, {0xD5, 0xC2, -5}, {0xD3, 0x01, -5},
      {0xE8, 0x07, -5}, {0xD4, 0x00, -5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ControlCodeOf(c.cls, c.type), c.code) << std::hex << int(c.cls) << " " << int(c.type);
}

TEST(DcaProfile, GraphicBytes) {
  for (int b = 0; b < 256; ++b) {
    // Bytes below 0x40 are not graphic, with 0 as the exception. Above that, four single bytes are
    // left out, among them the required space 0x41 and 0xFF, to which the writer table sends
    // several characters.
    bool want = (b >= 0x40 || b == 0) && b != 0x41 && b != 0xCA && b != 0xE1 && b != 0xFF;
    EXPECT_EQ(IsGraphicByte(static_cast<uint8_t>(b)), want) << b;
  }
  EXPECT_TRUE(IsGraphicByte(0x40));
  // 0x2B opens the control sequences that the builders make. If it counted as graphic, a control
  // would be taken for text.
  EXPECT_FALSE(IsGraphicByte(0x2B));
}

// For blanks, digits and the full stop the Hebrew value is the English one plus 0x80, as in F1,
// which gives 31 and B1. That is no general rule: 4A gives 5B and 9B, 7C gives 40 and D0. The
// Hebrew table therefore cannot be derived from the English one.
TEST(DcaProfile, ReaderTablesSampleEntries) {
  struct Case {
    uint8_t ebcdic, english, hebrew;
  } cases[] = {
      {0x40, 0x20, 0xA0},                      // blank
      {0x41, 0x07, 0xC7},                      // required space
      {0x00, 0x00, 0x00}, {0xF1, 0x31, 0xB1},  // digit one
      {0xF0, 0x30, 0xB0}, {0x4B, 0x2E, 0xAE},  // full stop
      {0x70, 0x80, 0x80},                      // first Hebrew letter
      {0x71, 0x9A, 0x9A},                      // last Hebrew letter
      {0xC1, 0x41, 0x41},                      // 'A'
      {0x81, 0x61, 0x61},                      // 'a'
      {0xE9, 0x5A, 0x5A},                      // 'Z'
      {0x4A, 0x5B, 0x9B}, {0x7C, 0x40, 0xD0},  // '@'
      {0xAD, 0x20, 0xDF},                      // an English blank that is no Hebrew blank
      {0xFB, 0x20, 0xD7}, {0xCB, 0x17, 0xA0}, {0xBE, 0x27, 0xA7}, {0xFE, 0x02, 0xD5},
      {0xFF, 0xFF, 0xFF}, {0x7F, 0x22, 0xA2}, {0x3F, 0x20, 0xA0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EbcdicToPcEnglish[c.ebcdic], c.english) << std::hex << int(c.ebcdic);
    EXPECT_EQ(EbcdicToPcHebrew[c.ebcdic], c.hebrew) << std::hex << int(c.ebcdic);
  }
  // Hebrew and Latin letters are the same in both tables; the grave accent,
  // of the Latin class, is not a letter.
  for (int b = 0; b < 256; ++b)
    if (EbcdicDirectionClass[b] != 0 && b != 0x79) {  // the grave accent differs
      // Bytes of class 0 are skipped because their two values may differ, as those of the digit F1
      // do.
      EXPECT_EQ(EbcdicToPcEnglish[b], EbcdicToPcHebrew[b]) << b;
    }
}

TEST(DcaProfile, DirectionClasses) {
  int hebrew = 0, latin = 0;
  for (int b = 0; b < 256; ++b) {
    if (EbcdicDirectionClass[b] == 2) {
      ++hebrew;
      // The English table is enough for this check, because letters have the same value in both
      // tables.
      uint8_t pc = EbcdicToPcEnglish[b];
      EXPECT_TRUE(pc >= 0x80 && pc <= 0x9A) << b;
    }
    if (EbcdicDirectionClass[b] == 1) {
      ++latin;
      uint8_t pc = EbcdicToPcEnglish[b];
      EXPECT_TRUE((pc >= 'a' && pc <= 'z') || (pc >= 'A' && pc <= 'Z') || b == 0x79) << b;
    }
  }
  // 0x80 to 0x9A is exactly 27 values. The Latin count is 26 small letters, 26 capitals and the
  // grave accent 0x79.
  EXPECT_EQ(hebrew, 27);
  EXPECT_EQ(latin, 53);
  EXPECT_EQ(EbcdicDirectionClass[0xF1], 0);
  EXPECT_EQ(EbcdicDirectionClass[0x40], 0);
  // The PC side is split by value alone: 0 is neutral, 01 to 7F is Latin, 80 and up is Hebrew. A
  // digit is thus neutral as EBCDIC F1 but has a direction as PC 31 or B1.
  EXPECT_EQ(PcDirectionClass[0x00], 0);
  EXPECT_EQ(PcDirectionClass[0x01], 1);
  EXPECT_EQ(PcDirectionClass[0x7F], 1);
  EXPECT_EQ(PcDirectionClass[0x80], 2);
  EXPECT_EQ(PcDirectionClass[0xFF], 2);
}

// Several PC values share one EBCDIC byte, so the way back is not unique: 20 and A0 both give 40,
// and the English and Hebrew paragraph marks 03 and C3 both give 06. 01, 7F and E0 end up at FF,
// which IsGraphicByte refuses.
TEST(DcaProfile, WriterTableSampleEntries) {
  struct Case {
    uint8_t pc, ebcdic;
  } cases[] = {
      {0x00, 0x00}, {0x01, 0xFF}, {0x03, 0x06}, {0x04, 0xCA}, {0x07, 0x41}, {0x20, 0x40}, {'A', 0xC1},
      {'a', 0x81},  {'0', 0xF0},  {'#', 0x7B},  {0x80, 0x70}, {0x9A, 0x71}, {0xA0, 0x40}, {0xC3, 0x06},
      {0xD5, 0xFE}, {0xDF, 0xAD}, {0xF1, 0x8F}, {0xE0, 0xFF}, {0x7F, 0xFF}, {0x15, 0xED},
  };
  for (const Case& c : cases) EXPECT_EQ(PcToEbcdic[c.pc], c.ebcdic) << std::hex << int(c.pc);
  // Letters and digits travel there and back in both tables.
  for (int pc : {int('A'), int('Z'), int('a'), int('z'), int('0'), int('9'), 0x80, 0x9A}) {
    EXPECT_EQ(EbcdicToPcEnglish[PcToEbcdic[pc]], pc);
    // Digits come back from the Hebrew table with 0x80 added: '0' is 30, goes to F0 and returns as
    // B0. Latin and Hebrew letters return unchanged.
    EXPECT_EQ(EbcdicToPcHebrew[PcToEbcdic[pc]], pc < 0x80 && pc <= '9' ? pc + 0x80 : pc);
  }
  // Widths are in 1/1440 inch, so 144 means 10 columns to the inch and 120 means 12. The list has
  // 17 values and is indexed up to kPitchWidthEntries, so both must change together.
  const uint16_t widths[] = {288, 288, 288, 288, 288, 288, 180, 180, 180, 144, 144, 120, 120, 96, 96, 96, 85};
  for (int i = 0; i < kPitchWidthEntries; ++i) EXPECT_EQ(PitchWidthTable[i], widths[i]) << i;
}

TEST(DcaProfile, IntroducersAndWords) {
  uint8_t field[] = {0x00, 0x0B, 0xE1, 0x04, 0x00};
  Introducer in = ParseIntroducer(field);
  // The length is stored high byte first and covers the five introducer bytes too, so 11 leaves
  // six bytes of data.
  EXPECT_EQ(in.length, 11);
  EXPECT_EQ(in.cls, 0xE1);
  EXPECT_EQ(in.type, 0x04);
  uint8_t out[5];
  // The template is copied and given its length before the bytes are made: 73 + 6 = 79, which is
  // 4F. The shared template keeps its own length.
  FieldTemplate t = kTplFormatChange;
  t.length = 73 + 3 * 2;
  IntroducerBytes(t, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x00, 0x4F, 0xE2, 0x04, 0x00}));
  uint8_t buf[4] = {};
  // The result is the number of bytes written, not the next offset, which would be 3 here.
  EXPECT_EQ(PutBigEndianWord(buf, 1, 0x1234), 2);
  EXPECT_EQ(buf[1], 0x12);
  EXPECT_EQ(buf[2], 0x34);
  EXPECT_EQ(BigEndianWordAt(buf, 1), 0x1234);
  EXPECT_EQ(SwapBytes(0x1234), 0x3412);
  EXPECT_EQ(Nibble(1, 0xE5), 0xE);
  EXPECT_EQ(Nibble(0, 0xE5), 0x5);
  EXPECT_EQ(HexDigitOf(10), 'A');
  EXPECT_EQ(HexDigitOf(7), '7');
  // A value above 15 has no digit and gives 0 instead of a character.
  EXPECT_EQ(HexDigitOf(16), 0);
}

// Each builder returns the whole size of the control. The third byte counts everything from itself
// on, so it is the size less two: nine bytes carry 07.
TEST(DcaProfile, ControlBuilders) {
  uint8_t b[64];
  using V = std::vector<uint8_t>;
  int n = BuildFontControl(b, 11, 144);
  EXPECT_EQ(V(b, b + n), (V{0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x90, 0x01}));
  n = BuildAtfControl(b, 4, true, 80);
  EXPECT_EQ(V(b, b + n), (V{0x2B, 0xD4, 0x05, 0x0B, 0x04, 0x00, 0x50}));
  // Without a position the word is left out altogether, not written as zero, and the count drops
  // from 5 to 3.
  n = BuildAtfControl(b, 0, false, 0);
  EXPECT_EQ(V(b, b + n), (V{0x2B, 0xD4, 0x03, 0x0B, 0x00}));
  n = BuildJustifyControl(b, 1);
  EXPECT_EQ(V(b, b + n), (V{0x2B, 0xD4, 0x03, 0x0F, 0x01}));
  const uint8_t text[] = {'1', '0', '0', 'R', '1', '2', '\r'};
  // The text is copied as it stands, without translation to EBCDIC and with its CR. The count is
  // the text length plus three: 7 + 3 = 0A.
  n = BuildRemarkControl(b, text, sizeof text);
  EXPECT_EQ(V(b, b + n), (V{0x2B, 0xD5, 0x0A, 0xC1, 0x26, '1', '0', '0', 'R', '1', '2', '\r'}));
  // The fixed forms occupy count + 2 bytes.
  EXPECT_EQ(sizeof kUnderlineEndCtl, 4u);
  EXPECT_EQ(kUnderlineEndCtl[2] + 2, 4);
  EXPECT_EQ(sizeof kEmphasisBeginCtl, 5u);
  EXPECT_EQ(kEmphasisBeginCtl[2] + 2, 5);

  LineFormatValues v;
  v.font = 1;
  v.pitch = 144;
  v.left = 0;
  v.right = 80 * 144;
  v.spacing = 240;
  v.halfLines = 2;
  v.rValue = 99;
  v.layoutCode = 4;
  v.direction = 1;
  n = BuildInlineLineFormat(b, v);
  // Asserted, not merely expected, because the comparison below reads n bytes of the buffer. The
  // count byte is 1D, 29, which is again two less than the size.
  ASSERT_EQ(n, 31);
  // Words stand high byte first: the right margin 80 x 144 = 11520 is 2D 00, followed by the
  // spacing 240 as 00 F0 and the half-line count 02.
  EXPECT_EQ(V(b, b + n),
            (V{0x2B, 0xD4, 0x1D, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x90, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00,
               0x00, 0x2D, 0x00, 0x00, 0xF0, 0x02, 0x01, 0x00, 0x06, 0x00, 0x63, 0x04, 0x04, 0x00, 0x01}));
}

}  // namespace
