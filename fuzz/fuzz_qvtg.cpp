// QVTG printing any print-ready document with its companion and graph files
// to the printer port (and, when the input's first byte is odd, to an output
// file): the run ends, the files it reads stay as they were, and what
// reaches the port stays within a bound of what it read.
#include "graphics/qvtg.h"
#include "harness.h"
#include "platform/ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  uintmax_t in = PutAll(files, "DOC.QVS");
  if (!Exists("DOC.QVR")) {
    std::string comp;
    for (int rec = 1; rec <= 5; ++rec) {
      std::string r(126, rec == 3 || rec == 4 ? ' ' : '0');
      if (rec == 5) r.replace(0, 4, "5135").replace(66, 2, "40");
      comp += r + "\r\n";
    }
    Put("DOC.QVR", comp + "100000text\r\n\r\n");
    in += Get("DOC.QVR").size();
  }
  const bool toFile = size > 0 && (data[0] & 1);
  const char* printer = size % 3 == 0 ? "C" : "H";
  plat::SetPortTarget(plat::PortKind::Parallel, 0, Drive() + "/LPT1.PRN");
  plat::SetPortTarget(plat::PortKind::Serial, 1, Drive() + "/COM2.PRN");
  qvtest::Outcome r = Run(QvtgMain, {"DOC.QVS", printer, toFile ? "F" : "P", size % 5 == 0 ? "COM2" : "LPT1", "3"},
                          toFile ? "OUT.PRN<CR>n<CR>k<CR>" : "n<CR>k<CR>");
  CheckUnchanged(files, {"LPT1.PRN", "COM2.PRN", "OUT.PRN"});
  // A graph's rows may be printed with a few bytes of command each.
  CheckBound(in, 64);
  (void)r;
  return 0;
}
