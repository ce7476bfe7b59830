// dcatoqv: the document prefix, format units, the header records it builds
// or restores, text units and the driver's errors.
#include <gtest/gtest.h>

#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

// The header of the default format (8.5 x 11 in page, text from 1 in to 10
// in, columns 10 to 75 at 10 characters per inch, 6 lines per inch) for an
// English document named TEST.
std::string DefaultRecord1() {
  return Record('0', {{0, "5445535420202020"},
                      {16, "01010101"},
                      {24, "01"},
                      {32, "4200"},
                      {36, "0101"},
                      {44, "0100"},
                      {48, "4200"},
                      {52, "03"},
                      {58, "2E"},
                      {60, "0101"},
                      {66, "15"},  // top margin 21 mm
                      {68, "19"},  // left margin 25 mm
                      {72, "01"},
                      {78, "63"},
                      {86, "19"},  // right margin 25 mm
                      {88, "18"},  // bottom margin 24 mm
                      {90, "B2"},
                      {94, "02"},
                      {96, "010101010101"},
                      {108, "37"},  // 55 lines per page
                      {114, "1701"},  // page length 279 mm
                      {118, "D800"},  // page width 216 mm
                      {122, "0A"},
                      {124, "32"}});
}

std::string DefaultRecord2() {
  std::string r(126, '\x22');
  r[31] = '\x24';  // column 66: right margin
  for (int b = 32; b <= 38; ++b) r[b] = '\x99';  // columns 67 to 80: beyond the width
  return r;
}

std::string DefaultRecord5() { return Record('0', {{0, "5135"}, {40, "6364"}, {46, "A800"}}); }

std::string Header(const std::string& r1, const std::string& r2, const std::string& r5) {
  std::string z(126, '\0');
  return r1 + "\r\n" + r2 + "\r\n" + z + "\r\n" + z + "\r\n" + r5 + "\r\n";
}

TEST(DcatoqvStructure, PlainEnglishDocument) {
  std::string body = Eb("Hello") + Bytes({0x15}) + Eb("abc") + Bytes({0x06, 0x0C});
  Result r = RunDcatoqv(Dca(body));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string want = Header(DefaultRecord1(), DefaultRecord2(), DefaultRecord5()) +
                     "100142Hello\r\n"
                     "110142abc\x03\r\n"
                     "\r\n";
  EXPECT_EQ(r.doc, want);
}

}  // namespace
