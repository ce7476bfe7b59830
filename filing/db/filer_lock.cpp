// The change lock around an update or a retrieve.
#include "filing/filer.h"
#include "filing/netisam.h"
#include "platform/keyboard.h"

namespace filer {

bool LockDataBase(const PStr& logText) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  do {
    isam::LockFileBlock(e, s.DataBase);
  } while (!e.LastOpOK && RetryIfLocked());
  WriteErrorLog(logText);
  return e.LastOpOK;
}

void UnlockDataBase(const PStr& logText) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  isam::UnlockFileBlock(e, s.DataBase);
  // A block that stays write-locked holds the change lock of every other
  // station: the unlock is tried again within the lock-retry budget.
  for (int pause = 0; !e.LastOpOK && pause < kMaxRetries; ++pause) {
    if (s.DataBase == nullptr || s.DataBase->Net == nullptr || !s.DataBase->Net->WriteLocked) break;
    plat::Delay(kRetryPauseMs);
    isam::UnlockFileBlock(e, s.DataBase);
  }
  WriteErrorLog(logText);
  if (e.LastOpOK) return;
  // Still failing: the database's files are closed all the same, which gives
  // every lock of this station back; changes that could not be written leave
  // the database marked in use, so that its next open reports it damaged.
  // The unlock's error stays the logged one.
  int16_t unlockError = e.LastError;
  if (s.DataBase != nullptr && s.DataBase->Net != nullptr) s.DataBase->Net->WriteLocked = false;
  CloseDataBase();
  if (e.LastOpOK) isam::SetError(e, unlockError);
}

}  // namespace filer
