// Resident service channel: the runtime directory's checks, one call with
// the client's directory, requests cut at the buffer size, the peer check, the
// receive timeout, one request at a time, stop signals between requests,
// going resident, the pidfile, two services side by side.
#include "platform/resident.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <vector>

#include "files_test_util.h"
#include "platform/runner.h"
#include "resident_test_util.h"

using namespace plat;
using namespace residenttest;
using filestest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Reply layout of the test handlers: "OK", n in three digits, then the
// service's current directory from offset 8 (zero-ended).
void EchoHandler(uint8_t* buf, std::size_t n) {
  char head[9];
  std::snprintf(head, sizeof head, "OK%03zu   ", n);
  std::memcpy(buf, head, 8);
  char cwd[PATH_MAX] = {};
  if (::getcwd(cwd, sizeof cwd)) {
    std::size_t len = std::min(std::strlen(cwd), kRequestSize - 9);
    std::memcpy(buf + 8, cwd, len);
    buf[8 + len] = 0;
  }
}

// Marks "busy" in the client's directory while it works; a second request
// running at the same time would find the mark. Replies "SLOW" or "OVER".
void SlowHandler(uint8_t* buf, std::size_t) {
  int f = ::open("busy", O_CREAT | O_EXCL | O_WRONLY, 0600);
  bool overlap = f < 0;
  if (f >= 0) ::close(f);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!overlap) ::unlink("busy");
  std::memcpy(buf, overlap ? "OVER" : "SLOW", 4);
}

void HaltingHandler(uint8_t* buf, std::size_t) {
  buf[0] = 'X';
  Halt(5);
}

// Writes the service's runtime directory into the reply.
void DirHandler(uint8_t* buf, std::size_t) {
  std::string d = RuntimeDir();
  std::memset(buf, 0, kRequestSize);
  std::memcpy(buf, d.data(), std::min(d.size(), kRequestSize - 1));
}

void MarkEnd() {
  int f = ::open("ended", O_CREAT | O_WRONLY, 0600);
  if (f >= 0) ::close(f);
}

std::string Text(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b)); }

class Resident : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    run = dir / "run";
    SetRuntimeDir(run);
    SetReceiveTimeout(5000);
    SetReplyTimeout(10000);
  }
  void TearDown() override {
    for (pid_t p : children) StopServiceChild(p);
    SetRuntimeDir("");
  }
  pid_t Start(RequestHandler h) {
    pid_t p = StartServiceChild(h);
    if (p > 0) children.push_back(p);
    return p;
  }
  int Stop(pid_t p) {
    std::erase(children, p);
    return StopServiceChild(p);
  }
  ScratchDir dir;
  std::string run;
  std::vector<pid_t> children;
};

