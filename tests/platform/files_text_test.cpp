// DOS text files: the line rules on reading, CR LF on writing, end of file.
#include <gtest/gtest.h>

#include "files_test_util.h"
#include "platform/files.h"

using namespace plat;
using filestest::ReadBytes;
using filestest::ScratchDir;
using filestest::WriteBytes;

namespace {

// Reads a whole file; the copying and the zero-copy reader must agree.
std::vector<std::string> ReadAll(const std::string& dosName) {
  std::vector<std::string> lines[2];
  for (int view = 0; view < 2; ++view) {
    TextFile t;
    EXPECT_EQ(0, TextReset(t, dosName));
    // The guard ends the loop for a reader that never reports its end; the largest file read here
    // has 262,144 lines, well below the bound.
    for (int guard = 0; !TextEof(t) && guard < 1000000; ++guard) {
      std::string line;
      if (view) {
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(0, TextReadLineView(t, &p, &n));
        // The bytes are copied before the next call on t, so nothing here depends on how long p
        // stays valid.
        line.assign(reinterpret_cast<const char*>(p), n);
      } else {
        EXPECT_EQ(0, TextReadLine(t, line));
      }
      lines[view].push_back(line);
    }
    EXPECT_EQ(0, TextClose(t));
  }
  EXPECT_EQ(lines[0], lines[1]) << dosName;
  return lines[0];
}

TEST(TextRead, DosLineRules) {
  ScratchDir dir;
  const std::string x255(255, 'x'), x254(254, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    const char* what;
  };
  // The cut counts the CR: 254 x, y and CR make 256 bytes, so the CR goes with the skipped rest.
  // With 254 x and a CR at the end of the file, all 255 bytes are data.
  const Case cases[] = {
      {"", {}, "an empty file is at its end at once"},
      {"a\r\nb\r\n", {"a", "b"}, "CR LF"},
      {"a\nb", {"a", "b"}, "LF, and a last line without one"},
      {"\n\r\n", {"", ""}, "empty lines"},
      {"a\rb\n", {"a\rb"}, "a CR inside a line is data"},
      {"a\r\r\n", {"a\r"}, "only the CR right before LF goes"},
      {"x\x1Ay\n\x1A", {"x\x1Ay", "\x1A"}, "0x1A is data, never end of file"},
      {x255 + "\r\n", {x255}, "255 bytes fit"},
      {x254 + "y\r\nz", {x254 + "y", "z"}, "256 with CR: the CR falls past the cut"},
      {x255 + "yyy\r\nnext\n", {x255, "next"}, "cut at 255, the rest of the line skipped"},
      {std::string(300000, 'q') + "\nz", {std::string(255, 'q'), "z"}, "a line longer than any buffer"},
      {x254 + "\r", {x254 + "\r"}, "a CR at the very end without LF stays"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "T.TXT", c.bytes);
    EXPECT_EQ(c.lines, ReadAll("T.TXT")) << c.what;
  }
}

// A CR LF pair split between two reads of the file still ends the line.
TEST(TextRead, PairsAcrossBufferBoundaries) {
  ScratchDir dir;
  // The sizes sit around multiples of 65,536. At k = 65534 the long line has its CR at offset
  // 65535 and its LF at 65536; the file of short lines has one byte more before its CR, so k =
  // 65533 splits that pair.
  for (std::size_t k : {65533u, 65534u, 65535u, 131069u, 131070u, 131071u, 262141u, 262142u}) {
    std::string bytes(k, 'a');
    bytes += "b\r\nc";
    WriteBytes(dir / "B.TXT", bytes);
    TextFile t;
    ASSERT_EQ(0, TextReset(t, "B.TXT"));
    unsigned char line[kMaxLine];
    std::size_t len = 0;
    ASSERT_EQ(0, TextReadLine(t, line, &len));
    // The k + 1 bytes before the CR are cut, and the skip to the LF crosses the boundary; a missed
    // pair would spoil the next line.
    EXPECT_EQ(255u, len) << k;
    ASSERT_EQ(0, TextReadLine(t, line, &len));
    EXPECT_EQ("c", std::string(reinterpret_cast<char*>(line), len)) << k;
    TextClose(t);

    std::string shortLines(k, '\n');
    shortLines += "ab\r\ncd";
    WriteBytes(dir / "B.TXT", shortLines);
    std::vector<std::string> lines = ReadAll("B.TXT");
    ASSERT_EQ(k + 2, lines.size()) << k;
    EXPECT_EQ("ab", lines[k]) << k;
    EXPECT_EQ("cd", lines[k + 1]) << k;
  }
}

TEST(TextRead, EndOfFileTimingAndReadingPastIt) {
  ScratchDir dir;
  WriteBytes(dir / "E.TXT", "one\r\n");
  TextFile t;
  ASSERT_EQ(0, TextReset(t, "e.txt"));
  EXPECT_FALSE(TextEof(t));
  std::string line;
  ASSERT_EQ(0, TextReadLine(t, line));
  EXPECT_EQ("one", line);
  EXPECT_TRUE(TextEof(t));  // no byte remains after the last LF
  // A read past the end succeeds and empties the string, so only TextEof tells the end from an
  // empty line.
  line = "stale";
  EXPECT_EQ(0, TextReadLine(t, line));
  EXPECT_EQ("", line);
  EXPECT_TRUE(TextEof(t));
  // Writing to a file opened for reading gives 105; after the close, reading gives 103.
  EXPECT_EQ(105, TextWriteLn(t, "x"));
  EXPECT_EQ(0, TextClose(t));
  EXPECT_EQ(103, TextReadLine(t, line));
}

TEST(TextWrite, LinesEndCrLfAndAppendAddsAtTheEnd) {
  ScratchDir dir;
  TextFile t;
  ASSERT_EQ(0, TextRewrite(t, "W.TXT"));
  ASSERT_EQ(0, TextWrite(t, "a\x1A"));
  ASSERT_EQ(0, TextWriteLn(t, "b"));
  ASSERT_EQ(0, TextWriteLn(t, ""));
  std::string line;
  EXPECT_EQ(104, TextReadLine(t, line));
  ASSERT_EQ(0, TextClose(t));
  ASSERT_EQ(0, TextAppend(t, "w.txt"));
  ASSERT_EQ(0, TextWriteLn(t, "c"));
  ASSERT_EQ(0, TextClose(t));
  // The literal is split because a hex escape takes in every hex digit after it, and b is one.
  EXPECT_EQ(
      "a\x1A"
      "b\r\n\r\nc\r\n",
      ReadBytes(dir / "W.TXT"));

  // A big output arrives whole: buffered, flushed on the way and at close.
  ASSERT_EQ(0, TextRewrite(t, "BIG.TXT"));
  std::string row(99, 'r');
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(0, TextWriteLn(t, row));
  ASSERT_EQ(0, TextClose(t));
  EXPECT_EQ(5000u * 101u, ReadBytes(dir / "BIG.TXT").size());
}

TEST(TextWrite, FaultHooksCountTextCalls) {
  ScratchDir dir;
  // Faults are armed for an operation, not for one file, so they are cleared at both ends to keep
  // tests apart.
  ClearFileFaults();
  TextFile t;
  ASSERT_EQ(0, TextRewrite(t, "F.TXT"));
  FailNthCall(FileOp::Write, 2, 101, 2);  // the 2nd line loses its CR LF
  FailNthCall(FileOp::Read, 1, 30);
  EXPECT_EQ(0, TextWriteLn(t, "one"));
  // Each TextWriteLn counts as one write. This one has 5 bytes with its CR LF; losing the last 2
  // leaves the bare word.
  EXPECT_EQ(101, TextWriteLn(t, "two"));
  EXPECT_EQ(0, TextClose(t));
  EXPECT_EQ("one\r\ntwo", ReadBytes(dir / "F.TXT"));
  ASSERT_EQ(0, TextReset(t, "F.TXT"));
  std::string line;
  EXPECT_EQ(30, TextReadLine(t, line));
  // The fault fires once and consumes no input, so the retry still gets the first line.
  EXPECT_EQ(0, TextReadLine(t, line));
  EXPECT_EQ("one", line);
  ClearFileFaults();
}

}  // namespace
