// The filing database's routines as the resident service calls them.
#include "filing/filer.h"

#include "filing/netisam.h"
#include "filing/request.h"

namespace filer {

namespace {

void ApiNetIsamInit() { isam::NetIsamInit(FL().Engine); }

// The service translates documents through its own case table, the one that
// "xtable.dat" replaces.
void ApiFilerInit() {
  FilerInit();
  SetCaseTable(qvfile::RQ().Xtable.data());
}

void ApiSetNetworkWanted(bool on) { FL().NetworkWanted = on; }
void ApiSetResident(bool on) { FL().Resident = on; }
void ApiNormaliseDate(PStr& date, bool isEnd) { NormaliseDate(date, isEnd); }
bool ApiRequestOK() { return FL().RequestOK; }
int ApiLastError() { return FL().Engine.LastError; }

const filing::FilerApi kTable = {
    ApiNetIsamInit,   ReadDateFormat, ApiFilerInit,      ApiSetNetworkWanted, ApiSetResident,
    SetProgramDir,    SetDataBaseDir, SetLanguageLetter, SetRequest,          ReverseHebrewDate,
    ApiNormaliseDate, InitNetFiler,   CleanUp,           OpenDataBase,        CloseDataBase,
    Update_F,         Retrieve_F,     ClearResultFile,   ApiRequestOK,        ApiLastError,
};

}  // namespace

const filing::FilerApi& FilerTable() { return kTable; }

bool RegisterFiler() { return filing::SetFilerApi(&kTable); }

namespace {
// Installed at program start wherever this file is linked in.
[[maybe_unused]] const bool kRegistered = RegisterFiler();
}  // namespace

}  // namespace filer
