// The filing service's dispatcher against a recording filing database: the
// calls each command makes and their order, the request's values, widths and
// search flags, the status words, the database change rule, the Busy guard,
// and the program's start with its texts and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/files_test_util.h"
#include "../platform/resident_test_util.h"
#include "filing/filer_api.h"
#include "filing/qvfile.h"
#include "filing/request.h"
#include "platform/resident.h"
#include "platform/runner.h"

using namespace qvfile;
using filing::FilerApi;
using filing::FilerRequest;

namespace {

// The buffer runs from offset 0 to 300; Serve pads its requests to this length, and RequestEntry
// is told the same size.
constexpr std::size_t kSize = 301;

// What the recording database does and saw.
struct Fake {
  // One entry per call, with its argument where there is one. Most tests compare the whole vector,
  // so an extra, missing or reordered call fails them.
  std::vector<std::string> log;
  // A copy of what SetRequest last received, so a test can still read it after the request has
  // been served.
  FilerRequest request;
  bool ok = true;      // RequestOK after every step
  bool openOK = true;  // ... after OpenDataBase
  // The last entry of kFake reports openError while openOK is false and stepError otherwise, so a
  // failed open hides the step's number.
  int openError = 0, stepError = 0;
  int initFailures = 0;       // InitNetFiler fails this many times
  uint8_t* nested = nullptr;  // Update_F serves this buffer meanwhile
} F;

std::string Hex(int v) { return std::to_string(v); }

// The entries are matched to FilerApi's members by position, so they must stay in its order.
// Lambdas without captures convert to plain function pointers, which is why the fake keeps its
// state in the global F.
const FilerApi kFake = {
    [] { F.log.push_back("NetIsamInit"); },
    [] { F.log.push_back("ReadDateFormat"); },
    [] { F.log.push_back("FilerInit"); },
    [](bool on) { F.log.push_back("SetNetworkWanted " + Hex(on)); },
    [](bool on) { F.log.push_back("SetResident " + Hex(on)); },
    [](const PStr& d) { F.log.push_back("SetProgramDir " + d.Str()); },
    [](const PStr& d) { F.log.push_back("SetDataBaseDir " + d.Str()); },
    [](unsigned char l) { F.log.push_back(std::string("SetLanguageLetter ") + static_cast<char>(l)); },
    [](const FilerRequest& r) {
      F.request = r;
      F.log.push_back("SetRequest");
    },
    [](PStr& d, unsigned char l) {
      // Logged before the mark is added, so the entry shows the date as it came in. An empty date
      // leaves two blanks in a row in the log, and it goes on to NormaliseDate as "r".
      F.log.push_back("ReverseHebrewDate " + d.Str() + " " + static_cast<char>(l));
      d.Add("r");
    },
    [](PStr& d, bool isEnd) {
      // The second mark tells the ends of the range apart: "01/02/91" as a start date has become
      // "01/02/91rS" after both calls, and an end date gets "E" instead.
      F.log.push_back("NormaliseDate " + d.Str() + (isEnd ? " end" : " start"));
      d.Add(isEnd ? "E" : "S");
    },
    [] {
      F.log.push_back("InitNetFiler");
      // With initFailures at 1 the first call fails and the next works; at 2 two calls fail. The
      // count then runs on below zero, which still means success.
      F.ok = F.initFailures <= 0;
      --F.initFailures;
    },
    [] { F.log.push_back("CleanUp"); },
    [] {
      F.log.push_back("OpenDataBase");
      F.ok = F.openOK;
    },
    [] { F.log.push_back("CloseDataBase"); },
    [] {
      F.log.push_back("Update_F");
      // Enters the service a second time while the outer request is still inside Update_F, the
      // situation the Busy guard is for.
      if (F.nested) RequestEntry(F.nested, kSize);
      F.ok = F.stepError == 0;
    },
    [] {
      F.log.push_back("Retrieve_F");
      F.ok = F.stepError == 0;
    },
    [] { F.log.push_back("ClearResult"); },
    [] { return F.ok; },
    [] { return F.openOK ? F.stepError : F.openError; },
};

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed search
// in the test that reads it.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends each line with a CR and adds one more for the empty line that closes the request: {"V",
// "X"} becomes "V\rX\r\r". An empty string in the middle would therefore end the request early.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\r";
  return s + "\r";
}

