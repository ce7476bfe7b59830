// Index entries from command records, marked runs and a word list, and the
// line writer of the index document.
#include "lists/index_entry.h"

#include <algorithm>
#include <cstring>
#include <string>

IndexEntryState IE;

namespace {

constexpr char kEntryPrefix[] = "110010xx";  // keeps the entry text at column 9
constexpr int kPrefixLen = 8;

PStr Blanks(int n) {
  PStr r;
  for (int i = 0; i < n; ++i) r.Add(QvL.SpaceChar);
  return r;
}

// The entry counter of the reader's settings. It stops at its top value
// rather than wrap round, so that a very large index never reads as empty.
void CountEntry() {
  if (QvL.Glob.Index < INT16_MAX) ++QvL.Glob.Index;
}

}  // namespace

void IndexEntryInit() { IE = IndexEntryState{}; }

void SetEntryWidths(int width, int language) {
  IE.M = std::max(1, width / 2 - 5);
  IE.K = 2 * IE.M;
  IE.Sep = language == 2 ? 0xA1 : '!';
}

bool HasMarkBits(uint8_t mask, uint8_t attr) { return (mask & attr) == mask; }

void FormatIndexEntry(QVLine& Line, char Kind) {
  const unsigned char sp = QvL.SpaceChar;
  const int M = IE.M, K = IE.K;
  const int len = Line.len;

  // The text from its first non-blank character at or after column 9; the
  // scan stops at the last character, so an all-blank text keeps one blank.
  int i = kPrefixLen + 1;
  while (i < len && Line.text.At(i) == sp) ++i;
  PStr t = Copy(Line.text, i, len - i + 1);

  const int p = Pos(IE.Sep, t);
  if (p > 0) {
    if (p > M) {
      Delete(t, M + 1, p - M);  // main entry cut to M, separator gone
    } else {
      Delete(t, p, 1);
      Insert(Blanks(M - p + 1), t, p);  // main entry padded to M
    }
    while (t.At(M + 1) == sp && t.Length() > M + 1) Delete(t, M + 1, 1);
  } else if (t.Length() > M) {
    t.SetLength(M);
  }

  if (t.Length() > K) t.SetLength(K);
  while (t.Length() < K) t.Add(sp);

  if (Kind == 'I') {
    PStr pg = Blanks(3);
    pg.Add(std::to_string(Line.page));
    t.Add(Copy(pg, pg.Length() - 3, 4));
  }
  Line.text = t;
  Line.len = static_cast<int16_t>(t.Length());
}

void OpenIndexEntry(int32_t page) {
  IDX& ind = QvL.Glob.ind;
  if (ind.flag) return;
  ind.flag = true;
  ind.txt = QVLine{};
  ind.txt.text = kEntryPrefix;
  ind.txt.len = kPrefixLen;
  ind.txt.page = page;
  IE.joinBlank = false;
}

void CloseIndexEntry() {
  IDX& ind = QvL.Glob.ind;
  if (!ind.flag) return;
  ind.flag = false;
  // Only the blank that a line end added to join a run goes; a run closed in
  // mid-line keeps every letter.
  if (IE.joinBlank && ind.txt.len > kPrefixLen) {
    --ind.txt.len;
    ind.txt.text.SetLength(ind.txt.len);
  }
  IE.joinBlank = false;
  CountEntry();
  FormatIndexEntry(ind.txt, 'I');
  WriteQV(ind.txt, IE.entryf);
}

void CollectMarkedText(QVLine& Line, uint8_t Mask) {
  if (Mask == 0) return;
  if (!Line.is_atr) {
    CloseIndexEntry();
    return;
  }
  const int len = Line.len;
  if (len <= 6) return;  // no text: an open entry stays open

  const unsigned char sp = QvL.SpaceChar;
  int i = 7;
  while (i < len && (Line.text.At(i) == sp || Line.text.At(i) == 0)) ++i;
  if (i == len) return;  // only blanks before the last character

  IDX& ind = QvL.Glob.ind;
  const int limit = IE.M + 4;
  for (; i <= len; ++i) {
    if (HasMarkBits(Mask, Line.attr.At(i))) {
      OpenIndexEntry(Line.page);
      if (ind.txt.len < limit) {
        ind.txt.text.SetLength(ind.txt.len);
        ind.txt.text.Add(Line.text.At(i));
        ind.txt.len = static_cast<int16_t>(ind.txt.text.Length());
        IE.joinBlank = false;
      }
    } else {
      CloseIndexEntry();
    }
  }
  // A run that reaches the line end gets one blank to join its continuation.
  if (ind.flag && ind.txt.len < limit) {
    ind.txt.text.SetLength(ind.txt.len);
    ind.txt.text.Add(sp);
    ind.txt.len = static_cast<int16_t>(ind.txt.text.Length());
    IE.joinBlank = true;
  }
}

