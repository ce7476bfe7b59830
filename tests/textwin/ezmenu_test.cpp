// Pop-up menus: the window and its items on the screen, choosing by hot
// letters and arrows, cancelling, F4 to the root, nested menus, the
// automatic start and the routine that runs while a menu waits.
#include "textwin/ezmenu.h"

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
using plat::CellAttr;
using plat::CellChar;

using eztest::RunKeys;

std::vector<int> gRan;
void Act1() { gRan.push_back(1); }
void Act2() { gRan.push_back(2); }
void Act3() { gRan.push_back(3); }

const PStr kKey("Key file"), kSort("Sort"), kEdit("Edit key");

MenuArPtr Items() {
  MenuArPtr m{};
  m[0] = &kKey;
  m[1] = &kSort;
  m[2] = &kEdit;
  return m;
}

ProcArray Procs() {
  ProcArray p = EzState().NoOp;
  p[0] = Act1;
  p[1] = Act2;
  p[2] = Act3;
  return p;
}

int Menu(int start = 1, uint8_t x = 1, uint8_t y = 1) {
  return PopMenu(Items(), Procs(), 3, x, y, PStr(" Sort "), PStr("ESC"), start);
}

TEST(PopMenu, WindowItemsAndHotLetters) {
  ASSERT_EQ(RunKeys("<ESC>", [] { Menu(); }), 0);
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(0);
  // Width 10 (the longest item is 8): the window (1, 1)-(14, 7), double
  // lines in 9 on 4, title at column 2, footer at column 2 of the last row.
  EXPECT_EQ(f.Row(1).substr(0, 14), "\xC9 Sort \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(f.Row(7).substr(0, 14),
            "\xC8"
            "ESC\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(CellAttr(f.Cell(1, 1)), 0x49);
  EXPECT_EQ(f.Row(2).substr(0, 14), "\xBA            \xBA");
  EXPECT_EQ(f.Row(3).substr(0, 14), "\xBA\x10Key file   \xBA");
  EXPECT_EQ(f.Row(4).substr(0, 14), "\xBA Sort       \xBA");
  EXPECT_EQ(f.Row(5).substr(0, 14), "\xBA Edit key   \xBA");
  EXPECT_EQ(f.Row(6).substr(0, 14), "\xBA            \xBA");
  // The current item in reverse (0 on 7) over the whole row, its hot letter
  // not bright; the others 7 on 0 with the hot letter bright (15).
  for (int x = 2; x <= 13; ++x) EXPECT_EQ(CellAttr(f.Cell(x, 3)), 0x70) << x;
  EXPECT_EQ(CellAttr(f.Cell(3, 4)), 0x0F);  // S
  EXPECT_EQ(CellAttr(f.Cell(4, 4)), 0x07);
  EXPECT_EQ(CellAttr(f.Cell(3, 5)), 0x0F);  // E
  EXPECT_EQ(CellAttr(f.Cell(2, 4)), 0x07);
}

TEST(PopMenu, Choosing) {
  const struct {
    const char* keys;
    int start;
    int result;
  } cases[] = {
      {"s", 1, 2},  // a hot letter chooses at once
      {"E", 1, 3},
      {"<CR>", 1, 1},
      {"<CR>", 3, 3},  // starts on its start item
      {"<DownKey><CR>", 1, 2},
      {"<UpKey><CR>", 1, 3},            // from the first to the last
      {"<EndKey><DownKey><CR>", 1, 1},  // from the last to the first
      {"<HomeKey><CR>", 3, 1},
      {"<ESC>", 2, 0},
      {"x<F6><CR>", 2, 2},  // keys that choose nothing
      {"<CR>", 9, 1},       // a start outside the items: the first
  };
  for (const auto& c : cases) {
    gRan.clear();
    int r = -1;
    ASSERT_EQ(RunKeys(c.keys, [&] { r = Menu(c.start); }), 0) << c.keys;
    EXPECT_EQ(r, c.result) << c.keys;
    EXPECT_EQ(gRan, c.result ? std::vector<int>{c.result} : std::vector<int>{}) << c.keys;
    EXPECT_EQ(plat::HeadlessKeysLeft(), 0u) << c.keys;
  }
}

TEST(PopMenu, ScreenComesBackAndNumbersAreGivenBack) {
  std::vector<uint16_t> before, after;
  int idBefore = 0, idAfter = 0;
  ASSERT_EQ(RunKeys("<DownKey><CR>",
                    [&] {
                      for (int i = 0; i < plat::kScreenCells; ++i)
                        plat::VideoRam()[i] = plat::MakeCell('x', static_cast<uint8_t>(i));
                      before.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                      idBefore = EzState().MenuId;
                      Menu(1, 30, 10);
                      after.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                      idAfter = EzState().MenuId;
                      EXPECT_EQ(wwindow(21), nullptr);
                    }),
            0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(idBefore, 20);
  EXPECT_EQ(idAfter, 20);
}

int gInnerResult = -1;
void InnerMenu() { gInnerResult = PopMenu(Items(), Procs(), 3, 20, 5, PStr("Inner"), PStr(), 1); }

TEST(PopMenu, F4EndsEveryMenuUpToTheRoot) {
  int outer = -1, later = -1;
  size_t framesAtLater = 0, framesAfter = 0;
  ASSERT_EQ(RunKeys("<CR><F4>",
                    [&] {
                      ProcArray p = Procs();
                      p[0] = InnerMenu;
                      outer = PopMenu(Items(), p, 3, 1, 1, PStr("Outer"), PStr(), 1);
                      framesAtLater = plat::HeadlessFrames().size();
                      later = Menu();
                      framesAfter = plat::HeadlessFrames().size();
                      EXPECT_TRUE(EzState().ToRoot);
                      EXPECT_EQ(EzState().MenuId, 20);
                    }),
            0);
  EXPECT_EQ(gInnerResult, 0);
  // The outer menu's item 1 was chosen (its action ran); the inner one's F4
  // then makes every later menu return 0 without a key.
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(framesAfter, framesAtLater);
  // The inner menu (window 22) is the innermost: its title at column 2 of its
  // top edge, at column 21 of the screen.
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(1);
  EXPECT_EQ(f.Row(5).substr(19, 8), "\xC9Inner\xCD\xCD");
}

TEST(PopMenu, AutoExecRunsTheStartItemWithoutAMenu) {
  gRan.clear();
  int r = -1;
  std::vector<uint16_t> before, after;
  ASSERT_EQ(RunKeys("",
                    [&] {
                      before.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                      EzState().MenuAutoExec = true;
                      r = Menu(2);
                      after.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                    }),
            0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(gRan, std::vector<int>{2});
  EXPECT_EQ(after, before);
  EXPECT_TRUE(plat::HeadlessFrames().size() <= 1u);  // only the end of the run
}

int gDefaultCalls = 0;
uint8_t gWindowInDefault = 255;
void Waiting() {
  ++gDefaultCalls;
  gWindowInDefault = wcurrent();
  if (gDefaultCalls == 3) plat::AddHeadlessKeys("<CR>");
}

TEST(PopMenu, DefaultProcRunsInTheCallersWindowUntilAKeyComes) {
  gDefaultCalls = 0;
  int r = -1;
  ASSERT_EQ(RunKeys("",
                    [&] {
                      wdefine(1, 40, 10, 60, 15, 1, regbox, PStr(), PStr(), 7, 0, 7, 0);
                      wopen(1);
                      EzState().DefaultProc = Waiting;
                      r = Menu();
                    }),
            0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(gDefaultCalls, 3);
  EXPECT_EQ(gWindowInDefault, 1);
}

TEST(PopMenu, MenuAtTheScreenEdgeIsMovedIn) {
  ASSERT_EQ(RunKeys("<ESC>", [] { Menu(1, 75, 22); }), 0);
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(0);
  // 14 columns and 7 rows: (67, 19)-(80, 25).
  EXPECT_EQ(CellChar(f.Cell(67, 19)), 0xC9);
  EXPECT_EQ(CellChar(f.Cell(80, 25)), 0xBC);
}

TEST(PopMenu, FindHotKey) {
  const struct {
    const char* item;
    int pos;
    uint8_t ch;
  } cases[] = {
      {"deFine F7", 3, 'F'}, {"Load from file", 1, 'L'}, {"edit", 1, 'e'}, {"ab c", 3, ' '}, {"", 1, 0},
  };
  for (const auto& c : cases) {
    int pos = -1;
    uint8_t ch = 1;
    FindHotKey(PStr(c.item), pos, ch);
    EXPECT_EQ(pos, c.pos) << c.item;
    EXPECT_EQ(ch, c.ch) << c.item;
  }
}

}  // namespace