TEST_F(Resident, TheRuntimeDirectoryIsMadeWithMode0700AndCheckedAtEveryUse) {
  ASSERT_EQ(resident::kOk, ResidentListen());
  struct stat st {};
  ASSERT_EQ(0, ::lstat(run.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_EQ(::geteuid(), st.st_uid);
  ResidentClose();

  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  uint8_t buf[kRequestSize] = {'r'};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
  // Opened up to others: the client will not use it.
  ASSERT_EQ(0, ::chmod(run.c_str(), 0755));
  std::memset(buf, 'r', sizeof buf);
  EXPECT_EQ(resident::kBadRuntimeDir, ResidentCall(buf));
  EXPECT_EQ('r', buf[0]);
  EXPECT_FALSE(ResidentInstalled());
  ASSERT_EQ(0, ::chmod(run.c_str(), 0700));
  EXPECT_TRUE(ResidentInstalled());
}

// The service checks its directory for every call too: a client that skips
// its own check gets no answer while the directory is open to others.
TEST_F(Resident, TheServiceAnswersNothingThroughADirectoryThatFailsItsCheck) {
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  struct {
    mode_t mode;
    int replyLen;  // 0: ended without an answer
  } rows[] = {{0755, 0}, {0711, 0}, {0700, 301}};
  for (const auto& row : rows) {
    ASSERT_EQ(0, ::chmod(run.c_str(), row.mode));
    int s = RawConnect(run);
    ASSERT_GE(s, 0);
    uint8_t msg[kRequestSize] = {'m'};
    RawSend(s, msg, sizeof msg, true);  // may be refused once the call has ended
    uint8_t reply[kRequestSize] = {};
    EXPECT_EQ(row.replyLen, RawReceive(s, reply, sizeof reply, 5000)) << std::oct << row.mode;
    ::close(s);
  }
}

TEST_F(Resident, ADirectoryThatFailsTheCheckIsNeitherListenedInNorCalled) {
  fs::create_directory(dir / "good");
  ::chmod((dir / "good").c_str(), 0700);
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  fs::create_directory_symlink(dir / "good", dir / "link");
  filestest::WriteBytes(dir / "file", "x");
  struct {
    std::string path;
    const char* what;
    int call;  // what a client call gives
  } rows[] = {
      {dir / "open", "mode 0755", resident::kBadRuntimeDir},
      {dir / "link", "a symlink to a good directory", resident::kBadRuntimeDir},
      {dir / "file", "a regular file", resident::kBadRuntimeDir},
      {dir / "none/run", "a missing parent", resident::kNotInstalled},
  };
  for (const auto& row : rows) {
    SetRuntimeDir(row.path);
    EXPECT_EQ(resident::kBadRuntimeDir, ResidentListen()) << row.what;
    uint8_t buf[kRequestSize] = {};
    EXPECT_EQ(row.call, ResidentCall(buf)) << row.what;
    EXPECT_EQ(resident::kBadRuntimeDir, GoResident(1, EchoHandler, nullptr)) << row.what;
  }
  if (::geteuid() == 0) {
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    ASSERT_EQ(0, ::chown((dir / "good").c_str(), nobody->pw_uid, nobody->pw_gid));
    SetRuntimeDir(dir / "good");
    EXPECT_EQ(resident::kBadRuntimeDir, ResidentListen()) << "another user's directory";
  }
}

TEST_F(Resident, ACallCarriesTheClientsDirectoryAndTheServiceGoesBackAfter) {
  fs::create_directories(dir / "a/b");
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  EXPECT_TRUE(ResidentInstalled());
  for (const char* sub : {"a", "a/b", "."}) {
    ASSERT_EQ(0, ::chdir((dir / sub).c_str()));
    uint8_t buf[kRequestSize];
    std::memset(buf, 'q', sizeof buf);
    ASSERT_EQ(resident::kOk, ResidentCall(buf)) << sub;
    EXPECT_EQ("OK301   ", std::string(reinterpret_cast<char*>(buf), 8));
    EXPECT_EQ(fs::canonical(dir / sub).string(), Text(buf + 8)) << sub;
  }
}

TEST_F(Resident, WithoutAServiceTheBufferStaysAsItWas) {
  uint8_t buf[kRequestSize];
  std::memset(buf, 'q', sizeof buf);
  EXPECT_FALSE(ResidentInstalled());
  EXPECT_EQ(resident::kNotInstalled, ResidentCall(buf));
  EXPECT_EQ(resident::kNotInstalled, ResidentStop(100));
  long pid = 0;
  EXPECT_EQ(resident::kNotInstalled, ResidentPid(&pid));

  // A copy that was killed leaves its socket: not installed, and replaced
  // by the next copy.
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  ::kill(svc, SIGKILL);
  WaitExit(svc, 5000);
  std::erase(children, svc);
  EXPECT_TRUE(fs::exists(fs::symlink_status(run + "/qvfile.sock")));
  EXPECT_FALSE(ResidentInstalled());
  EXPECT_EQ(resident::kNotInstalled, ResidentCall(buf));
  EXPECT_EQ('q', buf[0]);
  ASSERT_GT(Start(EchoHandler), 0);
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
}

TEST_F(Resident, ASecondCopyFindsThePidfileHeld) {
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  EXPECT_EQ(resident::kAlreadyInstalled, ResidentListen());
  // Going resident forks, and the new copy reports the held pidfile back.
  EXPECT_EQ(resident::kAlreadyInstalled, GoResident(1, EchoHandler, nullptr));
  long pid = 0;
  ASSERT_EQ(resident::kOk, ResidentPid(&pid));
  EXPECT_EQ(svc, pid);
  uint8_t buf[kRequestSize] = {};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
}

TEST_F(Resident, RequestsAreCutAtTheBufferSizeAndNeedTheDirectory) {
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  struct {
    std::size_t sent;
    bool passDir;
    int replyLen;  // 0: no answer
    const char* head;
  } rows[] = {
      {400, true, 301, "OK301   "},  // cut at 301
      {301, true, 301, "OK301   "},
      {10, true, 301, "OK010   "},  // the rest of the buffer zero
      {301, false, 0, nullptr},     // no directory passed: no answer
  };
  for (const auto& row : rows) {
    int s = RawConnect(run);
    ASSERT_GE(s, 0);
    std::vector<uint8_t> msg(row.sent, 'm');
    ASSERT_TRUE(RawSend(s, msg.data(), msg.size(), row.passDir));
    uint8_t reply[512] = {};
    EXPECT_EQ(row.replyLen, RawReceive(s, reply, sizeof reply, 5000)) << row.sent;
    if (row.head) {
      EXPECT_EQ(row.head, std::string(reinterpret_cast<char*>(reply), 8));
      if (row.sent < 301) {
        EXPECT_EQ(0, reply[300]);
      }
    }
    ::close(s);
  }
}

// Idle connections wait side by side: the next request is served at once
// however many wait, and each is dropped after the receive timeout.
TEST_F(Resident, ClientsThatSendNothingDelayNoOtherAndAreDropped) {
  SetReceiveTimeout(1500);  // taken by the service child
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int c = RawConnect(run);
    ASSERT_GE(c, 0);
    idle.push_back(c);
  }
  auto t0 = std::chrono::steady_clock::now();
  uint8_t buf[kRequestSize] = {};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000))
      << "the request waited for the idle connections";
  for (int c : idle) {
    uint8_t r[8];
    EXPECT_EQ(0, RawReceive(c, r, sizeof r, 5000));  // ended without an answer
    ::close(c);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000));
}

