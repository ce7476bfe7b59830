// Keystroke macros: learning through the F5 menu and F7, replay with its end,
// Ctrl-T sections and delays, keystroke library files, the macro editor, and
// the limits (255 keys, one pass per replay).
#include "textwin/ezmacro.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ez_run_keys.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

namespace fs = std::filesystem;

namespace {

using namespace textwin;
using plat::CellAttr;
using plat::CellChar;

using eztest::RunKeys;

using eztest::TempDir;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::vector<int> Keys(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(GetKey());
  return v;
}

PStr Macro(std::initializer_list<uint8_t> keys) {
  PStr s;
  for (uint8_t k : keys) s.Add(k);
  return s;
}

std::string Str(const PStr& s) { return s.Str(); }

TEST(Macros, LearnThroughTheMenuThenReplay) {
  std::vector<int> got;
  std::string macro;
  std::vector<uint16_t> row25Before, row25After;
  ASSERT_EQ(RunKeys("<F5>fab<CR><F7><F7>z",
                    [&] {
                      for (int x = 1; x <= 80; ++x) plat::PokeCell(x, 25, plat::MakeCell('#', 0x1E));
                      row25Before.assign(plat::VideoRam() + 24 * 80, plat::VideoRam() + 25 * 80);
                      got = Keys(11);
                      macro = Str(EzState().KSbuffer);
                      row25After.assign(plat::VideoRam() + 24 * 80, plat::VideoRam() + 25 * 80);
                    }),
            0);
  // F5 and the menu take their keys; a, b, Enter are learnt; F7 ends; F7
  // replays the three and then hands out 0; the keyboard follows.
  EXPECT_EQ(got, (std::vector<int>{0, 'a', 'b', 13, 0, 0, 'a', 'b', 13, 0, 'z'}));
  EXPECT_EQ(macro, "ab\r");
  const auto& f = plat::HeadlessFrames();
  // The macro menu at the cursor's column, row 1: title at column 2, items
  // from row 3, hot letters F L S D E.
  EXPECT_EQ(f[1].Row(1).substr(0, 12), "\xC9KeyStroke\xCD\xCD");
  EXPECT_EQ(f[1].Row(3).substr(1, 16),
            "\x10"
            "deFine F7      ");
  EXPECT_EQ(f[1].Row(7).substr(1, 16), " Edit           ");
  EXPECT_EQ(CellAttr(f[1].Cell(5, 3)), 0x70);
  EXPECT_EQ(CellAttr(f[1].Cell(3, 4)), 0x0F);  // L
  // While learning, "F7 " stands at column 10 of row 25.
  EXPECT_EQ(f[2].Cell(10, 25), plat::MakeCell('F', 0x0F));
  EXPECT_EQ(f[2].Cell(11, 25), plat::MakeCell('7', 0x07));
  EXPECT_EQ(f[2].Cell(12, 25), plat::MakeCell(' ', 0x07));
  EXPECT_EQ(f[2].Cell(13, 25), plat::MakeCell('#', 0x1E));
  // F7 put the cells back.
  EXPECT_EQ(row25After, row25Before);
}

TEST(Macros, F5WhileLearningIsLearntAndOpensTheMenuOnReplay) {
  std::vector<int> learnt, replayed;
  std::string macro;
  bool menuOnReplay = false;
  ASSERT_EQ(RunKeys("a<F5><F7><F7><ESC>q",
                    [&] {
                      KSdefine();
                      learnt = Keys(3);
                      macro = Str(EzState().KSbuffer);
                      replayed = Keys(4);
                    }),
            0);
  EXPECT_EQ(learnt, (std::vector<int>{'a', 0, 0}));
  EXPECT_EQ(macro, std::string("a\xBF"));
  // Replay: a, then F5 opens the menu, whose first key is the replay's end;
  // Esc from the keyboard closes it.
  EXPECT_EQ(replayed, (std::vector<int>{0, 'a', 0, 'q'}));
  for (const auto& f : plat::HeadlessFrames())
    if (f.Row(1).find("KeyStroke") != std::string::npos) menuOnReplay = true;
  EXPECT_TRUE(menuOnReplay);
}

TEST(Macros, F5InTheOpenMenuOpensNoSecondOne) {
  int key = -1;
  ASSERT_EQ(RunKeys("<F5><F5><ESC>",
                    [&] {
                      key = GetKey();
                      EXPECT_FALSE(EzState().InKSoption);
                      EXPECT_EQ(EzState().MenuId, 20);
                    }),
            0);
  EXPECT_EQ(key, 0);
  const auto& f = plat::HeadlessFrames();
  ASSERT_GE(f.size(), 3u);
  EXPECT_EQ(f[1].cells, f[2].cells);
  EXPECT_EQ(plat::HeadlessKeysLeft(), 0u);
}

TEST(Macros, MenuStandsAtTheCursorsColumnUpTo50) {
  for (int col : {30, 50, 51, 60}) {
    ASSERT_EQ(RunKeys("<F5><ESC>",
                      [&] {
                        plat::GotoXY(col, 12);
                        GetKey();
                      }),
              0);
    int x = col > 50 ? 1 : col;
    EXPECT_EQ(CellChar(plat::HeadlessFrames().at(1).Cell(x, 1)), 0xC9) << col;
  }
}

TEST(Macros, CtrlTSectionsAreSkippedOnReplay) {
  std::vector<int> learnt, replayed;
  std::string macro;
  ASSERT_EQ(RunKeys("a<^T>b<^T>c<F7><F7>",
                    [&] {
                      KSdefine();
                      learnt = Keys(6);
                      macro = Str(EzState().KSbuffer);
                      replayed = Keys(5);
                    }),
            0);
  EXPECT_EQ(learnt, (std::vector<int>{'a', 20, 'b', 20, 'c', 0}));
  EXPECT_EQ(macro,
            "a\x14"
            "b\x14"
            "c");
  EXPECT_EQ(replayed, (std::vector<int>{0, 'a', 0, 'c', 0}));
}

TEST(Macros, DelayBeforeEachReplayedKey) {
  uint64_t elapsed = 0;
  ASSERT_EQ(RunKeys("<F7>",
                    [&] {
                      EzState().KSbuffer = "xy";
                      EzState().KSdelay = 300;
                      GetKey();
                      uint64_t t0 = plat::ClockMs();
                      EXPECT_EQ(GetKey(), 'x');
                      EXPECT_EQ(GetKey(), 'y');
                      elapsed = plat::ClockMs() - t0;
                    }),
            0);
  EXPECT_EQ(elapsed, 600u);
}

TEST(Macros, DelayItem) {
  const struct {
    const char* keys;
    int delay;
  } cases[] = {
      {"<F5>d3<CR>", 300},
      {"<F5>d300<CR>", 4400},  // 300 mod 256 = 44
      {"<F5>d<CR>", 0},
  };
  for (const auto& c : cases) {
    int delay = -1;
    ASSERT_EQ(RunKeys(c.keys,
                      [&] {
                        GetKey();
                        delay = EzState().KSdelay;
                      }),
              0)
        << c.keys;
    EXPECT_EQ(delay, c.delay) << c.keys;
  }
  // The item's window over its own menu row (row 6), the field after the label.
  ASSERT_EQ(RunKeys("<F5>d<CR>", [] { GetKey(); }), 0);
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(2);
  EXPECT_EQ(f.Row(6).substr(1, 15), " Delay  value 0");
  EXPECT_EQ(CellAttr(f.Cell(2, 6)), 0x07);
  EXPECT_EQ(f.cursorCol, 15);
  EXPECT_EQ(f.cursorRow, 5);
}

TEST(Macros, LibraryFiles) {
  TempDir d;
  ASSERT_EQ(RunKeys("",
                    [] {
                      EzState().KSbuffer = Macro({'a', 13, 200});
                      KSsave("mac");
                      EzState().KSbuffer = PStr();
                      EXPECT_EQ(KSload("mac"), 0);
                      EXPECT_EQ(Str(EzState().KSbuffer), "a\r\xC8");
                      EzState().KSbuffer = PStr();
                      KSsave("empty");
                      EzState().KSbuffer = "old";
                      EXPECT_EQ(KSload("empty"), 0);
                      EXPECT_TRUE(EzState().KSbuffer.Empty());
                      EzState().KSbuffer = "old";
                      EXPECT_EQ(KSload("missing"), 2);
                      EXPECT_TRUE(EzState().KSbuffer.Empty());
                    }),
            0);
  EXPECT_EQ(ReadBytes(d.path / "mac.plb"), "a\r\xC8");
  EXPECT_EQ(fs::file_size(d.path / "empty.plb"), 0u);
  // A library longer than a macro: its first 255 keys.
  WriteBytes(d.path / "long.plb", std::string(300, 'k'));
  size_t len = 0;
  ASSERT_EQ(RunKeys("",
                    [&] {
                      EXPECT_EQ(KSload("long"), 0);
                      len = EzState().KSbuffer.Length();
                    }),
            0);
  EXPECT_EQ(len, 255u);
}

TEST(Macros, SaveAndLoadThroughTheMenu) {
  TempDir d;
  std::string loaded;
  ASSERT_EQ(RunKeys("<F5>slib<CR><F5>llib<CR>",
                    [&] {
                      EzState().KSbuffer = "xyz";
                      GetKey();
                      EzState().KSbuffer = PStr();
                      GetKey();
                      loaded = Str(EzState().KSbuffer);
                    }),
            0);
  EXPECT_EQ(ReadBytes(d.path / "lib.plb"), "xyz");
  EXPECT_EQ(loaded, "xyz");
  // The save item's window on row 5 with its label; the picker beside it.
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(2);
  EXPECT_EQ(f.Row(5).substr(1, 14), " Save to file ");
  EXPECT_EQ(CellAttr(f.Cell(16, 5)), 0x4F);
}

TEST(Macros, LibraryThatCannotBeCreatedEndsTheProgram) {
  TempDir d;
  EXPECT_EQ(RunKeys("",
                    [] {
                      EzState().KSbuffer = "x";
                      KSsave("NO\\SUCH\\DIR");
                    }),
            3);
}

TEST(Macros, Editor) {
  std::string result;
  ASSERT_EQ(RunKeys("<F5>e<^D><^D><^F>b<^G>x<F10><^X>n<^X>yy",
                    [&] {
                      EzState().KSbuffer = Macro({'a', 13, 200});
                      GetKey();
                      result = Str(EzState().KSbuffer);
                      EXPECT_FALSE(EzState().InKSedit);
                    }),
            0);
  EXPECT_EQ(result, "a\r\xC8x\xC4");
  const auto& f = plat::HeadlessFrames();
  // The editor over the whole screen: its title centred, the macro as key
  // names from the text area's corner, the key help on its row 23.
  const plat::ScreenFrame& e = f.at(2);
  EXPECT_EQ(e.Row(1).substr(31, 15),
            "\xC4"
            "Edit KSbuffer\xC4");
  EXPECT_EQ(e.Row(2).substr(0, 24),
            "\xB3"
            "a<CR><UpKey>           ");
  EXPECT_EQ(e.Row(24).substr(1, 41), "^S-Left ^D-Right ^A-Home ^F-End ^G-Delete");
  EXPECT_EQ(e.Row(25).substr(0, 9), "\xC0^X-Exit\xC4");
  // The cursor after the first key stands at column 1 of the text; after two
  // keys at 1 + 1 + 4 (name lengths).
  EXPECT_EQ(e.cursorCol, 1);
  EXPECT_EQ(f.at(3).cursorCol, 2);
  EXPECT_EQ(f.at(4).cursorCol, 6);
  EXPECT_EQ(f.at(4).look, plat::CursorLook::Block);
  // The questions in their window at (15, 20)-(50, 24), text 0 on 7.
  const plat::ScreenFrame& exit = f.at(f.size() - 5);  // the read of the first answer
  EXPECT_EQ(exit.Row(21).substr(14, 8),
            "\xB3"
            "Exit ? ");
  EXPECT_EQ(CellAttr(exit.Cell(16, 21)), 0x70);
  const plat::ScreenFrame& save = f.at(f.size() - 2);  // the read of the last answer
  // Asked again after a No, the question stands at the start again.
  EXPECT_EQ(save.Row(21).substr(15, 22), "Exit ? Yes.    Save ? ");
}

TEST(Macros, EditorWithoutSaveKeepsTheMacro) {
  std::string result;
  ASSERT_EQ(RunKeys("<F5>ezz<^X>yn",
                    [&] {
                      EzState().KSbuffer = "ab";
                      GetKey();
                      result = Str(EzState().KSbuffer);
                    }),
            0);
  EXPECT_EQ(result, "ab");
}

TEST(Macros, AtMost255KeysAreLearnt) {
  std::string keys(260, 'a');
  keys += "<F7>";
  size_t len = 0;
  ASSERT_EQ(RunKeys(keys,
                    [&] {
                      KSdefine();
                      for (int i = 0; i < 261; ++i) GetKey();
                      len = EzState().KSbuffer.Length();
                    }),
            0);
  EXPECT_EQ(len, 255u);
  // Each key past the 255th sounds the beep.
  EXPECT_EQ(plat::HeadlessTones().size(), 5u);
}

TEST(Macros, AReplayIsOnePassOverTheMacro) {
  std::vector<int> got;
  ASSERT_EQ(RunKeys("<F7>z",
                    [&] {
                      // A replayed F7 (put in by the editor or a library) starts no new
                      // replay, which would never end.
                      EzState().KSbuffer = Macro({'a', F7, 'b'});
                      got = Keys(6);
                    }),
            0);
  EXPECT_EQ(got, (std::vector<int>{0, 'a', 0, 'b', 0, 'z'}));
  TempDir d;
  ASSERT_EQ(RunKeys("<F7><F7><F7>",
                    [&] {
                      EzState().KSbuffer = "abc";
                      GetKey();
                      EXPECT_EQ(GetKey(), 'a');
                      KSdefine();  // learning ends the replay
                      EXPECT_FALSE(EzState().KSexecute);
                      EXPECT_TRUE(EzState().KSlearn);
                      EXPECT_EQ(GetKey(), 0);
                      EzState().KSbuffer = "abc";
                      GetKey();
                      EXPECT_EQ(GetKey(), 'a');
                      KSload("none");  // so does loading
                      EXPECT_FALSE(EzState().KSexecute);
                    }),
            0);
}

}  // namespace
