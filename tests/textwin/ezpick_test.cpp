// The file picker: the names a directory search gives, the name field and the
// list on the screen, taking an entry into the field and accepting it, typing
// a name, giving up, and scrolling the list.
#include "textwin/ezpick.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ez_run_keys.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "textwin/ezwindow.h"

namespace fs = std::filesystem;

namespace {

using namespace textwin;
using plat::CellAttr;

using eztest::RunKeys;

using eztest::TempDir;

std::vector<std::string> Names(const FileNameArray& list) {
  std::vector<std::string> v;
  for (const PStr& p : list) v.push_back(p.Str());
  while (!v.empty() && v.back().empty()) v.pop_back();
  return v;
}

TEST(FilePicker, ListFiles) {
  TempDir d;
  for (const char* n : {"c.skf", "alpha.skf", "Beta.SKF", "note.txt", "toolongname.skf", "plain"}) d.Touch(n);
  fs::create_directory(d.path / "SUB");
  d.Touch("SUB/inner.skf");
  FileNameArray list;
  list.fill(PStr("junk"));
  ListFiles("", "skf", list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha", "Beta", "c"}));
  EXPECT_TRUE(list[3].Empty());
  ListFiles("SUB\\", "skf", list);
  EXPECT_EQ(Names(list), std::vector<std::string>{"inner"});
  ListFiles("NOPE\\", "skf", list);
  EXPECT_TRUE(Names(list).empty());
  // No extension: the names without one, "." and ".." left out.
  ListFiles("", "", list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"plain", "SUB"}));
}

TEST(FilePicker, AtMostThirtyNames) {
  TempDir d;
  for (int i = 1; i <= 35; ++i) d.Touch("k" + std::to_string(100 + i) + ".skf");
  FileNameArray list;
  ListFiles("", "skf", list);
  ASSERT_EQ(Names(list).size(), 30u);
  EXPECT_EQ(list[29].Str(), "k130");
}

TEST(FilePicker, FieldAndListOnTheScreen) {
  TempDir d;
  for (const char* n : {"alpha.skf", "Beta.skf", "c.skf"}) d.Touch(n);
  PStr name("x");
  ASSERT_EQ(RunKeys("<DownKey><CR><CR>",
                    [&] {
                      plat::GotoXY(13, 3);
                      PickFileIn(name, "", "skf");
                    }),
            0);
  EXPECT_EQ(name.Str(), "Beta");
  const auto& f = plat::HeadlessFrames();
  ASSERT_GE(f.size(), 3u);
  // The name field: (13, 3)-(22, 3), cleared in 15 on 4, the cursor at its start.
  for (int x = 13; x <= 22; ++x) {
    EXPECT_EQ(CellAttr(f[0].Cell(x, 3)), 0x4F) << x;
    EXPECT_EQ(plat::CellChar(f[0].Cell(x, 3)), ' ') << x;
  }
  EXPECT_EQ(f[0].cursorCol, 12);
  EXPECT_EQ(f[0].cursorRow, 2);
  // The list from (17, 4): a blank and the name; the first entry selected
  // (reverse of 7 on 0 over the row's 12 columns).
  EXPECT_EQ(f[0].Row(4).substr(16, 12), " alpha      ");
  EXPECT_EQ(f[0].Row(5).substr(16, 12), " Beta       ");
  EXPECT_EQ(f[0].Row(6).substr(16, 12), " c          ");
  EXPECT_EQ(f[0].Row(14).substr(16, 12), "            ");
  for (int x = 17; x <= 28; ++x) EXPECT_EQ(CellAttr(f[0].Cell(x, 4)), 0x70) << x;
  EXPECT_EQ(CellAttr(f[0].Cell(18, 5)), 0x07);
  // Down selects the next entry; Enter on the empty field takes it in.
  EXPECT_EQ(CellAttr(f[1].Cell(18, 5)), 0x70);
  EXPECT_EQ(CellAttr(f[1].Cell(18, 4)), 0x07);
  EXPECT_EQ(f[2].Row(3).substr(12, 8), "Beta    ");
}

TEST(FilePicker, Keys) {
  TempDir d;
  for (const char* n : {"alpha.skf", "Beta.skf"}) d.Touch(n);
  const struct {
    const char* keys;
    const char* name;
  } cases[] = {
      {"<CR><CR>", "alpha"},                            // the highlighted entry, then accepted
      {"new<CR>", "new"},                               // a typed name
      {"abcdefghij<CR>", "abcdefgh"},                   // at most 8 characters
      {"<DownKey><DownKey><DownKey><CR><CR>", "Beta"},  // not past the last entry
      {"<UpKey><CR><CR>", "alpha"},                     // nor above the first
      {"abc<ESC>", ""},
      {"<CR><ESC>", ""},
  };
  for (const auto& c : cases) {
    PStr name;
    ASSERT_EQ(RunKeys(c.keys, [&] { PickFile(name, "skf"); }), 0) << c.keys;
    EXPECT_EQ(name.Str(), c.name) << c.keys;
    EXPECT_EQ(plat::HeadlessKeysLeft(), 0u) << c.keys;
  }
}

TEST(FilePicker, ListScrolls) {
  TempDir d;
  for (int i = 1; i <= 15; ++i) d.Touch("f" + std::to_string(100 + i) + ".skf");
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += "<DownKey>";
  for (int i = 0; i < 11; ++i) keys += "<UpKey>";
  keys += "<CR><CR>";
  PStr name;
  ASSERT_EQ(RunKeys(keys,
                    [&] {
                      plat::GotoXY(1, 1);
                      PickFile(name, "skf");
                    }),
            0);
  EXPECT_EQ(name.Str(), "f102");
  const auto& f = plat::HeadlessFrames();
  // After 12 Downs entry 13 is selected on the last row; the list starts at
  // entry 3. The list window stands at (5, 2).
  const plat::ScreenFrame& down = f.at(12);
  EXPECT_EQ(down.Row(2).substr(4, 6), " f103 ");
  EXPECT_EQ(down.Row(12).substr(4, 6), " f113 ");
  EXPECT_EQ(CellAttr(down.Cell(6, 12)), 0x70);
  // Back up past the top row: the list starts at entry 2, which is selected.
  const plat::ScreenFrame& up = f.at(23);
  EXPECT_EQ(up.Row(2).substr(4, 6), " f102 ");
  EXPECT_EQ(up.Row(12).substr(4, 6), " f112 ");
  EXPECT_EQ(CellAttr(up.Cell(6, 2)), 0x70);
}

}  // namespace
