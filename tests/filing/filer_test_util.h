// Shared pieces of the filing database tests: a scratch directory mapped as
// drive C (and F for the network), documents with chosen summaries, requests
// built as the service builds them, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filing/filer.h"
#include "filing/netisam.h"
#include "filing/page_ring.h"
#include "platform/country.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/netware.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace filertest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) { return qvtest::ReadBytes(path); }

inline void WriteFile(const std::string& path, const std::string& b) { qvtest::WriteBytes(path, b); }

inline std::vector<std::string> Lines(const std::string& text) { return qvtest::DosLines(text); }

// The twelve summary fields of a document (each cut or blank-padded to its width).
using Summary = std::array<std::string, 12>;

// Header records 3 and 4 of a summary: the fields one after the other,
// blank-padded to 252 characters and cut into two records of 126.
inline std::pair<std::string, std::string> SummaryRecords(const Summary& f) {
  std::string all;
  for (int i = 0; i < 12; ++i) {
    std::string v = f[static_cast<std::size_t>(i)];
    v.resize(static_cast<std::size_t>(filer::kSummaryWidths[i]), ' ');
    all += v;
  }
  all.resize(252, ' ');
  return {all.substr(0, 126), all.substr(126)};
}

// A line-record document of five header records and one body line.
inline std::string Document(const Summary& f) {
  auto [r3, r4] = SummaryRecords(f);
  std::string r1(126, '0'), r2(126, '0'), r5 = "5135" + std::string(122, '0');
  return r1 + "\r\n" + r2 + "\r\n" + r3 + "\r\n" + r4 + "\r\n" + r5 + "\r\n" + "100000text\r\n\r\n";
}

// A scratch directory under /tmp, the current directory while alive.
struct ScratchDir : qvtest::ScratchDir {
  ScratchDir() : qvtest::ScratchDir("filertest") {}
};

// The scratch directory is drive C; "net" below it is drive F. The documents
// and the database lie in C:\DOCS\ (or F:\ for the network), the result file
// in C:\.
class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fs::create_directories(dir / "DOCS");
    fs::create_directories(dir / "net");
    fs::create_directories(dir / "nw");
    oldDrives_ = plat::DriveMapText();
    ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path() + ";F=" + (dir / "net")));
    plat::UseHeadlessConsole();
    plat::SetDelayScale(0);
    plat::ClearFileFaults();
    plat::HeapReset();
    plat::SetCountryDateFormat(0);
    isam::NetIsamInit(filer::Engine());
    filer::ReadDateFormat();
    filer::FilerInit();
    filer::SetProgramDir("C:\\");
    filer::SetDataBaseDir("C:\\DOCS\\");
    filer::SetLanguageLetter('V');
  }
  void TearDown() override {
    plat::ClearFileFaults();
    filer::CleanUp();
    isam::NetExitProc(filer::Engine());
    isam::FreePageBuffers(filer::Engine());
    plat::SetNetWareDir("");
    plat::ResetCountryDateFormat();
    plat::SetDriveMap(oldDrives_);
  }

  // Writes the document NAME.QVR (or .QHR) of the database directory.
  void Doc(const std::string& name, const Summary& f, const std::string& sub = "DOCS", char letter = 'V') {
    WriteFile(dir / (sub + "/" + name + ".Q" + letter + "R"), Document(f));
  }

  // An update request (the database opened first, as the service does).
  void Update(const std::string& del, const std::string& add) {
    filing::FilerRequest r;
    r.DeleteName = std::string_view(del);
    r.AddName = std::string_view(add);
    filer::SetRequest(r);
    filer::OpenDataBase();
    ASSERT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
    filer::Update_F();
  }

  // Retrieve criteria as the service hands them over: dates as date keys,
  // flags for every criterion that is not empty.
  struct Criteria {
    std::string from = {}, to = {}, words = {}, sum3 = {}, sum4 = {}, sum5 = {}, sum6 = {}, sum7 = {};
  };
  static filing::FilerRequest Request(const Criteria& c) {
    filing::FilerRequest r;
    r.FromDate = std::string_view(c.from);
    r.ToDate = std::string_view(c.to);
    r.WordList = std::string_view(c.words);
    r.Sum3Prefix = std::string_view(c.sum3);
    r.Sum4Prefix = std::string_view(c.sum4);
    r.Sum5Prefix = std::string_view(c.sum5);
    r.Sum6Prefix = std::string_view(c.sum6);
    r.Sum7Words = std::string_view(c.sum7);
    namespace bit = filing::search;
    uint8_t f = 0;
    if (!c.from.empty() || !c.to.empty()) f |= bit::kDates;
    if (!c.sum3.empty()) f |= bit::kSum3;
    if (!c.sum4.empty()) f |= bit::kSum4;
    if (!c.sum6.empty()) f |= bit::kSum6;
    if (!c.sum7.empty()) f |= bit::kSum7;
    if (!c.sum5.empty()) f |= bit::kSum5;
    if (!c.words.empty()) f |= bit::kWordList;
    r.SearchFlags = f;
    filer::NormaliseDate(r.ToDate, true);
    filer::NormaliseDate(r.FromDate, false);
    return r;
  }

  // A retrieve request; the lines of "$$$out.dat".
  std::vector<std::string> Retrieve(const Criteria& c) {
    filer::SetRequest(Request(c));
    filer::OpenDataBase();
    EXPECT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
    filer::Retrieve_F();
    return Lines(ReadFile(dir / "$$$out.dat"));
  }

  std::string ErrLog() { return ReadFile(dir / "qvfile.err"); }

  ScratchDir dir;
  std::string oldDrives_;
};

}  // namespace filertest
