// Help windows: a help file's header and images, F1 showing the topic of the
// help key until a key is pressed, F1 without a topic, and the failures.
#include "textwin/ezhelp.h"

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
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

namespace fs = std::filesystem;

namespace {

using namespace textwin;

using eztest::RunKeys;

using eztest::TempDir;

// One header record as the tests describe it. Corners count from 1 and both belong to the
// rectangle, so 10 to 49 is 40 columns.
struct Topic {
  // ptr counts from the end of the header, not from the start of the file: the first image is at
  // 0.
  uint16_t idx, ptr;
  uint8_t x1, y1, x2, y2;
  // Must be at most 60 characters. A longer title would make its record more than 69 bytes and
  // push the following records out of place.
  std::string title;
};

// The 1380-byte header: 20 records of 69 bytes (idx, ptr little-endian, the
// rectangle, the title as a length byte and 60 characters).
std::string Header(const std::vector<Topic>& topics) {
  // Records that are not filled stay zero, and an idx of 0 ends the table. Takes at most 20
  // topics.
  std::string h(1380, '\0');
  for (size_t i = 0; i < topics.size(); ++i) {
    const Topic& t = topics[i];
    std::string r(69, '\0');
    // Low byte first: a ptr of 800 is 0x0320 and is stored as 0x20, 0x03.
    r[0] = static_cast<char>(t.idx & 0xFF);
    r[1] = static_cast<char>(t.idx >> 8);
    r[2] = static_cast<char>(t.ptr & 0xFF);
    r[3] = static_cast<char>(t.ptr >> 8);
    r[4] = static_cast<char>(t.x1);
    r[5] = static_cast<char>(t.y1);
    r[6] = static_cast<char>(t.x2);
    r[7] = static_cast<char>(t.y2);
    r[8] = static_cast<char>(t.title.size());
    // Replaces as many bytes as it inserts, so the record keeps its length and the rest of the
    // title field stays zero.
    r.replace(9, t.title.size(), t.title);
    h.replace(i * 69, 69, r);
  }
  return h;
}

// The image of a rectangle: cells (character, attribute) row by row.
std::string Image(int cols, int rows, char base) {
  // Characters repeat every 20 cells and attributes every 3. In a 40-column image each row has the
  // same characters, but its attributes move on by one (40 mod 3), so an image drawn a row too
  // high or too low is still noticed.
  std::string img;
  for (int i = 0; i < cols * rows; ++i) {
    img.push_back(static_cast<char>(base + i % 20));
    img.push_back(static_cast<char>(0x1E + i % 3));
  }
  return img;
}

// Topic 5 at (10, 5)-(49, 14): 40 x 10 x 2 = 800 bytes; topic 9 at
// (1, 1)-(3, 2): 12 bytes after it.
void WriteHelpFile(const fs::path& p) {
  // The third record has idx 0 and ends the table. Its ptr is the end of the image data, 800 + 12
  // = 812.
  std::string file = Header({{5, 0, 10, 5, 49, 14, "Five"}, {9, 800, 1, 1, 3, 2, "Nine"}, {0, 812, 0, 0, 0, 0, ""}});
  // The images must follow in the order and sizes that the ptr values promise.
  file += Image(40, 10, 'A');
  file += Image(3, 2, 'a');
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // test opens it.
  std::ofstream(p, std::ios::binary) << file;
}

TEST(Help, LoadHeader) {
  TempDir d;
  WriteHelpFile(d.path / "app.hlp");
  ASSERT_EQ(RunKeys("",
                    [] {
                      // The file on disk is app.hlp: the name is found whatever its case, and
                      // HelpFile keeps it as it was given.
                      EXPECT_EQ(LoadHelpFile("APP.HLP"), 0);
                      const EzWindowState& s = EzState();
                      EXPECT_EQ(s.HelpFile, "APP.HLP");
                      EXPECT_EQ(s.HelpHdr[0].idx, 5);
                      EXPECT_EQ(s.HelpHdr[1].ptr, 800);
                      EXPECT_EQ(s.HelpHdr[1].x2, 3);
                      EXPECT_EQ(s.HelpHdr[1].hdr.Str(), "Nine");
                      EXPECT_EQ(s.HelpHdr[2].ptr, 812);
                      // The result is a record number counted from 1, so that 0 can mean not
                      // found. Record 1 is HelpHdr[0].
                      EXPECT_EQ(FindHelpRec(5), 1);
                      EXPECT_EQ(FindHelpRec(9), 2);
                      EXPECT_EQ(FindHelpRec(7), 0);
                      // The end record holds idx 0, yet looking for 0 must not find it, since a
                      // HelpIndex of 0 means no topic.
                      EXPECT_EQ(FindHelpRec(0), 0);
                      EXPECT_EQ(LoadHelpFile("none.hlp"), 2);
                    }),
            0);
}

TEST(Help, FindHelpRec) {
  ASSERT_EQ(RunKeys("",
                    [] {
                      EzWindowState& s = EzState();
                      // As winit leaves it: nothing.
                      EXPECT_EQ(FindHelpRec(1), 0);
                      // A key after the end record is not found.
                      s.HelpHdr[0].idx = 4;
                      // HelpHdr[1] is still 0 and ends the table, so the 7 behind it is out of
                      // reach.
                      s.HelpHdr[2].idx = 7;
                      EXPECT_EQ(FindHelpRec(4), 1);
                      EXPECT_EQ(FindHelpRec(7), 0);
                      // Twenty topics and no end record: the last one, and nothing beyond.
                      for (int i = 0; i < MaxHelp; ++i)
                        s.HelpHdr[static_cast<size_t>(i)].idx = static_cast<uint16_t>(100 + i);
                      // The keys run from 100 to 119, so 119 sits in record 20.
                      EXPECT_EQ(FindHelpRec(119), 20);
                      EXPECT_EQ(FindHelpRec(1), 0);
                    }),
            0);
}

TEST(Help, F1ShowsTheTopicUntilAKey) {
  TempDir d;
  WriteHelpFile(d.path / "app.hlp");
  std::vector<uint16_t> before, after;
  std::vector<int> keys;
  ASSERT_EQ(RunKeys("<F1><DownKey>q",
                    [&] {
                      // A failed ASSERT in the body only leaves the lambda. The program then ends
                      // normally and the test goes on to its later checks.
                      ASSERT_EQ(LoadHelpFile("app.hlp"), 0);
                      EzState().HelpIndex = 5;
                      // Every cell gets the same known value, so a cell the help window spoils or
                      // fails to restore stands out.
                      for (int i = 0; i < plat::kScreenCells; ++i) plat::VideoRam()[i] = plat::MakeCell('.', 0x07);
                      before.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                      // This one call reads two keys: F1, which opens the help, and Down, which
                      // closes it. It then returns F1's code.
                      keys.push_back(GetKey());
                      after.assign(plat::VideoRam(), plat::VideoRam() + plat::kScreenCells);
                      keys.push_back(GetKey());
                      // Help must be ready for the next F1 and its window given up.
                      EXPECT_TRUE(EzState().HelpEnable);
                      EXPECT_EQ(EzState().HelpWindow, 0);
                    }),
            0);
  // F1 comes back; the key that closed the help (Down) is not handed on.
  EXPECT_EQ(keys, (std::vector<int>{187, 'q'}));
  // The whole screen, attributes included, must be as it was before F1.
  EXPECT_EQ(after, before);
  // While it is up: the image exactly on the rectangle, the rest untouched.
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(1);
  const std::string img = Image(40, 10, 'A');
  // Frame 0 belongs to the read of F1 and frame 1 to the read that waits under the open help, so
  // the window is examined while it is up.
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      uint16_t want = plat::MakeCell('.', 0x07);
      if (x >= 10 && x <= 49 && y >= 5 && y <= 14) {
        // Two bytes a cell, row by row: the cell at (10, 6) is the first of the second row, at
        // byte 80.
        size_t i = static_cast<size_t>(((y - 5) * 40 + (x - 10)) * 2);
        want = plat::MakeCell(static_cast<uint8_t>(img[i]), static_cast<uint8_t>(img[i + 1]));
      }
      ASSERT_EQ(f.Cell(x, y), want) << x << "," << y;
    }
}

