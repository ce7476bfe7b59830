// The launcher: the hand-off files for every choice, the command lines
// started as the companion programs take them, and the sort-key file editor
// in English and Hebrew screens, with key files read back by the lexicon
// sorter's reader.
#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lists/qvcont.h"
#include "lists/qvindx.h"
#include "lists/qvlexi.h"
#include "lists/sortkeys.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

using plat::CellAttr;
using plat::CellChar;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A fresh current directory with the documents' directory DOCS in it.
struct TempDir {
  fs::path path, old;
  TempDir() {
    char t[] = "/tmp/qvlaunchXXXXXX";
    path = mkdtemp(t);
    old = fs::current_path();
    fs::current_path(path);
    fs::create_directory(path / "DOCS");
  }
  ~TempDir() {
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path Docs(const std::string& name) const { return path / "DOCS" / name; }
};

struct Outcome {
  int code = -1;
  std::string dat, bat, err;
};

Outcome Launch(const plat::Args& args, std::string_view keys = {}) {
  plat::SetDelayScale(0);
  plat::ResetMemory();
  plat::UseHeadlessConsole(keys);
  plat::ConsoleCapture cap;
  Outcome r;
  r.code = plat::RunProgram(LauncherMain, args);
  r.dat = ReadBytes("$$$xf1.dat");
  r.bat = ReadBytes("$$$xf1.bat");
  r.err = cap.err;
  return r;
}

// The top edge of a framed window `width` columns wide with its title at
// column `at` (single lines).
std::string Top(int width, int at, const std::string& title) {
  std::string e(static_cast<size_t>(width), '\xC4');
  e.front() = '\xDA';
  e.back() = '\xBF';
  e.replace(static_cast<size_t>(at - 1), title.size(), title);
  return e;
}

std::string Dat(const std::string& program, const std::string& line) { return program + "\r\n" + line + "\r\n"; }
std::string Bat(const std::string& program, const std::string& line) { return program + " " + line + "\r\n"; }

// The argument line as the command processor splits it.
plat::Args Split(const std::string& line) {
  plat::Args a;
  std::istringstream in(line);
  for (std::string w; in >> w;) a.push_back(w);
  return a;
}

// The argument line of the batch file (after the program name and its blank).
std::string ArgLine(const Outcome& r) {
  std::string b = r.bat.substr(0, r.bat.size() - 2);
  return b.substr(b.find(' ') + 1);
}

TEST(Launcher, HandOffFiles) {
  TempDir d;
  const std::string o79(79, 'o'), d67(67, 'd');
  const struct {
    plat::Args args;
    const char* program;
    std::string line;
  } cases[] = {
      {{"3", "TOC", "", "C:\\DOCS", ""}, "qvcont.exe", "$$$inp.lst TOC f  C:\\DOCS\\"},
      {{"3", "TOC", "", "C:\\DOCS\\", ""}, "qvcont.exe", "$$$inp.lst TOC f  C:\\DOCS\\"},
      {{"2", "IDX", "", "", "5"}, "qvindx.exe", "$$$inp.lst IDX 5 f "},                 // no directory
      {{"25", "IDX", "", "D:\\X", "12"}, "qvindx.exe", "$$$inp.lst IDX 12 f D:\\X\\"},  // "25" is 2
      {{"2", "IDX", "", "C:\\D", "123"}, "qvindx.exe", "$$$inp.lst IDX 12 f C:\\D\\"},  // mask of 2
      {{"2", "IDX", "", "C:\\D", ""}, "qvindx.exe", "$$$inp.lst IDX 0 f C:\\D\\"},      // no mask: 0
      {{"2", "IDX"}, "qvindx.exe", "$$$inp.lst IDX 0 f "},
      {{"5", "VOC", "", "C:\\V", "3"}, "vocabrix.exe", "$$$inp.lst VOC  C:\\V\\"},
      {{"3", std::string(100, 'o'), "", std::string(70, 'd'), ""},
       "qvcont.exe",
       ("$$$inp.lst " + o79 + " f  " + d67 + "\\").substr(0, 127)},
      {{"7", "X", "", "C:\\D", ""}, "", ""},
      {{"1", "X", "", "C:\\D", ""}, "", ""},
      {{"x3", "X"}, "", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    Outcome r = Launch(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.code, 0) << what;
    EXPECT_EQ(r.dat, Dat(c.program, c.line)) << what;
    EXPECT_EQ(r.bat, Bat(c.program, c.line)) << what;
  }
  // Choice 7: an empty program name and argument line; the batch line is a
  // single blank.
  EXPECT_EQ(Launch({"7"}).bat, " \r\n");
}

TEST(Launcher, ArgumentsThatWouldChangeTheCommandSelectNothing) {
  TempDir d;
  const struct {
    plat::Args args;
    const char* message;
  } cases[] = {
      {{"3", "", "", "C:\\DOCS", ""}, "Output name missing"},
      {{"2"}, "Output name missing"},
      {{"3", "a|b", "", "C:\\DOCS", ""}, "Character not allowed in a|b"},
      {{"3", "TOC>x", "", "C:\\DOCS", ""}, "Character not allowed in TOC>x"},
      {{"2", "IDX", "", "C:\\A B", ""}, "Character not allowed in C:\\A B\\"},
      {{"2", "IDX", "", "C:\\D", "%1"}, "Character not allowed in %1"},
      {{"5", "V&W", "", "", ""}, "Character not allowed in V&W"},
      {{"4", "LEX\tX", "1", "", ""}, "Character not allowed in LEX\tX"},
  };
  for (const auto& c : cases) {
    Outcome r = Launch(c.args);
    EXPECT_EQ(r.code, 0) << c.message;
    EXPECT_EQ(r.dat, "\r\n\r\n") << c.message;
    EXPECT_EQ(r.bat, " \r\n") << c.message;
    // No editor for a refused lexicon run: no key was read.
    EXPECT_TRUE(plat::HeadlessFrames().size() <= 1u) << c.message;
  }
}

TEST(Launcher, HandOffFilesAreNeverWrittenThroughASymlink) {
  TempDir d;
  WriteBytes(d.path / "target", "keep");
  fs::create_symlink(d.path / "target", d.path / "$$$xf1.dat");
  Outcome r = Launch({"3", "TOC", "", "C:\\DOCS", ""});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(ReadBytes(d.path / "target"), "keep");
  EXPECT_NE(r.err.find("Runtime error 005"), std::string::npos) << r.err;
}

TEST(Launcher, AFailedHandOffEndsWithTheDosError) {
  TempDir d;
  // The first writing of the files succeeds; the last creation fails.
  plat::ClearFileFaults();
  plat::FailNthCall(plat::FileOp::Create, 4, 4);
  Outcome r = Launch({"3", "TOC", "", "", ""});
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 4);
  // No command of this run or an earlier one is left for the caller.
  EXPECT_EQ(r.bat, " \r\n");
}

// ---- The command lines start the companion programs ----

// The three example documents in DOCS and the caller's list file.
void WriteDocuments(const TempDir& d) {
  const char* src = std::getenv("QV_TEST_SRC");
  fs::path ex = fs::path(src ? src : ".") / "examples";
  for (const char* n : {"book1.qvr", "book2.qvr"}) fs::copy_file(ex / n, d.Docs(n));
  WriteBytes(d.path / "$$$inp.lst", "book1.qvr\r\nbook2.qvr\r\n");
}

// Lines of a DOS text file.
std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> v;
  std::istringstream in(ReadBytes(p));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

int RunCompanion(plat::ProgramMain entry, const plat::Args& args) {
  plat::UseHeadlessConsole();
  plat::ResetMemory();
  plat::ConsoleCapture cap;
  return plat::RunProgram(entry, args);
}

TEST(Launcher, ContentsCommandLineStartsQvcont) {
  TempDir d;
  WriteDocuments(d);
  Outcome r = Launch({"3", "TOC.QVR", "", "DOCS", ""});
  ASSERT_EQ(r.dat, Dat("qvcont.exe", "$$$inp.lst TOC.QVR f  DOCS\\"));
  plat::Args args = Split(ArgLine(r));
  ASSERT_EQ(args, (plat::Args{"$$$inp.lst", "TOC.QVR", "f", "DOCS\\"}));
  EXPECT_EQ(RunCompanion(QvcontMain, args), 0);
  std::vector<std::string> out = Lines(d.Docs("TOC.QVR"));
  ASSERT_GE(out.size(), 6u);
  // The first document's header records with the output's name.
  EXPECT_EQ(out[0].size(), 126u);
  EXPECT_EQ(out.back(), "");
}

TEST(Launcher, IndexCommandLineStartsQvindx) {
  TempDir d;
  WriteDocuments(d);
  for (const char* mask : {"", "1"}) {
    Outcome r = Launch({"2", "IDX.QVR", "", "DOCS", mask});
    plat::Args args = Split(ArgLine(r));
    ASSERT_EQ(args, (plat::Args{"$$$inp.lst", "IDX.QVR", *mask ? mask : "0", "f", "DOCS\\"})) << mask;
    EXPECT_EQ(RunCompanion(QvindxMain, args), 0) << mask;
    // The index document and its temporaries in DOCS, nothing in the
    // current directory.
    EXPECT_TRUE(fs::exists(d.Docs("IDX.QVR"))) << mask;
    EXPECT_FALSE(fs::exists(d.path / "IDX.QVR")) << mask;
    EXPECT_EQ(Lines(d.Docs("IDX.QVR")).at(0).size(), 126u) << mask;
    fs::remove(d.Docs("IDX.QVR"));
  }
}

TEST(Launcher, LexiconCommandLineStartsQvlexiWithTheChosenKeyFile) {
  TempDir d;
  WriteDocuments(d);
  // Key file: Enter picks, the new name "words", Enter; the menu then stands
  // on Sort: Enter.
  Outcome r = Launch({"4", "LEX.QVR", "1", "DOCS", ""}, "<CR>words<CR><CR>");
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.dat, Dat("qvlexi.exe", "$$$inp.lst LEX.QVR  words.skf DOCS\\"));
  ASSERT_EQ(r.bat, Bat("qvlexi.exe", "$$$inp.lst LEX.QVR  words.skf DOCS\\"));
  EXPECT_EQ(ReadBytes(d.Docs("words.skf")), "\r\nAU-1-1\r\n");
  plat::Args args = Split(ArgLine(r));
  ASSERT_EQ(args, (plat::Args{"$$$inp.lst", "LEX.QVR", "words.skf", "DOCS\\"}));
  EXPECT_EQ(RunCompanion(QvlexiMain, args), 0);
  std::vector<std::string> out = Lines(d.Docs("LEX.QVR"));
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out.back(), "");
}

