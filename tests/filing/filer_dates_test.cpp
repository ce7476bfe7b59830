// The filing database's summary fields, date keys, word lists, names, error
// log and lock retries.
#include <cstring>

#include "filer_test_util.h"

namespace {

using filertest::FilerTest;
using filertest::ReadFile;
using filertest::Summary;

// One row of the date table: the date as typed, the country format it is read by, whether it
// closes a range, and the text NormaliseDate must leave in its place. isEnd matters in the rows
// with an empty date, where it picks 20491231 instead of 19800101.
struct DateCase {
  uint16_t format;
  const char* date;
  bool isEnd;
  const char* key;
  const char* why;
};

// NormaliseDate rewrites its string in place: year, month and day are taken by column, joined, and
// given a century by their first two characters. "1/2/3" has no seventh column, so the join is
// "1/" and "/3"; "1/" sorts below "50", which gives "201//3", and two zeros fill it to eight.
// "12/31/9" joins to "91231", gets 19 and stays at seven characters. Malformed dates are therefore
// not refused, they become odd keys.
TEST(FilerDates, NormaliseDateByCountryFormat) {
  const DateCase cases[] = {
      {0, "12/31/91", false, "19911231", "month/day/year"},
      {0, "01/02/03", false, "20030102", "a year below 50 is 20xx"},
      {0, "12/31/49", false, "20491231", "49 is the last year of the 2000s"},
      {0, "01/01/50", false, "19500101", "50 is the first year of the 1900s"},
      {0, "01/01/00", false, "20000101", "year 00"},
      {1, "31.12.91", false, "19911231", "day.month.year"},
      {1, "02.01.03", false, "20030102", "day.month.year below 50"},
      {2, "91-12-31", false, "19911231", "year-month-day"},
      {2, "03-01-02", true, "20030102", "year-month-day below 50"},
      {0, "", false, "19800101", "empty start date"},
      {0, "", true, "20491231", "empty end date"},
      {1, "", true, "20491231", "empty end date, any format"},
      {0, "        ", false, "20      ", "eight blanks: 20 and six blanks"},
      {0, "1/2/3", false, "201//300", "a short date is taken by its positions and padded"},
      {0, "12/31/9", false, "1991231", "a one-digit year: seven characters"},
      {3, "19911231", false, "20199112", "another format keeps the date: cut to 8"},
      {3, "911231", false, "19911231", "another format keeps a six-character date"},
      {3, "", false, "19800101", "another format, empty"},
  };
  for (const DateCase& c : cases) {
    PStr d(c.date);
    filer::NormaliseDate(d, c.isEnd, c.format);
    // The comparison is on the whole string, so a key that is too short or holds blanks has to
    // match exactly as well.
    EXPECT_EQ(d.Str(), c.key) << c.why << " (\"" << c.date << "\")";
  }
}

TEST(FilerDates, ReverseHebrewDate) {
  struct {
    const char* date;
    unsigned char letter;
    const char* out;
  } cases[] = {
      {"19.21.13", 'H', "31.12.91"}, {"19.21.13", 'V', "19.21.13"}, {"", 'H', ""},
      {"1234567", 'H', "7654321"},   {"19.21.13", 'h', "19.21.13"},  // the letters come upper-cased
  };
  for (const auto& c : cases) {
    PStr d(c.date);
    filer::ReverseHebrewDate(d, c.letter);
    EXPECT_EQ(d.Str(), c.out) << c.date << " " << c.letter;
  }
  // The same day in an English and a Hebrew document gives one key.
  PStr english("31.12.91"), hebrew("19.21.13");
  filer::ReverseHebrewDate(hebrew, 'H');
  filer::NormaliseDate(english, false, 1);
  filer::NormaliseDate(hebrew, false, 1);
  EXPECT_EQ(english.Str(), "19911231");
  EXPECT_EQ(hebrew.Str(), "19911231");
}

// Each call looks for a comma or blank within the next 30 characters and keeps at most 20 of what
// stands before it. With 25 letters and ",X" the comma is found, so X still comes out as the
// second word. With 30 letters and ",Z" the comma is the 31st character, the first word swallows
// the rest of the list and Z is lost.
TEST(FilerWords, NextListWord) {
  const std::string a20(20, 'A'), a25(25, 'A'), a29(29, 'A'), a30(30, 'A'), a35(35, 'A');
  struct {
    std::string list;
    std::vector<std::string> words;
    const char* why;
  } cases[] = {
      {"ALPHA,BETA GAMMA", {"ALPHA", "BETA", "GAMMA"}, "commas and blanks separate"},
      {" , ,A,,B  ", {"A", "B"}, "empty words are skipped"},
      {"", {}, "an empty list"},
      {"   ", {}, "blanks only"},
      {"AB CD,EF", {"AB", "CD", "EF"}, "a blank before the comma ends the word"},
      {"ONE", {"ONE"}, "a single word"},
      {a25 + ",X", {a20, "X"}, "a word keeps its first 20 characters"},
      {a29 + " Z", {a20, "Z"}, "a blank at the 30th character is still found"},
      {a30 + ",Z", {a20}, "a comma past the 30 characters: the word takes the rest"},
      {a35 + " Z", {a20}, "no separator within 30: the rest of the list"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKLMNOPQRST"}, "26 letters: 20 kept"},
  };
  for (const auto& c : cases) {
    PStr list(std::string_view(c.list)), word;
    // The position counts from 1 and is carried from call to call, so each list needs a fresh one.
    // The cap of 70 words in the loop below ends the test even if the position should stop
    // advancing.
    int position = 1;
    std::vector<std::string> got;
    while (filer::NextListWord(list, position, word) && got.size() < 70) got.push_back(word.Str());
    EXPECT_EQ(got, c.words) << c.why;
  }
}

TEST(FilerWords, WordsMatchBeginnings) {
  struct {
    const char* words;
    const char* field;
    bool match;
  } cases[] = {
      {"LAW", "TAX LAWYER", true},  {"TAX,LAW", "LAWYER", true}, {"AWY", "LAWYER", false},
      {"LAWYERS", "LAWYER", false}, {"", "LAWYER", false},       {"X", "", false},
      {"B", "A,B", true},
  };
  for (const auto& c : cases) EXPECT_EQ(filer::WordsMatch(c.words, c.field), c.match) << c.words << " / " << c.field;
}

// A valid name has one to eight characters and none of the dots, slashes, colons, wildcards or
// control characters tried here, so it cannot lead to another directory or drive. Codes from 0x80
// on are accepted, which lets Hebrew names through.
TEST(FilerNames, ValidDocName) {
  // clang-format off
  struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"CHAP1", true},     {"ABCDEFGH", true},  {"ABCDEFGHI", false}, {"", false},
      {"..", false},       {"A.B", false},      {"..\\X", false},     {"A\\B", false},
      {"A/B", false},      {"C:X", false},      {"A*", false},        {"A?", false},
      {"A\x01", false},    {std::string("A\0B", 3), false},           {"\x80\x81\x82", true},
      {"A-B_1", true},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(filer::ValidDocName(PStr(std::string_view(c.name))), c.valid) << c.name;
  // The letter becomes part of the database's file name, as in $VFiler, so anything but the exact
  // capitals has to be refused.
  EXPECT_TRUE(filer::ValidLanguageLetter('V'));
  EXPECT_TRUE(filer::ValidLanguageLetter('H'));
  EXPECT_FALSE(filer::ValidLanguageLetter('v'));
  EXPECT_FALSE(filer::ValidLanguageLetter(0));
  EXPECT_FALSE(filer::ValidLanguageLetter('.'));
}

TEST(FilerEntry, TextFieldsAtTheirOffsets) {
  filer::EntryRecord rec;
  filer::SetText(rec, filer::entry::Date1, "19911231");
  filer::SetText(rec, filer::entry::Sum4, "A LONGER TEXT THAN TWENTY");
  filer::SetText(rec, filer::entry::DocName, "CHAP1");
  EXPECT_EQ(rec.b[4], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.b + 5), 8), "19911231");
  EXPECT_EQ(rec.b[50], 20);  // cut to the field's width
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.b + 51), 20), "A LONGER TEXT THAN T");
  EXPECT_EQ(rec.b[71], 0);  // Sum5 follows untouched
  EXPECT_EQ(rec.b[230], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.b + 231), 5), "CHAP1");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Sum4).Str(), "A LONGER TEXT THAN T");
  // Every field lies inside the 243 bytes, one after the other.
  const filer::TextField order[] = {filer::entry::Date1,  filer::entry::Date2, filer::entry::Sum2,  filer::entry::Sum3,
                                    filer::entry::Sum4,   filer::entry::Sum5,  filer::entry::Sum6,  filer::entry::Sum7,
                                    filer::entry::Sum8,   filer::entry::Sum10, filer::entry::Sum11, filer::entry::Sum12,
                                    filer::entry::DocName};
  int at = 4;
  for (const auto& f : order) {
    EXPECT_EQ(f.offset, at);
    at += f.max + 1;
  }
  EXPECT_EQ(at, 239);
}

