// Starting the engine, opening and closing the database.
#include <string>

#include "filing/filer.h"
#include "filing/netisam.h"
#include "filing/page_ring.h"
#include "platform/runner.h"

namespace filer {

void InitNetFiler() {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  if (s.FilerReady) return;
  isam::StartNetIsam(e, s.NetworkWanted);
  s.RequestOK = e.LastOpOK;
  if (!s.RequestOK) return;
  s.FilerReady = true;
  isam::AllocPageBuffers(e, s.KeepMemory);
  WriteErrorLog("");
  s.RequestOK = e.LastOpOK;
  if (s.NetworkWanted && !s.Resident) {
    plat::ConOut("  < Novell >\nWorkStation\n-----------  Number=" + std::to_string(e.StationNumber));
  }
}

void CleanUp() {
  FilerState& s = FL();
  CloseDataBase();
  if (s.FilerReady) {
    isam::FreePageBuffers(s.Engine);
    isam::ExitNetIsam(s.Engine);
    WriteErrorLog("in CleanUp after ExitNetIsam");
    s.FilerReady = false;
  }
}

void OpenDataBase() {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  s.RequestOK = true;
  if (s.DataBaseOpen) return;
  if (!s.FilerReady) InitNetFiler();
  if (!s.RequestOK) return;
  // The letter and the directory name the database's files: only a letter
  // files anything, and a ";" (no DOS name holds one) would split the name
  // into other data and index files.
  if (!ValidLanguageLetter(s.LanguageLetter) || Pos(';', s.DataBaseDir) != 0) {
    isam::SetError(e, isam::err::kNotFound);
    s.RequestOK = false;
    return;
  }
  // A close that failed with the drive not ready left the last database
  // open (and its files held): it is closed first, or the request ends.
  if (s.DataBase != nullptr && isam::IsOpenFileBlock(e, s.DataBase)) {
    isam::CloseNetFileBlock(e, s.DataBase);
    WriteErrorLog("in CloseDataBase");
    s.RequestOK = e.LastOpOK;
    if (!s.RequestOK) return;
  }
  PStr name = DataBaseName();
  // Databases on drives below F are local: single-user.
  isam::StartNetIsam(e, name.At(1) >= 'F' ? s.NetworkWanted : false);
  if (!e.LastOpOK) {
    WriteErrorLog("in OpenDataBase at StartNetIsam");
    s.RequestOK = false;
    return;
  }
  do {
    isam::OpenNetFileBlock(e, s.DataBase, name.View());
  } while (!e.LastOpOK && RetryIfLocked());
  WriteErrorLog("after OpenNetFileBlock");
  s.RequestOK = e.LastOpOK;
  if (!s.RequestOK) {
    // Only a database that is not there is made. Any other failure (too
    // many open files, a lock that outlasted the retries, a damaged or
    // half-changed database, a drive not ready) ends the request with its
    // error: making the files anew would lose every entry.
    if (e.LastError != isam::err::kNotFound) return;
    std::string dataName, indexName;
    isam::SplitBlockName(name.View(), dataName, indexName);
    if (isam::FileExists(isam::ForceExtension(dataName, "DAT"))) return;
    isam::MakeNetFileBlock(e, s.DataBase, name.View(), kEntryLength, kKeyCount, kEntryKeys);
    WriteErrorLog("after MakeNetFileBlock");
    s.RequestOK = e.LastOpOK;
  }
  s.DataBaseOpen = s.RequestOK;
}

void CloseDataBase() {
  FilerState& s = FL();
  if (!s.DataBaseOpen) return;
  isam::CloseNetFileBlock(s.Engine, s.DataBase);
  WriteErrorLog("in CloseDataBase");
  s.DataBaseOpen = false;
}

}  // namespace filer