// ---- The key-file menu ----

TEST(KeyFileMenu, Screen) {
  TempDir d;
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<ESC>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.dat, "\r\n\r\n");
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(0);
  // Items of 19 characters: the window (1, 1)-(23, 7).
  EXPECT_EQ(f.Row(1).substr(0, 23), "\xC9 Sort " + std::string(15, '\xCD') + "\xBB");
  EXPECT_EQ(f.Row(3).substr(0, 23), "\xBA\x10Key file:           \xBA");
  EXPECT_EQ(f.Row(4).substr(0, 23), "\xBA Sort                \xBA");
  EXPECT_EQ(f.Row(5).substr(0, 23), "\xBA Edit key file       \xBA");
  EXPECT_EQ(f.Row(7).substr(0, 5),
            "\xC8"
            "ESC\xCD");
  EXPECT_EQ(CellAttr(f.Cell(3, 4)), 0x0F);  // the hot letter S
}

TEST(KeyFileMenu, SortBeforeAKeyFileOpensTheMenuAgainOnItsFirstItem) {
  TempDir d;
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "s<ESC>");
  EXPECT_EQ(r.dat, "\r\n\r\n");
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(1);
  EXPECT_EQ(CellChar(f.Cell(2, 3)), 0x10);
  EXPECT_EQ(CellChar(f.Cell(2, 4)), ' ');
  EXPECT_EQ(plat::HeadlessKeysLeft(), 0u);
}

