// Help windows from any help file: the file is loaded as a program of the
// window library loads it, and F1 shows the topic of every key its table
// names (and of a key it does not name) until a key is pressed.
#include <set>

#include "harness.h"
#include "textwin/ezhelp.h"
#include "textwin/ezwindow.h"

namespace {

std::string gHelp;

int Body(const plat::Args&) {
  using namespace textwin;
  EzWindowStart();
  winit();
  if (LoadHelpFile("HELP.HLP") != 0) return 0;
  std::set<uint16_t> keys = {0, 1, 255};
  for (size_t r = 0; r < 20 && r * kHelpRecordBytes + 1 < gHelp.size(); ++r)
    keys.insert(static_cast<uint8_t>(gHelp[r * kHelpRecordBytes]));
  for (uint16_t k : keys) {
    EzState().HelpIndex = static_cast<uint8_t>(k);
    HelpKey();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  gHelp.assign(reinterpret_cast<const char*>(data), size);
  Put("HELP.HLP", gHelp);
  qvtest::Outcome r = Run(Body, {}, std::string(64, 'k'));
  if (Get("HELP.HLP") != gHelp) Fail("the help file was changed");
  (void)r;
  return 0;
}
