// qvtodca on any document: the run ends (exit code 0 or 255), its files stay
// within a bound proportional to the input, and the input is left as it was.
#include <string>

#include "dca/todca.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  const bool hebrew = size > 0 && (data[size - 1] & 1);
  const std::string name = hebrew ? "IN.QHR" : "IN.QVR";
  Put(name, in);
  qvtest::Outcome r = Run(dca::QvtodcaMain, {name, "OUT.DCA"});
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (Get(name) != in) Fail("the input was changed");
  uintmax_t bound = 64 * size + (1u << 16);
  if (DriveBytes() - size > bound) Fail("wrote " + std::to_string(DriveBytes() - size) + " bytes");
  return 0;
}