TEST(KeyFileMenu, ChoosingAKeyFile) {
  TempDir d;
  WriteBytes(d.Docs("old.skf"), ",\r\nND-2-1\r\n");
  // The picker over DOCS\*.skf at column 13 of row 3: Enter takes "old".
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR><CR><CR><ESC>");
  EXPECT_EQ(r.code, 0);
  const auto& f = plat::HeadlessFrames();
  EXPECT_EQ(CellAttr(f.at(1).Cell(13, 3)), 0x4F);
  EXPECT_EQ(f.at(1).Row(4).substr(16, 5), " old ");
  // The name in the item, the menu on Sort.
  EXPECT_EQ(f.at(3).Row(3).substr(0, 23), "\xBA Key file: old       \xBA");
  EXPECT_EQ(CellChar(f.at(3).Cell(2, 4)), 0x10);
  // The existing file is kept as it was; Esc leaves without Sort.
  EXPECT_EQ(ReadBytes(d.Docs("old.skf")), ",\r\nND-2-1\r\n");
  EXPECT_EQ(r.dat, "\r\n\r\n");
}

TEST(KeyFileMenu, NewKeyFileIsReadByTheSorter) {
  TempDir d;
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>fresh<CR><ESC>");
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(ReadBytes(d.Docs("fresh.skf")), "\r\nAU-1-1\r\n");
  plat::TextFile t;
  ASSERT_EQ(plat::TextReset(t, "DOCS\\fresh.skf"), 0);
  lists::SortKeyTable keys;
  lists::ReadSortKeys(t, keys);
  plat::TextClose(t);
  EXPECT_FALSE(keys.separated);
  ASSERT_EQ(keys.count, 1);
  EXPECT_EQ(keys.keys[0].code[0], 'A');
  EXPECT_EQ(keys.keys[0].code[1], 'U');
  EXPECT_EQ(keys.keys[0].start, 1);
  EXPECT_EQ(keys.keys[0].length, 1);
}

