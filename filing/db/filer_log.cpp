// Retries after another station's lock, and the error log "qvfile.err".
#include <string>

#include "filing/filer.h"
#include "platform/keyboard.h"
#include "platform/runner.h"

namespace filer {

bool RetryIfLocked() {
  FilerState& s = FL();
  if (isam::ErrorClass(s.Engine) == 2) {
    ++s.RetryCount;
    if (s.RetryCount <= kMaxRetries) {
      plat::Delay(kRetryPauseMs);
      return true;
    }
  }
  s.RetryCount = 0;
  return false;
}

namespace {

// One line "<<< text-error Class class >>>", the file rewritten. The texts
// are the program's own and are written whole (several are longer than 30).
void WriteLogLine(const PStr& text, int error, int errorClass) {
  FilerState& s = FL();
  std::string line =
      "<<< " + text.Str() + "-" + std::to_string(error) + " Class " + std::to_string(errorClass) + " >>>";
  plat::TextFile log;
  int rc = plat::TextRewrite(log, "qvfile.err", true);
  if (rc == 0) rc = plat::TextWriteLn(log, line);
  if (log.IsOpen()) {
    int closeRc = plat::TextClose(log);
    if (rc == 0) rc = closeRc;
  }
  s.LogDosError = rc;
  // A line that cannot reach the log (a full disk) is not lost unseen.
  if (rc != 0) plat::ConErr("qvfile.err cannot be written (DOS error " + std::to_string(rc) + "): " + line + "\n");
}

}  // namespace

void WriteErrorLog(const PStr& text) {
  FilerState& s = FL();
  if (!s.LogEnabled || s.Engine.LastOpOK) return;
  int errorClass = isam::ErrorClass(s.Engine);
  if (s.LogClassFilter && errorClass < 2) return;
  WriteLogLine(text, s.Engine.LastError, errorClass);
}

// A failure of the filing database's own files (the result file), logged
// whatever its class: it is no engine outcome that a search may meet.
void WriteFileErrorLog(const PStr& text) {
  FilerState& s = FL();
  if (!s.LogEnabled) return;
  WriteLogLine(text, s.Engine.LastError, isam::ErrorClass(s.Engine));
}

}  // namespace filer
