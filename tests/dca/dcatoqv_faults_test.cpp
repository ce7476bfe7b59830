// dcatoqv: inputs that once lost a line, looped for ever or were reported as
// a success: a control cut by the body-text window right after a line end,
// damaged in-line format changes, exit codes of every ending, a full disk.
#include <gtest/gtest.h>

#include <chrono>

#include "dcatoqv_test_util.h"
#include "platform/files.h"

namespace {

using namespace dcatest;

std::vector<std::string> TextOf(const std::string& doc) {
  std::vector<std::string> out;
  std::string body = BodyOf(doc);
  std::size_t p = 0;
  while (p < body.size()) {
    std::size_t e = body.find("\r\n", p);
    if (e == std::string::npos) break;
    std::string r = body.substr(p, e - p);
    if (r.size() > 6 && (r[0] == '1' || r[0] == '5') && static_cast<unsigned char>(r[6]) != 0xC0)
      out.push_back(r.substr(6));
    p = e + 2;
  }
  return out;
}

// A line ended by a line end, followed by a control that the 1024-byte
// window cuts after one, two or three of its bytes: the line is decided when
// the rest arrives, and no line is lost.
TEST(DcatoqvFaults, NoLineLostWhereTheWindowCutsTheNextControl) {
  for (int cut = 1; cut <= 3; ++cut) {
    std::string body;
    std::vector<std::string> want;
    const std::size_t at = 1024 - static_cast<std::size_t>(cut);  // where the control starts
    int k = 0;
    while (at - body.size() > 42) {
      std::string t(40, static_cast<char>('a' + k++ % 26));
      body += Eb(t) + Bytes({0x15});
      want.push_back(t);
    }
    std::string t(at - body.size() - 1, 'z');
    body += Eb(t) + Bytes({0x15});
    want.push_back(t);
    ASSERT_EQ(body.size(), at);
    body += Ctl(0xD4, 0x0A, Bytes({1, 0})) + Eb("under") + Ctl(0xD4, 0x0E) + Bytes({0x06, 0x0C});
    want.push_back("under\x03");
    Result r = RunDcatoqv(Dca(body));
    EXPECT_EQ(r.code, 0) << cut;
    EXPECT_EQ(r.log, "") << cut;
    EXPECT_EQ(TextOf(r.doc), want) << cut;
  }
}

// An in-line format begin not followed by what it announces is error -4: the
// conversion ends at once (exit code 255) whatever warnings the line writer
// logs after it, and the output and the log stay small.
TEST(DcatoqvFaults, DamagedInlineFormatEndsTheConversion) {
  Format n;
  std::string lineFormat = Bytes({0x2B, 0xD4, 29, 0x05}) + LineFormatData(n);
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"text after the begin",
       Eb("x") + Bytes({0x06}) + Bytes({0x2B, 0xD4, 0x02, 0x02}) + Eb("abc") + Bytes({0x06, 0x0C})},
      {"line format without tab stops", Bytes({0x2B, 0xD4, 0x02, 0x02}) + lineFormat + Eb("abc") + Bytes({0x06, 0x0C})},
      {"begin of another count", Bytes({0x2B, 0xD4, 0x03, 0x02, 0x00}) + Bytes({0x15, 0x15}) + Bytes({0x06, 0x0C})},
      {"begin at the end of the text", Eb("x") + Bytes({0x06, 0x2B, 0xD4, 0x02, 0x02})},
  };
  for (const Case& c : cases) {
    std::string dca = Dca(c.body);
    auto t0 = std::chrono::steady_clock::now();
    Result r = RunDcatoqv(dca);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 5.0) << c.what;
    EXPECT_EQ(r.code, 255) << c.what;
    auto logged = LoggedNumbers(r.log);
    int firstError = 0;
    for (int m : logged)
      if (m < 0 && firstError == 0) firstError = m;
    EXPECT_EQ(firstError, -4) << c.what << "\n" << r.log;
    EXPECT_LT(logged.size(), 6u) << c.what;
    EXPECT_LT(r.doc.size(), 2048u) << c.what;
  }
}

