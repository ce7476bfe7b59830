// QVfile: start, going resident, the request entry and the dispatcher.
#include "filing/qvfile.h"

#include <string>

#include "filing/filer_api.h"
#include "filing/request.h"
#include "platform/files.h"
#include "platform/resident.h"

namespace filing {

namespace {
// The filing database's routines; none until the database module installs
// its table.
const FilerApi* gFiler = nullptr;
}  // namespace

bool SetFilerApi(const FilerApi* api) {
  if (api) {
    const FilerApi& a = *api;
    void* entries[] = {
        reinterpret_cast<void*>(a.NetIsamInit),    reinterpret_cast<void*>(a.ReadDateFormat),
        reinterpret_cast<void*>(a.FilerInit),      reinterpret_cast<void*>(a.SetNetworkWanted),
        reinterpret_cast<void*>(a.SetResident),    reinterpret_cast<void*>(a.SetProgramDir),
        reinterpret_cast<void*>(a.SetDataBaseDir), reinterpret_cast<void*>(a.SetLanguageLetter),
        reinterpret_cast<void*>(a.SetRequest),     reinterpret_cast<void*>(a.ReverseHebrewDate),
        reinterpret_cast<void*>(a.NormaliseDate),  reinterpret_cast<void*>(a.InitNetFiler),
        reinterpret_cast<void*>(a.CleanUp),        reinterpret_cast<void*>(a.OpenDataBase),
        reinterpret_cast<void*>(a.CloseDataBase),  reinterpret_cast<void*>(a.Update_F),
        reinterpret_cast<void*>(a.Retrieve_F),     reinterpret_cast<void*>(a.RequestOK),
        reinterpret_cast<void*>(a.LastError),      reinterpret_cast<void*>(a.ClearResult),
    };
    for (void* e : entries) {
      if (e == nullptr) return false;
    }
  }
  gFiler = api;
  return true;
}

const FilerApi* Filer() { return gFiler; }

}  // namespace filing