// The summary cut into its twelve fields; the tenth begins with the last two
// characters of record 3.
TEST(FilerEntry, FillSummaryCutsRecordsThreeAndFour) {
  Summary f = {"12/31/91",      "second field", "third",    "fourth field",      "fifth field", "sixth",
               "seventh words", "eighth",       "01/02/03", "tenth field words", "eleventh",    "twelfth words"};
  auto [r3, r4] = filertest::SummaryRecords(f);
  ASSERT_EQ(r3.substr(124, 2), "te");  // field 10 starts at column 124 of record 3
  PStr summary(r3);
  summary.Add(r4);  // cut to 255
  filer::EntryRecord rec;
  std::memset(rec.b, 0xEE, sizeof rec.b);
  filer::FillSummary(summary, rec, 'V', filer::BuiltInCaseTable(), 0);
  auto text = [&](filer::TextField t) { return filer::GetText(rec, t).Str(); };
  EXPECT_EQ(rec.b[0] | rec.b[1] | rec.b[2] | rec.b[3], 0);
  EXPECT_EQ(text(filer::entry::Date1), "19911231");
  // Fields keep their trailing blanks.
  auto pad = [](std::string v, std::size_t n) {
    v.resize(n, ' ');
    return v;
  };
  EXPECT_EQ(text(filer::entry::Sum2), pad("SECOND FIELD", 14));
  EXPECT_EQ(text(filer::entry::Sum3), pad("THIRD", 12));
  EXPECT_EQ(text(filer::entry::Sum4), pad("FOURTH FIELD", 20));
  EXPECT_EQ(text(filer::entry::Sum5), pad("FIFTH FIELD", 20));
  EXPECT_EQ(text(filer::entry::Sum6), pad("SIXTH", 10));
  EXPECT_EQ(text(filer::entry::Sum7), pad("SEVENTH WORDS", 16));
  EXPECT_EQ(text(filer::entry::Sum8), pad("EIGHTH", 16));
  EXPECT_EQ(text(filer::entry::Date2), "20030102");
  EXPECT_EQ(text(filer::entry::Sum10), pad("TENTH FIELD WORDS", 30));
  EXPECT_EQ(text(filer::entry::Sum11), pad("ELEVENTH", 30));
  EXPECT_EQ(text(filer::entry::Sum12), pad("TWELFTH WORDS", 30));
}

