// The window manager: table, open and close over saved cells, borders and
// titles, the fatal messages, the start checks and the exit handler.
#include "textwin/ezwindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezcursor.h"

namespace {

using namespace textwin;
using plat::CellAttr;
using plat::CellChar;
using plat::MakeCell;
using plat::PeekCell;

// The border bytes are added one at a time around the text, so they count in the length: " TABLE
// OF CONTENTS " has 19 characters, the finished title 21.
PStr Title(uint8_t left, const char* text, uint8_t right) {
  PStr s;
  s.Add(left);
  s.Add(std::string_view(text));
  s.Add(right);
  return s;
}

// A screen of varied characters and attributes, as a program finds it.
std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> cells(plat::kScreenCells);
  // The characters repeat after 26 cells and the attributes after 251, so a pair comes back only
  // after 26 * 251 = 6526 cells. No two cells of an 80 x 25 screen are equal, and a cell restored
  // in the wrong place shows up.
  for (int i = 0; i < plat::kScreenCells; ++i)
    cells[static_cast<size_t>(i)] = MakeCell(static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 251));
  return cells;
}

// Writes straight to video memory, past the window manager; the vector must not hold more than
// kScreenCells cells.
void Paint(const std::vector<uint16_t>& cells) { std::copy(cells.begin(), cells.end(), plat::VideoRam()); }

// Returns a copy, so a screen taken early can be compared after later output.
std::vector<uint16_t> Screen() { return {plat::VideoRam(), plat::VideoRam() + plat::kScreenCells}; }

// The contents generator's window: (19,12)-(60,18), double lines, title
// between the border pieces 0xB5 and 0xC6, text 7 on 0, border 0 on 7.
void DefineContentsWindow() {
  wdefine(1, 19, 12, 60, 18, 1, dblbox, Title(0xB5, " TABLE OF CONTENTS ", 0xC6), PStr(), 7, 0, 0, 7);
}

class EzWindow : public ::testing::Test {
 protected:
  // Mode, console and memory are set before EzWindowStart runs. winit is left to the tests, since
  // some change the screen first or do without it. The EzWindowRun tests do not use this fixture
  // and prepare their own state.
  void SetUp() override {
    plat::SetDelayScale(0);
    plat::SetBiosVideoMode(3);
    plat::UseHeadlessConsole();
    plat::ResetMemory();
    EzWindowStart();
  }
};

TEST_F(EzWindow, DoubleBoxWindowWithTitle) {
  winit();
  DefineContentsWindow();
  wopen(1);
  const wdfr* w = wwindow(1);
  ASSERT_NE(w, nullptr);
  // The text area lies one cell inside the frame on each side: 19 + 1 to 60 - 1 and 12 + 1 to 18 -
  // 1.
  EXPECT_EQ((std::vector<int>{w->xt1, w->yt1, w->xt2, w->yt2}), (std::vector<int>{20, 13, 59, 17}));

  // Title: (w - length) div 2 = (41 - 21) div 2 = column 10 of the window.
  EXPECT_EQ(CellChar(PeekCell(27, 12)), 0xCD);
  // The 41 is x2 - x1, one less than the 42 columns. Column 10 counts from 1, so the title starts
  // at 19 + 10 - 1 = 28 and its 21 characters end at 48.
  EXPECT_EQ(CellChar(PeekCell(28, 12)), 0xB5);
  EXPECT_EQ(CellChar(PeekCell(29, 12)), ' ');
  EXPECT_EQ(CellChar(PeekCell(30, 12)), 'T');
  EXPECT_EQ(CellChar(PeekCell(48, 12)), 0xC6);
  EXPECT_EQ(CellChar(PeekCell(49, 12)), 0xCD);

  // Corners and edges in the border colours.
  const struct {
    int x, y;
    uint8_t ch;
  } border[] = {{19, 12, 0xC9}, {60, 12, 0xBB}, {19, 18, 0xC8}, {60, 18, 0xBC}, {20, 12, 0xCD},
                {59, 18, 0xCD}, {19, 13, 0xBA}, {19, 17, 0xBA}, {60, 13, 0xBA}, {60, 17, 0xBA}};
  for (const auto& b : border) {
    // The background is the high half of an attribute and the foreground the low half: 0 on 7
    // gives 0x70.
    EXPECT_EQ(PeekCell(b.x, b.y), MakeCell(b.ch, 0x70)) << b.x << "," << b.y;
  }
  // The text area is cleared in the text colours; nothing outside is touched.
  for (int y = 13; y <= 17; ++y)
    for (int x = 20; x <= 59; ++x) ASSERT_EQ(PeekCell(x, y), MakeCell(' ', 0x07)) << x << "," << y;
  EXPECT_EQ(PeekCell(18, 12), MakeCell(' ', 7));
  EXPECT_EQ(PeekCell(61, 18), MakeCell(' ', 7));
  EXPECT_EQ(PeekCell(19, 19), MakeCell(' ', 7));

  // Output goes to the text area, in the window's text colours.
  EXPECT_EQ(wcurrent(), 1);
  plat::WriteLn();
  plat::WriteLn("CHAP1.QVR");
  EXPECT_EQ(PeekCell(20, 14), MakeCell('C', 0x07));
  EXPECT_EQ(wabsx(), 20);
  EXPECT_EQ(wabsy(), 15);
}

