// The filing service's request buffer, byte for byte: the line rules (CR,
// LF after CR, the empty line, offset 300, long lines), the reply writer
// (CR CR, offset 299), the directory rules, the status word of whole
// requests, lower-case commands, and the case table with "xtable.dat".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../platform/files_test_util.h"
#include "filing/filer_api.h"
#include "filing/qvfile.h"
#include "filing/request.h"
#include "platform/files.h"

using namespace qvfile;
using filestest::ScratchDir;
using filestest::WriteBytes;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSize = 301;

std::string Bytes(const uint8_t* b, std::size_t n) { return std::string(reinterpret_cast<const char*>(b), n); }

// A buffer of kSize bytes (plus canaries past its end) holding `text` and
// `fill` after it.
struct Buf {
  explicit Buf(const std::string& text, char fill = 0) {
    bytes.assign(kSize + 9, static_cast<uint8_t>(fill));
    for (std::size_t i = kSize; i < bytes.size(); ++i) bytes[i] = '#';
    for (std::size_t i = 0; i < text.size() && i < kSize; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  }
  uint8_t* data() { return bytes.data(); }
  std::string str() const { return Bytes(bytes.data(), kSize); }
  bool canariesIntact() const { return Bytes(bytes.data() + kSize, 9) == std::string(9, '#'); }
  std::vector<uint8_t> bytes;
};

std::vector<std::string> ReadAll(Buf& b) {
  BufferCursor c;
  AttachBuffer(c, b.data());
  RewindBuffer(c);
  std::vector<std::string> lines;
  for (int guard = 0; !c.atEnd && guard < 50; ++guard) {
    PStr line;
    ReadBufferLine(c, line);
    lines.push_back(line.Str());
  }
  PStr after;
  ReadBufferLine(c, after);  // past the end every line is empty
  if (!after.Empty()) lines.push_back("<not empty after the end>");
  return lines;
}

TEST(RequestBuffer, LinesEndAtCrTheEmptyLineAndOffset300) {
  const std::string a255(255, 'A');
  struct {
    std::string buffer;
    std::vector<std::string> lines;
    const char* what;
  } rows[] = {
      {"AB\rCD\r\r", {"AB", "CD"}, "CR ends a line, an empty line the request"},
      {"AB\r\nCD\r\n\r\nEF\r", {"AB", "CD"}, "an LF right after a CR is skipped"},
      {"A\nB\r\r", {"A\nB"}, "an LF not after a CR is data"},
      {"A\r\n\nB\r\r", {"A", "\nB"}, "only one LF is skipped"},
      {"\rAB\r", {}, "a CR at offset 0: no line at all"},
      {std::string(300, 'A') + "\r", {a255}, "no CR before offset 300: the line ends there"},
      {std::string(299, 'A') + "\rB\r", {a255}, "a CR at offset 299: the request ends at 300"},
      {std::string(280, 'A') + "\rU\r\r", {a255, "U"}, "a line over 255 is cut and read on to its CR"},
      {"A\r", {"A", std::string(255, '\0')}, "without an empty line the bytes up to 300 are a line"},
  };
  for (auto& row : rows) {
    Buf b(row.buffer);
    EXPECT_EQ(row.lines, ReadAll(b)) << row.what;
    EXPECT_EQ(row.buffer.substr(0, kSize), b.str().substr(0, std::min(row.buffer.size(), kSize))) << row.what;
  }
}

TEST(RequestBuffer, TheReplyEndsWithCrCrAndStopsAtOffset299) {
  const std::string x(255, 'x');
  auto dots = [](std::size_t n) { return std::string(n, '.'); };
  struct {
    std::vector<std::string> lines;
    std::string head;  // the bytes from offset 0; the rest of the buffer stays '.'
    const char* what;
  } rows[] = {
      {{}, "\r\r", "ResetBuffer alone"},
      {{"NoNet"}, "NoNet\r\r", "one line, CR CR"},
      {{"A", "B"}, "A\rB\r\r", "the next line overwrites the second CR"},
      {{x, std::string(50, 'y')}, x + "\r" + std::string(43, 'y') + "\r\r", "cut at 299, the last CR at 300"},
      {{x, std::string(43, 'y'), "z"}, x + "\r" + std::string(43, 'y') + "\r\r", "a line at 300 writes nothing"},
      {{x, std::string(42, 'y'), "z"}, x + "\r" + std::string(42, 'y') + "\r\r", "a line at 299 writes nothing"},
      {{x, std::string(41, 'y'), "zz"}, x + "\r" + std::string(41, 'y') + "\rz\r\r", "a line started at 298"},
  };
  for (auto& row : rows) {
    Buf b("", '.');
    BufferCursor c;
    AttachBuffer(c, b.data());
    ResetBuffer(c);
    for (auto& l : row.lines) WriteBufferLine(c, PStr(l));
    std::string expect = row.head + dots(kSize - std::min(row.head.size(), kSize));
    EXPECT_EQ(expect, b.str()) << row.what;
    EXPECT_TRUE(b.canariesIntact()) << row.what;
  }
}

TEST(RequestBuffer, TrimAndDirectoryRules) {
  struct {
    std::string in, trimmed;
  } trims[] = {{"AB  ", "AB"}, {std::string("AB \0 \0", 6), "AB"}, {"  A", "  A"}, {"", ""}, {"   ", ""}};
  for (auto& t : trims) {
    PStr s(t.in);
    TrimLine(s);
    EXPECT_EQ(t.trimmed, s.Str()) << t.in;
  }
  const std::string long67 = "C:\\" + std::string(64, 'D');
  struct {
    std::string in, out;
  } dirs[] = {
      {"C:", "C:"}, {"C:\\DOCS", "C:\\DOCS\\"}, {"C:\\DOCS\\", "C:\\DOCS\\"},
      {"", "\\"},   {"DOCS", "DOCS\\"},         {long67, long67},  // the appended "\" is cut away again at 67
  };
  for (auto& d : dirs) {
    PStr s(d.in);
    EndWithBackslash(s);
    EXPECT_EQ(d.out, s.Str()) << d.in;
  }
}

// Whole requests through the entry, without a filing database installed.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    filing::SetFilerApi(nullptr);
    ServiceStart(false);
  }
  // Serves `request` and returns the buffer as the service left it.
  std::string Serve(const std::string& request) {
    Buf b(request);
    RequestEntry(b.data(), kSize);
    EXPECT_TRUE(b.canariesIntact());
    return b.str();
  }
  static std::string Pad(const std::string& s) { return s + std::string(kSize - s.size(), '\0'); }
  static std::string Status(uint16_t v, const std::string& request) {
    std::string r = Pad(request);
    r[0] = static_cast<char>(v & 0xFF);
    r[1] = static_cast<char>(v >> 8);
    return r;
  }
};

