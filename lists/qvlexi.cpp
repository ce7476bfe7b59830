// qvlexi: the lexicon sorter (command line and behaviour in lists/qvlexi.h).
//
// Run (MakeLexicon): the sort-key file is read; the first listed document's
// header records go to the output through InitQV; a pre-scan (ScanLines)
// measures the longest line and counts the lines; the sort engine then takes
// one record per body line (LexiconSortInput), orders them by key
// (LexiconSortLess) and hands them back (LexiconSortOutput), which writes each
// line after its attribute line; an empty line closes the output. The output
// is written under its work name and put in place only after a successful
// sort (lists/listoutput.h); a failed or interrupted run leaves the earlier
// output as it was and ends with a non-zero exit code.
//
// Body lines are read as plain lines: the five header records of every
// document are skipped, empty lines are passed over, and a line that begins
// with '0' is the attribute line of the line after it. Lines after a
// document's empty end record are read like the others.
//
// Sort record (RecLen = 2 x MaxLen + KeyLen + 3 bytes):
//
//   offset 0                  the key: a length byte and KeyLen bytes
//   offset KeyLen + 1         the attribute line: a length byte and MaxLen
//                             bytes; a copy of the text line when it has none
//   offset MaxLen + KeyLen + 2  the text line: a length byte and MaxLen bytes
//
// MaxLen is the longest line measured as near margin + length of the whole
// record (at least 10), so every text line fits its slot; an attribute line
// longer than that is cut to it. KeyLen is the longest key the key table can
// build (at most 255), so no key reaches into the attribute slot.
#include "lists/qvlexi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "docformat/format.h"
#include "docformat/qvl.h"
#include "docformat/xtable.h"
#include "lists/listoutput.h"
#include "lists/sortkeys.h"
#include "lists/sortresult.h"
#include "sortengine/collate.h"
#include "sortengine/sort.h"

void (*QvlexiOutputProbe)() = nullptr;

