// DOS file services on Linux.
//
// Names are DOS names ("C:\DOCS\CHAP1.QVR", '\' or '/' as separator). Drive
// letters map to host directories through the drive map (setting QV_DRIVES,
// "C=/;F=/srv/share", default "C=/"). A name without a drive is relative to
// the process's current directory; the current drive is the mapped drive whose
// root is the longest prefix of the cwd. ".." stops at the drive root and no
// open ever leaves a mapped root (symlinks included). Each component is matched
// without regard to case when no exact match exists; creating a name whose
// case-variant exists truncates that file instead of making a second one.
// Components with NUL, control characters or wildcards give error 3.
//
// Every call returns 0 or a DOS error number (constants in `doserr`); on a
// failure the File is left as it was (a failed open leaves it closed). The
// checked forms further down end the program with RunError instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

namespace doserr {
constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpen = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidDrive = 15;
constexpr int kNotSameDevice = 17;  // rename across drives
constexpr int kNoMoreFiles = 18;
constexpr int kNotReady = 21;
constexpr int kShareViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kFileExists = 80;
constexpr int kReadPastEnd = 100;
constexpr int kDiskWrite = 101;  // short write or disk full
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
}  // namespace doserr

// Maps an errno value to its DOS error number (ENOENT 2, ENOTDIR 3, EMFILE 4,
// EACCES/EPERM/EROFS/EISDIR 5, EBADF 6, ENOSPC 101, ...).
int DosErrorFromErrno(int err);

// ---- Settings (read from the environment once by Main; tests set them here) ----
// "C=/;F=/srv/share". Returns false (map unchanged) when the text is malformed.
bool SetDriveMap(std::string_view spec);
// The same, with what is wrong in a malformed text in *why.
bool SetDriveMap(std::string_view spec, std::string* why);
// Exit code of a program whose QV_DRIVES cannot be read (DOS "invalid drive").
constexpr int kBadDriveMapExit = 15;
// Program start (Main): the setting QV_DRIVES (`value`, null or empty when it
// is not set). A malformed map writes one line to stderr naming the setting
// and the fault and returns kBadDriveMapExit: the program must not start,
// since the drives it would run on are not the ones the user meant. 0 when
// the map is set or the default stays.
int ApplyDriveSetting(const char* value);
std::string DriveMapText();

// Resolves a DOS name to a host path. forCreate: the last component may be
// missing (its case-variant is used when one exists). 0 or a DOS error.
int ResolveDosPath(std::string_view dosName, bool forCreate, std::string& hostPath);

// Current drive letter ('C') and directory ("\DOCS", no trailing '\' but for the root).
// When the cwd lies on no mapped drive: 0 and "\", and names without a drive
// letter give 15.
char CurrentDrive();
std::string CurrentDir();
// Makes a directory the current one (the process's cwd): 0, 3 when it is no
// directory or is missing, 15 for a drive not mapped.
int ChangeDir(std::string_view dosName);

// ---- Binary files (DOS handles) ----
enum class Access { Read, Write, ReadWrite };
// Compat: exclusive (a second opener in any process is refused with 32, and
// so is a compatibility open while anyone else holds the file).
// DenyNone: shared with other DenyNone openers.
// DenyWrite: shared with readers; what a plain read-only open of a document
// uses. A writer (Write/ReadWrite access) is refused while a deny-write opener
// holds the file and the other way round. Two opens in one process conflict
// exactly as two processes would. Opening an open File closes it first.
enum class Share { Compat, DenyNone, DenyWrite };

struct FileImpl;  // platform-private
struct File {
  File();
  ~File();  // closes when still open
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const;
  const std::string& Name() const;  // the DOS name it was opened by
  std::unique_ptr<FileImpl> impl;
};

// Opens an existing regular file (a FIFO, device or directory gives 5).
int FileOpen(File& f, std::string_view name, Access access, Share share = Share::Compat);
// Creates or truncates. fixedName: the program's own fixed-name file
// (temporaries, work files, hand-off files, logs): a symlink in its place is
// refused (5) rather than followed. Truncating a file that another opener holds
// fails with 5 or 32 and the file stays as it was.
int FileCreate(File& f, std::string_view name, Share share = Share::Compat, bool fixedName = false);
// Write-behind for a work file that only its creator uses (a Compat file made
// by FileCreate): binary writes of 16 KB or more (of any size with
// smallWrites) are gathered and written in 256 KB blocks; a failed block
// write is reported by the write that sends the block, or by the close. Off
// for every other file, whose writes report their own failures at once.
void SetWriteBehind(File& f, bool on, bool smallWrites = false);
// Read-ahead for a file no one else can write while it is open (opened
// Compat, or Read with DenyWrite): reads smaller than a block are served
// from a block of 256 KB read at once at the file pointer. The handle's own
// writes drop the block. Off for every other file: each read of a shared
// file sees the disk as it is.
void SetReadAhead(File& f, bool on);
// Mapped reads for a file only this handle can change (opened Compat, for
// reading): the file is mapped read-only, and a read of bytes that all exist,
// in a part of the file read often before, is a copy from the host's page
// cache instead of a call. Writes stay calls,
// so what reaches the file, when and in which order, is as without it. Off
// for every other file.
void SetMappedReads(File& f, bool on);
// Reads up to n bytes; *got is what was read (0 at end of file, not an error).
// A handle opened for Write only gives 5.
int FileRead(File& f, void* buf, std::size_t n, std::size_t* got);
// Writes n bytes at the position; a short write gives 101. n == 0 cuts the
// file at the position.
int FileWrite(File& f, const void* buf, std::size_t n);
int FileSeek(File& f, int64_t pos);
int FileSeekEnd(File& f, int64_t* size);
int FileTell(File& f, int64_t* pos);
int FileSize(File& f, int64_t* size);
int FileCommit(File& f);  // fdatasync
int FileClose(File& f);