TEST(FilerEntry, ShortSummaryAndHebrewDigits) {
  // Record 3 of ten characters, record 4 empty: field 1 whole, field 2 of
  // two characters, the rest empty; the missing end date is the last key.
  filer::EntryRecord rec;
  filer::FillSummary(PStr("01/02/03ab"), rec, 'V', filer::BuiltInCaseTable(), 0);
  EXPECT_EQ(filer::GetText(rec, filer::entry::Date1).Str(), "20030102");
  // Only blanks that are present in the summary are kept: a field cut short by the end of the text
  // is not padded to its width.
  EXPECT_EQ(filer::GetText(rec, filer::entry::Sum2).Str(), "AB");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Sum3).Str(), "");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Date2).Str(), "20491231");

  // A Hebrew document stores 31.12.91 reversed with the digits and the dots
  // of its right-to-left runs at bit 7: the case table folds them, then the
  // date is turned round.
  const unsigned char hebrewDate[] = {0xB1, 0xB9, 0xAE, 0xB2, 0xB1, 0xAE, 0xB1, 0xB3};
  PStr summary;
  summary.Assign(hebrewDate, 8);
  // Blanks for the whole of field 2, 14 characters wide, so that the letters added next fall into
  // field 3.
  summary.Add(std::string(14, ' '));
  summary.Add("\x80\x81\x82");  // Hebrew letters keep their codes
  // The bytes lose bit 7 and read "19.21.13", are turned round to "31.12.91", and with format 1
  // give 19911231. The record is the one filled above, so this also shows that old field contents
  // are replaced.
  filer::FillSummary(summary, rec, 'H', filer::BuiltInCaseTable(), 1);
  EXPECT_EQ(filer::GetText(rec, filer::entry::Date1).Str(), "19911231");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Sum3).Str(), "\x80\x81\x82");
}