// Names a POSIX shell would act on in the batch hand-off line (expansion,
// substitution, quoting, a second command) and names DOS took but the shell
// may not see as they stand.
const char* const kShellNames[] = {"A$B", "$(id)", "a`id`", "a'b", "a\"b", "a;id", "a(b", "a)b", "a!b", "a#b",
                                   "a@b", "a*b",   "a.b",   "a&b", "a%b",  "a[b]", "a^b", "a=b", "a\\b"};

TEST(KeyFileMenu, NamesThatCannotStandInACommandLineAreRefused) {
  TempDir d;
  for (const char* name : kShellNames) {
    Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, std::string("<CR>") + name + "<CR><ESC>");
    EXPECT_EQ(r.code, 0) << name;
    EXPECT_EQ(r.dat, "\r\n\r\n") << name;
    EXPECT_EQ(r.bat, " \r\n") << name;
    // The name was not taken: a beep, the menu again on its first item, no
    // file.
    EXPECT_GE(plat::HeadlessTones().size(), 1u) << name;
    const auto& f = plat::HeadlessFrames();
    EXPECT_EQ(CellChar(f.at(f.size() - 2).Cell(2, 3)), 0x10) << name;
    EXPECT_TRUE(fs::is_empty(d.path / "DOCS")) << name;
  }
}

TEST(KeyFileMenu, SoundNamesAreTaken) {
  TempDir d;
  for (const char* name : {"AU_1-2", "k", "Words-9", "12345678"}) {
    Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, std::string("<CR>") + name + "<CR><CR>");
    EXPECT_EQ(r.code, 0) << name;
    EXPECT_EQ(r.dat, Dat("qvlexi.exe", std::string("$$$inp.lst LEX  ") + name + ".skf DOCS\\")) << name;
    EXPECT_EQ(r.bat, Bat("qvlexi.exe", std::string("$$$inp.lst LEX  ") + name + ".skf DOCS\\")) << name;
    EXPECT_EQ(ReadBytes(d.Docs(std::string(name) + ".skf")), "\r\nAU-1-1\r\n") << name;
  }
}

