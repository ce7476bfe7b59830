// QVfile as a process: the start that goes resident (exit code 1 once it
// listens), the second start that asks the resident copy, requests from the
// client library and the request tool, the client's directory, two copies
// with their own runtime directories, the end on a stop signal, and no
// process left behind.
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../platform/files_test_util.h"
#include "../platform/resident_test_util.h"
#include "filing/filer_api.h"
#include "filing/qvclient.h"
#include "platform/resident.h"

extern char** environ;

namespace fs = std::filesystem;
using filestest::ScratchDir;
using filestest::WriteBytes;

namespace {

struct ToolRun {
  int code = -1;  // exit code, -1 when it did not end in time
  std::string out, err;
};

std::string ReadAll(int fd, int ms) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs a program of the bin directory with QV_RUNTIME_DIR set and every pause
// instant; bounded.
ToolRun RunTool(const std::string& name, const std::vector<std::string>& args, const std::string& runtimeDir,
                const std::string& drives = "") {
  ToolRun r;
  const char* bin = std::getenv("QV_BIN");
  std::string path = std::string(bin ? bin : ".") + "/" + name;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QV_RUNTIME_DIR=", 15) != 0 && std::strncmp(*e, "QV_DELAY_SCALE=", 15) != 0 &&
        (drives.empty() || std::strncmp(*e, "QV_DRIVES=", 10) != 0))
      env.emplace_back(*e);
  }
  if (!drives.empty()) env.push_back("QV_DRIVES=" + drives);
  env.push_back("QV_RUNTIME_DIR=" + runtimeDir);
  env.push_back("QV_DELAY_SCALE=0");
  qvtest::Spawned p = qvtest::SpawnPiped(path, args, std::move(env), false);
  if (p.pid < 0) return r;
  r.out = ReadAll(p.out, 10000);  // ends when the starter and its copy let go of it
  r.err = ReadAll(p.err, 2000);
  int st = residenttest::WaitExit(p.pid, 10000);
  if (st != -1 && WIFEXITED(st)) r.code = WEXITSTATUS(st);
  ::close(p.out);
  ::close(p.err);
  return r;
}

class QvfileProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_NE(nullptr, std::getenv("QV_BIN"));
    residenttest::BecomeSubreaper();  // the resident copies are ours to reap
    run = dir / "run";
    plat::SetRuntimeDir(run);
    plat::SetReplyTimeout(10000);
  }
  void TearDown() override {
    for (const auto& d : used) {
      plat::SetRuntimeDir(d);
      long pid = 0;
      if (plat::ResidentPid(&pid) == plat::resident::kOk) {
        plat::ResidentStop(5000);
        residenttest::WaitExit(static_cast<pid_t>(pid), 5000);
      }
    }
    plat::SetRuntimeDir("");
    // No process is left behind: every child has been reaped.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
  }
  // Starts QVfile for a runtime directory; the resident copy's pid.
  long StartService(const std::string& d, const std::vector<std::string>& args = {}) {
    used.push_back(d);
    ToolRun r = RunTool("QVfile", args, d);
    EXPECT_EQ(1, r.code) << r.out << r.err;
    EXPECT_EQ("\rQVfile v2.13  < NoNet >", r.out);
    plat::SetRuntimeDir(d);
    long pid = 0;
    EXPECT_EQ(plat::resident::kOk, plat::ResidentPid(&pid));
    return pid;
  }
  ScratchDir dir;
  std::string run;
  std::vector<std::string> used;
};

TEST_F(QvfileProcess, StartSecondStartAndStop) {
  long pid = StartService(run);
  ASSERT_GT(pid, 0);
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"single"}}) {
    ToolRun second = RunTool("QVfile", args, run);
    EXPECT_EQ(0, second.code);
    EXPECT_EQ("\rQVfile v2.13  ( NoNet )", second.out);
  }
  long still = 0;
  ASSERT_EQ(plat::resident::kOk, plat::ResidentPid(&still));
  EXPECT_EQ(pid, still);  // the resident copy is as it was

  // The end: a stop signal, the copy is gone, and a new start installs again.
  EXPECT_EQ(plat::resident::kOk, plat::ResidentStop(5000));
  EXPECT_NE(-1, residenttest::WaitExit(static_cast<pid_t>(pid), 5000));
  EXPECT_FALSE(qvclient::Installed());
  EXPECT_GT(StartService(run, {"single"}), 0);
}