// Runs requests through RequestEntry with kFake installed and the network wanted. F is global and
// outlives a test, so SetUp starts from a fresh one.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    F = Fake{};
    ASSERT_TRUE(filing::SetFilerApi(&kFake));
    ServiceStart(true);
    // Drops the entries ServiceStart has just logged, so a test sees the calls of its own requests
    // alone.
    F.log.clear();
  }
  void TearDown() override { filing::SetFilerApi(nullptr); }
  // Serves the request; the status word (or -1 for a reply without one).
  int Serve(const std::string& request, std::string* out = nullptr) {
    std::string b = request;
    // The padding gives RequestEntry a buffer of the full size it is told. A request must not be
    // longer than kSize: it would be cut here, and the length subtraction below would wrap.
    b.resize(kSize, '\0');
    RequestEntry(reinterpret_cast<uint8_t*>(b.data()), kSize);
    // A caller that passes out checks the buffer itself; otherwise everything from offset 2 on
    // must equal the padded request.
    if (out) {
      *out = b;
    } else {
      // Outside the status word the buffer stays as it was.
      EXPECT_EQ(std::string(request).append(kSize - request.size(), '\0').substr(2), b.substr(2));
    }
    // The low byte comes first: 10330 is stored as 0x5A, 0x28, that is 90 + 40 * 256. The casts
    // keep a byte of 0x80 or more from turning negative.
    return static_cast<unsigned char>(b[0]) | (static_cast<unsigned char>(b[1]) << 8);
  }
  using Log = std::vector<std::string>;
};

TEST_F(Dispatch, TheModulesStartInOrder) {
  ServiceStart(false);
  EXPECT_EQ((Log{"NetIsamInit", "ReadDateFormat", "FilerInit", "SetNetworkWanted 0"}), F.log);
}

// The rows share one running service and depend on their order: the directory and language of one
// row decide whether the next expects CloseDataBase. Moving or inserting a row can change the
// calls expected after it.
TEST_F(Dispatch, EachCommandsCallsAndStatus) {
  // The values every command but I and N reads, for a directory and letter.
  auto reads = [](const std::string& dir, char letter, Log more) {
    std::string l(1, letter);
    // These requests carry no dates, hence the two blanks after ReverseHebrewDate and the bare "r"
    // given to NormaliseDate. The end date is normalised before the start date.
    Log calls = {"SetDataBaseDir " + dir,
                 "SetLanguageLetter " + l,
                 "ReverseHebrewDate  " + l,
                 "ReverseHebrewDate  " + l,
                 "NormaliseDate r end",
                 "NormaliseDate r start",
                 "SetRequest"};
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  };
  struct {
    std::vector<std::string> lines;
    // -1 marks a row whose reply is text, so no status word is compared.
    int status;
    Log calls;
    const char* what;
  } rows[] = {
      {{" ", "I", "c:\\qv"}, 0, {"SetProgramDir C:\\QV\\", "InitNetFiler"}, "I"},
      {{"V", "U", "C:\\DB", "OLD", "NEW"},
       0,
       reads("C:\\DB\\", 'V', {"CloseDataBase", "OpenDataBase", "Update_F"}),
       "U: another database than the last, so that one is closed"},
      {{"V", "U", "C:\\DB"}, 0, reads("C:\\DB\\", 'V', {"OpenDataBase", "Update_F"}), "the same database stays"},
      {{"H", "r", "C:\\DB"},
       0,
       reads("C:\\DB\\", 'H', {"CloseDataBase", "OpenDataBase", "Retrieve_F"}),
       "another language"},
      {{"H", "X", "C:\\DB"},
       1,
       reads("C:\\DB\\", 'H', {"OpenDataBase"}),
       "an unknown letter once the database is open"},
      {{"H", "U", "A:\\DB"}, 0, reads("A:\\DB\\", 'H', {"CloseDataBase"}), "drive A: nothing opened or filed"},
      {{"V", "Q", "C:\\DB"}, 0, reads("C:\\DB\\", 'V', {"CleanUp"}), "Q"},
      {{"V", "R", "b:\\DB"},
       0,
       reads("B:\\DB\\", 'V', {"CloseDataBase", "ClearResult"}),
       "a retrieve on drive B: an empty result, no old list"},
      // Only a letter written out with its colon names drive A or B.
      {{"V", "U", "/DOCS"},
       0,
       reads("/DOCS\\", 'V', {"CloseDataBase", "OpenDataBase", "Update_F"}),
       "a directory without a drive letter that begins with a slash"},
      {{"V", "R", "..\\EMPTY"},
       0,
       reads("..\\EMPTY\\", 'V', {"CloseDataBase", "OpenDataBase", "Retrieve_F"}),
       "a relative directory"},
      {{"V", "R", "."}, 0, reads(".\\", 'V', {"CloseDataBase", "OpenDataBase", "Retrieve_F"}), "the current directory"},
      {{"V", "R", "AB"},
       0,
       reads("AB\\", 'V', {"CloseDataBase", "OpenDataBase", "Retrieve_F"}),
       "a name that begins with A"},
      {{" ", "N"}, -1, {}, "N calls nothing"},
  };
  for (auto& row : rows) {
    F.log.clear();
    std::string out;
    int status = Serve(Lines(row.lines), &out);
    if (row.status >= 0) {
      EXPECT_EQ(row.status, status) << row.what;
    } else {
      // SetUp asked for the network, so the answer is Novell; eight characters take in the two CRs
      // that end the reply.
      EXPECT_EQ("Novell\r\r", out.substr(0, 8)) << row.what;
    }
    EXPECT_EQ(row.calls, F.log) << row.what;
  }
}

