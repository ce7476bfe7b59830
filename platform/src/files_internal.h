// Private parts of the DOS file layer shared by its source files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace plat {

// An open DOS handle. Text output is held here (not in TextFile) so that the
// end of a run can flush every file the program left open.
struct FileImpl {
  int fd = -1;
  // The DOS file pointer is the layer's own number: every read and write is
  // one positioned call at it, and a seek is no call at all. wbuf's bytes
  // belong at [pos, pos + wbuf.size()).
  int64_t pos = 0;
  std::string dos;   // name the program opened it by
  std::string host;  // host path it resolved to
  Access access = Access::Read;
  Share share = Share::Compat;
  int level = 0;     // RunProgram depth that opened it (0: outside any run)
  std::string wbuf;  // text output (and written-behind binary output) not yet written
  // A work file (SetWriteBehind): bulk binary writes are gathered in wbuf and
  // written in whole blocks (see FileWrite).
  bool writeBehind = false;
  bool gatherSmall = false;       // writes of any size are gathered (SetWriteBehind)
  bool createdExclusive = false;  // made by FileCreate with Share::Compat
  // Read-ahead (SetReadAhead): the bytes at [rstart, rstart + rlen) as the
  // last block read found them.
  bool readAhead = false;
  std::vector<char> rbuf;
  int64_t rstart = 0;
  std::size_t rlen = 0;
  // Mapped reads (SetMappedReads): the file mapped read-only at map (mapLen
  // bytes of address space, more than the file holds); reads of bytes below
  // `size`, the file's length as this handle made it, are copies from there
  // once their region was read often.
  bool mappedReads = false;
  char* map = nullptr;
  std::size_t mapLen = 0;
  int64_t size = 0;
  std::vector<uint8_t> regionReads;  // reads of each 64 KB region of the file, up to 16
  ~FileImpl();
};

namespace internal {

// A DOS name taken apart: the drive it lies on and its components below the
// drive root, with "." and ".." already applied (".." stops at the root).
struct DosPath {
  char drive = 0;
  std::string root;                // host directory of the drive
  std::vector<std::string> parts;  // components below the root
};

// Splits a DOS name; 0, 3 (bad component or empty name) or 15 (drive not mapped,
// or a relative name while the cwd lies on no mapped drive).
int ParseDosName(std::string_view dosName, DosPath& out);

// A name resolved beneath its drive root, each component matched without
// regard to case where no exact match exists.
struct HostName {
  std::string root;
  std::string rel;  // "" for the root itself; '/'-separated
  std::string Host() const;
  std::string ParentRel() const;  // rel without the last component
  std::string Last() const;       // last component of rel
};

// forCreate: the last component may be missing (kept as written then, or its
// case-variant when one exists). Errors 2/3/5 as DOS gives them.
int ResolveName(const DosPath& p, bool forCreate, HostName& out);
// Parse + resolve.
int Resolve(std::string_view dosName, bool forCreate, HostName& out);

// Opens `rel` beneath `root` (never leaving it, symlinks included). Returns the
// fd or -errno. nofollowLast: a symlink as the last component is refused.
int OpenBeneath(const std::string& root, const std::string& rel, int flags, mode_t mode, bool nofollowLast = false);

// DOS error of a failed syscall during resolution (EXDEV: leaving the root).
int DosErrorOfResolve(int err);

// Tests: resolve as on a kernel without openat2 (a component walk that
// refuses every symlink below a drive root other than "/"), or back.
void UseComponentWalk(bool on);

// Fault hooks: the armed faults and the call counts (test state, reset by
// ClearFileFaults / ResetFileCounters).
struct Fault {
  FileOp op;
  int countdown;
  int dosError;
  std::size_t shortBy;
};
struct FaultTable {
  std::vector<Fault> faults;
  long counts[static_cast<int>(FileOp::Rename) + 1] = {};
};
extern FaultTable gFaultTable;
bool TakeFaultSlow(FileOp op, int* dosError, std::size_t* shortBy);

// Counts one call of `op`; true when this call is to fail. Cheap when no
// fault is armed: the text reader calls it for every line.
inline bool TakeFault(FileOp op, int* dosError, std::size_t* shortBy) {
  ++gFaultTable.counts[static_cast<int>(op)];
  if (gFaultTable.faults.empty()) return false;
  return TakeFaultSlow(op, dosError, shortBy);
}

// Flushes and closes every file opened at RunProgram depth >= level. Returns
// the first flush error (and the file's DOS name) or 0.
int CloseFilesOfLevel(int level, std::string* failedName);

// RunProgram depth (0 outside a run).
int RunDepth();

// Raw operations without fault counting (the text layer builds on these).
int OpenFile(File& f, std::string_view name, Access access, Share share);
int CreateFile(File& f, std::string_view name, Share share, bool fixedName);
// Writes n bytes at the file pointer (advanced by what was written).
int WriteRaw(FileImpl& impl, const void* buf, std::size_t n);
// Reads up to n bytes at the file pointer (advanced); *got what was read.
int ReadRaw(FileImpl& impl, void* buf, std::size_t n, std::size_t* got);
int FlushText(FileImpl& impl);
int CloseFile(File& f);
// Gives back a mapped file's window (SetMappedReads).
void Unmap(FileImpl& impl);

}  // namespace internal
}  // namespace plat