TEST_F(QvfileProcess, RequestsFromTheClientLibrary) {
  ASSERT_EQ(0, ::mkdir((dir / "DB").c_str(), 0755));
  ASSERT_GT(StartService(run), 0);
  EXPECT_TRUE(qvclient::Installed());
  std::string reply;
  ASSERT_EQ(qvclient::kOk, qvclient::NetworkType(&reply));
  EXPECT_EQ("NoNet", reply);
  struct {
    qvclient::Request request;
    uint16_t status;
  } rows[] = {
      {{.language = "V", .command = "I", .directory = "C:\\QV"}, 0},
      {{.language = "V", .command = "X", .directory = "DB"}, qvclient::kStatusUnknownCommand},
      {{.language = "v", .command = "x", .directory = "db"}, qvclient::kStatusUnknownCommand},
      // A missing document is only logged: an update reports the change lock alone.
      {{.language = "V", .command = "U", .directory = "DB", .addName = "CHAP1"}, 0},
      // A database that cannot be opened is the request's status.
      {{.language = "V", .command = "X", .directory = "NODIR\\DB"}, 10355},
      {{.language = "V", .command = "U", .directory = "A:\\DB", .addName = "CHAP1"}, 0},
  };
  for (auto& row : rows) {
    uint16_t status = 0xFFFF;
    ASSERT_EQ(qvclient::kOk, qvclient::Send(row.request, &status)) << row.request.command;
    EXPECT_EQ(row.status, status) << row.request.command << " " << row.request.directory;
  }
}

// The service works in the caller's current directory: a program
// directory "." is the client's, and "xtable.dat" there changes how the next
// request is read (here "Y" becomes the network query).
TEST_F(QvfileProcess, RequestsAreServedInTheClientsDirectory) {
  ASSERT_GT(StartService(run), 0);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
  table['Y'] = 'N';
  WriteBytes(dir / "a/xtable.dat", table);

  auto yReply = [] {
    qvclient::Buffer buf;
    qvclient::BuildRequest(buf, {" ", "Y"});
    EXPECT_EQ(qvclient::kOk, qvclient::Call(buf));
    return qvclient::ReplyLine(buf);
  };
  uint16_t status = 0xFFFF;
  ASSERT_EQ(0, ::chdir((dir / "b").c_str()));
  ASSERT_EQ(qvclient::kOk, qvclient::Send({.language = "V", .command = "I", .directory = "."}, &status));
  EXPECT_EQ(0, status);
  EXPECT_NE("NoNet", yReply());  // b has no table: "Y" is an unknown command
  ASSERT_EQ(0, ::chdir((dir / "a").c_str()));
  ASSERT_EQ(qvclient::kOk, qvclient::Send({.language = "V", .command = "I", .directory = "."}, &status));
  EXPECT_EQ("NoNet", yReply());
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
}

TEST_F(QvfileProcess, TheRequestTool) {
  ASSERT_EQ(0, ::mkdir((dir / "DB").c_str(), 0755));
  ToolRun none = RunTool("qvreq", {" ", "N"}, run);
  EXPECT_EQ(2, none.code);
  EXPECT_EQ("qvreq: QVfile is not installed\n", none.err);
  ASSERT_GT(StartService(run), 0);
  struct {
    std::vector<std::string> args;
    int code;
    std::string out;
  } rows[] = {
      {{" ", "N"}, 0, "NoNet\n"},
      {{"V", "I", "C:\\QV"}, 0, "status 0\n"},
      {{"V", "x", "DB"}, 4, "status 1\n"},  // a status other than 0: exit code 4
      {{"V", "U", "DB", "", "CHAP1"}, 0, "status 0\n"},
      {{"V", "R", std::string(256, 'D')}, 1, ""},  // a line over 255
      {{"V"}, 1, ""},                              // usage
  };
  for (auto& row : rows) {
    ToolRun r = RunTool("qvreq", row.args, run);
    EXPECT_EQ(row.code, r.code) << row.args.size();
    EXPECT_EQ(row.out, r.out) << row.args.size();
  }
}

