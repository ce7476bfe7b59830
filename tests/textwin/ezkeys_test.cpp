// The key reader: key codes of the keyboard, the key names, the keys that
// work everywhere (Ins, F9, Ctrl-T, Ctrl-Z) and the command shell window.
#include "textwin/ezkeys.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ez_run_keys.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "textwin/ezwindow.h"

namespace {

using namespace textwin;

using eztest::RunKeys;

// Returns a copy, so a screen taken before a key can be compared with one taken after it.
std::vector<uint16_t> Screen() { return {plat::VideoRam(), plat::VideoRam() + plat::kScreenCells}; }

// Characters repeat every 26 cells and attributes every 200, so neighbouring cells and rows differ
// and a screen restored with a shift would not compare equal.
void PaintPattern() {
  for (int i = 0; i < plat::kScreenCells; ++i)
    plat::VideoRam()[i] = plat::MakeCell(static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(1 + i % 200));
}

// Gives characters only. Checks of colour need the cells themselves.
std::string RowText(int y) {
  std::string s;
  for (int x = 1; x <= plat::kScreenCols; ++x) s.push_back(static_cast<char>(plat::CellChar(plat::PeekCell(x, y))));
  return s;
}

// Keys without a character arrive as one code, 128 plus the scan code: Up has scan code 72 and
// gives 200. The script names Alt-X by its number.
TEST(KeyReader, KeyCodesOfTheKeyboard) {
  std::vector<int> got;
  ASSERT_EQ(RunKeys("<UpKey><F10><#173>a<^A><CR><ESC><DelKey><PgDnKey><F1>",
                    [&] {
                      for (int i = 0; i < 10; ++i) got.push_back(GetKey());
                    }),
            0);
  // Up 200, F10 196, Alt-X 173, F1 without a help topic comes back as 187.
  EXPECT_EQ(got, (std::vector<int>{200, 196, 173, 'a', 1, 13, 27, 211, 209, 187}));
}

// Codes that name no key, such as 127 and 212, must have an empty string and length 0, not a
// placeholder.
TEST(KeyReader, KeyNames) {
  ASSERT_EQ(RunKeys("",
                    [] {
                      const EzWindowState& s = EzState();
                      const struct {
                        int code;
                        const char* name;
                      } cases[] = {
                          {0, "<NULL>"},       {1, "<^A>"},       {8, "<BS>"},        {9, "<Tab>"},
                          {10, "<LF>"},        {13, "<CR>"},      {26, "<^Z>"},       {27, "<ESC>"},
                          {31, "<^_>"},        {32, "<Space>"},   {65, "A"},          {126, "~"},
                          {127, ""},           {128, ""},         {187, "<F1>"},      {196, "<F10>"},
                          {199, "<HomeKey>"},  {200, "<UpKey>"},  {201, "<PgUpKey>"}, {203, "<LeftKey>"},
                          {205, "<RightKey>"}, {207, "<EndKey>"}, {208, "<DownKey>"}, {209, "<PgDnKey>"},
                          {210, "<InsKey>"},   {211, "<DelKey>"}, {212, ""},          {255, ""},
                      };
                      for (const auto& c : cases) {
                        EXPECT_EQ(s.KeyStrA[static_cast<size_t>(c.code)].Str(), c.name) << c.code;
                        // The lengths are kept in a table of their own, so they must agree with
                        // the names. The macro editor's cursor column depends on the widths of
                        // these names.
                        EXPECT_EQ(s.KeyLenA[static_cast<size_t>(c.code)], std::string(c.name).size()) << c.code;
                      }
                      EXPECT_EQ(s.KeyLenA[200], 7);
                    }),
            0);
}

TEST(KeyReader, InsTogglesInsertMode) {
  std::vector<int> keys;
  std::vector<bool> modes;
  ASSERT_EQ(RunKeys("<InsKey><InsKey><InsKey>",
                    [&] {
                      EXPECT_FALSE(EzState().InsertMode);
                      for (int i = 0; i < 3; ++i) {
                        // Ins changes the mode and is still handed to the caller, so the mode is
                        // noted after each read.
                        keys.push_back(GetKey());
                        modes.push_back(EzState().InsertMode);
                      }
                    }),
            0);
  EXPECT_EQ(keys, (std::vector<int>{210, 210, 210}));
  EXPECT_EQ(modes, (std::vector<bool>{true, false, true}));
}

TEST(KeyReader, F9WithTheDefaultUserMenuBeeps) {
  int key = -1;
  ASSERT_EQ(RunKeys("<F9>", [&] { key = GetKey(); }), 0);
  // F9 was used up by the menu call, so the caller gets 0 instead of the key's code 195.
  EXPECT_EQ(key, 0);
  ASSERT_EQ(plat::HeadlessTones().size(), 1u);
  EXPECT_EQ(plat::HeadlessTones()[0].hz, 220u);
  // RunKeys sets the delay scale to 0, but the recorded tone still has its full length.
  EXPECT_EQ(plat::HeadlessTones()[0].endMs - plat::HeadlessTones()[0].startMs, 200u);
}

// At file scope because UserMenu is a plain function and cannot capture a test's locals.
int gInner = -1;
void UserMenu() { gInner = GetKey(); }

TEST(KeyReader, F9InsideTheUserMenuIsHandedOn) {
  int outer = -1;
  bool guardAfter = true;
  ASSERT_EQ(RunKeys("<F9><F9>",
                    [&] {
                      EzState().PopUpUserMenu = UserMenu;
                      // The first F9 runs UserMenu from inside GetKey, and the GetKey there reads
                      // the second F9. It must come back as 195, for opening the menu again would
                      // nest without end.
                      outer = GetKey();
                      guardAfter = EzState().InUserMenu;
                    }),
            0);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(gInner, 195);
  // The guard must be lowered once the menu returns, or F9 would never open it again.
  EXPECT_FALSE(guardAfter);
}

// During a replay Ctrl-T marks sections to skip. Without one it is an ordinary key with code 20.
TEST(KeyReader, CtrlTOutsideReplayIsAKey) {
  int key = -1;
  ASSERT_EQ(RunKeys("<^T>", [&] { key = GetKey(); }), 0);
  EXPECT_EQ(key, 20);
}

std::string gShellRow;
std::vector<uint16_t> gShellScreen;
int gShellCalls = 0;
// Takes the place of the real shell and looks at the screen while the shell window is up, since
// nothing of that window is left once GetKey returns.
int ShellHook() {
  ++gShellCalls;
  gShellRow = RowText(25);
  gShellScreen = Screen();
  return 0;
}

TEST(KeyReader, CtrlZRunsTheShellInAWindowOverTheSavedScreen) {
  gShellCalls = 0;
  plat::SetCommandShellHook(ShellHook);
  std::vector<uint16_t> before, after;
  int key = -1, freeBefore = -1, freeAfter = -1;
  // The result is kept and checked only after the hook is removed, because a failing ASSERT here
  // would leave the hook in place for the tests that follow.
  int rc = RunKeys("<^Z>", [&] {
    PaintPattern();
    before = Screen();
    freeBefore = wfree();
    key = GetKey();
    after = Screen();
    freeAfter = wfree();
  });
  plat::SetCommandShellHook(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(key, 0);
  ASSERT_EQ(gShellCalls, 1);
  // Row 25 names the shell; the rest of the screen was not cleared.
  std::string expect = "YOU ARE IN  " + plat::CommandShellPath();
  // Only the start of the row is compared, as the shell's path varies from machine to machine.
  EXPECT_EQ(gShellRow.substr(0, expect.size()), expect);
  for (int i = 0; i < 24 * plat::kScreenCols; ++i)
    ASSERT_EQ(gShellScreen[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << i;
  // Written in 7 on 0.
  EXPECT_EQ(plat::CellAttr(gShellScreen[24 * plat::kScreenCols]), 0x07);
  // The screen comes back; the window number is free again; a beep before
  // and after the shell.
  EXPECT_EQ(after, before);
  // An equal count from wfree shows that the window was disposed of, not merely closed.
  EXPECT_EQ(freeAfter, freeBefore);
  EXPECT_EQ(plat::HeadlessTones().size(), 2u);
}

TEST(KeyReader, ShellIsRefusedHeadless) {
  plat::SetCommandShellHook(nullptr);
  std::vector<uint16_t> before, after;
  int rc = RunKeys("<^Z>x", [&] {
    PaintPattern();
    before = Screen();
    // A refused shell looks like a finished one to the caller: Ctrl-Z gives 0, the screen is
    // restored and the next key is read as usual.
    EXPECT_EQ(GetKey(), 0);
    after = Screen();
    EXPECT_EQ(GetKey(), 'x');
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(plat::RunCommandShell(), 1);
}

// $SHELL when it names an executable, else the password entry's shell when
// it is one, else /bin/sh; each case sets the SHELL it relies on.
TEST(KeyReader, ShellPathIsShellThenTheLoginShellThenBinSh) {
  const char* saved = std::getenv("SHELL");
  // A copy is needed because setenv and unsetenv below may invalidate the pointer from getenv.
  std::string keep = saved ? saved : "";
  struct passwd* pw = getpwuid(getuid());
  // The expected fallback is worked out from the account running the test, so the test does not
  // depend on one machine's login shell. An account without an entry, or with an unusable shell,
  // gives /bin/sh.
  std::string login =
      pw && pw->pw_shell && pw->pw_shell[0] == '/' && access(pw->pw_shell, X_OK) == 0 ? pw->pw_shell : "/bin/sh";
  struct Case {
    const char* shell;  // nullptr: unset
    std::string expect;
  };
  const Case cases[] = {
      {"/bin/sh", "/bin/sh"},
      {"/bin/true", "/bin/true"},
      {"/no/such/shell", login},
      {"sh", login},           // not a path: not started through a search
      {"/etc/passwd", login},  // not executable
      {"/bin", login},         // a directory
      {"", login},
      {nullptr, login},
  };
  for (const Case& c : cases) {
    if (c.shell)
      setenv("SHELL", c.shell, 1);
    else
      unsetenv("SHELL");
    EXPECT_EQ(plat::CommandShellPath(), c.expect) << (c.shell ? c.shell : "(unset)");
  }
  // An unset SHELL and an empty one are different states, so the variable is removed again if it
  // was not there before.
  if (saved)
    setenv("SHELL", keep.c_str(), 1);
  else
    unsetenv("SHELL");
}

TEST(KeyReader, ShellWithNoFreeWindowEndsTheProgram) {
  plat::SetCommandShellHook(ShellHook);
  gShellCalls = 0;
  int rc = RunKeys("<^Z><CR>", [] {
    // Takes every window number, so the shell window finds none free.
    for (int n = 1; n <= MaxWind; ++n) {
      EzState().InDefMenu = n > 20;
      wdefine(static_cast<uint8_t>(n), 1, 1, 2, 2, 0, NoBox, PStr(), PStr(), 7, 0, 7, 0);
    }
    EzState().InDefMenu = false;
    GetKey();
    // Reaching this line is the real failure. The exit code cannot show it, since a body that
    // returns normally also gives 0.
    ADD_FAILURE() << "the program went on";
  });
  plat::SetCommandShellHook(nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(gShellCalls, 0);
  const auto& frames = plat::HeadlessFrames();
  // Frame 0 is the read of Ctrl-Z and frame 1 the wait for Enter under the message.
  ASSERT_GE(frames.size(), 2u);
  bool shown = false;
  for (int y = 1; y <= plat::kScreenRows; ++y)
    if (frames[1].Row(y).find("Window is Already Defined. Hit CR to exit") != std::string::npos) shown = true;
  EXPECT_TRUE(shown);
}

}  // namespace