TEST_F(EzWindow, FooterAndMenuTitleAtColumnTwo) {
  winit();
  wdefine(20, 5, 3, 25, 8, 1, regbox, PStr("Menu"), PStr("Esc"), 7, 0, 9, 4);
  wopen(20);  // window 20 is MenuId after winit
  // Column 2 of a window that begins at 5 is screen column 6, so the corner at 5 stays visible.
  // The footer follows the same rule.
  EXPECT_EQ(CellChar(PeekCell(6, 3)), 'M');
  EXPECT_EQ(PeekCell(6, 8), MakeCell('E', 0x49));
  EXPECT_EQ(CellChar(PeekCell(5, 8)), 0xC0);
  EXPECT_EQ(CellChar(PeekCell(25, 8)), 0xD9);

  // Every other window's title is centred by (w - length) div 2.
  wdefine(2, 5, 10, 25, 14, 1, regbox, PStr("Menu"), PStr(), 7, 0, 9, 4);
  wopen(2);
  // Same title and width as window 20, so only the number makes the difference: (20 - 4) / 2 = 8,
  // and 5 + 8 - 1 = 12.
  EXPECT_EQ(CellChar(PeekCell(5 + (20 - 4) / 2 - 1, 10)), 'M');
}

TEST_F(EzWindow, ThickBorderFillIsNeverDrawn) {
  winit();
  // A copy is changed, so the shared border stays as it is for other tests.
  PStr bord = thick;
  bord.Set(5, '#');  // the fill character
  wdefine(3, 10, 10, 20, 14, 1, bord, PStr(), PStr(), 7, 1, 14, 1);
  wopen(3);
  for (int y = 11; y <= 13; ++y)
    for (int x = 11; x <= 19; ++x) EXPECT_EQ(PeekCell(x, y), MakeCell(' ', 0x17));
  EXPECT_EQ(PeekCell(10, 10), MakeCell(0xDC, 0x1E));
  EXPECT_EQ(PeekCell(10, 12), MakeCell(0xDD, 0x1E));
  EXPECT_EQ(PeekCell(20, 12), MakeCell(0xDE, 0x1E));
  EXPECT_EQ(PeekCell(15, 14), MakeCell(0xDF, 0x1E));
}

TEST_F(EzWindow, UnframedWindowIsNeitherClearedNorDrawn) {
  Paint(Pattern());
  winit();
  wdefine(4, 10, 10, 20, 12, 0, regbox, PStr("T"), PStr(), 7, 1, 14, 1);
  wopen(4);
  // Opening without a border must leave every cell alone, so the whole screen is compared.
  EXPECT_EQ(Screen(), Pattern());
  plat::Write("x");
  // With no frame to leave room for, the text area starts at the window's own corner. The
  // attribute is still the window's, 7 on 1.
  EXPECT_EQ(PeekCell(10, 10), MakeCell('x', 0x17));
}

