// The Group 3 one-dimensional decoder: decoding trees from the code tables,
// lookup tables from the trees, the decoding of the compressed bytes by
// table (and by the bit walk of the trees), the run list and the packing of
// runs into rows of dots.
#include <cstring>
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
  G3.whiteTable.clear();
  G3.whiteTable.shrink_to_fit();
  G3.blackTable.clear();
  G3.blackTable.shrink_to_fit();
  G3.tableWhiteRoot = G3.tableBlackRoot = kNoNode;
  G3.tableUsed = -1;
  G3.tablesUsable = false;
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

namespace {

// Dots [a, b) of a row of bytes (most significant bit first) set to 1.
inline void SetDots(uint8_t* row, int a, int b) {
  if (a >= b) return;
  const int first = a >> 3, last = (b - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (a & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((b - 1) & 7)));
  if (first == last) {
    row[first] = static_cast<uint8_t>(row[first] | (head & tail));
    return;
  }
  row[first] = static_cast<uint8_t>(row[first] | head);
  if (last - first > 1) std::memset(row + first + 1, 0xFF, static_cast<std::size_t>(last - first - 1));
  row[last] = static_cast<uint8_t>(row[last] | tail);
}

}  // namespace

int PackRuns(const RunEntry* runs, uint8_t* dest, int* outPos, int photometric) {
  if (G3.bits == 0) {
    // On a byte boundary (as every row starts): the row's bytes are cleared
    // and the runs of 1 bits set as whole ranges.
    int total = 0;
    bool negative = false;
    for (const RunEntry* r = runs; r->length != kEolRun; ++r) {
      total += r->length;
      negative = negative || r->length < 0;
    }
    if (!negative) {
      uint8_t* row = dest + *outPos;
      const int bytes = (total + 7) / 8;
      std::memset(row, 0, static_cast<std::size_t>(bytes));
      int at = 0;
      for (const RunEntry* r = runs; r->length != kEolRun; ++r) {
        const bool one = photometric == 0 ? r->colour != kWhite : r->colour == kWhite;
        if (one) SetDots(row, at, at + r->length);
        at += r->length;
      }
      // The filling dots are white.
      if (photometric != 0) SetDots(row, total, bytes * 8);
      *outPos += bytes;
      return total;
    }
  }
  int sum = 0;
  for (const RunEntry* r = runs; r->length != kEolRun; ++r) {
    PutRunBits(r->length, r->colour, dest, outPos, photometric);
    sum += r->length;
  }
  PutRunBits((8 - sum % 8) % 8, kWhite, dest, outPos, photometric);
  return sum;
}

// ---- Decoding ----

