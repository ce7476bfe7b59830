// isamcheck NAME: checks the file block NAME ("data" or "data;index") and
// prints what it finds. Exit code 0 when sound, 1 on any breach, 2 when the
// files cannot be read.
#include "isamcheck_core.h"
#include "platform/runner.h"

namespace {

int IsamCheckMain(const plat::Args& args) {
  if (args.size() != 1) {
    plat::ConErr("usage: isamcheck NAME   (a file block: \"data\" or \"data;index\")\n");
    return 2;
  }
  std::string report;
  isamcheck::Outcome o = isamcheck::CheckFileBlock(args[0], report);
  plat::ConOut(report);
  return o;
}

}  // namespace

int main(int c, char** v) { return plat::Main(c, v, IsamCheckMain); }