// The X row shows the order of the checks: the failed open is reported as 9901 before the unknown
// letter could give 1.
TEST_F(Dispatch, FailuresReportTheEngineNumber) {
  struct {
    const char* command;
    bool openOK;
    int openError, stepError, status;
    const char* what;
  } rows[] = {
      {"U", true, 0, 10330, 10330, "the update's change lock"},
      {"R", true, 0, 10010, 10010, "a fatal search error"},
      {"U", false, 9903, 0, 9903, "the open"},
      {"X", false, 9901, 0, 9901, "an unknown letter when the open fails"},
  };
  for (auto& row : rows) {
    // F keeps its values between rows, so each row sets all three fields.
    F.openOK = row.openOK;
    F.openError = row.openError;
    F.stepError = row.stepError;
    std::string req = Lines({"V", row.command, "C:\\DB"});
    EXPECT_EQ(row.status, Serve(req)) << row.what;
  }
  // The I request answers 0 also when the start failed.
  F.initFailures = 1;
  // The failed InitNetFiler is not passed on to the client; one failure is enough here, as the
  // request is served once.
  EXPECT_EQ(0, Serve(Lines({" ", "I", "C:\\QV"})));
  // A retrieve whose database does not open still leaves an empty result.
  F.openOK = false;
  F.openError = 9903;
  F.log.clear();
  EXPECT_EQ(9903, Serve(Lines({"V", "R", "C:\\DB"})));
  // Looks at the last entry alone: the result is cleared after the open has failed.
  EXPECT_EQ("ClearResult", F.log.back());
}

// The limit counts the final backslash, whether sent or appended. d66 fits both ways, as 67
// characters; d67 would need 68 and is refused both ways.
TEST_F(Dispatch, ADirectoryThatDoesNotFitWithItsBackslashIsRefused) {
  const std::string d66 = "C:\\" + std::string(63, 'D');  // 66: 67 with its "\"
  const std::string d67 = d66 + "E";
  struct {
    std::string command, dir;
    int status;
    Log calls;
  } rows[] = {
      {"I", d66, 0, {"SetProgramDir " + d66 + "\\", "InitNetFiler"}},
      {"I", d67, filing::kDirectoryTooLong, {}},
      {"I", d67 + "\\", filing::kDirectoryTooLong, {}},
      {"I", d66 + "\\", 0, {"SetProgramDir " + d66 + "\\", "InitNetFiler"}},
      {"U", d67, filing::kDirectoryTooLong, {}},
      {"R", std::string(200, 'X'), filing::kDirectoryTooLong, {"ClearResult"}},
  };
  for (auto& row : rows) {
    F.log.clear();
    EXPECT_EQ(row.status, Serve(Lines({"V", row.command, row.dir}))) << row.command << " " << row.dir.size();
    // A refused directory reaches no setter of the database, not even SetDataBaseDir. R still
    // clears the result, so no earlier list is left to be taken for its answer.
    EXPECT_EQ(row.calls, F.log) << row.command << " " << row.dir.size();
  }
}

