// Keys of the headless console: the key script, BIOS key words and key codes,
// the console unit's two-part extended keys, frames at key reads, the end of
// an exhausted script; the virtual clock and speaker.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace {

using namespace plat;

std::vector<uint16_t> ReadWords(size_t n) {
  std::vector<uint16_t> w;
  for (size_t i = 0; i < n; ++i) w.push_back(BiosReadKey());
  return w;
}

TEST(ScreenKeys, ScriptNamesGiveTheirKeyWords) {
  const struct {
    const char* script;
    std::vector<uint16_t> words;
  } cases[] = {
      {"a", {0x1E61}},
      {"A1 ", {0x1E41, 0x0231, 0x3920}},
      {"<CR><ESC><Tab><BS><LF><Space>", {0x1C0D, 0x011B, 0x0F09, 0x0E08, 0x240A, 0x3920}},
      {"<F1><F10>", {0x3B00, 0x4400}},
      {"<HomeKey><UpKey><PgUpKey><LeftKey><RightKey><EndKey><DownKey><PgDnKey><InsKey><DelKey>",
       {0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100, 0x5200, 0x5300}},
      {"<^A><^Z><^[>", {0x1E01, 0x2C1A, 0x011B}},
      {"<#173><#13><#0><NULL>", {0x2D00, 0x1C0D, 0x0300, 0x0300}},
      // Bytes above 127 are typed characters (Hebrew letters), not extended keys.
      {"\x80\x9a", {0x0080, 0x009A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    UseHeadlessConsole(c.script);
    EXPECT_EQ(ReadWords(c.words.size()), c.words);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
  }
}

TEST(ScreenKeys, BadScriptsAreRefused) {
  for (const char* bad : {"<Nope>", "<#256>", "<#>", "<CR", "<#1x>", "<^a>"}) {
    EXPECT_THROW(UseHeadlessConsole(bad), std::invalid_argument) << bad;
  }
}

TEST(ScreenKeys, KeyCodesOfWords) {
  const struct {
    uint16_t word;
    uint8_t code;
  } cases[] = {
      {0x4800, 200}, {0x4400, 196}, {0x3B00, 187}, {0x2D00, 173}, {0x5300, 211},
      {0x1C0D, 13},  {0x011B, 27},  {0x1E61, 'a'}, {0x0080, 128}, {0x8500, 0x85},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeOfWord(c.word), c.code) << std::hex << c.word;
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(KeyCodeOfWord(KeyWordOfCode(static_cast<uint8_t>(code))), code) << code;
}

TEST(ScreenKeys, ExtendedKeyReadsAsZeroThenScanCode) {
  UseHeadlessConsole("x<UpKey><F10>y");
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code is waiting
  EXPECT_EQ(ReadKey(), 72);
  EXPECT_EQ(ReadKeyCode(), 196);
  EXPECT_EQ(ReadKeyCode(), 'y');
  EXPECT_FALSE(KeyPressed());
}

TEST(ScreenKeys, FrameAtEveryKeyReadShowsTheScreenAndCursor) {
  UseHeadlessConsole("ab");
  Write("one");
  BiosSetCursorShape(1, 15);
  ReadKey();
  GotoXY(10, 3);
  Write("two");
  BiosSetCursorShape(32, 32);
  ReadKey();
  const auto& f = HeadlessFrames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Row(1).substr(0, 5), "one  ");
  EXPECT_EQ(f[0].cursorCol, 3);
  EXPECT_EQ(f[0].cursorRow, 0);
  EXPECT_EQ(f[0].look, CursorLook::Block);
  EXPECT_EQ(f[1].Row(3).substr(9, 3), "two");
  EXPECT_EQ(f[1].cursorCol, 12);
  EXPECT_EQ(f[1].cursorRow, 2);
  EXPECT_EQ(f[1].look, CursorLook::Hidden);
}

int ReadsThreeKeys(const Args&) {
  Write("waiting");
  for (int i = 0; i < 3; ++i) ReadKeyCode();
  return 0;
}

int PollsForever(const Args&) {
  while (!KeyPressed()) {
  }
  return 0;
}

TEST(ScreenKeys, ExhaustedScriptEndsTheRunWithItsOwnCode) {
  UseHeadlessConsole("ab");
  EXPECT_EQ(RunProgram(ReadsThreeKeys, {}), kEndOfKeysExit);
  EXPECT_TRUE(HeadlessScriptExhausted());
  // Frames: one per key read (three) and one at the end of the run.
  ASSERT_EQ(HeadlessFrames().size(), 4u);
  EXPECT_EQ(HeadlessFrames().back().Row(1).substr(0, 7), "waiting");

  UseHeadlessConsole("abc");
  EXPECT_EQ(RunProgram(ReadsThreeKeys, {}), 0);
  EXPECT_FALSE(HeadlessScriptExhausted());

  // A program that only polls for a key that never comes is ended too.
  UseHeadlessConsole();
  EXPECT_EQ(RunProgram(PollsForever, {}), kEndOfKeysExit);
  EXPECT_TRUE(HeadlessScriptExhausted());
}

int StopWhileWaiting(const Args&) {
  SetStopRequested(true);
  ReadKey();
  return 0;
}

TEST(ScreenKeys, StopRequestEndsAKeyWaitInOrder) {
  UseHeadlessConsole("a");
  EXPECT_EQ(RunProgram(StopWhileWaiting, {}), 128 + 2);
  SetStopRequested(false);
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
}

TEST(ScreenKeys, VirtualClockAndSpeaker) {
  UseHeadlessConsole();
  SetDelayScale(0);
  uint64_t t0 = ClockMs();
  Sound(220);
  Delay(200);
  NoSound();
  Delay(50);
  Sound(800);
  Sound(440);  // a new tone ends the one before
  Delay(10);
  NoSound();
  EXPECT_EQ(ClockMs() - t0, 260u);
  const auto& t = HeadlessTones();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].hz, 220u);
  EXPECT_EQ(t[0].endMs - t[0].startMs, 200u);
  EXPECT_EQ(t[1].hz, 800u);
  EXPECT_EQ(t[1].endMs - t[1].startMs, 0u);
  EXPECT_EQ(t[2].hz, 440u);
  EXPECT_EQ(t[2].endMs - t[2].startMs, 10u);
  SetDelayScale(-1);  // not a factor: back to 1
  EXPECT_EQ(DelayScale(), 1.0);
  SetDelayScale(0);
}

}  // namespace
