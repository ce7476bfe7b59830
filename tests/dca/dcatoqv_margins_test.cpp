// dcatoqv on a main format whose near margin lies beyond the page's far
// edge: the far margin is cut to the page, and the near margin, which would
// then stand at or after it, goes back to column 1 so that lines have room.
#include <gtest/gtest.h>

#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

TEST(DcatoqvMargins, NearMarginBeyondThePageGoesBackToColumnOne) {
  // Page of 85 columns (12240 / 144), margins at columns 100 and 120.
  Format f;
  f.left = 100 * 144;
  f.right = 120 * 144;
  Result r = RunDcatoqv(Dca(Eb("Hello world") + Bytes({0x15}) + Eb("next") + Bytes({0x0C}), f));
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<int> logged = LoggedNumbers(r.log);
  EXPECT_NE(std::find(logged.begin(), logged.end(), 2), logged.end());
  // Line width 84 (columns 1 to 85) in record 1, low byte first.
  EXPECT_EQ(HeaderRecord(r.doc, 1).substr(32, 4), "5400");
  EXPECT_NE(BodyOf(r.doc).find("Hello world"), std::string::npos);
}

}  // namespace
