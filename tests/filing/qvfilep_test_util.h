// Shared pieces of the rebuild program's tests: a scratch directory with
// drives mapped into it, documents with chosen summaries, "5params.val"
// images, runs of the programs and retrieves from the databases they make.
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
#include "filing/rebuild.h"
#include "platform/country.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/netware.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace rebuildtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) { return qvtest::ReadBytes(path); }

inline void WriteFile(const std::string& path, const std::string& b) { qvtest::WriteBytes(path, b); }

using qvtest::DosLines;

// The twelve summary fields of a document, each blank-padded to its width
// (8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30, 30), one after the other.
using Summary = std::array<std::string, 12>;

// A line-record document: five header records of 126 characters (records 3
// and 4 the summary), one body line and the empty end line.
inline std::string Document(const Summary& f) {
  static const int widths[12] = {8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30, 30};
  std::string all;
  for (int i = 0; i < 12; ++i) {
    std::string v = f[static_cast<std::size_t>(i)];
    v.resize(static_cast<std::size_t>(widths[i]), ' ');
    all += v;
  }
  all.resize(252, ' ');
  std::string r1(126, '0'), r2(126, '0'), r5 = "5135" + std::string(122, '0');
  return r1 + "\r\n" + r2 + "\r\n" + all.substr(0, 126) + "\r\n" + all.substr(126) + "\r\n" + r5 + "\r\n" +
         "100000text\r\n\r\n";
}

// "5params.val": slot i (1..10) at 266 + 68 i, the rest blanks.
inline std::string Params(const std::array<std::string, 10>& slots, std::size_t size = 1014) {
  std::string b(size, ' ');
  for (int i = 1; i <= 10; ++i) {
    const std::string& s = slots[static_cast<std::size_t>(i - 1)];
    std::size_t at = 266 + 68 * static_cast<std::size_t>(i);
    for (std::size_t k = 0; k < s.size() && at + k < b.size(); ++k) b[at + k] = s[k];
  }
  return b;
}

// A scratch directory under /tmp, the current directory while alive.
struct ScratchDir : qvtest::ScratchDir {
  ScratchDir() : qvtest::ScratchDir("qvfilep") {}
};

struct RunResult {
  int code = -1;
  std::string out, err;
  plat::ScreenFrame screen;  // the last picture of the run
};

inline RunResult RunProg(plat::ProgramMain entry, const plat::Args& args, std::string_view keys = {}) {
  qvtest::Outcome o = qvtest::RunHeadless(entry, args, keys);
  return RunResult{o.code, o.out, o.err, plat::CurrentFrame()};
}

// The screen rows of a picture without their trailing blanks.
inline std::vector<std::string> Rows(const plat::ScreenFrame& f) {
  std::vector<std::string> rows;
  for (int y = 1; y <= plat::kScreenRows; ++y) {
    std::string r = f.Row(y);
    r.erase(r.find_last_not_of(' ') + 1);
    rows.push_back(r);
  }
  return rows;
}

inline bool HasRow(const plat::ScreenFrame& f, const std::string& row) {
  for (const std::string& r : Rows(f)) {
    if (r == row) return true;
  }
  return false;
}

// ---- Retrieves from a database, as the service makes them ----

struct RetrieveAsk {
  std::string dataBaseDir;  // DOS directory ending with "\"
  unsigned char letter = 'V';
  bool network = false;
  filing::FilerRequest request;  // criteria as the service hands them over
  std::vector<std::string> names;
  int code = -1;  // 0 found, 1 the database did not open, 2 the retrieve failed
};

inline RetrieveAsk& Ask() {
  static RetrieveAsk a;
  return a;
}

inline int RetrieveProgram(const plat::Args&) {
  RetrieveAsk& a = Ask();
  isam::NetIsamInit(filer::Engine());
  filer::ReadDateFormat();
  filer::FilerInit();
  filer::FL().NetworkWanted = a.network;
  filer::SetProgramDir(PStr(std::string_view("C:\\")));
  filer::SetDataBaseDir(PStr(std::string_view(a.dataBaseDir)));
  filer::SetLanguageLetter(a.letter);
  filer::SetRequest(a.request);
  filer::InitNetFiler();
  filer::OpenDataBase();
  if (!filer::FL().RequestOK) return 1;
  filer::Retrieve_F();
  bool ok = filer::FL().RequestOK;
  filer::CleanUp();
  return ok ? 0 : 2;
}

// Names of a retrieve; "$$$out.dat" is written in drive C's root.
inline std::vector<std::string> Retrieve(const std::string& cRoot, const std::string& dir, unsigned char letter,
                                         const filing::FilerRequest& req = {}, bool network = false) {
  RetrieveAsk& a = Ask();
  a = RetrieveAsk{};
  a.dataBaseDir = dir;
  a.letter = letter;
  a.request = req;
  a.network = network;
  plat::UseHeadlessConsole();
  plat::ConsoleCapture quiet;
  a.code = plat::RunProgram(RetrieveProgram, {});
  if (a.code != 0) return {"<retrieve failed " + std::to_string(a.code) + ">"};
  return DosLines(ReadFile(cRoot + "/$$$out.dat"));
}

}  // namespace rebuildtest