TEST_F(EzWindow, NestedWindowsCloseBackToTheExactCells) {
  Paint(Pattern());
  winit();
  std::vector<uint16_t> start = Screen();
  DefineContentsWindow();
  // Window 2 overlaps window 1 in columns 30 to 60 and rows 12 to 15, so its saved cells include
  // part of that frame and text area.
  wdefine(2, 30, 5, 70, 15, 1, regbox, PStr(" two "), PStr(" foot "), 14, 1, 15, 4);
  wdefine(3, 1, 20, 80, 25, 1, hibox, PStr(), PStr(), 2, 0, 3, 0);

  wopen(1);
  plat::WriteLn("in one");
  // Taken after the output, so closing the upper windows has to bring back window 1's text as well
  // as its frame.
  std::vector<uint16_t> withOne = Screen();
  wopen(2);
  // The text has 52 characters and the area, columns 31 to 69, holds 39, so 13 go to the next
  // line. None of it may remain after the close.
  plat::Write("in two, long enough to wrap around the window's edge");
  wopen(3);
  plat::Write("in three");
  // Windows are closed in the reverse order of opening, and each close makes the one below
  // current: 2, then 1, then 0.
  wclose(3);
  EXPECT_EQ(wcurrent(), 2);
  wclose(2);
  EXPECT_EQ(wcurrent(), 1);
  EXPECT_EQ(Screen(), withOne);
  // The cursor of window 1 is where its output left it.
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 2);

  // Another open and close in between, then window 1 again.
  wopen(3);
  wclose(3);
  EXPECT_EQ(Screen(), withOne);
  wclose(1);
  EXPECT_EQ(wcurrent(), 0);
  EXPECT_EQ(Screen(), start);
  wdispose(1);
  EXPECT_EQ(wwindow(1), nullptr);
}

TEST_F(EzWindow, WfreeWhenTheTableIsFull) {
  winit();
  // Window 0 already belongs to winit, so the first free number is 1. This also lets 0 mean that
  // the table is full.
  EXPECT_EQ(wfree(), 1);
  for (uint8_t n = 1; n <= 20; ++n) wdefine(n, 1, 1, 10, 5, 0, NoBox, PStr(), PStr(), 7, 0, 7, 0);
  EXPECT_EQ(wfree(), 21);
  // Numbers 21 to 30 are accepted only while InDefMenu is set; without it wdefine ends the
  // program, as DefineAbove20 shows.
  EzState().InDefMenu = true;
  for (uint8_t n = 21; n <= 30; ++n) wdefine(n, 1, 1, 10, 5, 0, NoBox, PStr(), PStr(), 7, 0, 7, 0);
  EzState().InDefMenu = false;
  EXPECT_EQ(wfree(), 0);
  wdispose(7);
  EXPECT_EQ(wfree(), 7);
}

TEST_F(EzWindow, RecordsAndSaveBuffersComeFromTheProgramsHeap) {
  uint32_t before = plat::HeapInUse();
  winit();  // window 0: the record and 80 x 25 x 2 bytes
  EXPECT_EQ(plat::HeapInUse() - before, kWdfrBytes + 4000);
  DefineContentsWindow();  // 42 x 7 x 2 = 588 bytes, in units of 8
  // 588 is not a multiple of 8 and is rounded up to 74 * 8 = 592. The second record comes on top.
  EXPECT_EQ(plat::HeapInUse() - before, 2 * kWdfrBytes + 4000 + 592);
  wdispose(1);
  // Disposing returns both blocks, the record and the save buffer, so only window 0's share is
  // left.
  EXPECT_EQ(plat::HeapInUse() - before, kWdfrBytes + 4000);
}

TEST_F(EzWindow, NormalAndReverseColours) {
  winit();
  DefineContentsWindow();
  wopen(1);
  wreverse();
  EXPECT_EQ(plat::TextAttr(), 0x70);
  wnormal();
  EXPECT_EQ(plat::TextAttr(), 0x07);
}

TEST_F(EzWindow, TitleWiderThanTheWindowStartsAtColumnOneAndIsCut) {
  winit();
  wdefine(6, 10, 5, 15, 8, 1, regbox, PStr("ABCDEFGHIJ"), PStr("LONGFOOTER"), 7, 0, 7, 0);
  wopen(6);
  // Six columns take six of the ten letters, over both corners. The seventh character read is
  // column 16, outside the window, and must still be blank.
  EXPECT_EQ(plat::CurrentFrame().Row(5).substr(9, 7), "ABCDEF ");
  // The footer stops before the last column: the window does not scroll.
  EXPECT_EQ(plat::CurrentFrame().Row(8).substr(9, 6), std::string("\xC0LONG\xD9"));
  EXPECT_EQ(CellChar(PeekCell(10, 6)), 0xB3);
}

