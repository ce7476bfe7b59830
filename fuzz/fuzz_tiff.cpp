// QVBM on any TIFF image: the run ends with one of its exit codes, the image
// is left as it was and the bitmap stays within the size its header gives.
#include "graphics/qvbm.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Put("G.TIF", in);
  qvtest::Outcome r = Run(graphics::QvbmMain, {"G.TIF", size % 2 ? "C" : "H", "3"}, "");
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (Get("G.TIF") != in) Fail("the image was changed");
  // A bitmap of at most 32767 rows of at most 2048 bytes behind its header.
  if (DriveBytes() - size > 8 + 32767u * 2048u) Fail("bitmap too large");
  return 0;
}
