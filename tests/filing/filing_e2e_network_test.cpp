// The filing subsystem end to end, as its users run it: a shared directory
// mapped as network drive F with NetWare stations (QV_NETWARE), two resident
// services QVfile as two stations, the rebuild program Qvfile-p and the
// remover fileoff, each a process of its own, every run bounded in time and
// every process stopped at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/resident_test_util.h"
#include "filing/filer_api.h"
#include "filing/page_ring.h"
#include "filing/qvclient.h"
#include "filing/remover.h"
#include "isamcheck_core.h"
#include "platform/resident.h"
#include "qvfilep_test_util.h"

extern char** environ;

namespace {

using namespace rebuildtest;
using Names = std::vector<std::string>;

constexpr uint16_t kChangeLockTaken = 10330;

struct ProcRun {
  int code = -1;  // exit code; -1 when it did not end in time (it is killed then)
  std::string out, err;
};

std::string Bin(const std::string& name) {
  const char* bin = std::getenv("QV_BIN");
  return std::string(bin ? bin : ".") + "/" + name;
}

// Reads both pipes until they close or the time is up.
void Drain(int outFd, int errFd, std::string& out, std::string& err, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return;
    pollfd p[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
    if (::poll(p, 2, left) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[1024];
      ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
}

// Runs a program of the bin directory with the settings given (and the
// process's own environment without the QV_ settings); bounded.
ProcRun RunProc(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& settings,
                int ms = 20000) {
  ProcRun r;
  std::string path = Bin(name);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QV_", 3) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  qvtest::Spawned p = qvtest::SpawnPiped(path, args, std::move(env), true);
  if (p.pid < 0) return r;
  // The pipes close when the program and (for QVfile) its resident copy
  // let go of them; the resident copy sends its streams to /dev/null.
  Drain(p.out, p.err, r.out, r.err, ms);
  int st = residenttest::WaitExit(p.pid, ms);
  if (st != -1 && WIFEXITED(st)) r.code = WEXITSTATUS(st);
  ::close(p.out);
  ::close(p.err);
  return r;
}

std::string Check(const std::string& block) {
  std::string report;
  isamcheck::Outcome o = isamcheck::CheckFileBlock(block, report);
  return (o == isamcheck::kSound ? "" : "NOT SOUND\n") + report;
}

// The shared directory "share" is drive F of every process; the documents
// lie in F:\DOCS, each service's result file in F:\PROG1 and F:\PROG2. The
// scratch directory is the clients' current directory, where the services
// write "qvfile.err" while they serve them.
class FilingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_NE(std::getenv("QV_BIN"), nullptr);
    residenttest::BecomeSubreaper();  // the resident copies are ours to reap
    for (const char* d : {"share/DOCS", "share/PROG1", "share/PROG2", "nw"}) fs::create_directories(dir / d);
    fs::copy(qvtest::SourcePath("tests/fixtures/rebuild/docs"), dir / "share/DOCS", fs::copy_options::recursive);
    drives_ = "C=" + dir.path() + ";F=" + (dir / "share");
    oldDrives_ = plat::DriveMapText();
    ASSERT_TRUE(plat::SetDriveMap(drives_));
    plat::SetNetWareDir(dir / "nw");
    plat::SetDelayScale(0);
    plat::SetCountryDateFormat(0);
    plat::SetReplyTimeout(15000);
    plat::HeapReset();
    std::string banner[2];
    for (int i = 0; i < 2; ++i) banner[i] = StartService(i);
    if (pid_[0] <= 0 || pid_[1] <= 0) return;
    // A QVfile built without the filing database answers every update with
    // kNoFilingDatabase (and starts single-user): nothing else would hold.
    ASSERT_NE(Update(0, "", ""), filing::kNoFilingDatabase) << "QVfile is linked without the filing database";
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(banner[i].find("  < Novell >\nWorkStation\n-----------  Number="), std::string::npos) << banner[i];
      EXPECT_EQ(Send(i, {.language = "V", .command = "I", .directory = "F:\\PROG" + std::to_string(i + 1)}), 0);
    }
  }