// Codes 0x80 to 154 hold the Hebrew letters and map to themselves, while from 155 on bit 7 is
// dropped: 155 - 128 = 27 and 0xB1 becomes 0x31, the digit '1'. The checks at 154 and 155 pin that
// border.
TEST(FilerEntry, BuiltInCaseTable) {
  const uint8_t* t = filer::BuiltInCaseTable();
  EXPECT_EQ(t['a'], 'A');
  EXPECT_EQ(t['z'], 'Z');
  EXPECT_EQ(t['A'], 'A');
  EXPECT_EQ(t[0x80], 0x80);
  EXPECT_EQ(t[154], 154);
  EXPECT_EQ(t[155], 27);
  EXPECT_EQ(t[0xB1], '1');
  EXPECT_EQ(t[0xA0], ' ');
  EXPECT_EQ(t[255], 127);
}

// ---- With the module state ----

class FilerStateTest : public FilerTest {};

TEST_F(FilerStateTest, ReadSummaryOfAShortDocument) {
  // Two lines only: the summary is empty, the dates are the range's ends.
  filertest::WriteFile(dir / "DOCS/SHORT.QVR", "line one\r\nline two\r\n");
  plat::TextFile doc;
  ASSERT_EQ(plat::TextReset(doc, "C:\\DOCS\\SHORT.QVR"), 0);
  filer::EntryRecord rec;
  // ReadSummary closes the document itself, even when the summary records are absent, so the
  // caller has no file left to close.
  filer::ReadSummary(doc, rec, 'V');
  EXPECT_FALSE(doc.IsOpen());
  EXPECT_EQ(filer::GetText(rec, filer::entry::Date1).Str(), "19800101");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Date2).Str(), "20491231");
  EXPECT_EQ(filer::GetText(rec, filer::entry::Sum12).Str(), "");
}

TEST_F(FilerStateTest, DateFormatFromTheCountryInformation) {
  plat::SetCountryDateFormat(1);
  filer::ReadDateFormat();
  EXPECT_EQ(filer::FL().DateFormat, 1);
  PStr d("31.12.91");
  // Without a format argument the date is read by the one held in the module state, so
  // ReadDateFormat has to run after the country setting changes.
  filer::NormaliseDate(d, false);
  EXPECT_EQ(d.Str(), "19911231");
  // The country setting outlives the test body and would change how later tests read their dates.
  plat::ResetCountryDateFormat();
  EXPECT_EQ(plat::CountryDateFormat(), 0);  // no setting in the test environment: month-day-year
}

