// The keyed-file engine: file blocks of a data file of fixed-length records,
// an index file of B-tree pages for up to ten keys, and a dialog file through
// which workstations share the block.
//
// All engine state lives in one `Isam` object (two workstations can live in
// one process). Every operation clears the outcome first and reports through
// `LastOpOK` and `LastError` only: the engine never prints and never ends the
// program. The routines here are the cores; the sharing layer wraps them into
// the public `...Net...` operations with their locks.
//
// Data file (.DAT): slots of L bytes (L = record length, 21 .. 65520); slot n
// at n x L; slot 0 is the header, records are numbered from 1.
//
//   offset width field
//   0      4     first free record, -1 when none
//   4      4     number of free records
//   8      4     highest record number handed out (0 in a new file)
//   12     4     record length L
//   16     4     number of keys, 0 to 10 (only the low byte is read)
//   20     1     in-use byte: 1 from the first change after opening until the
//                changes are written back, 0 when the file is consistent
//
// The rest of slot 0 is zero. A free record keeps its bytes but the first 4,
// which link to the next free record (-1 ends the list).
//
// Index file (.IX): key k has a key length len(k) of 1..30 and a page size
// P(k) = 62 x len(k) + 564. A row holds one page of every key (row size S =
// the sum of the page sizes; key k's column = the sum of P(j), j < k); page n
// of key k lies at n x S + column(k). Row 0 holds the key headers, so pages
// are numbered from 1 and page 0 means none. Key header (26 bytes at the key's
// column in row 0):
//
//   offset width field
//   0      4     first free page, -1 when none
//   4      4     number of free pages
//   8      4     highest page number handed out
//   12     4     page size P(k)
//   16     4     root page, 0 when the index is empty
//   20     1     duplicates allowed (1) or not (0)
//   21     1     not used
//   22     4     number of entries in the index
//
// The file grows by whole rows of zero bytes. A free page keeps its bytes but
// the first 4, which link to the next free page of the same key.
//
// Dialog file (.DIA): byte 0 is the lock byte; from offset 1 it holds an undo
// log (see undo_replay.cpp) or, while shared, the sharing layer's areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "docformat/pstring.h"
#include "filing/isam_errors.h"
#include "platform/files.h"