TEST_F(EzWindow, WiSaveLayoutIsCharacterThenAttributeRowByRow) {
  plat::PokeCell(3, 2, MakeCell('a', 0x11));
  plat::PokeCell(4, 2, MakeCell('b', 0x22));
  plat::PokeCell(3, 3, MakeCell('c', 0x33));
  plat::PokeCell(4, 3, MakeCell('d', 0x44));
  uint8_t buf[8] = {};
  // Both columns come first and then both rows, unlike wdefine, which takes x1, y1, x2, y2. Here 2
  // columns by 2 rows at 2 bytes a cell fill the 8 bytes exactly.
  WiSave(buf, 3, 4, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{'a', 0x11, 'b', 0x22, 'c', 0x33, 'd', 0x44}));
  const uint8_t put[4] = {'X', 0x5E, 'Y', 0x5F};
  // Includes the last cell of the screen, where ordinary output would scroll; the restored cells
  // must stay in row 25.
  WiRestore(put, 79, 80, 25, 25);
  EXPECT_EQ(PeekCell(79, 25), MakeCell('X', 0x5E));
  EXPECT_EQ(PeekCell(80, 25), MakeCell('Y', 0x5F));
}

TEST_F(EzWindow, ReadAndWriteScreenCells) {
  WriteScrChar(10, 5, MakeCell(0x07, 0x4E));
  EXPECT_EQ(ReadScrChar(10, 5), MakeCell(0x07, 0x4E));
  // The BIOS counts from 0, so column 10 and row 5 read back as 9 and 4.
  EXPECT_EQ(plat::BiosCursorCol(), 9);
  EXPECT_EQ(plat::BiosCursorRow(), 4);
}

TEST_F(EzWindow, CursorShapes) {
  const struct {
    void (*set)();
    uint8_t start, end;
    plat::CursorLook look;
  } cases[] = {
      {[] { CursorOn(true); }, 1, 15, plat::CursorLook::Block},
      {[] { CursorOn(false); }, 7, 15, plat::CursorLook::Underline},
      {[] { CursorOff(); }, 32, 32, plat::CursorLook::Hidden},
  };
  for (const auto& c : cases) {
    c.set();
    EXPECT_EQ(plat::BiosCursorStart(), c.start);
    EXPECT_EQ(plat::BiosCursorEnd(), c.end);
    EXPECT_EQ(plat::CurrentFrame().look, c.look);
  }
  // Module start leaves lines 7 to 15.
  EzWindowStart();
  // The last case left the cursor hidden, so these values can only come from the start call.
  EXPECT_EQ(plat::BiosCursorStart(), 7);
  EXPECT_EQ(plat::BiosCursorEnd(), 15);
}

TEST_F(EzWindow, KeyNamesBuiltByWinit) {
  winit();
  const EzWindowState& s = EzState();
  // A control key is named by the character 64 above its code: 1 gives A (65) and 31 gives _ (95).
  // Code 27 is an exception with its own name.
  EXPECT_EQ(s.KeyStrA[1].Str(), "<^A>");
  EXPECT_EQ(s.KeyStrA[31].Str(), "<^_>");
  EXPECT_EQ(s.KeyStrA[27].Str(), "<ESC>");
  EXPECT_EQ(s.KeyStrA[32].Str(), "<Space>");
  EXPECT_EQ(s.KeyStrA[65].Str(), "A");
  EXPECT_EQ(s.KeyStrA[127].Str(), "");
  EXPECT_EQ(s.KeyStrA[255].Str(), "");
  EXPECT_EQ(s.KeyStrA[196].Str(), "<F10>");
  EXPECT_EQ(s.KeyLenA[200], 7);
}