TEST_F(FilerStateTest, StartState) {
  // The reference stays good across FilerInit, which resets the one shared state in place.
  filer::FilerState& s = filer::FL();
  EXPECT_EQ(s.LanguageLetter, 'V');  // set by the fixture
  filer::FilerInit();
  EXPECT_EQ(s.LanguageLetter, 'H');
  EXPECT_TRUE(s.ProgramDir.Empty());
  EXPECT_TRUE(s.DataBaseDir.Empty());
  EXPECT_FALSE(s.FilerReady);
  EXPECT_FALSE(s.DataBaseOpen);
  EXPECT_EQ(s.RetryCount, 0);
  EXPECT_EQ(s.KeepMemory, 2500);
  EXPECT_TRUE(s.LogEnabled);
  EXPECT_TRUE(s.LogClassFilter);
  filer::SetDataBaseDir("F:\\SHARE\\");
  filer::SetLanguageLetter('V');
  EXPECT_EQ(filer::DataBaseName().Str(), "F:\\SHARE\\$VFiler");
  // A directory that is too long is cut to 67 characters.
  filer::SetDataBaseDir(PStr(std::string_view(std::string(80, 'D'))));
  EXPECT_EQ(filer::DataBaseDir().Length(), 67);
}

TEST_F(FilerStateTest, WriteErrorLogLine) {
  struct {
    int16_t error;  // 0: the last call succeeded
    bool enabled, filter;
    const char* text;
    const char* line;  // null: the log stays as it was
  } cases[] = {
      {10330, true, true, "in Update_F after LockFileBlock",
       "<<< in Update_F after LockFileBlock-10330 Class 2 >>>\r\n"},
      {10010, true, true, "after OpenNetFileBlock", "<<< after OpenNetFileBlock-10010 Class 4 >>>\r\n"},
      {10500, true, true, "x", "<<< x-10500 Class 99 >>>\r\n"},
      {10200, true, true, "in DeleteFile after FindNetKey", nullptr},
      {10200, true, false, "in DeleteFile after FindNetKey",
       "<<< in DeleteFile after FindNetKey-10200 Class 1 >>>\r\n"},
      {0, true, false, "success", nullptr},
      {10330, false, true, "disabled", nullptr},
      {10110, true, true, "", "<<< -10110 Class 2 >>>\r\n"},
      {10330, true, true, "in Retrieve_F after LockFileBlock",
       "<<< in Retrieve_F after LockFileBlock-10330 Class 2 >>>\r\n"},
  };
  for (const auto& c : cases) {
    filertest::WriteFile(dir / "qvfile.err", "old\r\n");
    filer::FL().LogEnabled = c.enabled;
    filer::FL().LogClassFilter = c.filter;
    if (c.error != 0) {
      isam::SetError(filer::Engine(), c.error);
    } else {
      isam::ClearError(filer::Engine());
    }
    filer::WriteErrorLog(c.text);
    EXPECT_EQ(ReadFile(dir / "qvfile.err"), c.line ? c.line : "old\r\n") << c.text << " " << c.error;
  }
}

// RetryIfLocked pauses and answers true as long as the engine's error is a lock error and fewer
// than 15 retries were made. The sixteenth call answers false and sets the counter back to 0. The
// limit of 100 only keeps a broken count from looping forever.
TEST_F(FilerStateTest, RetryIfLockedFifteenPauses) {
  isam::Isam& e = filer::Engine();
  uint64_t start = plat::ClockMs();
  int retries = 0;
  isam::SetError(e, 10330);
  while (filer::RetryIfLocked() && retries < 100) {
    ++retries;
    isam::SetError(e, 10330);  // the call failed again
  }
  EXPECT_EQ(retries, 15);
  // 15 pauses of 500 ms make 7500 ms; the exact comparison requires that nothing but the pauses
  // moves the clock.
  EXPECT_EQ(plat::ClockMs() - start, 15u * 500u);
  EXPECT_EQ(filer::FL().RetryCount, 0);
  // The counter starts again for the next call; other classes end at once.
  isam::SetError(e, 10355);
  EXPECT_TRUE(filer::RetryIfLocked());
  // The retry just granted has left the counter running, so this call shows that an error of
  // another class both ends the retries and clears the count.
  isam::SetError(e, 10010);
  EXPECT_FALSE(filer::RetryIfLocked());
  EXPECT_EQ(filer::FL().RetryCount, 0);
  isam::ClearError(e);
  EXPECT_FALSE(filer::RetryIfLocked());
}

}  // namespace