namespace lists {
namespace {

constexpr int kFieldWidth = 40;       // a separated field in the key
constexpr unsigned char kPad = 0x20;  // pad character of separated key fields

struct LexiState {
  PStr listName, outName, dir;
  SortKeyTable keys;
  int language = 1;
  unsigned char spaceChar = 0x20;
  unsigned char eoParChar = 0x03;
  int maxLen = 10;
  int32_t lineCount = 0;
  int keyLen = 0;
  uint16_t recLen = 0;
  int attrOff = 0;  // offset of the attribute slot
  int textOff = 0;  // offset of the text slot
  std::vector<unsigned char> rec;
  plat::TextFile list;
  plat::TextFile doc;
  plat::TextFile out;
  // Progress: one character for every 32 sort events; held back and written
  // in batches (a few thousand characters, or every tenth of a second) so
  // that a long sort is not slowed by the console.
  uint32_t events = 0;
  std::string progress;
  std::chrono::steady_clock::time_point lastFlush;
};

LexiState S;

void FlushProgress() {
  if (!S.progress.empty()) {
    plat::ConOut(S.progress);
    S.progress.clear();
  }
  S.lastFlush = std::chrono::steady_clock::now();
}

void Say(std::string_view text) {
  FlushProgress();
  plat::ConOut(text);
}

// The event that completes 32: its letter, and a flush now and then. Kept out
// of line so that the comparison around the count stays small.
[[gnu::noinline]] void TickLetter(char c) {
  S.events = 0;
  S.progress.push_back(c);
  if (S.progress.size() >= 4096 ||
      (S.progress.size() % 64 == 0 && std::chrono::steady_clock::now() - S.lastFlush > std::chrono::milliseconds(100)))
    FlushProgress();
}

inline void Tick(char c) {
  if (++S.events == 32) TickLetter(c);
}

std::string Str(const PStr& p) { return p.Str(); }

// The near margin of a line record (columns 3 and 4, hexadecimal).
inline int NearMargin(const unsigned char* line, std::size_t len) {
  return docformat::HexByteAt(std::string_view(reinterpret_cast<const char*>(line), len), 2);
}

// ---- Body lines of the listed documents ----

// Walks every body line of every listed document, the same way for the
// pre-scan and the input pass, and hands take(attr, attrLen, text, textLen)
// each text line with its attribute line (or the text line twice). An
// attribute line followed by the end of the file or by an empty line
// describes no line and is passed over: paired with the empty line it would
// put an end record in the middle of the lexicon.
// A line in place in the file's buffer, valid until the next call on the
// file; a failure ends the program as ReadLn does.
inline void ReadLnView(plat::TextFile& f, const unsigned char** line, std::size_t* len) {
  if (int r = plat::TextReadLineView(f, line, len)) plat::RunError(r, "cannot read " + f.f.Name());
}

template <class Take>
void WalkLines(Take&& take) {
  unsigned char held[plat::kMaxLine + 1];  // an attribute line, while its text line is read
  const unsigned char *a = nullptr, *t = nullptr;
  std::size_t alen = 0, tlen = 0;
  plat::Reset(S.list, S.listName.View());
  std::string name;
  while (!plat::TextEof(S.list)) {
    plat::ReadLn(S.list, name);
    if (name.empty()) break;
    PStr full = S.dir;
    full.Add(name);
    Say(Str(full) + "\n");
    plat::Reset(S.doc, full.View());
    for (int i = 0; i < 5 && !plat::TextEof(S.doc); ++i) ReadLnView(S.doc, &a, &alen);
    while (!plat::TextEof(S.doc)) {
      ReadLnView(S.doc, &a, &alen);
      if (alen == 0) continue;
      if (a[0] == '0') {
        std::memcpy(held, a, alen);  // the next read may refill the buffer under it
        if (plat::TextEof(S.doc)) break;
        ReadLnView(S.doc, &t, &tlen);
        if (tlen == 0) continue;
        take(held, alen, t, tlen);
      } else {
        take(a, alen, a, alen);
      }
    }
    plat::Close(S.doc);
  }
  plat::Close(S.list);
}

// ScanLines: MaxLen and the line count.
void ScanLines() {
  WalkLines([](const unsigned char*, std::size_t, const unsigned char* t, std::size_t tlen) {
    int n = NearMargin(t, tlen) + static_cast<int>(tlen);
    if (n <= 32767 && n > S.maxLen) S.maxLen = n;
    ++S.lineCount;
  });
}

// ---- Keys ----

// NumericField (and the first half of ReverseField): the field right-aligned,
// its trailing blanks moved to the front.
void RightAlign(unsigned char* f, int w) {
  int t = 0;
  while (t < w && f[w - 1 - t] == kPad) ++t;
  if (t == 0 || t == w) return;
  std::memmove(f + t, f, static_cast<std::size_t>(w - t));
  std::memset(f, kPad, static_cast<std::size_t>(t));
}

void NumericField(unsigned char* f, int w) {
  if (S.language != 2) {
    RightAlign(f, w);
    return;
  }
  // Hebrew lines are stored right to left: leading blanks go to the end and
  // the field is turned round.
  int l = 0;
  while (l < w && f[l] == kPad) ++l;
  if (l > 0 && l < w) {
    std::memmove(f, f + l, static_cast<std::size_t>(w - l));
    std::memset(f + w - l, kPad, static_cast<std::size_t>(l));
  }
  std::reverse(f, f + w);
}

void ReverseField(unsigned char* f, int w) {
  RightAlign(f, w);
  std::reverse(f, f + w);
}

void ComplementField(unsigned char* f, int w) {
  for (int i = 0; i < w; ++i) f[i] = static_cast<unsigned char>(255 - f[i]);
}

// AppendKeyField: the field after its type's and direction's transforms, put
// at the end of the key (cut at 255).
void AppendKeyField(const SortKeyEntry& k, const unsigned char* src, int w, unsigned char* key, int& klen) {
  if (k.code[0] != 'N' && k.code[0] != 'S' && k.code[1] != 'D') {  // type A ascending: as it stands
    int n = std::min(w, 255 - klen);
    if (n > 0) {
      std::memcpy(key + klen, src, static_cast<std::size_t>(n));
      klen += n;
    }
    return;
  }
  unsigned char f[256];
  std::memcpy(f, src, static_cast<std::size_t>(w));
  if (k.code[0] == 'N')
    NumericField(f, w);
  else if (k.code[0] == 'S')
    ReverseField(f, w);
  if (k.code[1] == 'D') ComplementField(f, w);
  int n = std::min(w, 255 - klen);
  if (n > 0) {
    std::memcpy(key + klen, f, static_cast<std::size_t>(n));
    klen += n;
  }
}

// BuildSortKey: the key of text line `text` into key (at most KeyLen bytes);
// returns its length.
int BuildSortKey(const unsigned char* text, std::size_t tlen, unsigned char* key) {
  const SortKeyTable& t = S.keys;
  const uint8_t* collate = sortengine::Collate().CollateTable;
  unsigned char s[256];
  int len = 0;
  // The line's indent is restored in front of the text, its paragraph mark
  // counts as a blank, and the line is padded to KeyWidth.
  int n = NearMargin(text, tlen);
  if (!t.separated) {
    // Fixed-column keys read nothing past KeyWidth, so the line is built and
    // collated only that far.
    int limit = t.keyWidth;
    for (int i = 1; i < n && len < limit; ++i) s[len++] = S.spaceChar;
    for (std::size_t i = 6; i < tlen && len < limit; ++i) {
      unsigned char c = text[i];
      if (i == tlen - 1 && c == S.eoParChar) c = S.spaceChar;
      s[len++] = c;
    }
    while (len < limit) s[len++] = S.spaceChar;
    for (int i = 0; i < len; ++i) s[i] = collate[s[i]];
  } else {
    // Separated fields: the line is collated as it is built, and building
    // stops once the separator that ends the last field named is in place.
    int seps = 0;
    const unsigned char sepPlain = t.sepPlain, sepHebrew = t.sepHebrew;
    auto put = [&](unsigned char c) {
      c = collate[c];
      s[len++] = c;
      seps += (c == sepPlain) | (c == sepHebrew);  // counted without a branch on the text
    };
    for (int i = 1; i < n && len < 255 && seps < t.maxField; ++i) put(S.spaceChar);
    for (std::size_t i = 6; i < tlen && len < 255 && seps < t.maxField; ++i) {
      unsigned char c = text[i];
      if (i == tlen - 1 && c == S.eoParChar) c = S.spaceChar;
      put(c);
    }
    while (len < t.keyWidth && seps < t.maxField) put(S.spaceChar);
  }

  int klen = 0;
  if (!t.separated) {
    for (int k = 0; k < t.count; ++k) {
      int from = t.keys[k].start - 1;
      int w = std::min<int>(t.keys[k].length, len - from);
      if (w > 0) AppendKeyField(t.keys[k], s + from, w, key, klen);
    }
  } else {
    // CutKeyField: fields 1 to the highest field number named, each up to
    // either form of the separator, cut or padded to 40 characters. Each
    // field is found in place and cut straight into the key: a field built
    // in a buffer of its own and read back at once costs more than the
    // building.
    int from[kMaxFieldNumber], width[kMaxFieldNumber];
    int p = 0;
    for (int i = 0; i < t.maxField; ++i) {
      int q = p;
      while (q < len && s[q] != t.sepPlain && s[q] != t.sepHebrew) ++q;
      from[i] = p;
      width[i] = std::min(q - p, kFieldWidth);
      p = q < len ? q + 1 : len;
    }
    for (int k = 0; k < t.count; ++k) {
      const SortKeyEntry& e = t.keys[k];
      const int f = e.start - 1;
      const int w = std::max(width[f], 0);
      if (e.code[0] != 'N' && e.code[0] != 'S' && e.code[1] != 'D') {  // type A ascending: as it stands
        const int n = std::min(kFieldWidth, 255 - klen);
        if (n <= 0) continue;
        std::memcpy(key + klen, s + from[f], static_cast<std::size_t>(std::min(w, n)));
        if (w < n) std::memset(key + klen + w, kPad, static_cast<std::size_t>(n - w));
        klen += n;
      } else {
        unsigned char field[kFieldWidth];
        std::memcpy(field, s + from[f], static_cast<std::size_t>(w));
        std::memset(field + w, kPad, static_cast<std::size_t>(kFieldWidth - w));
        AppendKeyField(e, field, kFieldWidth, key, klen);
      }
    }
  }
  return std::min(klen, S.keyLen);
}

// ---- Sort routines ----

void PackRecord(const unsigned char* a, std::size_t alen, const unsigned char* t, std::size_t tlen) {
  unsigned char* r = S.rec.data();
  r[0] = static_cast<unsigned char>(BuildSortKey(t, tlen, r + 1));
  std::size_t cut = static_cast<std::size_t>(S.maxLen);
  alen = std::min(alen, cut);
  tlen = std::min(tlen, cut);
  r[S.attrOff] = static_cast<unsigned char>(alen);
  std::memcpy(r + S.attrOff + 1, a, alen);
  r[S.textOff] = static_cast<unsigned char>(tlen);
  std::memcpy(r + S.textOff + 1, t, tlen);
}

void LexiconSortInput() {
  WalkLines([](const unsigned char* a, std::size_t alen, const unsigned char* t, std::size_t tlen) {
    PackRecord(a, alen, t, tlen);
    if (!sortengine::SortRelease(S.rec.data())) {
      Say("Error in input\n");
      FailRun("qvlexi: the sort refused a line (work files or memory); " + S.dir.Str() + S.outName.Str() +
              " was not written");
    }
    Tick('i');
  });
}

// Byte order of the keys, sixteen or eight bytes at a time while both keys
// have them.
bool LexiconSortLess(const void* a, const void* b) {
  Tick('s');
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  int lx = x[0], ly = y[0];
  int n = std::min(lx, ly);
  ++x;
  ++y;
#if defined(__SSE2__)
  // Sixteen bytes at a time first: the first byte that differs decides.
  for (; n >= 16; n -= 16, x += 16, y += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const unsigned diff = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(u, v))) ^ 0xFFFFu;
    if (diff != 0) {
      const int i = __builtin_ctz(diff);
      return x[i] < y[i];
    }
  }
#endif
  for (; n >= 8; n -= 8, x += 8, y += 8) {
    uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v);
  }
  if (n > 0) {
    // The last 1..7 bytes: eight are read (the key area is followed by the
    // record's other slots, so they lie inside the record) and only the
    // leading n compared.
    uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    const int drop = 64 - 8 * n;
    u = __builtin_bswap64(u) >> drop;
    v = __builtin_bswap64(v) >> drop;
    if (u != v) return u < v;
  }
  return lx < ly;
}