// A client started under another drive map than the service's: refused
// with 9997, nothing filed or written under the service's map.
TEST_F(QvfileProcess, AClientUnderAnotherDriveMapIsRefused) {
  ASSERT_EQ(0, ::mkdir((dir / "svc").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((dir / "cli").c_str(), 0755));
  used.push_back(run);
  ToolRun start = RunTool("QVfile", {}, run, "C=" + (dir / "svc"));
  ASSERT_EQ(1, start.code) << start.out << start.err;
  ToolRun same = RunTool("qvreq", {"V", "I", "C:\\"}, run, "C=" + (dir / "svc"));
  EXPECT_EQ("status 0\n", same.out);
  ToolRun other = RunTool("qvreq", {"V", "R", "C:\\"}, run, "C=" + (dir / "cli"));
  EXPECT_EQ("status 9997\n", other.out) << other.err;
  EXPECT_FALSE(fs::exists(dir / "svc/$$$out.dat"));
  EXPECT_FALSE(fs::exists(dir / "cli/$$$out.dat"));
  ToolRun again = RunTool("qvreq", {"V", "R", "C:\\"}, run, "C=" + (dir / "svc"));
  EXPECT_EQ("status 0\n", again.out);
  EXPECT_TRUE(fs::exists(dir / "svc/$$$out.dat"));
}

TEST_F(QvfileProcess, TwoCopiesWithTheirOwnRuntimeDirectories) {
  std::string run2 = dir / "run2";
  long one = StartService(run);
  long two = StartService(run2, {"single"});
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  EXPECT_NE(one, two);
  for (const std::string& d : {run, run2}) {
    plat::SetRuntimeDir(d);
    std::string reply;
    EXPECT_EQ(qvclient::kOk, qvclient::NetworkType(&reply)) << d;
    EXPECT_EQ("NoNet", reply);
  }
  plat::SetRuntimeDir(run);
  EXPECT_EQ(plat::resident::kOk, plat::ResidentStop(5000));
  EXPECT_NE(-1, residenttest::WaitExit(static_cast<pid_t>(one), 5000));
  plat::SetRuntimeDir(run2);
  EXPECT_TRUE(qvclient::Installed());
}

// Another user's process that reaches the socket (file-system uid root's,
// effective uid nobody's) gets no answer; the service goes on serving.
TEST_F(QvfileProcess, AForeignUidIsRefusedWithoutAnAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  ASSERT_GT(StartService(run), 0);
  pid_t c = ::fork();
  if (c == 0) {
    if (::setresgid(nobody->pw_gid, nobody->pw_gid, 0) != 0 || ::setresuid(nobody->pw_uid, nobody->pw_uid, 0) != 0) {
      ::_exit(10);
    }
    ::setfsuid(0);
    int s = residenttest::RawConnect(run);
    if (s < 0) ::_exit(11);
    qvclient::Buffer buf;
    qvclient::BuildRequest(buf, {" ", "N"});
    // The service may end the call before the request is even sent.
    if (!residenttest::RawSend(s, buf.data(), buf.size(), true)) ::_exit(0);
    uint8_t reply[qvclient::kBufferSize];
    ::_exit(residenttest::RawReceive(s, reply, sizeof reply, 3000) == 0 ? 0 : 13);
  }
  int st = residenttest::WaitExit(c, 10000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(0, WEXITSTATUS(st));
  std::string reply;
  EXPECT_EQ(qvclient::kOk, qvclient::NetworkType(&reply));
  EXPECT_EQ("NoNet", reply);
}

}  // namespace