TEST(Help, NothingWithoutATopic) {
  TempDir d;
  WriteHelpFile(d.path / "app.hlp");
  // 0 stands for no topic at all and 7 for one the file does not have. In both cases x must reach
  // the second GetKey, which it would not if a help window had waited for a key.
  for (int index : {0, 7}) {
    std::vector<int> keys;
    ASSERT_EQ(RunKeys("<F1>x",
                      [&] {
                        ASSERT_EQ(LoadHelpFile("app.hlp"), 0);
                        EzState().HelpIndex = static_cast<uint8_t>(index);
                        keys.push_back(GetKey());
                        keys.push_back(GetKey());
                      }),
              0);
    EXPECT_EQ(keys, (std::vector<int>{187, 'x'})) << index;
  }
  // The table as winit leaves it.
  std::vector<int> keys;
  // No file is loaded here. Each RunKeys starts the library again, so the table filled by the runs
  // above is gone.
  ASSERT_EQ(RunKeys("<F1>x",
                    [&] {
                      EzState().HelpIndex = 5;
                      keys.push_back(GetKey());
                      keys.push_back(GetKey());
                    }),
            0);
  EXPECT_EQ(keys, (std::vector<int>{187, 'x'}));
}

TEST(Help, NoHelpInTheMacroEditorOrWhileAHelpIsUp) {
  TempDir d;
  WriteHelpFile(d.path / "app.hlp");
  std::vector<int> keys;
  ASSERT_EQ(RunKeys("<F1>x<F1>y",
                    [&] {
                      ASSERT_EQ(LoadHelpFile("app.hlp"), 0);
                      EzState().HelpIndex = 5;
                      EzState().InKSedit = true;
                      keys.push_back(GetKey());
                      keys.push_back(GetKey());
                      // The first block is lifted before the second is set, so each F1 is held
                      // back by one of them alone.
                      EzState().InKSedit = false;
                      EzState().HelpEnable = false;
                      keys.push_back(GetKey());
                      keys.push_back(GetKey());
                    }),
            0);
  EXPECT_EQ(keys, (std::vector<int>{187, 'x', 187, 'y'}));
}