int DecodeG3RowByTree(plat::File& f, int width, int startColour) {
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

// ---- Decoding by tables ----

namespace {

// The table of a tree: for every value of the next 13 bits, the code they
// begin with, or where they leave the tree. False when some 13 bits still
// stand inside the tree (a code longer than the table looks ahead).
bool BuildTable(const CodeTree& tree, std::vector<G3TableEntry>* table) {
  table->assign(std::size_t{1} << kG3TableBits, G3TableEntry{});
  for (uint32_t bits = 0; bits < (1u << kG3TableBits); ++bits) {
    G3TableEntry& e = (*table)[bits];
    int32_t node = tree.root;
    int depth = 0;
    for (;;) {
      if (depth == kG3TableBits) return false;
      const int bit = (bits >> (kG3TableBits - 1 - depth)) & 1;
      ++depth;
      const int32_t next = G3.pool[static_cast<std::size_t>(node)].child[bit];
      if (next == kNoNode) {
        e.bad = 1;
        e.length = static_cast<uint8_t>(depth);
        break;
      }
      node = next;
      const int value = G3.pool[static_cast<std::size_t>(node)].value;
      if (value >= 0) {
        e.value = static_cast<int16_t>(value);
        e.length = static_cast<uint8_t>(depth);
        break;
      }
    }
  }
  return true;
}

// True when the tables of the present trees are at hand.
bool TablesReady() {
  if (G3.tableWhiteRoot == G3.white.root && G3.tableBlackRoot == G3.black.root && G3.tableUsed == G3.used)
    return G3.tablesUsable;
  G3.tableWhiteRoot = G3.white.root;
  G3.tableBlackRoot = G3.black.root;
  G3.tableUsed = G3.used;
  G3.tablesUsable = G3.white.root != kNoNode && G3.black.root != kNoNode && BuildTable(G3.white, &G3.whiteTable) &&
                    BuildTable(G3.black, &G3.blackTable);
  return G3.tablesUsable;
}

}  // namespace

// The bits are taken into a 64-bit word a byte at a time, the first bit
// highest; 13 bits at a time are looked up. A code is taken only when the
// bytes already read hold all of its bits, so the input is read again
// exactly where the walk bit by bit would read it, and a row ends after the
// same byte: once its runs fill the width (no make-up code waiting for its
// terminating code), the rest of the byte it ended in is still decoded, and
// what decodes within that rest is checked as any code is.
int DecodeG3Row(plat::File& f, int width, int startColour) {
  if (startColour == -1 || !TablesReady()) return DecodeG3RowByTree(f, width, startColour);
  G3.colour = startColour;
  G3.runIndex = 0;
  int32_t sum = 0;
  if (width <= 0) {
    AddRun(kEolRun, G3.runs);
    return sum;
  }
  const G3TableEntry* const white = G3.whiteTable.data();
  const G3TableEntry* const black = G3.blackTable.data();
  const G3TableEntry* table = startColour == kWhite ? white : black;
  int ptr = G3.index;                 // the next byte not yet taken into acc
  int end = G3.index + G3.bytesLeft;  // the end of the bytes read
  uint64_t acc = 0;                   // bits taken, not yet decoded, highest first
  int nbits = 0;
  // Where the bit `k` bits on from the first bit in acc lies, as the byte index
  // the bit walk would stand at.
  auto stopAt = [&](int k) {
    const int at = (8 * ptr - nbits + k) >> 3;
    G3.index = at;
    G3.bytesLeft = end - at;
  };
  int last = 0;
  for (;;) {
    while (nbits <= 56 && ptr < end) {
      acc |= static_cast<uint64_t>(G3.in[ptr++]) << (56 - nbits);
      nbits += 8;
    }
    const G3TableEntry e = table[acc >> (64 - kG3TableBits)];
    if (e.length > nbits) {
      // The code goes on past the bytes read: the next block of input.
      G3.index = end;
      G3.bytesLeft = 0;
      int got = DosRead(f, G3.in, kG3BufferSize);
      if (got <= 0) return kG3NoData;
      G3.bytesLeft = got;
      G3.index = 0;
      G3.resumePos = DosTell(f);
      ptr = 0;
      end = got;
      continue;
    }
    if (e.bad != 0) {
      stopAt(e.length - 1);
      GMsg(kAlways, "Parsing Error\n");
      return kG3BadCode;
    }
    const int value = e.value;
    if (value == kEolRun || sum + value > width || G3.runIndex >= kMaxRuns - 1) {
      stopAt(e.length - 1);
      return kG3BadRow;
    }
    acc <<= e.length;
    nbits -= e.length;
    sum += value;
    last = value;
    table = AddRun(value, G3.runs) == kWhite ? white : black;
    if (sum == width && last < 64) break;
  }
  // The rest of the byte the row ended in.
  int rest = nbits & 7;
  while (rest > 0) {
    const G3TableEntry e = table[acc >> (64 - kG3TableBits)];
    if (e.length > rest) break;
    if (e.bad != 0) {
      stopAt(e.length - 1);
      GMsg(kAlways, "Parsing Error\n");
      return kG3BadCode;
    }
    const int value = e.value;
    if (value == kEolRun || sum + value > width || G3.runIndex >= kMaxRuns - 1) {
      stopAt(e.length - 1);
      return kG3BadRow;
    }
    acc <<= e.length;
    nbits -= e.length;
    rest -= e.length;
    sum += value;
    table = AddRun(value, G3.runs) == kWhite ? white : black;
  }
  // (A make-up code cannot end up waiting here: its length alone would run
  // past the width, which is full.)
  stopAt(rest);
  AddRun(kEolRun, G3.runs);
  return sum;
}

bool G3CanResume(plat::File& f, int64_t stripPos, int32_t row) {
  return G3.resumeFile == &f && G3.resumeStrip == stripPos && G3.resumeRow == row && row > 0 &&
         DosTell(f) == G3.resumePos;
}

int DecodeG3Strip(plat::File& f, int64_t stripPos, bool resume, uint8_t* dest, std::size_t destSize, int count,
                  int skip, int width, int photometric) {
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
