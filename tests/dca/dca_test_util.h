// Helpers of the DCA converter tests: a temporary current directory and
// whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

#include "qvtest.h"

namespace dcatest {

namespace fs = std::filesystem;

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// A temporary directory that is the current directory while it lives.
struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("dca_test") {}
};

}  // namespace dcatest
