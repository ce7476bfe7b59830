// QVBM on any HP-GL file: the graph file is kept as it was, the converted
// print file stays within a bound of it.
#include "graphics/qvbm.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Put("P.HPG", in);
  qvtest::Outcome r = Run(graphics::QvbmMain, {"P.HPG", size % 2 ? "C" : "H", "3"}, "");
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (Get("P.HPG") != in) Fail("the graph file was changed");
  if (DriveBytes() > 8 * size + (1u << 20)) Fail("files too large");
  return 0;
}