void IndexLineStep(QVLine& Line, uint8_t Mask) {
  const unsigned char letter = Line.text.At(8);
  if (Line.text.At(7) == 0xC0 && (letter == 'I' || letter == 'J')) {
    CloseIndexEntry();  // a command record ends an open marked run
    CountEntry();
    QVLine e = Line;
    if (IsBitLit(EoPar, e.flag)) --e.len;  // the paragraph mark goes
    FormatIndexEntry(e, static_cast<char>(letter));
    e.is_atr = false;
    WriteQV(e, IE.entryf);
    return;
  }
  CollectMarkedText(Line, Mask);
}

void ReadParagraph(Paragraph& P, QVLine& Line, bool& EndOfBody) {
  P.pos = 1;
  EndOfBody = false;
  Line.is_eop = false;
  int n = 0;
  bool first = true;
  for (;;) {
    ReadQV(Line, EndOfBody);
    if (first) {
      P.start = Line.page;
      first = false;
    }
    const uint8_t ofs = static_cast<uint8_t>(Line.page - P.start);
    for (int i = 7; i <= Line.len && n < kMaxParagraph; ++i) {
      ++n;
      P.chars[n] = Line.text.At(i);
      P.pageofs[n] = ofs;
    }
    P.chars[n + 1] = ' ';
    P.pageofs[n + 1] = ofs;
    if (EndOfBody || Line.is_eop) break;
    if (n < kMaxParagraph) ++n;  // the space that joins two lines
  }
  P.len = static_cast<uint16_t>(n);
}

void NextWord(Paragraph& P, PStr& W) {
  const CharSet& letters = QvL.LettersTab;
  while (P.pos <= P.len && !letters[P.chars[P.pos]]) ++P.pos;
  P.wordstart = P.pos;
  W = PStr();
  while (P.pos <= P.len && letters[P.chars[P.pos]]) {
    W.Add(P.chars[P.pos]);
    ++P.pos;
  }
}

int FindWord(const PStr& W, const WordList& List) {
  int lo = 1, hi = List.count;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const PStr& e = List.words[mid - 1];
    if (Copy(e, 1, W.Length()) == W) return mid;
    // Byte order, a shorter text before its extensions.
    if (e.View().compare(W.View()) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

void MatchWordList(Paragraph& P, const WordList& List) {
  bool retry = false;
  uint16_t before = P.pos;
  PStr W;
  do {
    if (retry) {
      // A Hebrew word is tried a second time without its first letter.
      retry = false;
      Delete(W, 1, 1);
      ++P.wordstart;
    } else {
      before = P.pos;
      NextWord(P, W);
      retry = QvL.Glob.Language == 2;
    }
    if (W.Empty()) continue;
    const int k = FindWord(W, List);
    if (k == 0) continue;
    const PStr& E = List.words[k - 1];
    // The entry matches when all its characters agree with the paragraph from
    // the word on, across blanks and line joins, within the paragraph.
    if (P.wordstart + E.Length() - 1 > P.len) continue;
    if (std::memcmp(E.s, &P.chars[P.wordstart], E.Length()) != 0) continue;

    CountEntry();
    QVLine e;
    e.text = kEntryPrefix;
    e.text.Add(E);
    e.len = static_cast<int16_t>(e.text.Length());
    e.is_atr = false;
    e.page = P.start + P.pageofs[P.wordstart];
    FormatIndexEntry(e, 'I');
    if (IE.ShowLine) IE.ShowLine(e.text);
    WriteQV(e, IE.entryf);
  } while (!(P.pos == before && !retry));
}

PStr HexByte(int n) {
  static const char digits[] = "0123456789ABCDEF";
  PStr r;
  r.Add(static_cast<unsigned char>(digits[(n >> 4) & 0xF]));
  r.Add(static_cast<unsigned char>(digits[n & 0xF]));
  return r;
}

void WriteIndexLine(plat::TextFile& f, const PStr& s) {
  int c = 1;
  while (c <= s.Length() && s.At(c) == QvL.SpaceChar) ++c;
  std::string line = "11";
  line += HexByte(c).View();
  line += HexByte(QvL.Glob.Width).View();
  line += Copy(s, c, PStr::kMax).View();
  line += static_cast<char>(QvL.EoParChar);
  plat::WriteLn(f, line);
}
