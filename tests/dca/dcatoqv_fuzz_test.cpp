// dcatoqv on hostile input: every cut of valid files, garbled bytes and
// random body text must end cleanly (exit code 0 or 255, only table messages
// in the log), never hang and never reach undefined behaviour (the sanitizer
// build runs the same loops).
#include <gtest/gtest.h>

#include <chrono>

#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

// A file with a bit of everything: header remarks, margin texts, an
// alternate unit, format changes, controls of every kind, tabs, reverse runs.
std::string RichDca() {
  Format f;
  f.tabs = {{0, 10}, {4, 30}, {0, 40}};
  auto atf = [](int kind, int pos) { return Ctl(0xD4, 0x0B, Bytes({kind}) + Word(pos)); };
  std::string mt = Field(0xE5, 0x01, Bytes({1}) + Word(720)) +
                   Field(0xE8, 0x01, atf(3, 33) + Eb("Head ") + Ctl(0xD4, 0x47) + Bytes({0x06})) +
                   Field(0xE5, 0x04, Bytes({1}) + Word(15120)) + Field(0xE8, 0x05, Eb("foot") + Bytes({0x06}));
  // The count byte 0x83 is 131: the count and type bytes, the '&', 126 record characters and CR
  // LF. A change to the record length needs a new count byte, or the control ends in the wrong
  // place.
  std::string rec(126, '0');
  rec.replace(0, 4, "5135");
  std::string remarks;
  for (int i = 0; i < 5; ++i) remarks += Bytes({0x2B, 0xD5, 0x83, 0xC1, 0x26}) + rec + "\r\n";
  Format n;
  n.left = 1440 + 720;
  n.right = 1440 + 50 * 144;
  n.tabs = {{0, 10}, {0, 11}, {0, 12}};
  std::string inl = Ctl(0xD4, 0x02) + Bytes({0x2B, 0xD4, 29, 0x05}) + LineFormatData(n) +
                    Ctl(0xD2, 0x01, TabData(n).substr(1)) + Ctl(0xD4, 0x06);
  auto sub = [](int id, const std::string& t) { return Bytes({static_cast<int>(t.size()) + 2, id}) + Eb(t); };
  // The five remarks take 5 * 133 = 665 bytes, so the split at 700 in the return statement falls
  // inside the control that ends "emph" (bytes 697 to 700) and leaves its type byte to the second
  // piece. Adding text before that point moves the cut.
  std::string body1 = remarks + Eb("First line") + Bytes({0x15}) + Eb(" second") + Bytes({0x05}) + Eb("tab") +
                      Bytes({0x06}) + Ctl(0xD1, 0x8A, Bytes({0})) + Eb("emph") + Ctl(0xD1, 0x8E) +
                      Ctl(0xD4, 0x0A, Bytes({1, 0})) + Eb("under") + Ctl(0xD4, 0x0E) + Bytes({0x09}) + Eb("2") +
                      Bytes({0x09, 0x06}) + Ctl(0xD4, 0x62) + Eb("block") + Ctl(0xD4, 0x66) + Bytes({0x06}) +
                      Ctl(0xD9, 0x6D, Bytes({0, 0, 0}) + sub(2, "main") + sub(3, "sub")) + Bytes({0x39}) +
                      Eb("indent") + Bytes({0x15}) + Eb("more") + Bytes({0x06, 0x15, 0x0C});
  std::string body2 = inl + Eb("narrow ") + Ctl(0xD8, 0x72) + Bytes({0x42, 0x43, 0x44}) + Ctl(0xD8, 0x76) +
                      Ctl(0xD4, 0x0F, Bytes({1})) + Eb(" centre") + atf(0, 20) + Eb("x") + Bytes({0x0D}) +
                      Ctl(0xD8, 0x97, Word(2)) + Ctl(0xD5, 0xC1, "&1000C0Z\r") +
                      Ctl(0xD1, 0x05, Bytes({0, 3, 0, 144, 1})) + Eb("font") + Ctl(0xD4, 0x13) + Bytes({0x3A}) +
                      Eb("end") + Bytes({0x06, 0x0C});
  std::string change = FormatUnit(0x04, f) + mt;
  return UnitPrefix() + DocParams() + UnitPrefix() + FormatUnit(0x01, f) + mt + UnitPrefix() + FormatUnit(0x02, n) +
         TextUnitStart() + BodyText(body1.substr(0, 700)) + BodyText(body1.substr(700)) + TextUnitStart() + change +
         BodyText(body2) + TextUnitStart() + Field(0xE3, 0x01, "") + BodyText(Eb("last") + Bytes({0x06, 0x0C})) +
         DocEnd();
}

