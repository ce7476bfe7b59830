// The merge: runs are merged in groups of five consecutive run numbers. A
// group that is not final writes its output as a new run (numbered on from the
// last run); the final group's records go to the caller through SortReturn.
// Group of runs first..last: runs 1-5 into 8 when there are seven, then 6, 7, 8.
#include <cstring>
#include <utility>

#include "engine.h"
#include "platform/memory.h"

namespace sortengine {
namespace {

bool LessEntry(const Engine& e, int a, int b) { return e.less(e.entries[a].rec, e.entries[b].rec); }

void Exchange(Engine& e, int a, int b) { std::swap(e.entries[a], e.entries[b]); }

// A failed merge closes and erases the disk runs of its group; the output run
// being written is closed and stays.
bool FailGroup(Engine& e) {
  EraseRuns(e.first, e.groupCount);
  if (e.ch[0].open) {
    uint8_t keep = e.result;
    e.ch[0].failed = true;  // closes without writing the rest
    CloseRun();
    e.result = keep;
  }
  e.groupOpen = false;
  e.finished = true;
  return false;
}

// Step 1 and 2: opens the next group and puts its entries in order. False when
// nothing is left or the group could not be opened.
bool OpenGroup(Engine& e) {
  if (e.first >= e.runs) {
    e.finished = true;
    return false;
  }
  const uint16_t last = static_cast<uint16_t>(std::min<int>(e.first + kMergeOrder - 1, e.runs));
  e.groupCount = last - e.first + 1;
  int64_t planned = 0;
  for (int k = 1; k <= e.groupCount; ++k) {
    int64_t size = 0;
    if (!OpenRun(k, static_cast<uint16_t>(e.first + k - 1), &size)) return FailGroup(e);
    planned += size;
  }
  const int next = e.runs + 1;
  e.groupFinal = e.first + kMergeOrder >= next;
  if (!e.groupFinal && next > 0xFFFF) {  // run numbers are 16-bit: no number for the output
    e.result = kSortDiskIO;
    return FailGroup(e);
  }
  if (next <= 0xFFFF) e.runs = static_cast<uint16_t>(next);
  if (!e.groupFinal) {
    CreateRun(e.runs, planned);
    if (e.result != kSortOK) return FailGroup(e);
  }
  e.groupOpen = true;
  e.heapSize = 0;
  for (int k = 1; k <= e.groupCount; ++k) {
    MergeEntry& m = e.entries[static_cast<std::size_t>(e.heapSize + 1)];
    m.index = k;
    m.rec = NextRunRecord(k, e.entryBufs[static_cast<std::size_t>(k)]);
    if (m.rec != nullptr) ++e.heapSize;  // a run with no record takes no entry
    if (e.result != kSortOK) return FailGroup(e);
  }
  for (int m = e.heapSize; m >= 2; --m)
    for (int k = 1; k <= m - 1; ++k)
      if (LessEntry(e, k + 1, k)) Exchange(e, k, k + 1);
  return true;
}

// A group whose runs are all exhausted: the final one ends the sort, any
// other closes its output run; the group's disk runs are erased.
void FinishGroup(Engine& e) {
  if (e.groupFinal)
    e.finished = true;
  else
    CloseRun();
  EraseRuns(e.first, e.groupCount);
  e.groupCount = 0;  // a failure from here on has no runs of this group to erase
  e.first = static_cast<uint16_t>(e.first + kMergeOrder);
  e.groupOpen = false;
}

// Step 4 and 5: entry 1 takes the next record of its run, or leaves when the
// run is exhausted; then it sinks to its place. The sinking entry is held
// aside and the entries it passes move up one place each, which asks the same
// questions in the same order as exchanging it down step by step.
void Advance(Engine& e) {
  // The record is taken where it stands: in the channel's buffer, or for an
  // unbuffered channel in the entry's own buffer (which travels with the
  // channel's index when entries are exchanged).
  MergeEntry* const ent = e.entries.data();
  const auto k = static_cast<std::size_t>(ent[1].index);
  Channel& c = e.ch[k];
  const uint32_t len = e.recLen;
  const unsigned char* next;
  if (c.bufSize != 0 && c.count - c.pos >= len) {  // the record stands in the buffer already
    next = c.buf + c.pos;
    c.pos += len;
  } else {
    next = NextRunRecord(ent[1].index, e.entryBufs[k]);
  }
  if (next != nullptr) {
    ent[1].rec = next;
  } else {
    if (e.result != kSortOK) return;
    Exchange(e, 1, e.heapSize);
    if (--e.heapSize == 0) {
      FinishGroup(e);
      return;
    }
  }
  const SortLessProc less = e.less;
  const int size = e.heapSize;
  const MergeEntry moving = ent[1];
  int i = 1;
  while (2 * i <= size) {
    int m = 2 * i;
    if (m < size && !less(ent[m].rec, ent[m + 1].rec)) ++m;
    if (less(moving.rec, ent[m].rec)) break;
    ent[i] = ent[m];
    i = m;
  }
  ent[i] = moving;
}

}  // namespace

bool MergeBuffersGet() {
  Engine& e = E();
  e.merging = true;  // the clean-up returns whatever was taken
  for (int k = 1; k <= kMergeOrder; ++k) {
    auto i = static_cast<std::size_t>(k);
    if (e.inBufSize != 0 && (e.inBufs[i] = static_cast<unsigned char*>(plat::GetMem(e.inBufSize))) == nullptr)
      return false;
  }
  for (int k = 1; k <= kMergeOrder; ++k) {
    auto i = static_cast<std::size_t>(k);
    if ((e.entryBufs[i] = static_cast<unsigned char*>(plat::GetMem(e.recLen))) == nullptr) return false;
  }
  return true;
}

void MergeBuffersFree() {
  Engine& e = E();
  for (int k = kMergeOrder; k >= 1; --k) {
    auto i = static_cast<std::size_t>(k);
    plat::FreeMem(e.entryBufs[i], e.recLen);
    e.entryBufs[i] = nullptr;
  }
  for (int k = kMergeOrder; k >= 1; --k) {
    auto i = static_cast<std::size_t>(k);
    plat::FreeMem(e.inBufs[i], e.inBufSize);
    e.inBufs[i] = nullptr;
  }
  e.merging = false;
}

bool MergeReturn(unsigned char* rec) {
  Engine& e = E();
  while (!e.finished) {
    if (!e.groupOpen && !OpenGroup(e)) return false;
    if (e.heapSize == 0) {  // a group whose runs were all empty
      FinishGroup(e);
      if (e.result != kSortOK) return FailGroup(e);
      continue;
    }
    if (e.groupFinal) {
      std::memcpy(rec, e.entries[1].rec, e.recLen);
      Advance(e);
      if (e.result != kSortOK) FailGroup(e);
      return true;
    }
    Channel& out = e.ch[0];
    if (!out.failed && out.bufSize != 0 && out.pos + e.recLen <= out.bufSize) {  // room in the output buffer
      std::memcpy(out.buf + out.pos, e.entries[1].rec, e.recLen);
      out.pos += e.recLen;
    } else {
      PutRunRecord(e.entries[1].rec);
    }
    if (e.result == kSortOK) Advance(e);
    if (e.result != kSortOK) return FailGroup(e);
  }
  return false;
}

}  // namespace sortengine