TEST_F(Requests, StatusWordsAndReplies) {
  const std::string longLine(280, 'A');
  const std::string full(300, 'A');
  struct {
    std::string request;
    std::string reply;
    const char* what;
  } rows[] = {
      {" \rN\r\r", Pad("NoNet\r\r"), "N: the reply line and CR CR, no status word"},
      {" \rn\r\r", Pad("NoNet\r\r"), "a lower-case command is served as the upper-case one"},
      {"V\r\nN\r\n\r\n", Pad("NoNet\r\r\n"), "CR LF line ends; bytes after the reply stay"},
      {longLine + "\rN\r\r", Pad("NoNet\r\r" + std::string(273, 'A') + "\rN\r\r"), "N after a line over 255"},
      {"V\rI\rC:\\QV\r\r", Status(0, "V\rI\rC:\\QV\r\r"), "I: 0"},
      {"V\rX\rC:\\DB\r\r", Status(1, "V\rX\rC:\\DB\r\r"), "an unknown letter: 1"},
      {"v\rx\rc:\\db\r\r", Status(1, "v\rx\rc:\\db\r\r"), "lower case throughout"},
      {"V\r\nX\r\nC:\\DB\r\n\r\n", Status(1, "V\r\nX\r\nC:\\DB\r\n\r\n"), "CR LF line ends"},
      {"V\rX\rA:\\DB\r\r", Status(0, "V\rX\rA:\\DB\r\r"), "drive A: refused without a word"},
      {"V\rU\rB:\r\r", Status(0, "V\rU\rB:\r\r"), "drive B: refused without a word"},
      {"V\rU\rC:\\DB\rOLD\rNEW\r\r", Status(filing::kNoFilingDatabase, "V\rU\rC:\\DB\rOLD\rNEW\r\r"),
       "U without a database"},
      {"V\rR\rC:\\DB\r\r", Status(filing::kNoFilingDatabase, "V\rR\rC:\\DB\r\r"), "R without a database"},
      {"V\rQ\r\r", Status(filing::kNoFilingDatabase, "V\rQ\r\r"), "Q without a database"},
      {"\r", Status(1, "\r"), "an empty request has no known command"},
      {full, Status(1, full), "no CR before offset 300: every later line is empty"},
  };
  for (auto& row : rows) EXPECT_EQ(row.reply, Serve(row.request)) << row.what;
}