// UnpackRecord and the write: the attribute line when there is one, then the
// text line.
void LexiconSortOutput() {
  if (QvlexiOutputProbe) QvlexiOutputProbe();
  const unsigned char* r = S.rec.data();
  while (sortengine::SortReturn(S.rec.data())) {
    const char* attr = reinterpret_cast<const char*>(r + S.attrOff + 1);
    if (r[S.attrOff] > 0 && attr[0] == '0') plat::WriteLn(S.out, std::string_view(attr, r[S.attrOff]));
    plat::WriteLn(S.out, std::string_view(reinterpret_cast<const char*>(r + S.textOff + 1), r[S.textOff]));
    Tick('o');
  }
}

void ResetState() { S = LexiState(); }

// KeyLen as the screen reports it: 3 x MaxLen + 3 for fixed columns,
// 2 x MaxLen + 40 x key count + 3 for separated fields, or the longest key the
// table builds where that is more. The record's key area (S.keyLen) holds just
// that longest key, which is all a key ever needs.
int ReportedKeyLen() {
  const int len = S.keys.separated ? 2 * S.maxLen + kFieldWidth * S.keys.count + 3 : 3 * S.maxLen + 3;
  return std::max(len, S.keyLen);
}

}  // namespace

int KeyAreaLength(const SortKeyTable& t) {
  int total = 0;
  for (int k = 0; k < t.count; ++k) {
    if (t.separated)
      total += kFieldWidth;
    else
      total += std::max(0, std::min<int>(t.keys[k].length, 255 - t.keys[k].start + 1));
  }
  return std::min(total, 255);
}

