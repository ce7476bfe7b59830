// dcatoqv on any DCA file: the run ends (exit code 0 or 255), its files stay
// within a bound proportional to the input, and the input is left as it was.
#include <string>

#include "dca/dcatoqv.h"
#include "harness.h"

namespace {

// The in-line format begin control 2B D4 nn 02.
bool HasInlineFormatBegin(const std::string& in) {
  for (size_t at = 0; (at = in.find("\x2B\xD4", at)) != std::string::npos; ++at)
    if (at + 3 < in.size() && in[at + 3] == '\x02') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Put("IN.DCA", in);
  const bool hebrew = size > 0 && (data[size - 1] & 1);
  // A document line record and a log line or two for every input byte.
  const uintmax_t bound = 64 * size + (1u << 20);
  CapFiles(bound / 2);
  qvtest::Outcome r = Run(DcatoqvMain, {"IN.DCA", hebrew ? "OUT.QHR" : "OUT.QVR"});
  CapFiles(kFileCap);
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (Get("IN.DCA") != in) Fail("the input was changed");
  const uintmax_t wrote = DriveBytes() - size;
  if (wrote >= bound / 2) {
    Fail("wrote " + std::to_string(wrote) + " bytes" + (HasInlineFormatBegin(in) ? " (in-line format begin)" : ""));
  }
  return 0;
}
