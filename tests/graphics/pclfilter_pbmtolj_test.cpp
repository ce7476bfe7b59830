// The print-file filter on captures made by an outside PCL writer (netpbm's
// pbmtolj): raster rows whose data bytes spell the very sequences the filter
// rewrites pass intact wherever the 2048-byte blocks of the input cut them,
// and the marker header measures the commands alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvbm_test_util.h"

using namespace qvbm_test;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::Show;
using gtest_util::WriteBytes;

namespace {

// One raster row of a PCL stream: where its data begins and the data.
struct Row {
  std::size_t at;
  std::string data;
};

// The raster rows of a PCL stream: every ESC * b|p [+-]n W and the n bytes
// after it. Other sequences are passed over.
std::vector<Row> RasterRows(const std::string& s) {
  std::vector<Row> rows;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1b' || i + 2 >= s.size() || s[i + 1] != '*' || (s[i + 2] != 'b' && s[i + 2] != 'p')) {
      ++i;
      continue;
    }
    std::size_t j = i + 3;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = j;
    while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j < s.size() && s[j] == 'W' && j > digits) {
      std::size_t n = std::stoul(s.substr(digits, j - digits));
      rows.push_back({j + 1, s.substr(j + 1, n)});
      i = j + 1 + n;
    } else {
      i = j;
    }
  }
  return rows;
}

// The stream with every raster row's data bytes made plain letters.
std::string Neutral(std::string s) {
  for (const Row& r : RasterRows(s)) s.replace(r.at, r.data.size(), std::string(r.data.size(), 'a'));
  return s;
}

// A picture whose row bytes spell what the filter rewrites: a top margin, a
// form feed with a reset, an absolute move, a raster end, a raster row of its
// own and a relative vertical move; a run of black closes each row so that
// the row is not cut short and PackBits has something to pack.
Dots Picture(int rows) {
  const std::string spelled = std::string("\x1b&l0E") +
                              "\x0c\x1b"
                              "E" +
                              "\x1b*p120X" + "\x1b*rB" + "\x1b*b9W" + "\x1b*p+30Y";
  Dots d;
  for (int r = 0; r < rows; ++r) {
    // Each row starts the spelled bytes at another place.
    std::string bytes = std::string(static_cast<std::size_t>(r % 5), '\x55') + spelled + std::string(12, '\xff');
    std::vector<bool> row;
    for (unsigned char c : bytes)
      for (int b = 7; b >= 0; --b) row.push_back((c >> b) & 1);
    row.resize(8 * 48, false);
    for (int x = 8 * 44; x < 8 * 48; ++x) row[x] = true;
    d.push_back(row);
  }
  return d;
}

TEST(PbmtoljCaptures, RasterRowsPassIntactAtEveryBlockBoundary) {
  if (!HaveTool("pbmtolj")) GTEST_SKIP() << "pbmtolj (netpbm) is not installed";
  ScratchDir dir;
  WriteBytes(dir / "pic.pbm", WritePbm(Picture(150)));
  const char* options[] = {"-resolution 75", "-resolution 300", "-resolution 75 -packbits",
                           "-resolution 300 -packbits -delta"};
  for (const char* opt : options) {
    ASSERT_EQ(Shell(std::string("pbmtolj ") + opt + " pic.pbm > cap.raw 2>/dev/null"), 0) << opt;
    const std::string capture = ReadBytes(dir / "cap.raw");
    const std::vector<Row> rows = RasterRows(capture);
    ASSERT_GE(rows.size(), 150u) << opt;
    ASSERT_GT(capture.size(), 2 * 2048u) << opt;
    // What the filter makes of the commands alone: the same stream with
    // the data bytes made plain, whose output then gets its data back.
    WriteBytes(dir / "ref.prn", Neutral(capture));
    ASSERT_EQ(RunQvbm({"ref.prn"}).code, 0) << opt;
    std::string expected = ReadBytes(dir / "ref.prn");
    const std::vector<Row> refRows = RasterRows(expected);
    ASSERT_EQ(refRows.size(), rows.size()) << opt;
    for (std::size_t k = 0; k < rows.size(); ++k) expected.replace(refRows[k].at, rows[k].data.size(), rows[k].data);

    // Plain bytes in front move the block boundaries through every place of
    // a row command and its data.
    const std::size_t stride = rows[1].at - rows[0].at;
    for (std::size_t lead = 0; lead <= stride; ++lead) {
      WriteBytes(dir / "cap.prn", std::string(lead, 'z') + capture);
      Outcome r = RunQvbm({"cap.prn"});
      ASSERT_EQ(r.code, 0) << opt << " lead " << lead;
      const std::string got = ReadBytes(dir / "cap.prn");
      const std::string want = expected.substr(0, 27) + std::string(lead, 'z') + expected.substr(27);
      ASSERT_EQ(got.substr(0, 17), want.substr(0, 17)) << opt << " lead " << lead;  // the measures
      ASSERT_TRUE(got == want) << opt << " lead " << lead << "\n" << Show(got.substr(0, 400));
      const std::vector<Row> gotRows = RasterRows(got);
      ASSERT_EQ(gotRows.size(), rows.size()) << opt << " lead " << lead;
      for (std::size_t k = 0; k < rows.size(); ++k) ASSERT_EQ(gotRows[k].data, rows[k].data) << opt << " row " << k;
    }
  }
}

// A capture with an absolute move after its rows: the width measured is the
// rows' 8 dots a byte and the move, whatever the rows' bytes say.
TEST(PbmtoljCaptures, TheMeasuresCountTheCommandsAlone) {
  if (!HaveTool("pbmtolj")) GTEST_SKIP() << "pbmtolj (netpbm) is not installed";
  ScratchDir dir;
  WriteBytes(dir / "pic.pbm", WritePbm(Picture(3)));
  ASSERT_EQ(Shell("pbmtolj -resolution 300 pic.pbm > cap.raw 2>/dev/null"), 0);
  std::string capture = ReadBytes(dir / "cap.raw");
  std::size_t bytes = 0;
  for (const Row& r : RasterRows(capture)) bytes += r.data.size();
  WriteBytes(dir / "cap.prn", capture + "\x1b*p+20Y\x1b*p100X");
  ASSERT_EQ(RunQvbm({"cap.prn"}).code, 0);
  char header[18];
  std::snprintf(header, sizeof header, "*%%$#%04zu,%04d#$%%*", 8 * bytes + 100, 21);
  EXPECT_EQ(ReadBytes(dir / "cap.prn").substr(0, 17), header);
}

}  // namespace
