// The work name beside a list program's output.
#include "lists/listoutput.h"

#include <gtest/gtest.h>

namespace {

TEST(ListOutput, WorkNameIsTheOutputWithTheExtensionDollars) {
  struct Case {
    const char* out;
    const char* work;
  } cases[] = {
      {"INDEX.QVR", "INDEX.$$$"},
      {"index", "index.$$$"},
      {"C:\\BOOK\\TOC.QHR", "C:\\BOOK\\TOC.$$$"},
      {"..\\V1.2\\LEX.QVR", "..\\V1.2\\LEX.$$$"},  // a dot in a directory is not the extension
      {"sub/v1.0/lex", "sub/v1.0/lex.$$$"},
      {"C:TOC.QVR", "C:TOC.$$$"},
      {"A.B.C", "A.$$$"},
      {"OUT.$$$", "OUT.$$1"},  // never the output itself
      {"out.$$$", "out.$$1"},
  };
  for (const Case& c : cases) EXPECT_EQ(lists::OutputWorkName(c.out), c.work) << c.out;
}

}  // namespace