  void TearDown() override {
    // fileoff ends each service; whatever is still running is killed.
    for (int i = 0; i < 2; ++i) {
      if (pid_[i] <= 0) continue;
      plat::SetRuntimeDir(Runtime(i));
      RunResult r = RunProg(remover::RemoverMain, {});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, "QVfile has been removed\r\n");
      if (residenttest::WaitExit(static_cast<pid_t>(pid_[i]), 5000) == -1) ADD_FAILURE() << "service " << i;
    }
    plat::SetRuntimeDir("");
    plat::NetWareReleaseConnections();
    plat::SetNetWareDir("");
    plat::SetDriveMap(oldDrives_);
    plat::ResetCountryDateFormat();
    // No process is left behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }

  std::string Runtime(int i) const { return dir / ("rt" + std::to_string(i + 1)); }
  std::vector<std::string> Settings(int i) const {
    return {"QV_DRIVES=" + drives_, "QV_NETWARE=" + (dir / "nw"), "QV_RUNTIME_DIR=" + Runtime(i), "QV_DELAY_SCALE=0.02",
            "QV_COUNTRY_DATE=0"};
  }

  // A service as a station of the network; its start's text.
  std::string StartService(int i) {
    ProcRun r = RunProc("QVfile", {}, Settings(i));
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    plat::SetRuntimeDir(Runtime(i));
    EXPECT_EQ(plat::ResidentPid(&pid_[i]), plat::resident::kOk);
    if (pid_[i] <= 0) ADD_FAILURE() << "no service " << i;
    return r.out;
  }

  uint16_t Send(int i, const qvclient::Request& q) {
    plat::SetRuntimeDir(Runtime(i));
    uint16_t status = 0xFFFF;
    EXPECT_EQ(qvclient::Send(q, &status), qvclient::kOk) << q.command;
    return status;
  }
  uint16_t Update(int i, const std::string& del, const std::string& add) {
    return Send(i, {.language = "V", .command = "U", .directory = "F:\\DOCS", .deleteName = del, .addName = add});
  }
  Names Retrieve(int i, uint16_t want = 0) {
    EXPECT_EQ(Send(i, {.language = "V", .command = "R", .directory = "F:\\DOCS"}), want);
    return DosLines(ReadFile(dir / ("share/PROG" + std::to_string(i + 1) + "/$$$out.dat")));
  }

  ScratchDir dir;
  std::string drives_, oldDrives_;
  long pid_[2] = {0, 0};
};

TEST_F(FilingEndToEnd, ChangesThroughOneStationAreSeenThroughTheOther) {
  EXPECT_EQ(Update(0, "", "ALPHA"), 0);
  EXPECT_EQ(Update(0, "", "BETA"), 0);
  EXPECT_EQ(Retrieve(1), (Names{"ALPHA", "BETA"}));
  EXPECT_EQ(Update(1, "ALPHA", ""), 0);
  EXPECT_EQ(Update(1, "", "GAMMA"), 0);
  EXPECT_EQ(Retrieve(0), (Names{"BETA", "GAMMA"}));
  // A search by a criterion, through the station that did not file them.
  plat::SetRuntimeDir(Runtime(0));
  uint16_t status = 0xFFFF;
  ASSERT_EQ(qvclient::Send({.language = "V", .command = "R", .directory = "F:\\DOCS", .sum3Prefix = "memo"}, &status),
            qvclient::kOk);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(DosLines(ReadFile(dir / "share/PROG1/$$$out.dat")), (Names{"GAMMA"}));
}

