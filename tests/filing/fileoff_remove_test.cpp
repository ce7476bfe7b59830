// fileoff: removing a resident service, none to remove, one that does not
// end, and a pidfile that names another process than the socket's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/resident_test_util.h"
#include "filing/remover.h"
#include "platform/resident.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
};

Outcome Fileoff() {
  plat::UseHeadlessConsole();
  plat::ConsoleCapture cap;
  Outcome r;
  r.code = plat::RunProgram(remover::RemoverMain, {});
  r.out = cap.out;
  return r;
}

// A child that stays asleep until it is killed.
pid_t Sleeper() {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

bool Alive(pid_t pid) {
  int st = 0;
  return ::waitpid(pid, &st, WNOHANG) == 0;
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  residenttest::WaitExit(pid, 5000);
}

void Serve(uint8_t*, std::size_t) {}

class FileoffRemove : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fileoff-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    plat::SetRuntimeDir(dir_ + "/rt");
    remover::SetStopWait(remover::kDefaultStopWaitMs);
  }
  void TearDown() override {
    plat::SetRuntimeDir("");
    remover::SetStopWait(remover::kDefaultStopWaitMs);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(FileoffRemove, NoServiceIsNotInstalled) {
  Outcome r = Fileoff();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "QVfile is not installed!\n");
}

TEST_F(FileoffRemove, TheResidentServiceIsRemoved) {
  pid_t svc = residenttest::StartServiceChild(Serve);
  ASSERT_GT(svc, 0);
  ASSERT_TRUE(plat::ResidentInstalled());
  Outcome r = Fileoff();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "QVfile has been removed\r\n");
  EXPECT_FALSE(plat::ResidentInstalled());
  // It has ended (the child may still have been on its way into serving
  // when the signal came, so how it ended is not asked).
  EXPECT_NE(residenttest::WaitExit(svc, 5000), -1);
  // A second fileoff finds nothing.
  EXPECT_EQ(Fileoff().out, "QVfile is not installed!\n");
}

// "has been removed" comes only once the service has ended, also when its
// end takes a while after it let the socket and pidfile go, and it leaves
// neither behind.
TEST_F(FileoffRemove, RemovedMeansTheServiceHasEndedAndLeftNothingBehind) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t svc = ::fork();
  if (svc == 0) {
    ::close(ready[0]);
    // As the resident copy does: the stop signal waits for the serve loop.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    char c = static_cast<char>(plat::ResidentListen());
    if (::write(ready[1], &c, 1) != 1) ::_exit(90);
    plat::ResidentServe(Serve);
    plat::ResidentClose();
    ::usleep(400 * 1000);  // the rest of a slow end
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 99;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, plat::resident::kOk);
  ASSERT_TRUE(fs::exists(dir_ + "/rt/qvfile.pid"));
  Outcome r = Fileoff();
  EXPECT_EQ(r.out, "QVfile has been removed\r\n");
  int st = 0;
  EXPECT_EQ(svc, ::waitpid(svc, &st, WNOHANG)) << "reported removed while still running";
  EXPECT_FALSE(fs::exists(dir_ + "/rt/qvfile.pid"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/rt/qvfile.sock")));
  if (Alive(svc)) Kill(svc);
}

// The old remover said " has been removed" also when the block could not
// be freed; a service that does not end is reported as such.
TEST_F(FileoffRemove, AServiceThatDoesNotEndCouldNotBeRemoved) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t svc = ::fork();
  if (svc == 0) {
    ::signal(SIGTERM, SIG_IGN);
    char c = static_cast<char>(plat::ResidentListen());
    if (::write(ready[1], &c, 1) != 1) ::_exit(90);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 99;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, plat::resident::kOk);
  remover::SetStopWait(200);
  Outcome r = Fileoff();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "QVfile could not be removed\r\n");
  EXPECT_TRUE(Alive(svc));
  EXPECT_TRUE(plat::ResidentInstalled());
  Kill(svc);
}

// Only the process behind the socket is ever signalled: a pidfile that
// names another process leaves both alone.
TEST_F(FileoffRemove, APidfileNamingAnotherProcessIsNotFollowed) {
  pid_t svc = residenttest::StartServiceChild(Serve);
  ASSERT_GT(svc, 0);
  pid_t other = Sleeper();
  ASSERT_GT(other, 0);
  {
    std::fstream pidfile(dir_ + "/rt/qvfile.pid", std::ios::in | std::ios::out);
    ASSERT_TRUE(pidfile.good());
    pidfile << other << '\n';
  }
  Outcome r = Fileoff();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "QVfile could not be removed\r\n");
  EXPECT_TRUE(Alive(other));
  EXPECT_TRUE(Alive(svc));
  Kill(other);
  EXPECT_GE(residenttest::StopServiceChild(svc), 0);
}

}  // namespace