// The same damaged file as it stands in the fixtures (the fuzzing corpus
// takes it from there).
TEST(DcatoqvFaults, DamagedInlineFormatFixture) {
  std::string dca = ReadBytes(qvtest::SourcePath("tests/fixtures/dca") / "inline_begin_alone.dca");
  ASSERT_GT(dca.size(), 60u);
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 255);
  auto logged = LoggedNumbers(r.log);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front(), -4);
  EXPECT_LT(r.doc.size() + r.log.size(), 4096u);
}

// Every ending on an error gives exit code 255; warnings only give 0.
TEST(DcatoqvFaults, ExitCodes) {
  std::string good = Dca(Eb("ab") + Bytes({0x06, 0x0C}));
  struct Case {
    const char* what;
    std::string dca, name;
    int code;
  } cases[] = {
      {"a good file", good, "out.qvr", 0},
      {"warnings only", Dca(Eb("ab") + Bytes({0x1A}) + Eb("c") + Bytes({0x06, 0x0C})), "out.qvr", 0},
      {"not a document name", good, "out.txt", 255},
      {"not a DCA file", std::string(300, 'x'), "out.qvr", 255},
      {"no end of document", good.substr(0, good.size() - 5) + DocParams(), "out.qvr", 255},
      {"a malformed text unit start", Prefix() + Field(0xE1, 0x04, Eb("0001000")) + DocEnd(), "out.qvr", 255},
      {"cut inside the body text", good.substr(0, good.size() - 7), "out.qvr", 255},
  };
  for (const Case& c : cases) {
    Result r = RunDcatoqv(c.dca, c.name);
    EXPECT_EQ(r.code, c.code) << c.what;
    bool error = false;
    for (int n : LoggedNumbers(r.log)) error = error || n < 0;
    EXPECT_EQ(error, c.code != 0) << c.what << "\n" << r.log;
  }
}

// A full disk: whichever write of the document fails, and a failure at its
// close, the run ends with 255 and the log holds the write error.
TEST(DcatoqvFaults, FullDiskIsAWriteError) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += Eb("line of text") + Bytes({0x06});
  std::string dca = Dca(body + Bytes({0x0C}));
  plat::ResetFileCounters();
  Result clean = RunDcatoqv(dca);
  const long writes = plat::FileCallCount(plat::FileOp::Write);
  ASSERT_EQ(clean.code, 0);
  ASSERT_GT(writes, 20);
  for (int n = 1; n <= writes; ++n) {
    plat::FailNthCall(plat::FileOp::Write, n, plat::doserr::kDiskWrite, n % 2 ? 0 : 3);
    Result r = RunDcatoqv(dca);
    plat::ClearFileFaults();
    EXPECT_EQ(r.code, 255) << n;
    auto logged = LoggedNumbers(r.log);
    EXPECT_TRUE(!logged.empty() && logged.front() == -2) << n << "\n" << r.log;
    EXPECT_LT(r.doc.size(), clean.doc.size()) << n;
  }
  plat::FailNthCall(plat::FileOp::Close, 2, plat::doserr::kDiskWrite);
  Result r = RunDcatoqv(dca);
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(LoggedNumbers(r.log), std::vector<int>{-2});
}

// The output bound: no more than the bound is ever counted out.
TEST(DcatoqvFaults, OutputBound) {
  dca::InitMessages(dca::Converter::DcaToQv);
  dca::SetOutputBound(10);
  EXPECT_TRUE(dca::ChargeOutput(6));
  EXPECT_FALSE(dca::ChargeOutput(5));
  EXPECT_TRUE(dca::ChargeOutput(4));
  EXPECT_FALSE(dca::ChargeOutput(1));
  dca::InitMessages(dca::Converter::DcaToQv);
  EXPECT_TRUE(dca::ChargeOutput(1 << 30));  // no bound set
  EXPECT_EQ(dca::OutputBoundFor(1000), 1000 * 1024 + (1 << 20));
}

}  // namespace