TEST_F(Dispatch, TheRequestsValuesWidthsAndFlags) {
  Serve(Lines({"v", "r", "c:\\db", "abcdefghij", "klmnopqrst", "01/02/91", "12/31/91", std::string(70, 'w'),
               "pre3 45678901234", "pre4", "pre6", "w7 x7", std::string(40, 'e'), "pre5"}));
  const FilerRequest& r = F.request;
  EXPECT_EQ("ABCDEFGH", r.DeleteName.Str());
  EXPECT_EQ("KLMNOPQR", r.AddName.Str());
  // Dates: reversed for the language, then made keys (the fake marks both).
  EXPECT_EQ("01/02/91rS", r.FromDate.Str());
  EXPECT_EQ("12/31/91rE", r.ToDate.Str());
  // Line 13 cut to 30, a blank, line 8 cut to 61; all cut to 61.
  EXPECT_EQ(std::string(30, 'E') + " " + std::string(30, 'W'), r.WordList.Str());
  // Cut to 12 characters: "PRE3 " takes 5 and the digits fill the other 7.
  EXPECT_EQ("PRE3 4567890", r.Sum3Prefix.Str());
  EXPECT_EQ("PRE4", r.Sum4Prefix.Str());
  EXPECT_EQ("PRE6", r.Sum6Prefix.Str());
  EXPECT_EQ("W7 X7", r.Sum7Words.Str());
  EXPECT_EQ("PRE5", r.Sum5Prefix.Str());
  EXPECT_EQ(0x7F, r.SearchFlags);

  struct {
    int line;  // 6..14
    std::string value;
    uint8_t flags;
    std::string wordList;
  } rows[] = {
      {6, "01/02/91", 0x01, ""}, {7, "12/31/91", 0x01, ""},   {8, "alpha,beta", 0x40, "ALPHA,BETA"},
      {9, "p", 0x02, ""},        {10, "p", 0x04, ""},         {11, "p", 0x10, ""},
      {12, "p", 0x20, ""},       {13, "more", 0x40, "MORE "}, {14, "p", 0x08, ""},
      {9, "   ", 0x00, ""},  // a blank field is empty
  };
  for (auto& row : rows) {
    std::vector<std::string> lines = {"V", "R", "C:\\DB"};
    lines.resize(14, "");
    lines[static_cast<std::size_t>(row.line - 1)] = row.value;
    for (std::size_t i = 3; i < 14; ++i) {
      if (lines[i].empty()) lines[i] = " ";  // as the client sends empty fields
    }
    Serve(Lines(lines));
    EXPECT_EQ(row.flags, F.request.SearchFlags) << row.line;
    EXPECT_EQ(row.wordList, F.request.WordList.Str()) << row.line;
  }
}

TEST_F(Dispatch, ARequestWhileOneIsServedLeavesItsBufferAsItWas) {
  // A network query is a telling choice: had it been served, "Novell" would stand at the start of
  // the buffer.
  std::string inner = Lines({" ", "N"});
  inner.resize(kSize, '\0');
  std::string before = inner;
  F.nested = reinterpret_cast<uint8_t*>(inner.data());
  EXPECT_EQ(0, Serve(Lines({"V", "U", "C:\\DB"})));
  EXPECT_EQ(before, inner);
  // The guard must be released when the outer request ends, or the next one would be turned away
  // too.
  EXPECT_EQ(0, SV().Busy);
  F.nested = nullptr;
  EXPECT_EQ(0, Serve(Lines({"V", "U", "C:\\DB"})));  // and the next is served
}

// Uses no fixture, so it removes the table itself at the end.
TEST(FilerTable, ATableWithAMissingEntryIsRefused) {
  FilerApi partial = kFake;
  partial.Retrieve_F = nullptr;
  EXPECT_FALSE(filing::SetFilerApi(&partial));
  EXPECT_EQ(nullptr, filing::Filer());
  EXPECT_TRUE(filing::SetFilerApi(&kFake));
  // The same address comes back: the table is held by pointer, so an installed table must outlive
  // its use.
  EXPECT_EQ(&kFake, filing::Filer());
  filing::SetFilerApi(nullptr);
}

// The program's start, in-process: every road that does not go resident.
class Start : public Dispatch {
 protected:
  void SetUp() override {
    Dispatch::SetUp();
    ASSERT_FALSE(dir.path().empty());
    // The path is set but the directory is not created; a test that needs it to exist beforehand
    // makes it itself.
    plat::SetRuntimeDir(dir / "run");
  }
  void TearDown() override {
    // The child is stopped before the runtime directory setting is cleared and the scratch
    // directory goes away. Tests that started no child leave svc at 0.
    if (svc > 0) residenttest::StopServiceChild(svc);
    plat::SetRuntimeDir("");
    Dispatch::TearDown();
  }
  filestest::ScratchDir dir;
  pid_t svc = 0;
};

TEST_F(Start, NeitherStartWorks) {
  F.initFailures = 2;
  plat::ConsoleCapture cap;
  EXPECT_EQ(qvfile::kInstallFailed, plat::RunProgram(QvfileMain, {}));
  EXPECT_EQ("\rQVfile v2.13installation failed!\n", cap.out);
  // The first try wants the network and the second does without; the three module starts are not
  // repeated between them.
  EXPECT_EQ((Log{"NetIsamInit", "ReadDateFormat", "FilerInit", "SetNetworkWanted 1", "InitNetFiler",
                 "SetNetworkWanted 0", "InitNetFiler"}),
            F.log);
}

