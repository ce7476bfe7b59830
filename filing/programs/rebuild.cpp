// Qvfile-p: rebuilds the filing databases of a directory, or of the
// directories that "5params.val" lists, from the documents.
#include <string>

#include "filing/filer.h"
#include "filing/netisam.h"
#include "filing/rebuild.h"

namespace rebuild {

namespace {

// InitNetFiler with the station banner on this program's screen: the filing
// database would write it to the process's output stream, which is not the
// text screen the rest of the run is shown on.
bool StartFiler() {
  filer::FilerState& fs = filer::FL();
  fs.Resident = true;
  filer::InitNetFiler();
  fs.Resident = false;
  if (fs.FilerReady && fs.NetworkWanted) {
    Say("  < Novell >");
    SayLn();
    SayLn("WorkStation");
    Say("-----------  Number=" + std::to_string(filer::Engine().StationNumber));
  }
  return fs.RequestOK;
}

// The directory argument: "\" appended when missing. A longer text than a
// directory of the database may have is refused whole rather than cut, so
// that no other directory is rebuilt in its place. The text is upper-cased
// as every directory the service is sent is, so that the drive letter picks
// the same single-user or network operation there and here.
void RebuildArgument(const std::string& arg) {
  PStr dir(arg);  // a text past 255 characters is cut there, far beyond kDirMax
  if (dir.At(dir.Length()) != '\\') dir.Add('\\');
  const bool fits = dir.Length() <= kDirMax;
  UpperText(dir);
  SayLn();
  if (fits && IsFullPath(dir)) {
    RebuildDirectory(dir);
  } else {
    SayLn(dir.Str() + " is not a full path name.  Syntax:  X:\\dir1\\dir2");
  }
}

}  // namespace

int RebuildMain(const plat::Args& args) {
  isam::NetIsamInit(filer::Engine());
  filer::ReadDateFormat();
  filer::FilerInit();  // the built-in case table; "xtable.dat" is never read here
  RebuildInit();
  filer::FilerState& fs = filer::FL();
  fs.NetworkWanted = true;

  Say("\r");
  Say(std::string(kProgramName) + " " + kVersion + " ... ");
  SayLn();

  if (!StartFiler()) {
    fs.NetworkWanted = false;
    if (!StartFiler()) return 0;
  }

  RB().HaveArgument = !args.empty();
  if (RB().HaveArgument) {
    RebuildArgument(args[0]);
  } else {
    ReadDriveList();
    for (int i = 1; i <= kSlots; ++i) {
      if (RB().StopRebuild) break;
      PStr slot = NextDriveSlot();
      if (!slot.Empty()) RebuildDirectory(slot);
    }
  }
  filer::CleanUp();
  if (fs.LogDosError != 0) plat::RunError(fs.LogDosError, "cannot write qvfile.err");
  // The last screen line goes out as a plain line too.
  if (!RB().Line.Empty()) SayLn();
  return 0;
}

}  // namespace rebuild
