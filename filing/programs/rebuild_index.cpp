// Qvfile-p's rebuild of one directory's databases from its documents.
#include <cstdio>
#include <string>

#include "docformat/xtable.h"
#include "filing/filer.h"
#include "filing/netisam.h"
#include "filing/rebuild.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace rebuild {

namespace {

// "qvfile.err" that cannot be written ends the rebuild: its failures would
// otherwise go unseen.
void CheckErrorLog() {
  int rc = filer::FL().LogDosError;
  if (rc != 0) plat::RunError(rc, "cannot write qvfile.err");
}

// The document counter: the count in 4 columns, a blank, the file name in 12.
std::string CounterText(int count, const std::string& fileName) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%4d %12s", count, fileName.c_str());
  return buf;
}

// Why the database's files stayed: a program holding them open, or a file
// this program may not reach at all (a link that leads out of the drive, a
// file of no access), which no waiting would change.
std::string WhyNotErased() {
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {
    PStr name = filer::DataBaseName();
    name.Add(ext);
    plat::File probe;
    int rc = plat::FileOpen(probe, name.View(), plat::Access::Read, plat::Share::DenyNone);
    if (probe.IsOpen()) plat::FileClose(probe);
    if (rc == plat::doserr::kAccessDenied) return "no access (a link out of the drive or a protected file), not erased";
  }
  return "in use, not erased";
}

}  // namespace

bool EscPressed() {
  bool esc = false;
  // One key code a key, so that an extended key is never taken for Esc.
  while (!esc && plat::KeyPressed()) esc = plat::ReadKeyCode() == plat::key::kEsc;
  return esc;
}

// A block that is not there (no data file) is as good as erased. Any other
// failure leaves the files in place: the file layer refuses to erase a file
// that another program (a station's filing service) holds open, and the
// files it holds must not be pulled away from under it.
bool EraseFileBlock(const PStr& name) {
  isam::Isam& e = filer::Engine();
  if (isam::EraseFileBlock(e, name.View())) return true;
  return e.LastError == isam::err::kNotFound;
}

void RebuildDirectory(const PStr& dir) {
  RebuildState& s = RB();
  s.StopRebuild = true;
  filer::SetDataBaseDir(dir);
  filer::SetLanguageLetter('H');
  if (EscPressed()) return;
  RebuildIndex();
  filer::SetLanguageLetter('V');
  if (EscPressed()) return;
  RebuildIndex();
  s.StopRebuild = false;
}

void RebuildIndex() {
  filer::FilerState& fs = filer::FL();
  isam::Isam& e = filer::Engine();
  const PStr dir = fs.DataBaseDir;
  const unsigned char letter = fs.LanguageLetter;

  ClearScreen();
  SayLn("Directory: " + dir.Str());
  SayLn(std::string("Language: ") + (letter == 'H' ? "Hebrew" : "English"));
  Say("Erase old index files ... ");
  if (!EraseFileBlock(filer::DataBaseName())) {
    // The old files stay and are filled again below through the sharing
    // layer, as every station does, so the holder keeps a sound database.
    SayLn(WhyNotErased());
  }

  PStr docs = dir;
  docs.Add("*.Q");
  docs.Add(letter);
  docs.Add('R');
  plat::FindState found;
  plat::FindEntry entry;
  if (plat::FindFirst(docs.View(), kFindAll, found, entry) != 0) return;

  PStr oldIndexes = dir;
  oldIndexes.Add("*.NDX");
  plat::FindState ndx;
  plat::FindEntry old;
  for (int rc = plat::FindFirst(oldIndexes.View(), 0, ndx, old); rc == 0; rc = plat::FindNext(ndx, old)) {
    PStr name = dir;
    name.Add(old.name);
    plat::FileErase(name.View());
  }

  Say("create new indices ... ");
  filer::OpenDataBase();
  CheckErrorLog();
  if (!fs.RequestOK) return;
  isam::LockFileBlock(e, fs.DataBase);
  SayLn("and add files:");

  RebuildState& s = RB();
  s.Count = 0;
  for (int rc = 0; rc == 0; rc = plat::FindNext(found, entry)) {
    std::string::size_type dot = entry.name.find('.');
    PStr base(entry.name.substr(0, dot));
    // Names in the database are in the folded form the service's requests
    // use (DOS gave upper-case names; the host may not).
    docformat::XlateStr(base, filer::CaseTable());
    CursorTo(1, kCounterRow);
    ++s.Count;
    SayLn(CounterText(s.Count, entry.name));
    filer::AddFile(base);
    CheckErrorLog();
  }
  isam::UnlockFileBlock(e, fs.DataBase);
  filer::CloseDataBase();
  CheckErrorLog();
}

}  // namespace rebuild
