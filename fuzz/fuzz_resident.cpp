// The resident filing service's socket transport: the service listens and
// serves with the real dispatcher on a thread of this process, and each
// input is one client's conduct: a call through the client library, a raw
// message of any length with or without the client's directory, a peer that
// sends and closes before the answer, or a second client that connects and
// sends nothing while another is served. After each the service must still
// answer a network query.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "filing_harness.h"
#include "platform/resident.h"
#include "resident_test_util.h"

// The service drops a connection whose request has not come within this
// (the default); a raw client held up longer than that between its connect
// and its send, on a loaded machine, is rightly dropped.
constexpr int kReceiveMs = 250;

namespace {

std::string gRun;  // the runtime directory

void Handler(uint8_t* buf, std::size_t n) { qvfile::RequestEntry(buf, n); }

// Whether the service still answers a network query; why not, when it does not.
std::string Answers() {
  uint8_t buf[plat::kRequestSize] = {};
  std::memcpy(buf, " \rN\r\r", 5);
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = plat::ResidentCall(buf);
  const int err = errno;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  if (rc == plat::resident::kOk && std::memcmp(buf, "NoNet\r\r", 7) == 0) return "";
  return "result " + std::to_string(rc) + ", errno " + std::to_string(err) + ", after " + std::to_string(ms.count()) +
         " ms, reply starting " + std::string(reinterpret_cast<char*>(buf), 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace qvfuzz;
  filer::RegisterFiler();
  Drive();
  char tmpl[] = "/tmp/qvfuzz-run-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  gRun = tmpl;
  plat::SetRuntimeDir(gRun);
  plat::SetReceiveTimeout(kReceiveMs);
  plat::SetReplyTimeout(10000);
  plat::SetOrderingSyncs(false);
  qvfile::ServiceStart(false);
  if (const filing::FilerApi* db = filing::Filer()) db->InitNetFiler();
  // At the end the database is closed as a quit request closes it, before
  // the file layer's own statics go.
  std::atexit([] {
    if (const filing::FilerApi* db = filing::Filer()) db->CleanUp();
  });
  if (plat::ResidentListen() != plat::resident::kOk) std::abort();
  std::thread([] { plat::ResidentServe(Handler); }).detach();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(gRun, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  using namespace residenttest;
  if (size == 0) return 0;
  FreshDrive();
  Put("DOCS/ALPHA.QVR", std::string(640, '0') + "\r\n");
  Put("QV/.keep", "");
  const uint8_t mode = data[0] % 5;
  const uint8_t* msg = data + 1;
  const size_t n = size - 1;
  switch (mode) {
    case 0: {  // the client library's call
      uint8_t buf[plat::kRequestSize] = {};
      std::memcpy(buf, msg, std::min(n, sizeof buf));
      if (int rc = plat::ResidentCall(buf); rc != plat::resident::kOk)
        Fail("a call got no answer: " + std::to_string(rc) + " errno " + std::to_string(errno));
      break;
    }
    case 1:
    case 2: {  // a raw message of any length, with or without the directory
      const auto t0 = std::chrono::steady_clock::now();
      int s = RawConnect(gRun);
      if (s < 0) Fail("no connection");
      bool sent = RawSend(s, msg, n, mode == 1);
      const bool late = std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(kReceiveMs / 2);
      uint8_t reply[1024];
      int got = RawReceive(s, reply, sizeof reply, 10000);
      ::close(s);
      // (an empty message reads as the peer's close: no answer is owed)
      if (mode == 1 && sent && !late && n > 0 && got != static_cast<int>(plat::kRequestSize))
        Fail("a message of " + std::to_string(n) + " bytes got a reply of " + std::to_string(got));
      if (mode == 2 && got > 0) Fail("a message without a directory was answered");
      break;
    }
    case 3: {  // sends and closes at once
      int s = RawConnect(gRun);
      if (s < 0) Fail("no connection");
      RawSend(s, msg, n, true);
      ::close(s);
      break;
    }
    default: {  // a second client while one is served (the first sends nothing)
      int idle = RawConnect(gRun);
      uint8_t buf[plat::kRequestSize] = {};
      std::memcpy(buf, msg, std::min(n, sizeof buf));
      int rc = plat::ResidentCall(buf);
      const int err = errno;
      if (idle >= 0) ::close(idle);
      if (rc != plat::resident::kOk)
        Fail("the second client got no answer: result " + std::to_string(rc) + ", errno " + std::to_string(err));
      break;
    }
  }
  // A service that has stopped answering fails the probe twice; a single
  // miss on a loaded machine is told in the log and asked again.
  if (const std::string why = Answers(); !why.empty()) {
    std::fprintf(stderr, "resident probe missed once: %s\n", why.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const std::string again = Answers(); !again.empty()) Fail("the service no longer answers: " + again);
  }
  return 0;
}