// The receive timeout is for a request that has not come: a request that
// came while another was being served (longer than the timeout) waits for
// its turn and is answered, not dropped with the idle ones.
TEST_F(Resident, ARequestThatCameWhileAnotherWasServedIsAnswered) {
  SetReceiveTimeout(100);  // taken by the service child; each request takes 300 ms
  pid_t svc = Start(SlowHandler);
  ASSERT_GT(svc, 0);
  int a = RawConnect(run);
  int b = RawConnect(run);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  uint8_t req[kRequestSize] = {};
  ASSERT_TRUE(RawSend(a, req, sizeof req, true));
  ASSERT_TRUE(RawSend(b, req, sizeof req, true));
  uint8_t r[kRequestSize];
  EXPECT_EQ(static_cast<int>(kRequestSize), RawReceive(a, r, sizeof r, 5000));
  EXPECT_EQ(0, std::memcmp(r, "SLOW", 4));
  EXPECT_EQ(static_cast<int>(kRequestSize), RawReceive(b, r, sizeof r, 5000)) << "the second request was dropped";
  EXPECT_EQ(0, std::memcmp(r, "SLOW", 4));
  ::close(a);
  ::close(b);
}

// By default a client that has not sent its request is dropped well within
// a second (the client library sends at once).
TEST_F(Resident, ByDefaultAnIdleClientIsDroppedWithinASecond) {
  SetReceiveTimeout(250);  // the default, set again over the fixture's
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  int idle = RawConnect(run);
  ASSERT_GE(idle, 0);
  auto t0 = std::chrono::steady_clock::now();
  uint8_t r[8];
  EXPECT_EQ(0, RawReceive(idle, r, sizeof r, 3000));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  ::close(idle);
}

// A process of another uid reaches the socket (its file-system uid is root's
// while its effective uid is nobody's): the service gives it no answer.
TEST_F(Resident, AForeignUidGetsNoAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  pid_t svc = Start(EchoHandler);
  ASSERT_GT(svc, 0);
  pid_t c = ::fork();
  if (c == 0) {
    // Plain nobody cannot even reach the directory.
    pid_t plain = ::fork();
    if (plain == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(20);
      ::_exit(RawConnect(run) < 0 ? 0 : 21);
    }
    int st = WaitExit(plain, 5000);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 22);
    if (::setresgid(nobody->pw_gid, nobody->pw_gid, 0) != 0) ::_exit(10);
    if (::setresuid(nobody->pw_uid, nobody->pw_uid, 0) != 0) ::_exit(11);
    ::setfsuid(0);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0) ::_exit(12);
    int s = RawConnect(run);
    if (s < 0) ::_exit(13);
    uint8_t msg[kRequestSize] = {'q'};
    // The service may end the call before the request is even sent.
    if (!RawSend(s, msg, sizeof msg, true)) ::_exit(0);
    uint8_t reply[kRequestSize];
    int got = RawReceive(s, reply, sizeof reply, 3000);
    ::_exit(got == 0 ? 0 : 15);  // 0: the call was ended without an answer
  }
  int st = WaitExit(c, 10000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(0, WEXITSTATUS(st));
  uint8_t buf[kRequestSize] = {};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));  // the service goes on
}

TEST_F(Resident, OneRequestIsServedToItsEndBeforeTheNext) {
  pid_t svc = Start(SlowHandler);
  ASSERT_GT(svc, 0);
  std::atomic<int> answered{0};
  std::string replies[2];
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] {
      uint8_t buf[kRequestSize] = {};
      if (ResidentCall(buf) == resident::kOk) {
        replies[i] = std::string(reinterpret_cast<char*>(buf), 4);
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(2, answered.load());
  EXPECT_EQ("SLOW", replies[0]);
  EXPECT_EQ("SLOW", replies[1]);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(590));
}