void ReadSortKeys(plat::TextFile& f, SortKeyTable& t) {
  t = SortKeyTable();
  std::string line;
  if (!plat::TextEof(f)) {
    plat::ReadLn(f, line);
    int sep = ParseSeparatorLine(PStr(line));
    if (sep >= 0) {
      t.separated = true;
      t.sepPlain = static_cast<unsigned char>(sep & 0x7F);
      t.sepHebrew = static_cast<unsigned char>(sep | 0x80);
    }
  }
  int widest = 0;
  while (!plat::TextEof(f)) {
    plat::ReadLn(f, line);
    if (t.count == kReaderMaxKeyLines) continue;  // lines past the 20th key
    KeyLine k = ParseKeyLine(PStr(line));
    if (k.start < 1) k.start = 1;
    if (t.separated && k.start > kMaxFieldNumber) continue;
    SortKeyEntry& e = t.keys[t.count++];
    e.code[0] = (k.type == 'N' || k.type == 'S') ? k.type : 'A';
    e.code[1] = k.direction == 'D' ? 'D' : 'U';
    e.start = k.start;
    e.length = k.length;
    widest = std::max(widest, k.start + k.length - 1);
    t.maxField = std::max<int>(t.maxField, k.start);
  }
  t.keyWidth = t.separated ? std::min(kFieldWidth * t.count, 240) : std::min(widest, 255);
}