TEST(KeyFileMenu, ThePickerListsOnlyNamesThatCanBeTaken) {
  TempDir d;
  for (const char* name : kShellNames) WriteBytes(d.Docs(std::string(name) + ".skf"), "\r\nAU-1-1\r\n");
  // And those that cannot be typed (a blank, '{', '~').
  for (const char* name : {"a b", "a{b}", "a~b"}) WriteBytes(d.Docs(std::string(name) + ".skf"), "\r\nAU-1-1\r\n");
  WriteBytes(d.Docs("toolong12.skf"), "\r\nAU-1-1\r\n");
  WriteBytes(d.Docs("good_1.skf"), ",\r\nND-2-1\r\n");
  // Enter takes the highlighted (the only) entry, Enter accepts it, Sort.
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR><CR><CR><CR>");
  EXPECT_EQ(r.code, 0);
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(1);
  EXPECT_EQ(f.Row(4).substr(16, 8), " good_1 ");
  for (int row = 5; row <= 14; ++row) EXPECT_EQ(f.Row(row).substr(16, 10), std::string(10, ' ')) << row;
  EXPECT_EQ(r.dat, Dat("qvlexi.exe", "$$$inp.lst LEX  good_1.skf DOCS\\"));
  EXPECT_EQ(r.bat, Bat("qvlexi.exe", "$$$inp.lst LEX  good_1.skf DOCS\\"));
  EXPECT_EQ(ReadBytes(d.Docs("good_1.skf")), ",\r\nND-2-1\r\n");
}

TEST(KeyFileMenu, ANewFileThatCannotBeCreatedIsPassedOver) {
  TempDir d;
  plat::ClearFileFaults();
  plat::FailNthCall(plat::FileOp::Create, 3, 5);  // after the two hand-off files
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>nokey<CR><CR>");
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(d.Docs("nokey.skf")));
  EXPECT_EQ(r.dat, Dat("qvlexi.exe", "$$$inp.lst LEX  nokey.skf DOCS\\"));
}

// ---- The key-file editor ----

// Chooses DOCS\k.skf (written first when `before` is given), opens the
// editor, Enter on the key type, then `keys` in the key list; Esc leaves the
// menu. The key file as it then is.
std::string Edit(const std::string& before, const std::string& keys, int* code = nullptr, const char* language = "1") {
  if (!before.empty() || fs::exists("DOCS/k.skf")) WriteBytes("DOCS/k.skf", before);
  Outcome r = Launch({"4", "LEX", language, "DOCS", ""}, "<CR>k<CR>e<CR>" + keys + "<ESC>");
  if (code) *code = r.code;
  EXPECT_EQ(plat::HeadlessKeysLeft(), 0u) << keys;
  return ReadBytes("DOCS/k.skf");
}

const std::string kThree = "\r\nAU-1-5\r\nND-7-3\r\nSU-2-2\r\n";