namespace qvfile {

namespace {

constexpr const char* kName = "QVfile";
constexpr const char* kVersion = "v2.13";

// The Busy guard: cleared again however the request ends.
struct BusyScope {
  BusyScope() { SV().Busy = 1; }
  ~BusyScope() {
    SV().Busy = 0;
    RQ().RequestVector = nullptr;
  }
};

// InitNetFiler at the program's start. Without a filing database there is
// nothing to start but the network, and there is no network: the start
// succeeds single-user only.
bool StartFiler() {
  const filing::FilerApi* db = filing::Filer();
  if (!db) return !SV().NetworkWanted;
  db->InitNetFiler();
  return db->RequestOK();
}

void SetNetworkWanted(bool on) {
  SV().NetworkWanted = on;
  if (const filing::FilerApi* db = filing::Filer()) db->SetNetworkWanted(on);
}

// The resident copy ends on a stop signal: the database is closed and the
// network left as at a quit request.
void EndResident() {
  if (const filing::FilerApi* db = filing::Filer()) db->CleanUp();
}

// Returns only when the service could not go resident.
void GoResident() {
  auto& s = SV();
  s.Resident = true;
  const filing::FilerApi* db = filing::Filer();
  if (db) db->SetResident(true);
  s.Busy = 0;
  int outcome = plat::GoResident(1, RequestEntry, EndResident);
  s.Resident = false;
  if (db) db->SetResident(false);
  plat::ConOut("\n");
  plat::ConErr(std::string(kName) + ": " + plat::ResidentErrorText(outcome) + "\n");
}

}  // namespace

ServiceState& SV() {
  static ServiceState s;
  return s;
}

void ServiceStart(bool networkWanted) {
  const filing::FilerApi* db = filing::Filer();
  if (db) {
    db->NetIsamInit();
    db->ReadDateFormat();
  }
  CaseTableInit();
  RequestInit();
  if (db) db->FilerInit();
  SV() = ServiceState{};
  SV().Dispatcher = HandleRequest;
  SetNetworkWanted(networkWanted);
}

void RequestEntry(uint8_t* buf, std::size_t) {
  auto& s = SV();
  if (s.Busy) return;  // a request is being served: this one is not
  BusyScope busy;
  RQ().RequestVector = buf;
  if (s.Dispatcher) s.Dispatcher();
}

// A drive letter written out ("A:..."): only these name a drive of their own.
bool OnFloppyDrive(const PStr& dir) {
  unsigned char d = dir.At(1);
  if (dir.Length() < 2 || dir.At(2) != ':') return false;
  if (d >= 'a' && d <= 'z') d = static_cast<unsigned char>(d - 'a' + 'A');
  return d == 'A' || d == 'B';
}

// The client's names are resolved under the service's drive map: a client
// that runs under another map would have its files read and written outside
// its own drives. Its request is refused (the network query, which touches
// no file, is answered).
bool RefusedForItsDriveMap() {
  std::string clientMap;
  if (!plat::ResidentClientDriveMap(&clientMap)) return false;
  const std::string own = plat::DriveMapText();
  if (clientMap == own) return false;
  auto& q = RQ();
  AttachBuffer(q.Cursor, q.RequestVector);
  RewindBuffer(q.Cursor);
  PStr language, command;
  ReadRequestLine(language);
  ReadRequestLine(command);
  if (command.At(1) == 'N') return false;
  SetStatusWord(filing::kDriveMapDiffers);
  const std::string line = "<<< request refused: the client's drive map \"" + clientMap + "\" is not the service's \"" +
                           own + "\"-" + std::to_string(filing::kDriveMapDiffers) + " Class 99 >>>";
  plat::ConErr(std::string(kName) + ": " + line + "\n");
  plat::TextFile log;
  if (plat::TextRewrite(log, "qvfile.err", true) == 0) {
    plat::TextWriteLn(log, line);
    plat::TextClose(log);
  }
  return true;
}

void HandleRequest() {
  auto& q = RQ();
  if (RefusedForItsDriveMap()) return;
  ReadRequest(SV().NetworkWanted);
  if (q.Command == 'N') return;
  SetStatusWord(0);
  const filing::FilerApi* db = filing::Filer();
  // A retrieve that ends before its search still leaves an empty result, so
  // that the client never reads the list of an earlier one.
  auto refuse = [&](uint16_t status) {
    if (q.Command == 'R' && db) db->ClearResult();
    SetStatusWord(status);
  };
  if (q.DirTooLong) {
    refuse(filing::kDirectoryTooLong);
    return;
  }
  if (q.Command == 'I') {
    if (db) db->InitNetFiler();  // answered 0 also when the start failed
    return;
  }
  if (q.Command == 'Q') {
    if (db) {
      db->CleanUp();
    } else {
      SetStatusWord(filing::kNoFilingDatabase);
    }
    return;
  }
  int lastError = 1;
  if (q.DataBaseChanged && db) db->CloseDataBase();
  // A database on drive A or B is refused without a word.
  if (OnFloppyDrive(q.RequestDirectory)) {
    refuse(0);
    return;
  }
  bool ok = true;
  if (db) {
    db->OpenDataBase();
    ok = db->RequestOK();
    if (!ok) lastError = db->LastError();
  }
  if (ok) {
    if (q.Command == 'U' || q.Command == 'R') {
      if (!db) {
        ok = false;
        lastError = filing::kNoFilingDatabase;
      } else {
        if (q.Command == 'U') {
          db->Update_F();
        } else {
          db->Retrieve_F();
        }
        ok = db->RequestOK();
        if (!ok) lastError = db->LastError();
      }
    } else {
      ok = false;
      lastError = 1;  // an unknown command letter
    }
  } else if (q.Command == 'R') {
    refuse(static_cast<uint16_t>(lastError));
    return;
  }
  if (!ok) SetStatusWord(static_cast<uint16_t>(lastError));
}

bool IsInstalled() { return plat::ResidentInstalled(); }

bool QueryNetworkType(PStr& reply) {
  uint8_t buf[plat::kRequestSize] = {};
  BufferCursor c;
  AttachBuffer(c, buf);
  ResetBuffer(c);
  WriteBufferLine(c, " ");
  WriteBufferLine(c, "N");
  if (plat::ResidentCall(buf) != plat::resident::kOk) {
    reply = PStr();
    return false;
  }
  RewindBuffer(c);
  ReadBufferLine(c, reply);
  return true;
}

}  // namespace qvfile

int QvfileMain(const plat::Args& args) {
  using namespace qvfile;
  ServiceStart(args.empty());
  plat::ConOut(std::string("\r") + kName + " " + kVersion);

  if (IsInstalled()) {
    PStr reply;
    if (!QueryNetworkType(reply)) reply = "no answer";
    plat::ConOut("  ( " + reply.Str() + " )");
    return 0;
  }

  bool ok = StartFiler();
  if (!ok) {
    SetNetworkWanted(false);
    ok = StartFiler();
  }
  if (ok) {
    if (!SV().NetworkWanted) plat::ConOut("  < NoNet >");
    GoResident();
  }
  plat::ConOut("installation failed!\n");
  return qvfile::kInstallFailed;
}
