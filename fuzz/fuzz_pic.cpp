// QVBM on any Lotus PIC picture, with answers to its three questions taken
// from the input's last bytes: the run ends with one of its exit codes, the
// picture is left as it was.
#include "graphics/qvbm.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Put("G.PIC", in);
  static const char* const kRes[] = {"75", "100", "150", "300", "0", "99999"};
  static const char* const kMm[] = {"40", "1", "100", "250", "0", "-5"};
  const uint8_t a = size > 0 ? data[size - 1] : 0, b = size > 1 ? data[size - 2] : 0;
  std::string keys = std::string(kRes[a % 6]) + "<CR>" + kMm[(a / 6) % 6] + "<CR>" + kMm[b % 6] + "<CR>";
  qvtest::Outcome r = Run(graphics::QvbmMain, {"G.PIC", b & 0x80 ? "C" : "H", "3"}, keys);
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (Get("G.PIC") != in) Fail("the picture was changed");
  if (DriveBytes() - size > 64u << 20) Fail("files too large");
  return 0;
}