namespace isam {

constexpr int kMaxKeys = 10;
constexpr int kMaxKeyLength = 30;
constexpr int kMinRecordLength = 21;
constexpr int32_t kMaxRecordLength = 65520;  // one record fits one DOS transfer
constexpr int kMaxPathName = 64;             // a DOS path name the engine accepts
constexpr int kDataHeaderBytes = 21;
constexpr int kKeyHeaderBytes = 26;
constexpr int kMaxEntries = 62;
constexpr int kMinEntries = 31;  // every page but the root
constexpr int kMaxDepth = 8;     // levels of a path; a deeper tree counts as damaged
constexpr int64_t kMaxFilePos = 0x7FFFFFFF;

// Page size of a key length: room for 62 entries of len + 9 bytes and a 6-byte head.
constexpr int32_t PageSizeFor(int len) { return 62 * len + 564; }

struct NetState;  // the sharing layer's per-block state
struct FileBlock;

// A DOS file of the engine: the handle is closed while `file` is not open.
struct FileHandle {
  plat::File file;
  std::string PathName;  // the name it is opened by
  bool IsOpen() const { return file.IsOpen(); }
};

struct PathLevel {
  int32_t page = 0;
  int8_t index = 0;
};

// One per key, and entry 0 for the data file.
struct KeyDescriptor {
  int32_t Entries = 0;     // entries of the index (not used for the data file)
  int32_t FirstFree = -1;  // first free record or page, -1 when none
  int32_t FreeCount = 0;
  int32_t Allocated = 0;   // highest record or page number handed out
  int32_t SlotSize = 0;    // record length (data file) or page size
  int32_t Root = 0;        // root page, 0 when the index is empty
  uint8_t Duplicates = 0;  // equal keys allowed, ordered by record number
  uint8_t HeaderDirty = 0;
  uint8_t HeaderChanged = 0;  // a dirty header was written since the sharing layer last looked
  uint8_t FromFreeList = 0;   // the last number handed out came from the free list
  uint8_t PositionValid = 0;  // Path holds the current position of NextKey
  int8_t KeyLength = 0;
  int32_t Column = 0;
  PathLevel Path[kMaxDepth + 1];  // levels 1..Depth, level 1 the root
  int8_t Depth = 0;               // 0: before the first entry
};

// One open file block, owned by the engine (the caller keeps a reference that
// open and make set and close clears).
struct FileBlock {
  FileHandle DataFile, IndexFile, DialogFile;
  int8_t KeyCount = 0;
  int32_t RowSize = 0;
  int32_t RowsAllocated = 0;        // last row that exists in the index file
  std::vector<KeyDescriptor> Keys;  // 0: data file, 1..KeyCount: the indices
  uint8_t Modified = 0;             // set by the first change
  NetState* Net = nullptr;          // owned by the sharing layer
  // Something went wrong that leaves the files unsound (a lost page write, a
  // change stopped half-way, damaged contents met): the in-use byte is never
  // cleared for this block again, so that it counts as damaged at the next open.
  bool Damaged = false;
  uint32_t Changes = 0;  // counts page and slot changes, to tell a change stopped half-way
  // Memory the block draws from the heap arena (block, descriptor table, list entry).
  void* memBlock = nullptr;
  void* memKeys = nullptr;
  uint32_t memKeysSize = 0;
  void* memEntry = nullptr;
};

// Length and duplicates byte of one key of a new file block.
struct KeySpec {
  uint8_t length = 0;
  uint8_t duplicates = 0;
};

// A page buffer of the ring: the page area (2424-byte page image and 8 bytes
// behind it) lies in a 2451-byte block of the heap arena.
struct PageBuffer {
  unsigned char* Area = nullptr;
  FileBlock* Owner = nullptr;  // none while free
  int32_t PageNo = 0;
  uint8_t Dirty = 0;
  uint8_t KeyNo = 0;
  PageBuffer* Prev = nullptr;
  PageBuffer* Next = nullptr;
  PageBuffer* HashNext = nullptr;  // chain of the lookup table
};

struct PageRing {
  PageBuffer* Head = nullptr;  // least recently used; Head->Prev the most recent
  int Count = 0;
  std::vector<std::unique_ptr<PageBuffer>> store;
  std::vector<PageBuffer*> buckets;  // lookup of owned buffers by (owner, key, page)
};

// The engine state.
struct Isam {
  bool LastOpOK = true;
  int16_t LastError = 0;
  uint8_t CriticalFlag = 0;  // a drive was not ready during the current DOS call
  bool SingleUser = false;
  bool NetActive = false;            // files are opened deny-none for sharing
  std::vector<FileBlock*> OpenList;  // in the order of opening; owned
  PageRing Ring;

  // Settings and state of the sharing layer (its start values are its own).
  uint8_t NetType = 1;
  int16_t StationNumber = -1;
  int16_t StationCount = 0;
  uint16_t LockRetries = 20;
  int32_t LockPause = 0;
  uint16_t ShareableAttribute = 0x0080;

