// Graphs in a directory whose name holds a '.', converted by QVBM and then
// printed by QVTG: the extension and the work files come from the file name
// alone. And a graph name that names nothing leaves the results of earlier
// runs as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/prnout.h"
#include "graphics/qvbm.h"
#include "qvbm_test_util.h"
#include "qvtg_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::Esc;
using gtest_util::Exists;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::Show;
using gtest_util::WriteBytes;

namespace {

// A bilevel TIFF of 16 x 3 dots, one strip.
std::string SmallTiff() { return BuildTiff(false, ImageEntries(16, 3, 1, 1, 0, 3), {"\x01\x80\x02\x40\x03\x20"}); }

// A Lotus PIC graph: its header, one line and a text.
std::string SmallPic() {
  return std::string(17, '\x01') + "\xA0" + std::string("\0\0\0\0", 4) + "\xA2" + std::string("\0\x64\0\x64", 4) +
         "\xA8" + std::string(1, '\0') + "hi" + std::string(1, '\0');
}

const std::string kPrint = Esc("E&l0Eplot E*r1AdataE*rB");
const std::string kHpgl = std::string("IN;PA0,0;PD100,100;\x1a", 20);

std::size_t FilesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(DottedDirectories, GraphsConvertAndPrintBesideTheirFile) {
  const struct {
    const char* graph;  // in art.v2
    std::string content;
    std::string keys;     // the PIC questions
    const char* made;     // the work files beside it
    const char* madeToo;  // ... and the text file of a PIC graph
    bool replaced;        // a captured print file becomes its converted copy
    std::string printed;  // a piece of what QVTG then prints for it
  } cases[] = {
      {"logo.tif", SmallTiff(), "", "logo.btm", nullptr, false, Esc("E*b2W") + "\x01\x80"},
      {"chart.pic", SmallPic(), "75<CR>30<CR>30<CR>", "chart.btm", "chart.txt", false, Esc("E*b")},
      {"plot.hpg", kHpgl, "", "plot.btm", nullptr, false, "IN;PA0,0;PD100,100;"},
      {"scan.prn", kPrint, "", nullptr, nullptr, true, "plot " + Esc("E&f0SE*r1AdataE*rBE&f1S")},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "art.v2");
    // Unrelated files in the parent directory under the names a whole-path
    // rule would have given.
    WriteBytes(dir / "art.btm", "unrelated bitmap");
    WriteBytes(dir / "art.txt", "unrelated text");
    WriteBytes(dir / "art.$$$", "unrelated aside");
    const std::string graph = std::string("art.v2/") + c.graph;
    WriteBytes(dir / graph, c.content);
    Outcome r = RunQvbm({graph}, c.keys);
    EXPECT_EQ(r.code, 0) << c.graph << ": " << r.out;
    EXPECT_EQ(ReadBytes(dir / "art.btm"), "unrelated bitmap") << c.graph;
    EXPECT_EQ(ReadBytes(dir / "art.txt"), "unrelated text") << c.graph;
    EXPECT_EQ(ReadBytes(dir / "art.$$$"), "unrelated aside") << c.graph;
    EXPECT_EQ(FilesIn(dir.path()), 4u) << c.graph;  // art.v2 and the three
    if (c.replaced) {
      EXPECT_EQ(ReadBytes(dir / graph).substr(0, 4), "*%$#") << c.graph;
      EXPECT_EQ(FilesIn(dir / "art.v2"), 1u) << c.graph;
    } else {
      EXPECT_EQ(ReadBytes(dir / graph), c.content) << c.graph;
      EXPECT_TRUE(Exists(dir / (std::string("art.v2/") + c.made))) << c.graph;
      if (c.madeToo) {
        EXPECT_TRUE(Exists(dir / (std::string("art.v2/") + c.madeToo))) << c.graph;
      }
      EXPECT_EQ(FilesIn(dir / "art.v2"), c.madeToo ? 3u : 2u) << c.graph;
    }
    if (c.made) {
      EXPECT_EQ(ReadBytes(dir / (std::string("art.v2/") + c.made)).substr(0, 4) == "*%$#", c.content == kHpgl)
          << c.graph;
    }

    // QVTG finds the graph's files in the same place, from a document in a
    // dotted directory too.
    std::filesystem::create_directory(dir / "doc.d");
    qvtg_test::WriteDocument(dir, "doc.d/DOC.QVS", "<@@" + graph + "@@>");
    auto p = qvtg_test::RunQvtg(dir, {"doc.d/DOC.QVS", "H", "P", "LPT1", "0"}, "k");
    EXPECT_EQ(p.code, 0) << c.graph << ": " << p.out;
    EXPECT_EQ(p.out.find("ERROR"), std::string::npos) << c.graph << ": " << p.out;
    EXPECT_NE(p.printed.find(c.printed), std::string::npos) << c.graph << ": " << Show(p.printed);
  }
}