TEST_F(Requests, TheNetworkQueryAnswersNovellWhenTheNetworkIsWanted) {
  ServiceStart(true);
  EXPECT_EQ(Pad("Novell\r\r"), Serve(" \rN\r\r"));
}

TEST(CaseTable, TheBuiltInTable) {
  CaseTableInit();
  struct {
    int in, out;
  } rows[] = {{0x00, 0x00}, {'A', 'A'},   {'a', 'A'},  {'z', 'Z'},  {'{', '{'},  {0x80, 0x80},
              {0x9A, 0x9A}, {0x9B, 0x1B}, {0xA0, ' '}, {0xB1, '1'}, {0xE1, 'a'}, {0xFF, 0x7F}};
  for (auto& r : rows) EXPECT_EQ(r.out, RQ().Xtable[static_cast<std::size_t>(r.in)]) << r.in;
  EXPECT_EQ("English & Hebrew", RQ().Xname.Str());
}

// "xtable.dat" is read from the program directory of every I request, through
// the drive map, only as a regular file of 256 bytes or more.
class XtableFile : public Requests {
 protected:
  void SetUp() override {
    Requests::SetUp();
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path()));
    fs::create_directories(dir / "qv");
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "outside");
  }
  // Identity, with `from` turned into `to`.
  static std::string Table(char from, char to, std::size_t size = 256) {
    std::string t(size, '\0');
    for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<char>(i & 0xFF);
    t[static_cast<unsigned char>(from)] = to;
    return t;
  }
  // The table in force: "Y" served as N shows the loaded table, "n" served
  // as N shows the built-in one.
  bool YIsN() { return Serve(" \rY\r\r").rfind("NoNet\r\r", 0) == 0; }
  bool LowerFolds() { return Serve(" \rn\r\r").rfind("NoNet\r\r", 0) == 0; }
  ScratchDir dir;
};

TEST_F(XtableFile, LoadedAtEveryIAndKeptWhenShortMissingOrNotARegularFile) {
  WriteBytes(dir / "qv/XTABLE.DAT", Table('Y', 'N'));
  EXPECT_FALSE(YIsN());
  Serve("V\rI\rC:\\QV\r\r");
  EXPECT_TRUE(YIsN());
  EXPECT_FALSE(LowerFolds());  // the whole table was replaced

  // Another program directory without the file: the table stays.
  Serve(" \rI\rC:\\OTHER\r\r");
  EXPECT_TRUE(YIsN());
  // A short file there: the table stays.
  WriteBytes(dir / "other/xtable.dat", Table('Z', 'N', 100));
  Serve(" \rI\rC:\\OTHER\r\r");
  EXPECT_TRUE(YIsN());
  // A FIFO there: refused at once, the table stays.
  fs::remove(dir / "other/xtable.dat");
  ASSERT_EQ(0, ::mkfifo((dir / "other/xtable.dat").c_str(), 0600));
  EXPECT_EQ(Status(0, " \rI\rC:\\OTHER\r\r"), Serve(" \rI\rC:\\OTHER\r\r"));
  EXPECT_TRUE(YIsN());
  // A longer file: its first 256 bytes.
  fs::remove(dir / "other/xtable.dat");
  WriteBytes(dir / "other/xtable.dat", Table('Z', 'N', 300));
  Serve(" \rI\rC:\\OTHER\r\r");
  EXPECT_FALSE(YIsN());
  EXPECT_EQ(Pad("NoNet\r\r"), Serve(" \rZ\r\r"));
}

TEST_F(XtableFile, AProgramDirectoryNeverLeavesItsDrive) {
  WriteBytes(dir / "outside/xtable.dat", Table('Y', 'N'));
  fs::create_directory_symlink(dir / "outside", dir / "qv/out");
  ASSERT_TRUE(plat::SetDriveMap("C=" + (dir / "qv")));
  Serve("V\rI\rC:\\OUT\r\r");  // a symlink that leaves the drive
  EXPECT_FALSE(YIsN());
  Serve("V\rI\rC:\\..\\..\\OUTSIDE\r\r");  // ".." stops at the drive's root
  EXPECT_FALSE(YIsN());
  EXPECT_TRUE(LowerFolds());
}

TEST_F(XtableFile, ARelativeProgramDirectoryIsTheCurrentDirectorys) {
  WriteBytes(dir / "qv/xtable.dat", Table('Y', 'N'));
  Serve(" \rI\rqv\r\r");
  EXPECT_TRUE(YIsN());
}

}  // namespace