TEST_F(Resident, AStopSignalDuringARequestLetsItFinish) {
  pid_t svc = Start(SlowHandler);
  ASSERT_GT(svc, 0);
  int result = -1;
  uint8_t buf[kRequestSize] = {};
  std::thread client([&] { result = ResidentCall(buf); });
  // The request has begun once its mark is there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!fs::exists(dir / "busy") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(fs::exists(dir / "busy"));
  ::kill(svc, SIGTERM);
  client.join();
  EXPECT_EQ(resident::kOk, result);
  EXPECT_EQ("SLOW", std::string(reinterpret_cast<char*>(buf), 4));
  std::erase(children, svc);
  int st = WaitExit(svc, 5000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(0, WEXITSTATUS(st));  // it ended on the signal, after the request
  EXPECT_FALSE(fs::exists(fs::symlink_status(run + "/qvfile.sock")));
}

TEST_F(Resident, AHaltInsideARequestEndsOnlyThatRequest) {
  pid_t svc = Start(HaltingHandler);
  ASSERT_GT(svc, 0);
  for (int i = 0; i < 2; ++i) {
    uint8_t buf[kRequestSize] = {'a', 'b'};
    ASSERT_EQ(resident::kOk, ResidentCall(buf));
    EXPECT_EQ('X', buf[0]);
    EXPECT_EQ('b', buf[1]);
  }
}

TEST_F(Resident, TwoServicesWithTheirOwnRuntimeDirectoriesSideBySide) {
  std::string run2 = dir / "run2";
  pid_t one = Start(DirHandler);
  SetRuntimeDir(run2);
  pid_t two = Start(DirHandler);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  for (const std::string& d : {run, run2, run}) {
    SetRuntimeDir(d);
    uint8_t buf[kRequestSize] = {};
    ASSERT_EQ(resident::kOk, ResidentCall(buf));
    EXPECT_EQ(d, Text(buf));
    long pid = 0;
    ASSERT_EQ(resident::kOk, ResidentPid(&pid));
    EXPECT_EQ(d == run ? one : two, pid);
  }
  SetRuntimeDir(run2);
  EXPECT_EQ(resident::kOk, ResidentStop(5000));
  EXPECT_FALSE(ResidentInstalled());
  SetRuntimeDir(run);
  EXPECT_TRUE(ResidentInstalled());
}

// GoResident: the starting process ends with its code once the copy listens;
// the copy serves until ResidentStop and calls its end routine.
TEST_F(Resident, GoingResidentEndsTheStarterOnceTheServiceListens) {
  BecomeSubreaper();
  pid_t starter = ::fork();
  if (starter == 0) {
    GoResident(7, EchoHandler, MarkEnd);
    ::_exit(99);  // not reached when the service starts
  }
  int st = WaitExit(starter, 10000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(7, WEXITSTATUS(st));
  EXPECT_TRUE(ResidentInstalled());  // already listening when the starter ended
  long pid = 0;
  ASSERT_EQ(resident::kOk, ResidentPid(&pid));
  EXPECT_NE(starter, pid);
  uint8_t buf[kRequestSize] = {};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
  EXPECT_EQ(resident::kOk, ResidentStop(5000));
  st = WaitExit(static_cast<pid_t>(pid), 5000);  // ours to reap as the subreaper
  EXPECT_NE(-1, st);
  EXPECT_TRUE(fs::exists(dir / "ended"));
  EXPECT_FALSE(ResidentInstalled());
}

}  // namespace

namespace {

// Writes the drive map the client sent with the request, or "NONE".
void MapHandler(uint8_t* buf, std::size_t) {
  std::string map;
  std::string reply = plat::ResidentClientDriveMap(&map) ? "MAP " + map : "NONE";
  std::memset(buf, 0, kRequestSize);
  std::memcpy(buf, reply.data(), std::min(reply.size(), kRequestSize - 1));
}

// The client library sends its drive map with every call, outside the
// request buffer; a message of a client's own without one has none.
TEST_F(Resident, TheClientsDriveMapComesWithTheRequestOutsideTheBuffer) {
  const std::string before = DriveMapText();
  pid_t svc = Start(MapHandler);
  ASSERT_GT(svc, 0);
  ASSERT_TRUE(SetDriveMap("C=" + dir.path() + ";D=/tmp"));
  uint8_t buf[kRequestSize] = {'x'};
  EXPECT_EQ(resident::kOk, ResidentCall(buf));
  EXPECT_EQ("MAP " + DriveMapText(), Text(buf));
  ASSERT_TRUE(SetDriveMap(before));
  int s = RawConnect(run);
  ASSERT_GE(s, 0);
  uint8_t req[kRequestSize] = {'r'};
  ASSERT_TRUE(RawSend(s, req, sizeof req, true));
  uint8_t reply[kRequestSize] = {};
  ASSERT_EQ(static_cast<int>(kRequestSize), RawReceive(s, reply, sizeof reply, 5000));
  EXPECT_EQ("NONE", Text(reply));
  ::close(s);
}

}  // namespace