TEST(KeyEditor, KeyList) {
  TempDir d;
  const struct {
    const char* what;
    std::string before;
    const char* keys;
    std::string after;
  } cases[] = {
      {"F10 writes the lines again", kThree, "<F10>", kThree},
      {"Esc leaves the file as it was", kThree, "<CR>n<F10><DownKey><ESC>", kThree},
      {"Down past the last line adds AU-1-1", kThree, "<DownKey><DownKey><DownKey><F10>", kThree + "AU-1-1\r\n"},
      {"Del on the only line keeps it (the key type is asked again)", "\r\nND-3-3\r\n", "<DelKey><CR><F10>",
       "\r\nND-3-3\r\n"},
      {"Del on the last line removes it", kThree, "<DownKey><DownKey><DelKey><F10>", "\r\nAU-1-5\r\nND-7-3\r\n"},
      {"Down past the new last line brings it back", kThree, "<DownKey><DownKey><DelKey><DownKey><F10>", kThree},
      {"Del in the middle moves the rest up", kThree, "<DownKey><DelKey><F10>", "\r\nAU-1-5\r\nSU-2-2\r\n"},
      {"the last slot keeps its text", kThree, "<DownKey><DelKey><DownKey><F10>", "\r\nAU-1-5\r\nSU-2-2\r\nSU-2-2\r\n"},
      {"Ins duplicates the line and edits it", kThree, "<InsKey><ESC><F10>",
       "\r\nAU-1-5\r\nAU-1-5\r\nND-7-3\r\nSU-2-2\r\n"},
      {"Up on the first line asks the key type again", kThree, "<UpKey><CR><F10>", kThree},
      {"a separator line alone gives one empty key line, shown as a line", "\r\n", "<F10>", "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    int code = -1;
    EXPECT_EQ(Edit(c.before, c.keys, &code), c.after) << c.what;
    EXPECT_EQ(code, 0) << c.what;
  }
}

TEST(KeyEditor, FifteenLines) {
  TempDir d;
  // Down stops at the 15th line; Ins with 15 lines does nothing but beep.
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "<DownKey>";
  keys += "<InsKey><F10>";
  std::string after = Edit("\r\nAU-1-1\r\n", keys);
  std::string want = "\r\n";
  for (int i = 0; i < 15; ++i) want += "AU-1-1\r\n";
  EXPECT_EQ(after, want);
  // A file of 18 key lines: 15 shown, the other three kept on F10.
  std::string eighteen = "\r\n";
  for (int i = 1; i <= 18; ++i) eighteen += "AU-" + std::to_string(i) + "-1\r\n";
  EXPECT_EQ(Edit(eighteen, "<F10>"), eighteen);
  const plat::ScreenFrame& f = plat::HeadlessFrames().at(4);
  EXPECT_EQ(f.Row(23).substr(4, 11), " 15 AU-15-1");
  EXPECT_EQ(f.Row(24).substr(3, 3), "\xC0 F");
}

TEST(KeyEditor, FieldDefinition) {
  TempDir d;
  const struct {
    const char* what;
    const char* keys;
    const char* line;
  } cases[] = {
      {"all four fields, upper-cased", "<CR>n<CR>d<CR>7<CR>3<F10><F10>", "ND-7-3"},
      {"Up from the first goes to the fourth", "<CR><UpKey>9<F10><F10>", "AU-1-9"},
      {"Down from the fourth goes to the first", "<CR><UpKey><DownKey>s<F10><F10>", "SU-1-5"},
      {"PgUp and PgDn stay on the field", "<CR><PgDnKey><PgUpKey>n<F10><F10>", "NU-1-5"},
      {"an emptied field is asked again", "<CR><CR><CR><^Y><CR>4<F10><F10>", "AU-4-5"},
      {"a letter the field does not take", "<CR>x<CR>x<F10><F10>", "AU-1-5"},
      {"Esc keeps the line", "<CR>n<CR>d<ESC><F10>", "AU-1-5"},
      {"Ins mode puts digits in", "<CR><UpKey><InsKey>1<InsKey><F10><F10>", "AU-1-15"},
  };
  for (const auto& c : cases) {
    std::string after = Edit("\r\nAU-1-5\r\n", c.keys);
    EXPECT_EQ(after, std::string("\r\n") + c.line + "\r\n") << c.what;
  }
}

TEST(KeyEditor, Screens) {
  TempDir d;
  Edit("\r\nAU-1-5\r\nND-7-3\r\n", "<DownKey><CR><ESC><ESC>");
  const auto& f = plat::HeadlessFrames();
  // f[4]: the key type field; f[5]: the key list on line 1; f[6] on line 2;
  // f[7]: the field window of line 2.
  const plat::ScreenFrame& type = f.at(4);
  EXPECT_EQ(type.Row(4).substr(0, 30), Top(30, 10, "Key Type "));
  EXPECT_EQ(type.Row(5).substr(0, 30),
            "\xB3"
            "Fixed    length             \xB3");
  EXPECT_EQ(type.Row(7).substr(0, 14), "\xC0V-var, F-fix\xC4");
  EXPECT_EQ(CellAttr(type.Cell(2, 5)), 0x70);  // the type field in reverse
  EXPECT_EQ(type.cursorCol, 1);
  EXPECT_EQ(type.cursorRow, 4);
  // The key list: (4, 8)-(30, 24); line k at row k, its number in 3
  // columns; the current line in reverse high intensity.
  const plat::ScreenFrame& list = f.at(5);
  EXPECT_EQ(list.Row(8).substr(3, 27), Top(27, 10, "Fields"));
  EXPECT_EQ(list.Row(9).substr(3, 27), "\xB3  1 AU-1-5               \xB3");
  EXPECT_EQ(list.Row(10).substr(3, 27), "\xB3  2 ND-7-3               \xB3");
  EXPECT_EQ(list.Row(24).substr(3, 14), "\xC0 F10 Ins Del\xC4");
  for (int x = 5; x <= 15; ++x) EXPECT_EQ(CellAttr(list.Cell(x, 9)), 0x78) << x;
  EXPECT_EQ(CellAttr(list.Cell(16, 9)), 0x07);
  EXPECT_EQ(CellAttr(list.Cell(5, 10)), 0x07);
  EXPECT_EQ(CellAttr(f.at(6).Cell(5, 10)), 0x78);
  EXPECT_EQ(CellAttr(f.at(6).Cell(5, 9)), 0x07);
  // The field window of line 2: (33, 5)-(80, 11), prompts at column 1 and
  // values at column 31 of its text.
  const plat::ScreenFrame& field = f.at(7);
  EXPECT_EQ(field.Row(5).substr(32, 48), Top(48, 15, "Field Definition"));
  EXPECT_EQ(field.Row(6).substr(33, 34), "Field type [N/A/S]            N   ");
  EXPECT_EQ(field.Row(7).substr(33, 34), "Direction  [U/D]              D   ");
  EXPECT_EQ(field.Row(8).substr(33, 34), "Start of key                  7   ");
  EXPECT_EQ(field.Row(9).substr(33, 34), "Field length                  3   ");
  EXPECT_EQ(field.Row(11).substr(32, 5),
            "\xC0"
            "F10\xC4");
  EXPECT_EQ(field.cursorCol, 63);
  EXPECT_EQ(field.cursorRow, 5);
}

TEST(KeyEditor, VariableLengthKeys) {
  TempDir d;
  // V, then the separator ',', then line 1's field number 2.
  WriteBytes("DOCS/k.skf", "\r\nAU-1-1\r\n");
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>k<CR>ev<CR>,<CR><CR><CR><CR>2<F10><F10><ESC>");
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(ReadBytes("DOCS/k.skf"), ",\r\nAU-2-1\r\n");
  const auto& f = plat::HeadlessFrames();
  // The key type: "Variable length" and the separator field at column 12.
  const plat::ScreenFrame& sep = f.at(6);
  EXPECT_EQ(sep.Row(5).substr(1, 15), "Variable length");
  EXPECT_EQ(sep.Row(6).substr(1, 11), "Separator: ");
  EXPECT_EQ(sep.cursorCol, 12);
  EXPECT_EQ(f.at(7).Cell(13, 6), plat::MakeCell(',', 0x70));
  // Variable keys are asked by field number.
  bool fieldNumber = false;
  for (const auto& fr : f)
    if (fr.Row(7).find("Field number     ") != std::string::npos) fieldNumber = true;
  EXPECT_TRUE(fieldNumber);

  plat::TextFile t;
  ASSERT_EQ(plat::TextReset(t, "DOCS\\k.skf"), 0);
  lists::SortKeyTable keys;
  lists::ReadSortKeys(t, keys);
  plat::TextClose(t);
  EXPECT_TRUE(keys.separated);
  EXPECT_EQ(keys.sepPlain, ',');
  ASSERT_EQ(keys.count, 1);
  EXPECT_EQ(keys.keys[0].start, 2);

  // Back to fixed columns: the separator goes.
  WriteBytes("DOCS/k.skf", ";\r\nAU-2-1\r\n");
  Outcome back = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>k<CR>ef<CR><F10><ESC>");
  EXPECT_EQ(back.code, 0);
  EXPECT_EQ(ReadBytes("DOCS/k.skf"), "\r\nAU-2-1\r\n");
  // The separator asks until it is given, and takes 33 to 126 only.
  WriteBytes("DOCS/k.skf", "\r\nAU-1-1\r\n");
  Outcome ask = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>k<CR>ev<CR><CR> <CR>;<CR><F10><ESC>");
  EXPECT_EQ(ask.code, 0);
  EXPECT_EQ(ReadBytes("DOCS/k.skf"), ";\r\nAU-1-1\r\n");
}

TEST(KeyEditor, MissingOrUncreatableKeyFile) {
  TempDir d;
  // The new file could not be created when it was chosen: edited as a new
  // set of fixed columns, and written by F10.
  plat::ClearFileFaults();
  plat::FailNthCall(plat::FileOp::Create, 3, 5);
  Outcome r = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>k<CR>e<CR><DownKey><F10><ESC>");
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadBytes("DOCS/k.skf"), "\r\nAU-1-1\r\nAU-1-1\r\n");
  // F10 when the file cannot be created: nothing is written, the menu comes
  // back.
  WriteBytes("DOCS/k.skf", kThree);
  plat::FailNthCall(plat::FileOp::Create, 3, 5);
  Outcome f = Launch({"4", "LEX", "1", "DOCS", ""}, "<CR>k<CR>e<CR><DownKey><DownKey><DownKey><F10><CR>");
  plat::ClearFileFaults();
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(ReadBytes("DOCS/k.skf"), kThree);
  EXPECT_EQ(f.dat, Dat("qvlexi.exe", "$$$inp.lst LEX  k.skf DOCS\\"));
}

