// The console's text output on the cell array: window, wrap and scroll,
// control bytes, GotoXY, ClrEol, InsLine, DelLine, and the BIOS cell calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

using namespace plat;

// Fills the screen with '.' in attribute 7 and sets the text window
// (10,5)-(14,7): five columns, three rows.
void FreshScreen() {
  UseHeadlessConsole();
  for (int i = 0; i < kScreenCells; ++i) VideoRam()[i] = MakeCell('.', 7);
  Window(10, 5, 14, 7);
}

// The characters of columns 9..15, rows 4..8: the window and a frame of
// cells around it that must stay untouched.
std::vector<std::string> Around() {
  std::vector<std::string> rows;
  for (int y = 4; y <= 8; ++y) {
    std::string r;
    for (int x = 9; x <= 15; ++x) {
      uint8_t c = CellChar(PeekCell(x, y));
      r += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

struct TextCase {
  const char* what;
  std::function<void()> act;
  std::vector<std::string> expect;  // columns 9..15, rows 4..8
  int whereX, whereY;
};

TEST(ScreenText, WriteInsideTheWindow) {
  // clang-format off
  const TextCase cases[] = {
      {"plain text from the window's top-left",
       [] { Write("abc"); },
       {".......", ".abc  .", ".     .", ".     .", "......."}, 4, 1},
      {"the window's last column wraps to the next line",
       [] { Write("abcdefg"); },
       {".......", ".abcde.", ".fg   .", ".     .", "......."}, 3, 2},
      {"the bottom-right cell scrolls the window at once",
       [] { Write("abcdefghijklmno"); },
       {".......", ".fghij.", ".klmno.", ".     .", "......."}, 1, 3},
      {"writing past the bottom keeps scrolling inside the window",
       [] { Write("abcdefghijklmnopq"); },
       {".......", ".fghij.", ".klmno.", ".pq   .", "......."}, 3, 3},
      {"CR goes to the window's left edge",
       [] { Write("abc\rX"); },
       {".......", ".Xbc  .", ".     .", ".     .", "......."}, 2, 1},
      {"LF goes down one line in the same column",
       [] { Write("ab\ncd"); },
       {".......", ".ab   .", ".  cd .", ".     .", "......."}, 5, 2},
      {"LF on the last line scrolls",
       [] { Write("a\n\n\nb"); },
       {".......", ".     .", ".     .", ". b   .", "......."}, 3, 3},
      {"BS moves left without erasing, never past the left edge",
       [] { Write("abc\b\bX\b\b\b\bY"); },
       {".......", ".YXc  .", ".     .", ".     .", "......."}, 2, 1},
      {"BEL writes nothing",
       [] { Write("a\ab"); },
       {".......", ".ab   .", ".     .", ".     .", "......."}, 3, 1},
      {"WriteLn ends the line with CR LF",
       [] {
         WriteLn("ab");
         Write("c");
       },
       {".......", ".ab   .", ".c    .", ".     .", "......."}, 2, 2},
      {"GotoXY is relative to the window",
       [] {
         GotoXY(5, 3);
         Write("Z");
       },
       // Z at the bottom-right cell: the window scrolls.
       {".......", ".     .", ".    Z.", ".     .", "......."}, 1, 3},
      {"GotoXY outside the window is ignored",
       [] {
         GotoXY(2, 2);
         GotoXY(6, 1);
         GotoXY(1, 4);
         GotoXY(0, 1);
         Write("Q");
       },
       {".......", ".     .", ". Q   .", ".     .", "......."}, 3, 2},
      {"ClrEol clears from the cursor to the window's edge",
       [] {
         Write("abcdeabcdeabcd");
         GotoXY(3, 2);
         ClrEol();
       },
       {".......", ".abcde.", ".ab   .", ".abcd .", "......."}, 3, 2},
      {"InsLine pushes the rows below down and loses the last",
       [] {
         Write("11111222223333");
         GotoXY(2, 2);
         InsLine();
       },
       {".......", ".11111.", ".     .", ".22222.", "......."}, 2, 2},
      {"DelLine pulls the rows below up and blanks the last",
       [] {
         Write("11111222223333");
         GotoXY(4, 1);
         DelLine();
       },
       {".......", ".22222.", ".3333 .", ".     .", "......."}, 4, 1},
  };
  // clang-format on
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreshScreen();
    SetTextAttr(0x1E);
    ClrScr();
    c.act();
    EXPECT_EQ(Around(), c.expect);
    EXPECT_EQ(WhereX(), c.whereX);
    EXPECT_EQ(WhereY(), c.whereY);
  }
}

TEST(ScreenText, BlankCellsTakeTextAttr) {
  FreshScreen();
  SetTextAttr(0x07);
  Write("abcde");
  GotoXY(2, 1);
  SetTextAttr(0x4F);
  ClrEol();
  EXPECT_EQ(PeekCell(10, 5), MakeCell('a', 0x07));
  for (int x = 11; x <= 14; ++x) EXPECT_EQ(PeekCell(x, 5), MakeCell(' ', 0x4F)) << x;
  EXPECT_EQ(PeekCell(15, 5), MakeCell('.', 0x07));

  // The line that scrolls in is blank in the attribute of the moment.
  SetTextAttr(0x21);
  GotoXY(1, 3);
  WriteLn();
  EXPECT_EQ(PeekCell(10, 7), MakeCell(' ', 0x21));
  EXPECT_EQ(PeekCell(14, 7), MakeCell(' ', 0x21));
}

TEST(ScreenText, TextColorAndBackground) {
  UseHeadlessConsole();
  const struct {
    uint8_t attr, fg, bg, expect;
  } cases[] = {
      {0x07, 15, 1, 0x1F},    // white on blue
      {0x07, 0x8C, 4, 0xCC},  // blink bit is kept by TextColor
      {0xFF, 2, 9, 0x12},     // TextColor clears blink; a background above 7 keeps its low 3 bits
      {0x70, 0x1A, 0, 0x8A},  // any foreground above 15 blinks with its low 4 bits
      {0x07, 0x10, 2, 0xA0},  // 16: blinking black
  };
  for (const auto& c : cases) {
    SetTextAttr(c.attr);
    TextColor(c.fg);
    TextBackground(c.bg);
    EXPECT_EQ(TextAttr(), c.expect) << int(c.attr) << " " << int(c.fg) << " " << int(c.bg);
  }
}

TEST(ScreenText, WindowOutsideTheScreenIsIgnored) {
  UseHeadlessConsole();
  Window(5, 5, 20, 10);
  Window(0, 1, 10, 10);
  Window(1, 1, 81, 10);
  Window(10, 5, 9, 8);
  Window(1, 20, 10, 26);
  TextRect r = WindowRect();
  EXPECT_EQ(r.x1, 5);
  EXPECT_EQ(r.y1, 5);
  EXPECT_EQ(r.x2, 20);
  EXPECT_EQ(r.y2, 10);
}

// The same bytes through text output and through the BIOS cell write: the
// console acts on 7, 8, 10 and 13; the BIOS writes them as symbols.
TEST(ScreenText, ControlBytesTextOutputAgainstBiosWrite) {
  for (uint8_t b : {7, 8, 10, 13}) {
    SCOPED_TRACE(int(b));
    UseHeadlessConsole();
    Window(1, 1, 80, 25);
    GotoXY(5, 5);
    SetTextAttr(0x1F);
    Write(static_cast<char>(b));
    // Nothing was written at the cursor's old cell by text output.
    EXPECT_EQ(PeekCell(5, 5), MakeCell(' ', 7));

    BiosSetCursorPos(4, 9);  // column 5, row 10
    BiosWriteCharAttr(b, 0x1F);
    EXPECT_EQ(PeekCell(5, 10), MakeCell(b, 0x1F));
    EXPECT_EQ(BiosCursorCol(), 4);
    EXPECT_EQ(BiosCursorRow(), 9);
    EXPECT_EQ(BiosReadCharAttr(), MakeCell(b, 0x1F));
  }
  // Where text output left the cursor for each.
  const struct {
    uint8_t b;
    int x, y;
  } moves[] = {{7, 5, 5}, {8, 4, 5}, {10, 5, 6}, {13, 1, 5}};
  for (const auto& m : moves) {
    UseHeadlessConsole();
    GotoXY(5, 5);
    Write(static_cast<char>(m.b));
    EXPECT_EQ(WhereX(), m.x) << int(m.b);
    EXPECT_EQ(WhereY(), m.y) << int(m.b);
  }
  // Other control bytes are written as symbols by text output too.
  UseHeadlessConsole();
  Write(std::string("\x01\x1b\x7f", 3));
  EXPECT_EQ(CellChar(PeekCell(1, 1)), 0x01);
  EXPECT_EQ(CellChar(PeekCell(2, 1)), 0x1B);
  EXPECT_EQ(CellChar(PeekCell(3, 1)), 0x7F);
}

TEST(ScreenText, BiosWriteRunsOnAcrossRowsAndStopsAtTheScreenEnd) {
  UseHeadlessConsole();
  BiosSetCursorPos(78, 0);
  BiosWriteCharAttr('x', 0x30, 4);
  EXPECT_EQ(PeekCell(79, 1), MakeCell('x', 0x30));
  EXPECT_EQ(PeekCell(80, 1), MakeCell('x', 0x30));
  EXPECT_EQ(PeekCell(1, 2), MakeCell('x', 0x30));
  EXPECT_EQ(PeekCell(2, 2), MakeCell('x', 0x30));
  EXPECT_EQ(PeekCell(3, 2), MakeCell(' ', 7));
  BiosSetCursorPos(79, 24);
  BiosWriteCharAttr('y', 0x30, 10);  // only the last cell is on the screen
  EXPECT_EQ(PeekCell(80, 25), MakeCell('y', 0x30));
}

TEST(ScreenText, BellSoundsATone) {
  UseHeadlessConsole();
  Write("\a");
  ASSERT_EQ(HeadlessTones().size(), 1u);
  EXPECT_EQ(HeadlessTones()[0].hz, 800u);
}

}  // namespace
