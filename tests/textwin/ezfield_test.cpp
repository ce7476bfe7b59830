// The field editor: typing in insert and overwrite mode, the editing keys,
// the ending keys and modes, what the field looks like on the screen, the
// cursor shape, and the three-digit number field.
#include "textwin/ezfield.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ez_run_keys.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

namespace {

using namespace textwin;

using eztest::RunKeys;

// The whole printable ASCII range. The tests narrow it with set operations where a refused
// character is needed.
CharSet Printable() { return CharRange(32, 126); }
// The 'Q' here is also in Printable, so the two sets overlap on purpose: an ending key wins over
// typing. A typed q is matched after upper-casing, so it ends the edit with key 'Q' and leaves the
// text alone.
CharSet Ends() { return CharsOf({CR, ESC, UpKey, 'Q'}); }

// Each row is one edit in a freshly started program. Traced for the row with Left, Right, Ctrl-S
// and Ctrl-D: from position 2 the keys go to 1, 0, 1, 2, 3, then x overwrites D, which gives
// "ABCx" and position 4.
TEST(EditField, Editing) {
  const struct {
    const char* what;
    const char* text;
    int maxlen;
    bool insert;
    // Counts the characters before the cursor, so 0 is the start and the text's length is the
    // place just after it. endPos counts the same way.
    int pos;
    // Lets Right at the end or Left at the start finish the edit even though neither key is in
    // Ends. With 0 the key is swallowed there without a beep.
    int mode;
    const char* keys;
    const char* result;
    int endPos;
    int key;
    // Beeps expected from the whole script, one for each refused character. Keys that merely have
    // nothing to do, such as a third BS at position 0, stay silent.
    int beeps;
  } cases[] = {
      {"typing into an empty field", "", 8, false, 0, 0, "abc<CR>", "abc", 3, CR, 0},
      {"overwrite replaces", "ABCD", 8, false, 0, 0, "xy<CR>", "xyCD", 2, CR, 0},
      {"insert moves the rest on", "ABCD", 8, true, 1, 0, "x<CR>", "AxBCD", 2, CR, 0},
      {"insert in a full field drops the last", "ABCDEFGH", 8, true, 2, 0, "x<CR>", "ABxCDEFG", 3, CR, 0},
      {"no room at the end", "ABC", 3, false, 3, 0, "x<CR>", "ABC", 3, CR, 1},
      {"a character not allowed", "", 3, false, 0, 0, "!1<CR>", "1", 1, CR, 1},
      {"Home and Ctrl-A", "ABCD", 8, false, 3, 0, "<HomeKey>x<^A>y<CR>", "yBCD", 1, CR, 0},
      {"End and Ctrl-F", "ABCD", 8, false, 0, 0, "<EndKey>x<^F>y<CR>", "ABCDxy", 6, CR, 0},
      {"Left, Right, Ctrl-S, Ctrl-D", "ABCD", 8, false, 2, 0, "<LeftKey><^S><RightKey><^D><^D>x<CR>", "ABCx", 4, CR, 0},
      {"Del and Ctrl-G", "ABCD", 8, false, 1, 0, "<DelKey><^G><CR>", "AD", 1, CR, 0},
      {"BS", "ABCD", 8, false, 2, 0, "<BS><BS><BS><CR>", "CD", 0, CR, 0},
      {"Ctrl-Y cuts to the end", "ABCD", 8, false, 1, 0, "<^Y><CR>", "A", 1, CR, 0},
      {"Right at the end, mode -1", "AB", 8, false, 2, kFieldEndRight, "<RightKey>", "AB", 2, RightKey, 0},
      {"Left at the start, mode 1", "AB", 8, false, 0, kFieldEndLeft, "<LeftKey>", "AB", 0, LeftKey, 0},
      {"Right at the end, mode 0", "AB", 8, false, 2, 0, "<RightKey><CR>", "AB", 2, CR, 0},
      {"an ending key is upper-cased", "AB", 8, false, 0, 0, "q", "AB", 0, 'Q', 0},
      {"Up ends", "AB", 8, false, 1, 0, "<UpKey>", "AB", 1, UpKey, 0},
  };
  for (const auto& c : cases) {
    PStr s(c.text);
    int end = -1;
    uint8_t key = 0;
    std::string row;
    ASSERT_EQ(RunKeys(c.keys,
                      [&] {
                        // Set inside the body because the library is started just before the body
                        // runs, and it starts in overwrite mode.
                        EzState().InsertMode = c.insert;
                        // Taking '!' out of the allowed set is what makes the "!1" row refuse its
                        // first key and keep the 1.
                        end = EditField(s, c.maxlen, 5, 3, Printable() & ~CharRange('!', '!'), Ends(), key, c.pos,
                                        c.mode);
                        // Taken before the program ends, so it shows what the editor itself left
                        // on the screen.
                        row = plat::CurrentFrame().Row(3);
                      }),
              0)
        << c.what;
    EXPECT_EQ(s.Str(), c.result) << c.what;
    EXPECT_EQ(end, c.endPos) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
    EXPECT_EQ(plat::HeadlessTones().size(), static_cast<size_t>(c.beeps)) << c.what;
    // The field on the screen: the text, then blanks to maxlen.
    std::string shown = row.substr(4, static_cast<size_t>(c.maxlen));
    std::string want = c.result;
    // With maxlen 8 the result "A" must show as A and seven blanks, so letters cut by Ctrl-Y may
    // not linger on the screen.
    want.resize(static_cast<size_t>(c.maxlen), ' ');
    EXPECT_EQ(shown, want) << c.what;
  }
}

TEST(EditField, ScreenAndCursorWhileEditing) {
  PStr s("AB");
  uint8_t key = 0;
  std::string row;
  ASSERT_EQ(RunKeys("<RightKey><InsKey><CR>",
                    [&] {
                      // The # marks show which cells the editor has written, because untouched
                      // ones keep them.
                      for (int x = 1; x <= 20; ++x) plat::PokeCell(x, 3, plat::MakeCell('#', 7));
                      EditField(s, 4, 5, 3, Printable(), Ends(), key, 0, 0);
                      row = plat::CurrentFrame().Row(3);
                    }),
            0);
  const auto& frames = plat::HeadlessFrames();
  // One frame is kept for each key read: before Right, after Right, and after Ins.
  ASSERT_GE(frames.size(), 3u);
  // The text is written at the field's place; the cursor stands at the
  // position (underline in overwrite mode, block in insert mode).
  EXPECT_EQ(frames[0].Row(3).substr(0, 10), "####AB####");
  // Frame cursor positions count from 0, while EditField and Row count from 1: column 5 and row 3
  // appear as 4 and 2.
  EXPECT_EQ(frames[0].cursorCol, 4);
  EXPECT_EQ(frames[0].cursorRow, 2);
  EXPECT_EQ(frames[0].cursorStart, 7);
  EXPECT_EQ(frames[1].cursorCol, 5);
  EXPECT_EQ(frames[2].cursorStart, 1);
  EXPECT_EQ(frames[2].look, plat::CursorLook::Block);
  // At the end the blanks after the text fill the field.
  EXPECT_EQ(row.substr(0, 10), "####AB  ##");
}

// ReadField has no position or mode argument. The x lands on the A, which shows the start at
// position 0, and ESC ends the edit but keeps the change.
TEST(EditField, ReadFieldStartsAtTheBeginning) {
  PStr s("ABC");
  uint8_t key = 0;
  ASSERT_EQ(RunKeys("x<ESC>", [&] { ReadField(s, 5, 1, 1, Printable(), Ends(), key); }), 0);
  EXPECT_EQ(s.Str(), "xBC");
  EXPECT_EQ(key, ESC);
}

// The typed digits go through the same overwrite editing: 3 replaces the starting "0", while End
// first makes "005", which reads as 5. The 300 shows that the value is not cut to a byte.
TEST(EditField, ReadNumber) {
  const struct {
    const char* start;
    const char* keys;
    int value;
    int key;
  } cases[] = {
      {"", "12<CR>", 12, CR},     {"0", "3<CR>", 3, CR}, {"0", "<EndKey>05 ", 5, Space},  // "005"
      {"", "300<ESC>", 300, ESC}, {"", "<CR>", 0, CR},                                    // an empty field
      {"", "1a2<CR>", 12, CR},                                                            // a letter is refused
  };
  for (const auto& c : cases) {
    PStr s(c.start);
    uint8_t key = 0;
    int v = -1;
    ASSERT_EQ(RunKeys(c.keys,
                      [&] {
                        // ReadNumber takes no column or row, so the cursor is placed first.
                        plat::GotoXY(10, 4);
                        v = ReadNumber(s, key);
                      }),
              0)
        << c.keys;
    EXPECT_EQ(v, c.value) << c.keys;
    EXPECT_EQ(key, c.key) << c.keys;
  }
}

}  // namespace