TEST_F(EzWindow, BeepIs220HzFor200ms) {
  Beep();
  ASSERT_EQ(plat::HeadlessTones().size(), 1u);
  EXPECT_EQ(plat::HeadlessTones()[0].hz, 220u);
  EXPECT_EQ(plat::HeadlessTones()[0].endMs - plat::HeadlessTones()[0].startMs, 200u);
}

// ---- Whole runs: the exit handler and the fatal messages ----

std::vector<uint16_t> gStart;

// RunError does not come back, so nothing is returned here and the window is still open when the
// run ends.
int ErrorInsideWindow(const plat::Args&) {
  EzWindowStart();
  winit();
  DefineContentsWindow();
  wopen(1);
  plat::WriteLn("working");
  plat::RunError(2, "cannot open CHAP1.QVR");
}

TEST(EzWindowRun, StartScreenBackAfterARunTimeErrorInsideAWindow) {
  plat::UseHeadlessConsole();
  // The screen and cursor are set before RunProgram, because the start state is what the run has
  // to bring back.
  gStart = Pattern();
  Paint(gStart);
  plat::BiosSetCursorPos(7, 3);
  plat::ConsoleCapture cap;
  EXPECT_EQ(plat::RunProgram(ErrorInsideWindow, {}), 2);
  EXPECT_EQ(Screen(), gStart);
  EXPECT_EQ(plat::BiosCursorCol(), 7);
  EXPECT_EQ(plat::BiosCursorRow(), 3);
  EXPECT_NE(cap.err.find("Runtime error 002"), std::string::npos);
  // The last frame, at the end of the run, shows the start screen too.
  ASSERT_FALSE(plat::HeadlessFrames().empty());
  EXPECT_EQ(plat::HeadlessFrames().back().cells, gStart);
}

// Never closes its window, so the start screen can come back only through the handling at the end
// of the run.
int NormalEnd(const plat::Args&) {
  EzWindowStart();
  winit();
  DefineContentsWindow();
  wopen(1);
  plat::WriteLn("done");
  return 0;
}

TEST(EzWindowRun, StartScreenBackAtANormalEndAndRunsAreIndependent) {
  // Each run defines window 1 again. An entry left in the table by the run before would end it
  // with the "already defined" message.
  for (int run = 0; run < 3; ++run) {
    plat::UseHeadlessConsole();
    Paint(Pattern());
    EXPECT_EQ(plat::RunProgram(NormalEnd, {}), 0);
    EXPECT_EQ(Screen(), Pattern());
  }
}

struct FatalCase {
  const char* what;
  plat::ProgramMain entry;
  const char* message;
};