  Isam() = default;
  Isam(const Isam&) = delete;
  Isam& operator=(const Isam&) = delete;
  ~Isam();
};

// ---- Engine state ----
// The engine's start: no open blocks, an empty ring, flags cleared. Blocks
// and buffers of an earlier run are forgotten (the heap arena is new at every
// program start); use it only with no block open or at a program's start.
void InitEngine(Isam& e);
void ClearError(Isam& e);
void SetError(Isam& e, int16_t error);  // LastOpOK false
int ErrorClass(const Isam& e);
// Damaged contents met in an open block: 10010, and the block stays marked in use.
void SetDamaged(Isam& e, FileBlock* fb);
bool IsOpenFileBlock(const Isam& e, const FileBlock* fb);
// A block shares its files through the sharing layer (it has a NetState and
// the network is active), and one whose commits close and reopen files.
bool IsNetworked(const Isam& e, const FileBlock* fb);
bool IsCommitting(const Isam& e, const FileBlock* fb);

// ---- DOS layer (each maps the file layer's errors to engine numbers) ----
void AssignHandle(FileHandle& h, std::string_view name);
bool IsamCreate(Isam& e, FileHandle& h);
bool IsamOpen(Isam& e, FileHandle& h, bool shared);
bool IsamClose(Isam& e, FileHandle& h);
bool IsamErase(Isam& e, FileHandle& h);
bool IsamSeek(Isam& e, FileHandle& h, int64_t pos);
bool IsamSeekEnd(Isam& e, FileHandle& h, int64_t* size);
bool IsamReadBlock(Isam& e, FileHandle& h, void* buf, std::size_t n, std::size_t* got);
bool IsamReadExact(Isam& e, FileHandle& h, void* buf, std::size_t n);
bool IsamWriteBlock(Isam& e, FileHandle& h, const void* buf, std::size_t n);
bool ReadAt(Isam& e, FileHandle& h, int64_t pos, int64_t count, void* buf);
bool WriteAt(Isam& e, FileHandle& h, int64_t pos, int64_t count, const void* buf);  // 0 cuts the file
bool FillAt(Isam& e, FileHandle& h, int64_t pos, int64_t count);
// Writes the file's buffers through. *reopened: the file had to be closed and
// opened again (its position is then 0).
bool IsamCommit(Isam& e, FileHandle& h, bool networked, bool* reopened);
bool IsamExists(Isam& e, FileHandle& h);
bool FileExists(std::string_view name);
bool CreateWithLockByte(Isam& e, FileHandle& h);  // creates the file with one byte 0, left open

// ---- Names ----
// Blanks removed; "data" or "data;index". The names keep no extension yet.
void SplitBlockName(std::string_view name, std::string& dataName, std::string& indexName);
std::string ForceExtension(std::string_view name, std::string_view ext);

// ---- Headers and slots ----
// Key 0 reads the data header (and *inUse); key k the key's header. Values
// that no sound file holds give 10010.
bool ReadHeader(Isam& e, FileBlock* fb, int key, uint8_t* inUse = nullptr);
bool WriteHeader(Isam& e, FileBlock* fb, int key, uint8_t inUse = 0);
void HeaderImage(const FileBlock* fb, int key, unsigned char out[26]);
bool MarkModified(Isam& e, FileBlock* fb);
bool AllocateSlot(Isam& e, FileBlock* fb, int key, int32_t* number);
bool FreeSlot(Isam& e, FileBlock* fb, int key, int32_t number);
bool CommitData(Isam& e, FileBlock* fb);
bool CommitIndex(Isam& e, FileBlock* fb);
bool CommitDialog(Isam& e, FileBlock* fb);
bool FlushDataHeader(Isam& e, FileBlock* fb);
bool ResetUndoLog(Isam& e, FileBlock* fb);
// Hooks of the undo log, which the sharing layer keeps (undo_log.cpp) and
// installs with SetUndoHooks when it begins a logged change session; true at
// once while none is installed or outside such a session: before a slot (a
// page, or a record's free-list link) that existed before the session is
// first overwritten, and when a slot is taken from the free list whose link
// was `next`.
struct UndoHooks {
  bool (*beforeWrite)(Isam& e, FileBlock* fb, int key, int32_t slot);
  bool (*slotTaken)(Isam& e, FileBlock* fb, int key, int32_t slot, int32_t next);
};
void SetUndoHooks(const UndoHooks& hooks);
bool UndoBeforeWrite(Isam& e, FileBlock* fb, int key, int32_t slot);
bool UndoSlotTaken(Isam& e, FileBlock* fb, int key, int32_t slot, int32_t next);

// ---- Memory (the heap arena) ----
bool MemoryAvailable(uint32_t bytes);

// ---- File blocks ----
// Opens an existing block. fb is set only on success. A block marked in use
// gives 10010 unless inUseAllowed (the caller undoes the session that left
// the mark through its undo log).
bool OpenFileBlock(Isam& e, FileBlock*& fb, std::string_view dataName, std::string_view indexName, bool shared,
                   bool inUseAllowed = false);
// Makes a new, empty block from `name` ("data" or "data;index"); fb is set open
// with every header dirty. keys: the first keyCount entries are read.
bool MakeFileBlock(Isam& e, FileBlock*& fb, std::string_view name, int32_t recordLength, int keyCount,
                   const KeySpec* keys);
bool CloseFileBlock(Isam& e, FileBlock*& fb);
bool EraseFiles(Isam& e, std::string_view name);

// ---- Records ----
// bufSize: the size of the caller's buffer; smaller than the record length gives 10190.
bool GetRec(Isam& e, FileBlock* fb, int32_t n, void* buf, std::size_t bufSize);
bool AddRec(Isam& e, FileBlock* fb, int32_t* n, const void* buf, std::size_t bufSize);
bool DeleteRec(Isam& e, FileBlock* fb, int32_t n);

// Little-endian fields.
inline int32_t Get32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void Put32(unsigned char* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace isam
