// The Group 3 one-dimensional decoder: decoding trees from the code tables,
// the bit walk over the compressed bytes, the run list and the packing of
// runs into rows of dots.
#include <new>

#include "graphics/ccitt.h"
#include "graphics/dosfile.h"
#include "graphics/prnout.h"

namespace graphics {

G3State G3;

void G3Init() {
  G3.bytesLeft = 0;
  G3.index = 0;
  G3.colour = kWhite;
  G3.runIndex = 0;
  G3.partial = 0;
  G3.bits = 0;
  G3.pool.clear();
  G3.pool.shrink_to_fit();
  G3.used = 0;
  G3.haveWhite = G3.haveBlack = false;
  G3.white = CodeTree{};
  G3.black = CodeTree{};
  G3.resumeFile = nullptr;
  G3.resumeStrip = -1;
  G3.resumeRow = -1;
  G3.resumePos = -1;
}

// ---- Trees ----

int32_t NewTreeNode() {
  constexpr int32_t kPoolStep = 100;
  if (G3.used == static_cast<int32_t>(G3.pool.size())) {
    try {
      G3.pool.resize(G3.pool.size() + kPoolStep);
    } catch (const std::bad_alloc&) {
      GMsg(kAlways, "error in memory allocation\n");
      return kNoNode;
    }
  }
  G3.pool[static_cast<std::size_t>(G3.used)] = CodeTreeNode{};
  return G3.used++;
}

bool BuildCodeTree(const CodeTable& table, CodeTree* tree) {
  CodeTree t;
  t.colour = table.colour;
  t.root = NewTreeNode();
  if (t.root == kNoNode) return false;
  for (const CodeEntry* e = table.entries; e->run != -1; ++e) {
    int32_t node = t.root;
    for (const char* c = e->code; *c != '\0'; ++c) {
      if (*c != '0' && *c != '1') return false;
      int bit = *c - '0';
      int32_t next = G3.pool[static_cast<std::size_t>(node)].child[bit];
      if (next == kNoNode) {
        next = NewTreeNode();
        if (next == kNoNode) return false;
        G3.pool[static_cast<std::size_t>(node)].child[bit] = next;
      }
      if (G3.pool[static_cast<std::size_t>(node)].value >= 0) return false;  // extends a code
      G3.pool[static_cast<std::size_t>(node)].value = kNodeInner;
      if (G3.pool[static_cast<std::size_t>(next)].value >= 0) return false;  // extends a code
      node = next;
    }
    // The node must be fresh: an inner node begins another code, a leaf is
    // a duplicate (and the root an empty code).
    if (node == t.root || G3.pool[static_cast<std::size_t>(node)].value != kNodeFresh) return false;
    G3.pool[static_cast<std::size_t>(node)].value = e->run;
  }
  *tree = t;
  return true;
}

// ---- Runs ----

int AddRun(int length, RunEntry* runs) {
  if (length == kEolRun) {
    runs[G3.runIndex] = {static_cast<int16_t>(kEolRun), static_cast<int16_t>(kWhite)};
    G3.colour = kWhite;
    G3.runIndex = 0;
    return kWhite;
  }
  runs[G3.runIndex] = {static_cast<int16_t>(length), static_cast<int16_t>(G3.colour)};
  ++G3.runIndex;
  if (length < 64) G3.colour = G3.colour == kWhite ? kBlack : kWhite;
  return G3.colour;
}

int PutRunBits(int length, int colour, uint8_t* dest, int* outPos, int photometric) {
  // PhotometricInterpretation 0: white is 0; otherwise white is 1.
  bool one = photometric == 0 ? colour != kWhite : colour == kWhite;
  while (length > 0) {
    if (G3.bits == 0 && length >= 8) {
      dest[(*outPos)++] = one ? 0xFF : 0x00;
      length -= 8;
      continue;
    }
    int k = 8 - G3.bits;
    if (k > length) k = length;
    if (one) G3.partial = static_cast<uint8_t>(G3.partial | (((1u << k) - 1) << (8 - G3.bits - k)));
    G3.bits += k;
    length -= k;
    if (G3.bits == 8) {
      dest[(*outPos)++] = G3.partial;
      G3.partial = 0;
      G3.bits = 0;
    }
  }
  return 0;
}

int PackRuns(const RunEntry* runs, uint8_t* dest, int* outPos, int photometric) {
  int sum = 0;
  for (const RunEntry* r = runs; r->length != kEolRun; ++r) {
    PutRunBits(r->length, r->colour, dest, outPos, photometric);
    sum += r->length;
  }
  PutRunBits((8 - sum % 8) % 8, kWhite, dest, outPos, photometric);
  return sum;
}

// ---- Decoding ----

int DecodeG3Row(plat::File& f, int width, int startColour) {
  if (startColour == -1) {
    G3.bytesLeft = 0;
    G3.index = 0;
    return 0;
  }
  // Every row starts white at the first entry of the run list, also after a
  // row that failed part way.
  G3.colour = startColour;
  G3.runIndex = 0;
  const CodeTree* tree = startColour == kWhite ? &G3.white : &G3.black;
  int32_t node = tree->root;
  int32_t sum = 0;
  int last = 0;
  // The test is made between input bytes only: the bits after a row's last
  // code in its last byte are still walked (zero bits never end a code).
  while (sum < width || last >= 64) {
    if (G3.bytesLeft == 0) {
      int got = DosRead(f, G3.in, kG3BufferSize);
      if (got <= 0) return kG3NoData;
      G3.bytesLeft = got;
      G3.index = 0;
      G3.resumePos = DosTell(f);
    }
    uint8_t byte = G3.in[G3.index];
    for (uint8_t mask = 0x80; mask != 0; mask = static_cast<uint8_t>(mask >> 1)) {
      int32_t next = G3.pool[static_cast<std::size_t>(node)].child[(byte & mask) ? 1 : 0];
      if (next == kNoNode) {
        GMsg(kAlways, "Parsing Error\n");
        return kG3BadCode;
      }
      node = next;
      int value = G3.pool[static_cast<std::size_t>(node)].value;
      if (value < 0) continue;
      // An end-of-line code has no place inside a row; a row whose runs go
      // past its width can never come right; the list keeps one entry free
      // for the ending entry.
      if (value == kEolRun || sum + value > width || G3.runIndex >= kMaxRuns - 1) return kG3BadRow;
      sum += value;
      last = value;
      int colour = AddRun(value, G3.runs);
      node = colour == kWhite ? G3.white.root : G3.black.root;
    }
    --G3.bytesLeft;
    ++G3.index;
  }
  AddRun(kEolRun, G3.runs);
  return sum;
}

bool G3CanResume(plat::File& f, int64_t stripPos, int32_t row) {
  return G3.resumeFile == &f && G3.resumeStrip == stripPos && G3.resumeRow == row && row > 0 &&
         DosTell(f) == G3.resumePos;
}

int DecodeG3Strip(plat::File& f, int64_t stripPos, bool resume, uint8_t* dest, std::size_t destSize,
                  int count, int skip, int width, int photometric) {
  G3.resumeFile = nullptr;
  if (!G3.haveWhite) {
    if (!BuildCodeTree(kWhiteCodeTable, &G3.white)) return kG3NoTree;
    G3.haveWhite = true;
  }
  if (!G3.haveBlack) {
    if (!BuildCodeTree(kBlackCodeTable, &G3.black)) return kG3NoTree;
    G3.haveBlack = true;
  }
  int first = 0;
  if (resume) {
    first = skip;  // the rows before were decoded by the last call
  } else {
    DecodeG3Row(f, width, -1);
    G3.resumePos = DosTell(f);
  }
  const std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
  int outPos = 0;
  G3.partial = 0;
  G3.bits = 0;
  for (int i = first; i < skip + count; ++i) {
    int sum = DecodeG3Row(f, width, kWhite);
    if (sum < 0) return sum;
    if (sum != width) return kG3BadRow;
    if (i >= skip && dest != nullptr) {
      if (static_cast<std::size_t>(outPos) + rowBytes > destSize) return kG3BadRow;
      if (PackRuns(G3.runs, dest, &outPos, photometric) != width) return kG3BadRow;
    }
  }
  G3.resumeFile = &f;
  G3.resumeStrip = stripPos;
  G3.resumeRow = skip + count;
  return 0;
}

}  // namespace graphics