// Small enough to be cut at every length. Its tab meets a format without stops, so even the whole
// file logs a warning.
std::string PlainDca() {
  return Dca(Eb("Hello") + Bytes({0x15}) + Eb("world") + Bytes({0x05}) + Ctl(0xD1, 0x8A, Bytes({0})) + Eb("x") +
             Bytes({0x06, 0x0C}));
}

// A small deterministic generator.
struct Lcg {
  // The seed fixes the whole sequence, so an input can be made again from its test and index; one
  // more draw, or draws in another order, changes all inputs after it.
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped. The product wraps at 32 bits, which is well defined for unsigned values.
    return s >> 8;
  }
  // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// GoogleTest builds a new fixture for each test, so each has its own directory and clock, and the
// 120 seconds cover all runs of one test together.
class DcatoqvFuzz : public ::testing::Test {
 protected:
  TempDir dir;
  int runs = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // One run on the bytes; checks that it ended cleanly.
  void Check(const std::string& dca, const std::string& what, const std::string& outName = "out.qvr") {
    WriteBytes("in.dca", dca);
    plat::ConsoleCapture cap;
    int code = plat::RunProgram(DcatoqvMain, {"in.dca", outName});
    ++runs;
    // A failed ASSERT leaves Check but not the calling test, whose loop goes on with the next
    // input.
    ASSERT_TRUE(code == 0 || code == 255) << what << " code " << code;
    std::string log = ReadBytes("dcatoqv.err");
    std::size_t lines = 0;
    // Counts the log's line ends. LoggedNumbers has to find a message number for each, so a line
    // it does not recognise makes the two counts differ.
    for (std::size_t p = 0; (p = log.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    ASSERT_EQ(LoggedNumbers(log).size(), lines) << what << ": a log line outside the tables";
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120)) << "too slow";
  }
};

TEST_F(DcatoqvFuzz, EveryCutOfValidFiles) {
  for (const std::string& f : {PlainDca(), RichDca()}) {
    // Every length of the small file, every fifth of the large one.
    std::size_t step = f.size() > 600 ? 5 : 1;
    // Starts with the empty file. With a step of 5 the full length is reached only when it is a
    // multiple of 5, hence the separate run on the whole file below.
    for (std::size_t n = 0; n <= f.size(); n += step) Check(f.substr(0, n), "cut at " + std::to_string(n));
  }
  // The whole rich file converts without an error.
  Check(RichDca(), "rich");
  // Reads the log that the Check just above left behind. Check also accepts exit code 255, so this
  // line is what demands a conversion without errors; warnings may still be there.
  EXPECT_EQ(ReadBytes("dcatoqv.err").find("ERROR"), std::string::npos);
}

TEST_F(DcatoqvFuzz, GarbledBytes) {
  const std::string base[] = {PlainDca(), RichDca()};
  const uint8_t special[] = {0x00, 0xFF, 0x2B, 0x0C, 0x06, 0x15, 0x05, 0x39, 0xD4, 0xE8, 0x7F, 0x80};
  Lcg g{12345};
  for (int i = 0; i < 600; ++i) {
    std::string f = base[i % 2];
    int edits = 1 + g.Below(4);
    for (int e = 0; e < edits; ++e) {
      // Below needs a size above zero. At most three erasures of 8 bytes come before the last
      // draw, so a base file longer than 24 bytes cannot run out.
      std::size_t at = static_cast<std::size_t>(g.Below(static_cast<int>(f.size())));
      switch (g.Below(4)) {
        case 0:
          f[at] = static_cast<char>(g.Below(256));
          break;
        case 1:
          // sizeof equals the number of entries only because they are single bytes.
          f[at] = static_cast<char>(special[g.Below(sizeof special)]);
          break;
        case 2:  // an extreme length word
          f[at] = static_cast<char>(g.Below(2) ? 0xFF : 0x00);
          // Gives the words FFFF, FF04, 00FF or 0004; the test on the size keeps the second byte
          // inside the string.
          if (at + 1 < f.size()) f[at + 1] = static_cast<char>(g.Below(2) ? 0xFF : 0x04);
          break;
        default:
          f.erase(at, static_cast<std::size_t>(1 + g.Below(8)));
          break;
      }
    }
    // i % 2 picks the base file and i % 3 the output name, so each base is converted to both kinds
    // of document.
    Check(f, "garble " + std::to_string(i), i % 3 == 0 ? "out.qhr" : "out.qvr");
  }
}

