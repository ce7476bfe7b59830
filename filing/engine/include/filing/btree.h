// The B-tree indices of a file block: every key of the block is a tree of
// order 31 in its column of the index file (see page_ring.h for the page
// layout). Each page holds at most 62 entries, every page but the root at
// least 31. Keys are compared as unsigned bytes, a prefix before the longer
// key; in a duplicates index equal keys are ordered by record number.
//
// These are the cores of the find, search, step, add and delete operations;
// the sharing layer wraps them with its locks.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "filing/isam.h"

namespace isam {

// -1, 0 or 1 (1 when a sorts after b).
int CompareKeys(const unsigned char* a, int alen, const unsigned char* b, int blen, int32_t ra, int32_t rb,
                bool duplicates);

// Descends to (key, r); sets the key's Path, Depth and PositionValid.
// LastOpOK tells whether an equal entry was found (r is then its record number).
bool FindPath(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key);
// The first entry whose key equals key (in a duplicates index the smallest
// record number); 10200 when there is none.
bool FindKey(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key);
// The first entry at or after key; key receives the entry's key. 10210 when none.
bool SearchKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key);
// The next entry in key order; 10250 at the end (the position then starts
// again before the first entry), 10255 without a current position.
bool NextKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key);
// Inserts (key, r); 10230 when it is there already, 10125 when too long.
bool AddKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key);
// Removes (key, r) (in a unique index the entry of that key); 10220 when absent.
bool DeleteKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key);

}  // namespace isam