TEST_F(Start, ARuntimeDirectoryThatFailsItsCheckEndsTheStart) {
  // Made beforehand with access for group and others, which the start's check turns down.
  ASSERT_EQ(0, ::mkdir((dir / "run").c_str(), 0755));
  plat::ConsoleCapture cap;
  EXPECT_EQ(qvfile::kInstallFailed, plat::RunProgram(QvfileMain, {"single"}));
  // The network text is already printed here, because the engine started and the failure came
  // later, on the way to going resident.
  EXPECT_EQ("\rQVfile v2.13  < NoNet >\ninstallation failed!\n", cap.out);
  EXPECT_NE(std::string::npos, cap.err.find("QVfile: the runtime directory " + (dir / "run")));
  EXPECT_EQ(0, SV().Resident);
}

// A relative runtime directory would be a new one in every start's current
// directory: the start is refused and says so.
TEST_F(Start, ARelativeRuntimeDirectoryIsRefused) {
  plat::SetRuntimeDir("relative/run");
  plat::ConsoleCapture cap;
  EXPECT_EQ(qvfile::kInstallFailed, plat::RunProgram(QvfileMain, {"single"}));
  EXPECT_NE(std::string::npos, cap.out.find("installation failed!"));
  EXPECT_NE(std::string::npos, cap.err.find("\"relative/run\" (QV_RUNTIME_DIR) is not an absolute path")) << cap.err;
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

// A client under another drive map than the service's is refused with its
// own status and a log line; the network query, which touches no file, is
// answered; a client of the same map is served.
TEST_F(Start, AClientUnderAnotherDriveMapIsRefused) {
  // The drive map belongs to the process, not to the fixture, so the test puts the old one back at
  // the end.
  const std::string before = plat::DriveMapText();
  ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path()));
  // Started after the map is set, so that the service and this client begin with the same one. The
  // change further down affects this process alone.
  svc = residenttest::StartServiceChild(RequestEntry);
  ASSERT_GT(svc, 0);
  auto call = [](const std::string& request) {
    uint8_t buf[plat::kRequestSize] = {};
    std::memcpy(buf, request.data(), std::min(request.size(), sizeof buf));
    // A refusal is still a completed call: the transport reports kOk and the reason is in the
    // status word.
    EXPECT_EQ(plat::resident::kOk, plat::ResidentCall(buf));
    return std::string(reinterpret_cast<char*>(buf), sizeof buf);
  };
  auto status = [](const std::string& b) {
    return static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8;
  };
  EXPECT_EQ(1, status(call(Lines({"V", "X", "C:\\DB"})))) << "the same map: served";
  ASSERT_TRUE(plat::SetDriveMap("C=" + (dir / "other")));
  for (const char* command : {"I", "U", "R", "Q", "X"}) {
    // X now gets the refusal instead of the 1 it got above, so the maps are compared before the
    // command letter is judged.
    EXPECT_EQ(filing::kDriveMapDiffers, status(call(Lines({"V", command, "C:\\DB"})))) << command;
  }
  EXPECT_EQ("Novell\r\r", call(Lines({" ", "N"})).substr(0, 8));
  const std::string log = ReadWhole(dir / "qvfile.err");
  EXPECT_NE(std::string::npos, log.find("request refused: the client's drive map")) << log;
  EXPECT_NE(std::string::npos, log.find("-9997 Class 99 >>>")) << log;
  ASSERT_TRUE(plat::SetDriveMap(before));
}

TEST_F(Start, ASecondStartAsksTheResidentCopyAndChangesNothing) {
  svc = residenttest::StartServiceChild(RequestEntry);  // serves with network wanted
  ASSERT_GT(svc, 0);
  F.log.clear();
  plat::ConsoleCapture cap;
  EXPECT_EQ(0, plat::RunProgram(QvfileMain, {"single"}));
  // "single" asks for no network, yet the text says Novell: the answer comes from the resident
  // copy, which was started with the network wanted.
  EXPECT_EQ("\rQVfile v2.13  ( Novell )", cap.out);
  // InitNetFiler is missing from the list: this start stops after asking the resident copy. The
  // child's calls go to its own F and do not appear here.
  EXPECT_EQ((Log{"NetIsamInit", "ReadDateFormat", "FilerInit", "SetNetworkWanted 0"}), F.log);
  EXPECT_TRUE(plat::ResidentInstalled());
}

}  // namespace