namespace {

int MakeLexicon(const plat::Args& args) {
  ResetState();
  ListOutputInit();
  zph_xt::Init();
  QvLInit();
  sortengine::SortEngineInit();
  sortengine::InitCollate();
  plat::AddExitProc(FlushProgress);

  if (args.size() < 3) {
    Say("Usage: qvlexi list output keyfile [directory]\n");
    return 0;
  }
  S.listName = PStr(args[0]);
  S.outName = PStr(args[1]);
  if (args.size() > 3) S.dir = PStr(args[3]);
  PStr keyName = S.dir;
  keyName.Add(args[2]);
  PStr outFull = S.dir;
  outFull.Add(S.outName);

  plat::TextFile keyFile;
  plat::Reset(keyFile, keyName.View());
  OpenOutput(S.out, outFull.View());
  ReadSortKeys(keyFile, S.keys);
  plat::Close(keyFile);

  // The first document's header records, language and characters.
  std::string first;
  plat::Reset(S.list, S.listName.View());
  if (!plat::TextEof(S.list)) plat::ReadLn(S.list, first);
  plat::Close(S.list);
  PStr firstFull = S.dir;
  firstFull.Add(first);
  QVLine line;
  plat::Reset(QvL.qvf, firstFull.View());
  InitQV(line, S.out, S.outName);
  plat::Close(QvL.qvf);
  S.language = QvL.Glob.Language;
  S.spaceChar = QvL.SpaceChar;
  S.eoParChar = QvL.EoParChar;
  if (S.language < 1 || S.language > 3) {
    Say("\nError, id=" + std::to_string(S.language) + "\n");
    PublishOutput();  // the header records alone, as the program has always left them
    return 0;
  }
  sortengine::SelectLanguage(sortengine::LanguageSet::Lexicon, 2);

  ScanLines();
  Say("Longest line: " + std::to_string(S.maxLen) + " No. of Lines: " + std::to_string(S.lineCount) + "\n");

  S.keyLen = KeyAreaLength(S.keys);
  Say("len=" + std::to_string(ReportedKeyLen()) + "\n");
  S.attrOff = S.keyLen + 1;
  S.textOff = S.maxLen + S.keyLen + 2;
  S.recLen = static_cast<uint16_t>(S.maxLen * 2 + S.keyLen + 3);
  S.rec.assign(S.recLen, 0);

  uint8_t result = sortengine::Sort(S.lineCount, S.recLen, "", LexiconSortInput, LexiconSortLess, LexiconSortOutput);

  const char* text = SortResultText(result);
  if (result != sortengine::kSortOK) {
    // Nothing is put under the output name; the earlier output stays.
    if (text)
      Say(std::string(text) + "\n");
    else
      FlushProgress();
    const std::string why = text ? std::string(text).substr(2) : "result " + std::to_string(result);
    FailRun("qvlexi: the sort failed (" + why + "); " + outFull.Str() + " was not written");
  }
  plat::WriteLn(S.out, "");
  PublishOutput();
  Say(std::string(text) + "\n");
  return 0;
}

}  // namespace
}  // namespace lists

int QvlexiMain(const plat::Args& args) { return lists::MakeLexicon(args); }
