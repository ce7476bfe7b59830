// Runs: written on channel 0 through the output buffer, read on channels 1..5
// through the merge input buffers. A run is whole records back to back with no
// header, in expanded memory (while there is room, at most 128 runs) or in the
// work file "STEMP" + run number of the temporary directory.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine.h"
#include "platform/memory.h"
#include "platform/workfile.h"

namespace sortengine {
namespace {

int64_t PagesFor(int64_t bytes) { return (bytes + plat::kEmsPageSize - 1) / plat::kEmsPageSize; }

void DiskError() { E().result = kSortDiskIO; }

// A disk run is read once, from its start to its end, by the merge of its
// group, and whatever becomes of the group its file is erased after it: the
// bytes read are given back to the host as the reading goes on, a megabyte
// at a time, so that the group's output run (or the caller's output) takes
// memory that is at hand instead of new memory.
constexpr int64_t kDropStep = 1 << 20;

// Writes n bytes of the run being written.
void WriteOut(Channel& c, unsigned char* p, uint32_t n) {
  if (n == 0) return;
  if (c.ems) {
    if (EmsTransfer(EmsRunAt(E(), c.emsEntry).handle, c.emsPos, p, n, true)) c.emsPos += n;
    return;
  }
  if (plat::FileWrite(c.file, p, n) != 0) DiskError();
}

// Reads up to n bytes of channel c into p; *got what came. False on an error.
bool ReadIn(Channel& c, unsigned char* p, uint32_t n, uint32_t* got) {
  *got = 0;
  if (c.ems) {
    n = static_cast<uint32_t>(std::min<int64_t>(n, c.emsSize - c.emsPos));
    if (n == 0) return true;
    if (!EmsTransfer(EmsRunAt(E(), c.emsEntry).handle, c.emsPos, p, n, false)) return false;
    c.emsPos += n;
    *got = n;
    return true;
  }
  std::size_t g = 0;
  if (plat::FileRead(c.file, p, n, &g) != 0) {
    DiskError();
    return false;
  }
  *got = static_cast<uint32_t>(g);
  c.diskPos += static_cast<int64_t>(g);
  if (c.diskPos - c.dropped >= kDropStep && plat::FileDropRange(c.file, c.dropped, c.diskPos))
    c.dropped = c.diskPos - c.diskPos % 4096;
  return true;
}

}  // namespace

std::string RunFileName(uint16_t run) { return E().tempDir + "STEMP" + std::to_string(run); }

int FindEmsRun(uint16_t run) {
  const Engine& e = E();
  for (int i = 0; i < e.emsCount; ++i)
    if (EmsRunAt(e, i).run == run) return i;
  return -1;
}

void CreateRun(uint16_t run, int64_t plannedSize) {
  Engine& e = E();
  Channel& c = e.ch[0];
  c.open = true;
  c.failed = false;
  c.run = run;
  c.buf = e.outBuf;
  c.bufSize = e.outBufSize;
  c.pos = 0;
  c.ems = false;
  c.emsEntry = -1;
  c.emsPos = 0;
  if (run == 0) {  // run numbers are 16-bit: a sort past 65535 runs cannot go on
    DiskError();
    c.failed = true;
    return;
  }
  if (e.emsInUse && e.emsCount < kMaxEmsRuns) {
    int64_t pages = PagesFor(plannedSize);
    if (pages >= 1 && pages <= EmsFreePages()) {
      uint16_t handle = 0;
      if (!EmsAllocate(static_cast<uint16_t>(pages), &handle)) {
        c.failed = true;
        return;
      }
      SetEmsRunAt(e, e.emsCount, {run, handle, 0});
      c.ems = true;
      c.emsEntry = e.emsCount++;
      return;
    }
  }
  if (plat::FileCreate(c.file, RunFileName(run), plat::Share::Compat, /*fixedName=*/true) != 0) {
    DiskError();
    c.failed = true;
    return;
  }
  plat::SetWriteBehind(c.file, true);  // only the engine reads it, after its close
  e.diskRuns.push_back(run);
}

void PutRunRecord(const unsigned char* rec) {
  Engine& e = E();
  Channel& c = e.ch[0];
  if (c.failed) return;
  if (c.bufSize == 0) {
    WriteOut(c, const_cast<unsigned char*>(rec), e.recLen);
    return;
  }
  if (c.pos + e.recLen > c.bufSize) {
    WriteOut(c, c.buf, c.pos);
    c.pos = 0;
  }
  std::memcpy(c.buf + c.pos, rec, e.recLen);
  c.pos += e.recLen;
}

void CloseRun() {
  Engine& e = E();
  Channel& c = e.ch[0];
  if (!c.open) return;
  c.open = false;
  if (c.failed) {
    c.failed = false;
    if (c.file.IsOpen()) plat::FileClose(c.file);
    return;
  }
  WriteOut(c, c.buf, c.pos);
  c.pos = 0;
  if (c.ems) {
    EmsRun r = EmsRunAt(e, c.emsEntry);
    r.size = static_cast<int32_t>(c.emsPos);
    SetEmsRunAt(e, c.emsEntry, r);
    c.ems = false;
    return;
  }
  if (plat::FileClose(c.file) != 0) DiskError();
}

bool OpenRun(int k, uint16_t run, int64_t* size) {
  Engine& e = E();
  Channel& c = e.ch[static_cast<std::size_t>(k)];
  c.run = run;
  c.buf = e.inBufs[static_cast<std::size_t>(k)];
  c.bufSize = e.inBufSize;
  c.pos = c.count = 0;
  c.emsPos = 0;
  c.diskPos = c.dropped = 0;
  c.emsEntry = FindEmsRun(run);
  c.ems = c.emsEntry >= 0;
  if (c.ems) {
    c.emsSize = EmsRunAt(e, c.emsEntry).size;
    *size = c.emsSize;
    c.open = true;
    return true;
  }
  // Open for writing too: the bytes read are dropped as the merge goes on.
  if (plat::FileOpen(c.file, RunFileName(run), plat::Access::ReadWrite) != 0) {
    DiskError();
    return false;
  }
  c.open = true;
  if (plat::FileSize(c.file, size) != 0) {
    DiskError();
    return false;
  }
  return true;
}

// Makes at least one record stand in channel k's buffer at pos: false when the
// run is exhausted or a read failed.
inline bool FillChannel(Channel& c, uint32_t len) {
  if (c.count - c.pos >= len) return true;
  uint32_t keep = c.count - c.pos;
  if (keep != 0) std::memmove(c.buf, c.buf + c.pos, keep);
  c.pos = 0;
  c.count = keep;
  uint32_t got = 0;
  if (!ReadIn(c, c.buf + keep, c.bufSize - keep, &got)) return false;
  c.count += got;
  if (c.count < len) {
    if (c.count != 0) DiskError();  // a work file cut inside a record
    return false;
  }
  return true;
}

bool GetRunRecord(int k, unsigned char* rec) {
  Engine& e = E();
  Channel& c = e.ch[static_cast<std::size_t>(k)];
  const uint32_t len = e.recLen;
  if (c.bufSize == 0) {
    uint32_t got = 0;
    if (!ReadIn(c, rec, len, &got)) return false;
    if (got != 0 && got != len) DiskError();  // a work file cut inside a record
    return got == len;
  }
  if (!FillChannel(c, len)) return false;
  std::memcpy(rec, c.buf + c.pos, len);
  c.pos += len;
  return true;
}

const unsigned char* NextRunRecord(int k, unsigned char* spare) {
  Engine& e = E();
  Channel& c = e.ch[static_cast<std::size_t>(k)];
  const uint32_t len = e.recLen;
  if (c.bufSize == 0) return GetRunRecord(k, spare) ? spare : nullptr;
  if (!FillChannel(c, len)) return nullptr;
  const unsigned char* r = c.buf + c.pos;
  c.pos += len;
  return r;
}

void EraseRuns(uint16_t firstRun, int count) {
  Engine& e = E();
  for (int k = 1; k <= count; ++k) {
    Channel& c = e.ch[static_cast<std::size_t>(k)];
    if (c.file.IsOpen()) plat::FileClose(c.file);
    c.open = false;
    c.ems = false;
    const uint16_t run = static_cast<uint16_t>(firstRun + k - 1);
    if (FindEmsRun(run) < 0) {
      plat::FileErase(RunFileName(run));  // an expanded-memory run stays allocated till the clean-up
      std::erase(e.diskRuns, run);
    }
  }
}

void EraseRunsMade() {
  Engine& e = E();
  CloseChannels();
  for (uint16_t run : e.diskRuns) plat::FileErase(RunFileName(run));
  e.diskRuns.clear();
}

void CloseChannels() {
  Engine& e = E();
  for (Channel& c : e.ch) {
    if (c.file.IsOpen()) plat::FileClose(c.file);
    c.open = false;
    c.failed = false;
    c.ems = false;
  }
}

}  // namespace sortengine