TEST(KeyEditor, HebrewScreens) {
  TempDir d;
  WriteBytes("DOCS/k.skf", ",\r\nND-7-3\r\n");
  // The Hebrew items carry no letter of their own: Down and Enter reach the
  // editor.
  Outcome r = Launch({"4", "LEX", "2", "DOCS", ""}, "<CR>k<CR><DownKey><CR><CR>;<CR><CR><ESC><ESC><ESC>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadBytes("DOCS/k.skf"), ",\r\nND-7-3\r\n");
  const auto& f = plat::HeadlessFrames();
  auto hebrew = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += c >= 0x80 && c <= 0x9A;
    return n;
  };
  // The menu: the first item holds the name in its columns 1 to 8 and the
  // Hebrew label from its ninth; the items and the title are Hebrew.
  const plat::ScreenFrame& menu = f.at(0);
  EXPECT_EQ(menu.Row(3).substr(2, 8), "        ");
  EXPECT_GT(hebrew(menu.Row(3).substr(10, 11)), 0);
  EXPECT_GT(hebrew(menu.Row(4)), 0);
  EXPECT_GT(hebrew(menu.Row(5)), 0);
  EXPECT_GT(hebrew(menu.Row(1)), 0);
  // The picker at column 3 of row 3.
  EXPECT_EQ(f.at(1).cursorCol, 2);
  EXPECT_EQ(CellAttr(f.at(1).Cell(3, 3)), 0x4F);
  // After the choice the name stands in columns 1 to 8 of the item.
  EXPECT_EQ(f.at(3).Row(3).substr(2, 8), "k       ");
  // Key type: the letter in column 1, the Hebrew words after it; the
  // separator field at column 1 of row 2 with the label after it.
  const plat::ScreenFrame& type = f.at(5);
  EXPECT_EQ(CellChar(type.Cell(2, 5)), 'V');
  EXPECT_GT(hebrew(type.Row(5).substr(2, 27)), 0);
  const plat::ScreenFrame& sep = f.at(6);
  EXPECT_EQ(sep.cursorCol, 1);
  EXPECT_EQ(sep.cursorRow, 5);
  EXPECT_EQ(CellChar(sep.Cell(2, 6)), ',');
  EXPECT_GT(hebrew(sep.Row(6).substr(3, 26)), 0);
  // The field window: the value at column 2, the prompt from column 4.
  const plat::ScreenFrame& field = f.at(9);
  EXPECT_EQ(CellChar(field.Cell(35, 5)), 'N');
  EXPECT_EQ(field.Row(7).substr(34, 3), "7  ");
  EXPECT_GT(hebrew(field.Row(5).substr(37, 40)), 0);
  EXPECT_GT(hebrew(field.Row(7).substr(37, 40)), 0);
  EXPECT_EQ(field.cursorCol, 34);
}

}  // namespace