// The 9 is reached only if wdefine returns. The tests expect another exit code, so a missed check
// shows as a wrong result; the other entries ending in 9 work alike.
int DefineAbove20(const plat::Args&) {
  winit();
  wdefine(21, 1, 1, 10, 5, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
  return 9;
}
int DefineAbove30InMenu(const plat::Args&) {
  winit();
  EzState().InDefMenu = true;
  wdefine(31, 1, 1, 10, 5, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
  return 9;
}
int DefineTwice(const plat::Args&) {
  winit();
  wdefine(5, 1, 1, 10, 5, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
  wdefine(5, 1, 1, 10, 5, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
  return 9;
}

int DefineWithoutHeap(const plat::Args&) {
  winit();
  // Set after winit, so winit's own record and buffer are not counted: the first request in
  // wdefine is the record, the second the buffer.
  plat::FailNthAlloc(2);  // the save buffer
  wdefine(5, 1, 1, 10, 5, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
  return 9;
}

TEST(EzWindowRun, NoHeapForASaveBufferIsRunTimeError203) {
  plat::UseHeadlessConsole();
  // Starts from an empty heap, so that the use after the run can be compared with 0.
  plat::ResetMemory();
  Paint(Pattern());
  plat::ConsoleCapture cap;
  EXPECT_EQ(plat::RunProgram(DefineWithoutHeap, {}), 203);
  EXPECT_NE(cap.err.find("Runtime error 203"), std::string::npos);
  EXPECT_EQ(Screen(), Pattern());
  EXPECT_EQ(plat::HeapInUse(), 0u);  // every window block went back at the end
  plat::FailNthAlloc(0);
}

int NoWindowProgram(const plat::Args&) {
  EzWindowStart();
  // Set before winit, and the run then ends without putting the painted pattern back.
  EzState().NoWindow = true;
  winit();
  plat::ClrScr();
  plat::Write("left as it is");
  return 0;
}

TEST(EzWindowRun, NoWindowLeavesTheScreenAsTheProgramLeftIt) {
  plat::UseHeadlessConsole();
  Paint(Pattern());
  EXPECT_EQ(plat::RunProgram(NoWindowProgram, {}), 0);
  EXPECT_EQ(plat::CurrentFrame().Row(1).substr(0, 13), "left as it is");
}

TEST(EzWindowRun, DefineErrorsWaitForEnterAndEndWithZero) {
  const FatalCase cases[] = {
      {"number above 20", DefineAbove20, "Window OverFlow. Hit CR to exit"},
      {"above 30 in a menu", DefineAbove30InMenu, "Menu OverFlow. Hit CR to exit"},
      {"defined twice", DefineTwice, "Window is Already Defined. Hit CR to exit"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys before Enter are passed over; keys after it are left.
    plat::UseHeadlessConsole("x<UpKey><CR>y");
    EXPECT_EQ(plat::RunProgram(c.entry, {}), 0);
    // Of the four keys, x and UpKey are skipped and CR ends the wait, which leaves y.
    EXPECT_EQ(plat::HeadlessKeysLeft(), 1u);
    EXPECT_FALSE(plat::HeadlessScriptExhausted());
    // The frame at the first key read shows the message on the second line.
    ASSERT_GE(plat::HeadlessFrames().size(), 1u);
    // The first frame is used because it was taken while the message stood, before the run ended.
    EXPECT_EQ(plat::HeadlessFrames()[0].Row(2).substr(0, std::string(c.message).size()), c.message);
  }
  // Without an Enter to come, the run ends instead of waiting.
  plat::UseHeadlessConsole("x");
  EXPECT_EQ(plat::RunProgram(DefineTwice, {}), plat::kEndOfKeysExit);
  EXPECT_TRUE(plat::HeadlessScriptExhausted());
}

int OpenBeforeWinit(const plat::Args&) {
  EzWindowStart();
  wopen(1);
  return 9;
}

TEST(EzWindowRun, CallBeforeWinit) {
  plat::UseHeadlessConsole();
  // The script is empty, yet the run ends with 0, so this message does not wait for Enter.
  EXPECT_EQ(plat::RunProgram(OpenBeforeWinit, {}), 0);
  EXPECT_EQ(plat::CurrentFrame().Row(1).substr(0, 18), " Call wInit first ");
}

int IndexBuild(const plat::Args&) {
  EzWindowStart({.videoModeCheck = true});
  winit();
  // The exit code carries the chosen segment out of the run: 7 for 0xB000, 3 for 0xB800, 99 for
  // anything else.
  return EzState().ScrSeg == 0xB000 ? 7 : EzState().ScrSeg == 0xB800 ? 3 : 99;
}
int DefaultBuild(const plat::Args&) {
  EzWindowStart();
  winit();
  return EzState().ScrSeg == 0xB000 ? 7 : EzState().ScrSeg == 0xB800 ? 3 : 99;
}

// A 0 in the code column means that the run ended at the check, before the entry could return 3 or
// 7. Modes 1 and 2 are refused only with the check on; the default build takes mode 1 and uses
// 0xB800.
TEST(EzWindowRun, VideoModeCheckOfTheIndexBuild) {
  const struct {
    uint8_t mode;
    plat::ProgramMain entry;
    int code;
    bool unrecognized;
  } cases[] = {
      {3, IndexBuild, 3, false}, {7, IndexBuild, 7, false},   {1, IndexBuild, 0, true},
      {2, IndexBuild, 0, true},  {1, DefaultBuild, 3, false}, {7, DefaultBuild, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    plat::SetBiosVideoMode(c.mode);
    plat::UseHeadlessConsole();
    EXPECT_EQ(plat::RunProgram(c.entry, {}), c.code);
    EXPECT_EQ(plat::CurrentFrame().Row(1).substr(0, 19) == " Unrecognized Mode ", c.unrecognized);
  }
  // The mode outlives a run, so it is put back for tests that do not set it.
  plat::SetBiosVideoMode(3);
}

}  // namespace