TEST(Help, MissingOrShortHelpFileEndsTheProgram) {
  TempDir d;
  WriteHelpFile(d.path / "app.hlp");
  EXPECT_EQ(RunKeys("<F1>x",
                    [] {
                      ASSERT_EQ(LoadHelpFile("app.hlp"), 0);
                      // The header is already in memory, but the image is read from the file only
                      // when F1 is pressed. A file gone by then ends the program with code 2.
                      EzState().HelpFile = "gone.hlp";
                      EzState().HelpIndex = 5;
                      GetKey();
                    }),
            2);
  // The header names more image than the file holds.
  std::string file = Header({{5, 0, 10, 5, 49, 14, "Five"}, {0, 800, 0, 0, 0, 0, ""}}) + std::string(100, 'x');
  // The header is whole, so loading succeeds. The topic needs 800 bytes of image and only 100
  // follow, so the failure comes at F1. The 100 expected below is the exit code, not this byte
  // count.
  std::ofstream(d.path / "short.hlp", std::ios::binary) << file;
  EXPECT_EQ(RunKeys("<F1>x",
                    [] {
                      ASSERT_EQ(LoadHelpFile("short.hlp"), 0);
                      EzState().HelpIndex = 5;
                      GetKey();
                    }),
            100);
}

}  // namespace
