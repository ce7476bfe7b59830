// Keystroke libraries: any library file loaded as a program of the window
// library loads it, replayed with F7 into a program that reads its keys
// (a replayed F5 menu may save or load libraries itself), shown and edited
// in the macro editor, and saved again. No library written is longer than a
// macro (255 keys).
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
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(Drive(), ec)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".PLB") != 0 || !e.is_regular_file(ec)) continue;
    if (n == "MAC.PLB" && Get("MAC.PLB") == lib) continue;  // the input itself, as it was
    if (e.file_size(ec) > 255) Fail(n + " written with " + std::to_string(e.file_size(ec)) + " keys");
  }
  return 0;
}