TEST_F(DcatoqvFuzz, RandomBodyText) {
  static const uint8_t kClasses[] = {0xD1, 0xD2, 0xD4, 0xD5, 0xD8, 0xD9};
  static const uint8_t kTypes[] = {0x01, 0x02, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0E, 0x0F, 0x13, 0x47, 0x62,
                                   0x66, 0x6D, 0x72, 0x76, 0x8A, 0x8E, 0x97, 0x9A, 0xC1, 0x6B, 0x6C};
  Lcg g{777};
  for (int i = 0; i < 150; ++i) {
    std::string body;
    int n = 50 + g.Below(3000);
    while (static_cast<int>(body.size()) < n) {
      // Half of the draws add a byte from 0x40 up, three in ten a byte below 0x40, and two in ten
      // a control.
      int k = g.Below(10);
      if (k < 5) {
        body += static_cast<char>(0x40 + g.Below(0xC0));
      } else if (k < 8) {
        body += static_cast<char>(g.Below(0x40));
      } else {
        // One control in twelve gets any count from 0 to 255, the others 2 to 9. Counts 0 and 1
        // are less than the count and type bytes themselves take, and get no parameters.
        int count = g.Below(12) == 0 ? g.Below(256) : 2 + g.Below(8);
        std::string c = Bytes({0x2B, kClasses[g.Below(sizeof kClasses)], count, kTypes[g.Below(sizeof kTypes)]});
        // At most 40 parameter bytes follow: a count of 200 announces 198, so the control claims
        // bytes that belong to whatever comes next.
        for (int p = 0; p < count - 2 && p < 40; ++p) c += static_cast<char>(g.Below(256));
        body += c;
      }
    }
    // Pieces of random sizes, the last ending with PE most of the time.
    if (g.Below(4)) body += '\x0C';
    std::string units = TextUnitStart();
    for (std::size_t p = 0; p < body.size();) {
      // Pieces of 1 to 1500 bytes cut controls at arbitrary places; at least one byte is taken
      // each time, so the loop ends.
      std::size_t k = std::min<std::size_t>(body.size() - p, static_cast<std::size_t>(1 + g.Below(1500)));
      units += BodyText(body.substr(p, k));
      p += k;
    }
    Format f;
    if (g.Below(2)) f.tabs = {{0, 5}, {4, 20}, {0, 60}};
    if (g.Below(3) == 0) f.direction = 1;
    Check(Prefix(f) + units + DocEnd(), "random body " + std::to_string(i), g.Below(2) ? "out.qhr" : "out.qvr");
  }
}

TEST_F(DcatoqvFuzz, LongLinesWithoutEnds) {
  // Lines that need more than the window: many controls and no line end, a
  // tab whose text field never ends, text without any control at all.
  std::string controls;
  // 700 controls of 5 bytes make 3500 bytes without a single character of text, far more than the
  // 1024-byte window.
  for (int i = 0; i < 700; ++i) controls += Ctl(0xD1, 0x8A, Bytes({0}));
  Format f;
  f.tabs = {{4, 30}};
  const std::string cases[] = {
      controls + Eb("x") + Bytes({0x06, 0x0C}),
      Eb("a") + Bytes({0x05}) + Eb(std::string(3000, 'b')) + Bytes({0x0C}),
      std::string(2500, '\x01') + Eb("x") + Bytes({0x0C}),
      Eb(std::string(5000, 'z')),
  };
  for (const std::string& body : cases) {
    Check(Dca(body, f), "long line");
    std::string doc = ReadBytes("out.qvr");
    // Check accepts either exit code, so the document is examined here too: even a line with no
    // end has to leave a file that closes with a complete line end. The name read is Check's
    // default output name.
    EXPECT_GE(doc.size(), 640u);
    EXPECT_EQ(doc.substr(doc.size() - 2), "\r\n");
  }
}

}  // namespace