// ---- Names ----
// Refused while any opener holds it (32), for a read-only file or a directory (5).
int FileErase(std::string_view name);
// Never replaces an existing file (a case-variant included): 5. A change of
// case only is allowed; another drive gives 17; a held file 32.
int FileRename(std::string_view from, std::string_view to);
constexpr int kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10, kAttrArchive = 0x20;
int FileGetAttr(std::string_view name, int* attr);
bool FileExists(std::string_view name);  // a regular file of that name exists

// Find first / next: DOS wildcards ('*', '?') matched without regard to case;
// only names valid as 8.3 DOS names are found, in name order (without regard
// to case). attr 0 finds ordinary and read-only files; kAttrDirectory adds
// directories, and "." and ".." below a drive root. Matching is DOS's: the
// name is blank-padded to 8+3, '*' fills the rest of its field with '?', and
// '?' matches any character or the padding ("*" finds names without an
// extension, "*.*" all).
struct FindEntry {
  std::string name;  // as it stands on disk
  int attr = 0;
  int64_t size = 0;
  uint32_t dosTime = 0;  // DOS packed date << 16 | time
};
struct FindState {
  std::vector<FindEntry> found;
  std::size_t next = 0;
};
// 0 and the first entry, or 18 (no more files) / 3.
int FindFirst(std::string_view pattern, int attr, FindState& st, FindEntry& out);
int FindNext(FindState& st, FindEntry& out);  // 0 or 18

// Free bytes on the drive of `dosPath` ("" or "C:" forms; 0 = current
// drive), statvfs in 64 bits capped at 2^31-1; -1 for a drive not mapped.
int64_t DiskFree(char driveLetter);
// Tests: make DiskFree answer `bytes` for every drive (-2 turns the override off).
void SetDiskFreeOverride(int64_t bytes);

// ---- Text files (DOS text-file semantics) ----
// Reading: a line ends at LF, a CR right before it is dropped; a line longer
// than 255 bytes is cut at 255 and the rest of it skipped; 0x1A is data; end of
// file holds exactly when no byte remains; reading past the end gives an empty
// line. Writing: WriteLn ends the line with CR LF. Output is buffered and
// flushed at close and at every end of the program.
constexpr std::size_t kMaxLine = 255;

struct TextFile {
  File f;
  bool writing = false;
  std::vector<unsigned char> buf;  // read buffer (output is held by the File)
  std::size_t pos = 0;             // next unread byte (reading)
  std::size_t end = 0;             // bytes in buf (reading)
  bool atEnd = false;              // the file has no more bytes beyond buf
  unsigned char spill[kMaxLine];   // a line that crossed the end of buf (TextReadLineView)
  bool IsOpen() const { return f.IsOpen(); }
};

int TextReset(TextFile& t, std::string_view name);                            // open to read
int TextRewrite(TextFile& t, std::string_view name, bool fixedName = false);  // create to write
int TextAppend(TextFile& t, std::string_view name);                           // open to write at end
// The next line into `line` (without CR LF). 0 or a DOS error.
int TextReadLine(TextFile& t, std::string& line);
// The same into a caller's buffer of at least kMaxLine bytes; *len its length.
int TextReadLine(TextFile& t, unsigned char* line, std::size_t* len);
// The same without a copy: *line points into the file's buffer and stays valid
// until the next call on `t`. The fastest way through a large file.
int TextReadLineView(TextFile& t, const unsigned char** line, std::size_t* len);
bool TextEof(TextFile& t);  // no byte remains
int TextWrite(TextFile& t, std::string_view s);
int TextWriteLn(TextFile& t, std::string_view s);
int TextFlush(TextFile& t);
int TextClose(TextFile& t);

// ---- Checked forms: a failure ends the program through RunError with a message
// that names the operation and the file. ----
void Reset(TextFile& t, std::string_view name);
void Rewrite(TextFile& t, std::string_view name, bool fixedName = false);
void Append(TextFile& t, std::string_view name);
void ReadLn(TextFile& t, std::string& line);
void ReadLn(TextFile& t, unsigned char* line, std::size_t* len);
void Write(TextFile& t, std::string_view s);
void WriteLn(TextFile& t, std::string_view s);
void Close(TextFile& t);
void Erase(std::string_view name);

// ---- Test hooks (fault injection by wrapping the calls above) ----
enum class FileOp { Open, Create, Read, Write, Seek, Commit, Close, Erase, Rename };
// The nth call (1-based, counted from now) of `op` fails with `dosError`. For
// Write, shortBy > 0 instead writes all but shortBy bytes and reports 101.
void FailNthCall(FileOp op, int n, int dosError, std::size_t shortBy = 0);
void ClearFileFaults();
// Number of calls of `op` since the last ClearFileFaults / ResetFileCounters.
long FileCallCount(FileOp op);
void ResetFileCounters();
// A log of created and erased names (host paths), for tests.
struct FileLogEntry {
  bool created;  // false: erased
  std::string hostPath;
};
const std::vector<FileLogEntry>& FileLog();
void ClearFileLog();

// Closes every file a program run left open, flushing text output (RunProgram
// calls this at every end).
void CloseAllProgramFiles();

}  // namespace plat