// A rebuild while both services have the English database open: its files
// are not erased from under them; the rebuild files every document again
// through the sharing layer, and the services' later changes reach the
// files that stay.
TEST_F(FilingEndToEnd, ARebuildWhileTheServicesHoldTheDatabase) {
  EXPECT_EQ(Update(0, "", "ALPHA"), 0);
  EXPECT_EQ(Retrieve(1), (Names{"ALPHA"}));
  ProcRun p = RunProc("Qvfile-p", {"F:\\DOCS"}, Settings(0));
  ASSERT_EQ(p.code, 0) << p.out << p.err;
  // With no terminal the screen's lines come out as plain lines.
  const std::string text = p.out + p.err;
  EXPECT_NE(text.find("Qvfile-p 2.13 ... \n"), std::string::npos) << text;
  EXPECT_NE(text.find("WorkStation\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Directory: F:\\DOCS\\\nLanguage: Hebrew\nErase old index files ... create new indices ... and "
                      "add files:\n   1   SHALOM.QHR\n   2      TOV.QHR\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Directory: F:\\DOCS\\\nLanguage: English\nErase old index files ... in use, not erased\n"
                      "create new indices ... and add files:\n   1    ALPHA.QVR\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("   4    GAMMA.QVR\n"), std::string::npos) << text;

  EXPECT_EQ(Retrieve(1), (Names{"ALPHA", "BETA", "DELTA", "GAMMA"}));
  WriteFile(dir / "share/DOCS/EPSILON.QVR", Document({"03/04/05", "", "memo"}));
  EXPECT_EQ(Update(0, "", "EPSILON"), 0);
  EXPECT_EQ(Retrieve(1), (Names{"ALPHA", "BETA", "DELTA", "EPSILON", "GAMMA"}));

  // The files on disk hold it all once the services are gone.
  for (int i = 0; i < 2; ++i) {
    plat::SetRuntimeDir(Runtime(i));
    EXPECT_EQ(RunProg(remover::RemoverMain, {}).out, "QVfile has been removed\r\n");
    EXPECT_NE(residenttest::WaitExit(static_cast<pid_t>(pid_[i]), 5000), -1);
    pid_[i] = 0;
  }
  std::string v = Check("F:\\DOCS\\$VFiler");
  EXPECT_EQ(v.find("NOT SOUND"), std::string::npos) << v;
  EXPECT_NE(v.find("key 7: length 8, unique, entries 5,"), std::string::npos) << v;
  std::string h = Check("F:\\DOCS\\$HFiler");
  EXPECT_EQ(h.find("NOT SOUND"), std::string::npos) << h;
  EXPECT_NE(h.find("key 7: length 8, unique, entries 2,"), std::string::npos) << h;
}

// Another station holds the change lock: an update and a retrieve give up
// after their retries with the lock's error number, and the error log says
// which step failed.
TEST_F(FilingEndToEnd, LockContentionIsAnsweredWithTheLocksStatus) {
  // Both services have the database open before the lock is taken.
  EXPECT_EQ(Update(0, "", "ALPHA"), 0);
  EXPECT_EQ(Retrieve(1), (Names{"ALPHA"}));
  isam::Isam e;
  isam::NetIsamInit(e);
  ASSERT_TRUE(isam::StartNetIsam(e, true)) << e.LastError;
  ASSERT_GE(isam::AllocPageBuffers(e, 2500), 4);
  isam::FileBlock* fb = nullptr;
  ASSERT_TRUE(isam::OpenNetFileBlock(e, fb, "F:\\DOCS\\$VFiler")) << e.LastError;
  ASSERT_TRUE(isam::LockFileBlock(e, fb)) << e.LastError;

  fs::remove(dir / "qvfile.err");
  EXPECT_EQ(Update(0, "", "BETA"), kChangeLockTaken);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Update_F after LockFileBlock-10330 Class 2 >>>\r\n");
  EXPECT_EQ(Retrieve(1, kChangeLockTaken), Names{});
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Retrieve_F after LockFileBlock-10330 Class 2 >>>\r\n");

  ASSERT_TRUE(isam::UnlockFileBlock(e, fb)) << e.LastError;
  ASSERT_TRUE(isam::CloseNetFileBlock(e, fb)) << e.LastError;
  isam::ExitNetIsam(e);
  EXPECT_EQ(Update(0, "", "BETA"), 0);
  EXPECT_EQ(Retrieve(1), (Names{"ALPHA", "BETA"}));
}

}  // namespace
