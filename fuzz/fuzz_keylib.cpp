// Keystroke libraries: any library file loaded through the macro menu's
// "Load from file" as a user loads it, replayed with F7 into a program that
// reads its keys, shown and edited in the macro editor, and saved again.
#include "harness.h"
#include "textwin/ezkeys.h"
#include "textwin/ezmacro.h"
#include "textwin/ezwindow.h"

namespace {

int Body(const plat::Args&) {
  using namespace textwin;
  EzWindowStart();
  winit();
  KSload("MAC");
  for (int i = 0; i < 600; ++i) GetKey();  // ends when the key script does
  return 0;
}

int EditBody(const plat::Args&) {
  using namespace textwin;
  EzWindowStart();
  winit();
  KSload("MAC");
  KSshow(EzState().KSbuffer);
  KSedit();
  KSsave("OUT");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string lib(reinterpret_cast<const char*>(data), size);
  Put("MAC.PLB", lib);
  Run(Body, {}, "<F7>" + std::string(40, 'z') + "<F7>zz");
  Run(EditBody, {}, "<RightKey><DelKey>x<EndKey><BS><HomeKey><InsKey>y<CR><ESC><ESC>");
  if (Get("MAC.PLB") != lib) Fail("the library was changed");
  if (Exists("OUT.PLB") && Get("OUT.PLB").size() > 255) Fail("a saved macro longer than 255 keys");
  return 0;
}