TEST(DottedDirectories, NamesFromTheFileNameAlone) {
  const struct {
    const char* source;
    const char* btm;
    int type;
  } cases[] = {
      {"hp.gl/plot.hpg", "hp.gl/plot.btm", kGraphHpgl},
      {"v1.2/scan.tif", "v1.2/scan.btm", kGraphTiff},
      {"art.v2/logo.pic", "art.v2/logo.btm", kGraphPic},
      {"a.b\\c.d\\x.y.tif", "a.b\\c.d\\x.btm", kGraphOther},  // the file name's first '.'
      {"dir.x/noext.", "dir.x/noext.btm", kGraphTiff},
  };
  for (const auto& c : cases) {
    char result[kTempNameSize];
    MakeTempName(c.source, result, "btm");
    EXPECT_STREQ(result, c.btm) << c.source;
    EXPECT_EQ(GetGraphType(c.source), c.type) << c.source;
  }
  char result[kTempNameSize];
  MakeTempName("art.v2/logo.pic", result, "XXX");
  EXPECT_STREQ(result, "art.v2/logo.pic");
}

TEST(DottedDirectories, AFileNameWithoutItsOwnDotIsRefused) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "v1.2");
  WriteBytes(dir / "v1.2/scan", SmallTiff());
  WriteBytes(dir / "v1.2/.tif", SmallTiff());
  for (const char* name : {"v1.2/scan", "v1.2/.tif"}) {
    Outcome r = RunQvbm({name});
    EXPECT_EQ(r.code, 255) << name;
    EXPECT_EQ(r.out, "ERROR!!! ilegal input file name!\n") << name;
  }
  EXPECT_EQ(FilesIn(dir.path()), 1u);
  EXPECT_EQ(FilesIn(dir / "v1.2"), 2u);
}

// A mistyped graph name, or a print file that is refused, leaves the bitmap
// of an earlier conversion as it was.
TEST(QvbmEarlierResults, KeptWhenTheInputIsNotConverted) {
  ScratchDir dir;
  const struct {
    const char* graph;
    const char* content;  // nullptr: the file is missing
    plat::Args args;
    std::string out;
  } cases[] = {
      {"logo.tfi", nullptr, {"logo.tfi"}, "ERROR-cant open input file 'logo.tfi'\n"},
      {"logo.tif", nullptr, {"logo.tif"}, "ERROR-cant open input file 'logo.tif'\n"},
      {"logo.pic", nullptr, {"logo.pic"}, "ERROR-cant open input file 'logo.pic'\n"},
      {"logo.hpg", "*%$#0010,0010#$%*data", {"logo.hpg"}, "ERROR this file has already been converted\n"},
      {"logo.hpg", "IN;", {"logo.hpg", "C"}, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "logo.tif");
    std::filesystem::remove(dir / "logo.pic");
    std::filesystem::remove(dir / "logo.hpg");
    const std::string earlier = "earlier bitmap";
    WriteBytes(dir / "logo.btm", earlier);
    WriteBytes(dir / "logo.txt", "earlier texts");
    if (c.content) WriteBytes(dir / c.graph, c.content);
    Outcome r = RunQvbm(c.args, "75<CR>30<CR>30<CR>");
    EXPECT_EQ(r.code, 255) << c.graph;
    EXPECT_EQ(r.out, c.out) << c.graph;
    EXPECT_EQ(ReadBytes(dir / "logo.btm"), earlier) << c.graph;
    EXPECT_EQ(ReadBytes(dir / "logo.txt"), "earlier texts") << c.graph;
    EXPECT_EQ(FilesIn(dir.path()), c.content ? 3u : 2u) << c.graph;
  }
}

}  // namespace

namespace {

// A captured print file and a TIFF graph of the same name: converting the
// print file leaves the TIFF graph's bitmap alone.
TEST(QvbmEarlierResults, APrintFileOfTheSameNameKeepsTheBitmap) {
  ScratchDir dir;
  WriteBytes(dir / "logo.tif", SmallTiff());
  ASSERT_EQ(RunQvbm({"logo.tif"}).code, 0);
  const std::string bitmap = ReadBytes(dir / "logo.btm");
  ASSERT_EQ(bitmap.size(), 8u + 3 * 2);
  WriteBytes(dir / "logo.prn", kPrint);
  EXPECT_EQ(RunQvbm({"logo.prn"}).code, 0);
  EXPECT_EQ(ReadBytes(dir / "logo.prn").substr(0, 4), "*%$#");
  EXPECT_EQ(ReadBytes(dir / "logo.btm"), bitmap);
  EXPECT_EQ(FilesIn(dir.path()), 3u);
}

}  // namespace
