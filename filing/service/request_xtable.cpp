// The service's case table: the built-in one and "xtable.dat".
#include <cstring>

#include "filing/request.h"
#include "platform/files.h"

namespace qvfile {

void InitXtable() {
  auto& q = RQ();
  for (int i = 0; i < 256; ++i) {
    int v = i;
    if (i >= 'a' && i <= 'z') v = i - 'a' + 'A';
    if (i >= 155) v = i - 128;
    q.Xtable[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
  }
  q.Xname = docformat::kXname;
}

void CaseTableInit() { InitXtable(); }

// "xtable.dat": 256 bytes; byte i replaces entry i of the table.
void LoadXtableFile() {
  auto& q = RQ();
  PStr name = q.ProgramDir;
  name.Add("xtable.dat");
  plat::File f;
  // A plain read open takes only regular files, so a FIFO planted under the
  // name is refused at once instead of hanging the service.
  if (plat::FileOpen(f, name.View(), plat::Access::Read, plat::Share::DenyWrite) != 0) return;
  uint8_t table[256];
  std::size_t got = 0;
  int err = plat::FileRead(f, table, sizeof table, &got);
  plat::FileClose(f);
  // A short file is not a case table: the current one stays.
  if (err != 0 || got != sizeof table) return;
  std::memcpy(q.Xtable.data(), table, sizeof table);
}

}  // namespace qvfile
