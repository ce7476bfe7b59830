// The index generator: two passes over the listed documents into an entry
// file, the sort, five rewriting steps over temporaries and the index document.
//
// Files (all in the directory of argument 5, which is put in front of every
// name unchanged):
//   output name  the index document, put in place when the run has finished
//                it; until then the earlier file stays as it was
//   work name    the output name with the extension "$$$" (lists/listoutput.h):
//                during passes 1 and 2 the entry file (one entry line each),
//                at the end the index document; erased at every other end
//   "$$$xf6"     the five header records of the first listed document, its
//                name field made from the output name
//   "$$$xf1"     the entry lines in sorted order
//   "$$$xf2"     the same without repeated lines
//   "$$$xf3"     one line per entry text, with all its pages
//   "$$$xf4"     main entries and sub-entry lines
//   "$$$xf5"     the index lines, wrapped
// The sort engine's "STEMP" work files lie in the current directory.
//
// Sort record, 768 bytes:
//   offset 0    sort key: length byte + the entry line translated character by
//               character through CollateTable
//   offset 256  256 bytes that carry nothing
//   offset 512  the entry line: length byte + up to 255 characters
#include "lists/qvindx.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docformat/pstring.h"
#include "docformat/qvl.h"
#include "lists/index_entry.h"
#include "lists/listoutput.h"
#include "lists/sortresult.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "sortengine/collate.h"
#include "sortengine/sort.h"
#include "textwin/ezwindow.h"

void (*QvindxStatusProbe)() = nullptr;

namespace {

constexpr uint16_t kRecLen = 768;
constexpr int kKeyOfs = 0;
constexpr int kLineOfs = 512;

enum Temp { kXf1, kXf2, kXf3, kXf4, kXf5, kXf6, kTempCount };
const char* const kTempNames[kTempCount] = {"$$$xf1", "$$$xf2", "$$$xf3", "$$$xf4", "$$$xf5", "$$$xf6"};

// Where a document's body starts in pass 1, so that pass 2 numbers its pages
// the same way.
struct DocStart {
  int32_t page;
  bool pg_brk_req;
  bool ignore_P;
};

struct QvindxState {
  // Command line.
  std::string listName, outName, dir;
  uint8_t mask = 0;
  bool pageFromHeader = false;

  plat::TextFile listf;
  plat::TextFile hdrf;     // "$$$xf6"
  plat::TextFile in, out;  // the two files of a rewriting step
  std::string tempPath[kTempCount];
  bool created[kTempCount] = {};

  unsigned char pageSep = ',';  // between the page numbers of one entry
  std::vector<DocStart> starts;
  WordList words;
  Paragraph par;

  // The sort.
  int32_t lines = 0;
  uint32_t comparisons = 0;
};

// The run's state lives until the end of the exit chain, which erases the
// temporaries after every end of the program.
std::unique_ptr<QvindxState> g_state;
QvindxState* S = nullptr;

void Probe() {
  if (QvindxStatusProbe) QvindxStatusProbe();
}

void Show(std::string_view s) {
  plat::WriteLn(s);
  Probe();
}

void ShowPStr(const PStr& s) { Show(s.View()); }

PStr Blanks(int n) {
  PStr r;
  for (int i = 0; i < n; ++i) r.Add(QvL.SpaceChar);
  return r;
}

bool AllBlank(const PStr& s) {
  for (int i = 1; i <= s.Length(); ++i)
    if (s.At(i) != QvL.SpaceChar) return false;
  return true;
}

// The next line of a text file, false when no byte remains.
bool NextLine(plat::TextFile& f, PStr& line) {
  if (plat::TextEof(f)) return false;
  std::size_t n = 0;
  plat::ReadLn(f, line.s, &n);
  line.len = static_cast<uint8_t>(n);
  return true;
}

void PutLine(plat::TextFile& f, const PStr& s) { plat::WriteLn(f, s.View()); }

// The attribute mask: a decimal number, leading blanks allowed; anything else
// (a text that is no number, or no byte) counts as 0.
uint8_t ParseMask(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return 0;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    if (v > 255) return 0;
  }
  return static_cast<uint8_t>(v);
}

// Every temporary that this run made is closed and erased at every end of the
// program: nothing reads them afterwards.
void EraseTemporaries() {
  if (!S) return;
  for (plat::TextFile* f : {&S->in, &S->out, &S->hdrf, &S->listf})
    if (f->IsOpen()) plat::TextClose(*f);
  for (int t = 0; t < kTempCount; ++t)
    if (S->created[t]) plat::FileErase(S->tempPath[t]);
}

// A temporary counts as the run's own only once it was created: one that is
// refused (a symlink or a FIFO in its place) is left alone at the end.
void CreateTemp(plat::TextFile& f, Temp t) {
  plat::Rewrite(f, S->tempPath[t], /*fixedName=*/true);
  S->created[t] = true;
}

// ---- Status window ----

void OpenStatusWindow() {
  using namespace textwin;
  winit();
  const string9 border("\xC9\xCD\xBB\xBA\x20\xBA\xC8\xCD\xBC");
  wdefine(1, 20, 12, 60, 18, 1, border, stringHdr("< INDEX >"), stringHdr(""), 7, 0, 0, 7);
  wopen(1);
}

// ---- Pass 1: command records and marked runs ----

// Reads the list up to its empty line; true when that line was met (a word
// list may follow it).
bool Pass1(QVLine& line) {
  PStr name;
  bool first = true;
  while (NextLine(S->listf, name)) {
    if (name.Empty()) return true;
    const std::string full = S->dir + name.Str();
    Show(full);
    plat::Reset(QvL.qvf, full);
    InitQV(line, S->hdrf, PStr(S->outName));
    if (first) {
      first = false;
      SetEntryWidths(QvL.Glob.Width, QvL.Glob.Language);
      S->pageSep = QvL.Glob.Language == 1 ? ',' : 0xAC;
    }
    S->starts.push_back({line.page, line.pg_brk_req, QvL.ignore_P});
    bool end = false;
    for (;;) {
      ReadQV(line, end);
      if (end) break;
      IndexLineStep(line, S->mask);
    }
    CloseIndexEntry();
    plat::Close(QvL.qvf);
  }
  return false;
}

// ---- Word list ----

void SkipHeader() {
  PStr rec;
  for (int r = 0; r < 5; ++r) NextLine(QvL.qvf, rec);
}

void ReadWordList(const std::string& full) {
  plat::Reset(QvL.qvf, full);
  SkipHeader();
  WordList& w = S->words;
  QVLine line;
  bool end = false;
  while (w.count < kMaxWords) {
    ReadQV(line, end);
    if (end) break;
    int len = line.len;
    if (line.is_eop) --len;  // the paragraph mark goes
    w.words[w.count++] = Copy(line.text, 7, std::min(len - 6, kMaxWordLen));
  }
  plat::Close(QvL.qvf);
  for (int i = 0; i < w.count - 1; ++i)
    for (int j = i + 1; j < w.count; ++j)
      if (w.words[i].View().compare(w.words[j].View()) > 0) std::swap(w.words[i], w.words[j]);
}

// ---- Pass 2: the word list over the documents' paragraphs ----

void Pass2(QVLine& line) {
  plat::Reset(S->listf, S->listName);
  PStr name;
  std::size_t doc = 0;
  while (NextLine(S->listf, name) && !name.Empty() && doc < S->starts.size()) {
    const std::string full = S->dir + name.Str();
    Show(full);
    plat::Reset(QvL.qvf, full);
    SkipHeader();
    const DocStart& st = S->starts[doc++];
    line.page = st.page;
    line.pg_brk_req = st.pg_brk_req;
    QvL.ignore_P = st.ignore_P;
    bool end = false;
    ReadParagraph(S->par, line, end);
    while (!end) {
      MatchWordList(S->par, S->words);
      ReadParagraph(S->par, line, end);
    }
    plat::Close(QvL.qvf);
  }
  plat::Close(S->listf);
}

// ---- Sort ----

void IndexSortInput() {
  std::array<uint8_t, kRecLen> rec{};
  PStr line;
  const uint8_t* table = sortengine::Collate().CollateTable;
  for (int32_t i = 0; i < S->lines && NextLine(IE.entryf, line); ++i) {
    rec[kKeyOfs] = line.len;
    for (int k = 0; k < line.len; ++k) rec[kKeyOfs + 1 + k] = table[line.s[k]];
    rec[kLineOfs] = line.len;
    std::memcpy(&rec[kLineOfs + 1], line.s, line.len);
    if (!sortengine::SortRelease(rec.data())) {
      Show("Error in input");
      lists::FailRun("qvindx: the sort refused an entry line (work files or memory); " + S->dir + S->outName +
                     " was not written");
    }
  }
}

// Byte-wise string order, a shorter text before its extensions.
int CompareStr(const uint8_t* a, const uint8_t* b) {
  const int la = a[0], lb = b[0];
  const int c = std::memcmp(a + 1, b + 1, static_cast<std::size_t>(std::min(la, lb)));
  if (c != 0) return c;
  return la - lb;
}

// Keys first; entries that collate equal are ordered by their own bytes, so
// that repeats always come out side by side.
bool IndexSortLess(const void* pa, const void* pb) {
  const uint8_t* a = static_cast<const uint8_t*>(pa);
  const uint8_t* b = static_cast<const uint8_t*>(pb);
  if (++S->comparisons % 32 == 0) {
    plat::Write('s');
    Probe();
  }
  const int c = CompareStr(a + kKeyOfs, b + kKeyOfs);
  if (c != 0) return c < 0;
  return CompareStr(a + kLineOfs, b + kLineOfs) < 0;
}

void IndexSortOutput() {
  std::array<uint8_t, kRecLen> rec{};
  while (sortengine::SortReturn(rec.data()))
    plat::WriteLn(S->out, std::string_view(reinterpret_cast<const char*>(&rec[kLineOfs + 1]), rec[kLineOfs]));
}

// ---- Rewriting steps ----

void OpenStep(Temp from, Temp to) {
  plat::Reset(S->in, S->tempPath[from]);
  CreateTemp(S->out, to);
}

void CloseStep() {
  plat::Close(S->in);
  plat::Close(S->out);
}

// "$$$xf1" -> "$$$xf2": a line equal to the one before it goes.
void PassXf2() {
  OpenStep(kXf1, kXf2);
  PStr line, prev;
  bool first = true;
  while (NextLine(S->in, line)) {
    if (first || !(line == prev)) PutLine(S->out, line);
    prev = line;
    first = false;
  }
  CloseStep();
}

// The page text of an entry line: the rest after K, leading blanks removed;
// reversed into Hebrew-mode digits in Hebrew documents.
PStr PageText(const PStr& line) {
  PStr p = Copy(line, IE.K + 1, PStr::kMax);
  while (p.At(1) == QvL.SpaceChar && p.Length() > 0) Delete(p, 1, 1);
  if (QvL.Glob.Language == 2) p = HebRevStr(p);
  return p;
}

// "$$$xf2" -> "$$$xf3": one line per entry text, its pages joined.
void PassXf3() {
  OpenStep(kXf2, kXf3);
  PStr line, key, pages;
  bool have = false;
  while (NextLine(S->in, line)) {
    const PStr k = Copy(line, 1, IE.K);
    if (have && k == key) {
      pages.Add(S->pageSep);
      pages.Add(QvL.SpaceChar);
      pages.Add(PageText(line));
      continue;
    }
    if (have) PutLine(S->out, key + pages);
    key = k;
    pages = PageText(line);
    have = true;
  }
  if (have) PutLine(S->out, key + pages);
  CloseStep();
}

// "$$$xf3" -> "$$$xf4": a main entry with sub-entries becomes a main line and
// one line per sub-entry. False when a main entry stands both bare and with
// sub-entries.
bool PassXf4() {
  OpenStep(kXf3, kXf4);
  const int M = IE.M;
  PStr line, prevMain;
  while (NextLine(S->in, line)) {
    const PStr main = Copy(line, 1, M);
    const PStr sub = Copy(line, M + 1, M);
    PStr subLine = Blanks(1);
    subLine.Add(Copy(line, M + 1, PStr::kMax));
    if (!(main == prevMain)) {
      prevMain = main;
      if (!AllBlank(sub)) {
        PutLine(S->out, main);
        PutLine(S->out, subLine);
      } else if (!AllBlank(main)) {
        PutLine(S->out, line);
      }
    } else if (AllBlank(sub)) {
      PStr msg("Error !");
      msg.Add(line);
      ShowPStr(msg);
      CloseStep();
      return false;
    } else {
      PutLine(S->out, subLine);
    }
  }
  CloseStep();
  return true;
}

// "$$$xf4" -> "$$$xf5": the page list after the entry text, lines wrapped
// above M + 4 characters after a page separator.
void PassXf5() {
  OpenStep(kXf4, kXf5);
  const int M = IE.M, K = IE.K;
  const unsigned char sp = QvL.SpaceChar;
  const int width = M + 4;
  PStr line;
  while (NextLine(S->in, line)) {
    PStr head, pages;
    if (line.At(1) == sp) {
      head = Copy(line, 1, M + 1);
      pages = Copy(line, M + 2, PStr::kMax);
    } else {
      head = Copy(line, 1, K);
      pages = Copy(line, K + 1, PStr::kMax);
    }
    while (head.Length() > 0 && head.At(head.Length()) == sp) head.SetLength(head.Length() - 1);
    PStr l = head;
    if (!pages.Empty()) {
      l.Add(S->pageSep);
      l.Add(sp);
      l.Add(sp);
      l.Add(pages);
    }
    while (l.Length() > width) {
      // Cut after the last separator within the width. A line with none
      // there (or only in its first two columns, which would not shorten it)
      // is cut at the width, so every round makes the line shorter.
      int j = width;
      while (j > 2 && l.At(j) != S->pageSep) --j;
      if (j <= 2) j = width;
      PutLine(S->out, Copy(l, 1, j));
      PStr rest = Blanks(2);
      rest.Add(Copy(l, j + 1, PStr::kMax));
      l = rest;
    }
    PutLine(S->out, l);
  }
  CloseStep();
}

// The index document: the header records, then the index lines with a
// heading before each new initial letter, then the empty end record.
void WriteIndex() {
  plat::TextFile& outf = IE.entryf;  // the work file again, the entries being sorted
  lists::ReopenOutput();
  PStr line;
  plat::Reset(S->in, S->tempPath[kXf6]);
  while (NextLine(S->in, line)) PutLine(outf, line);
  plat::Close(S->in);

  const uint8_t* table = sortengine::Collate().CollateTable;
  plat::Reset(S->in, S->tempPath[kXf5]);
  unsigned char prevHead = '!';
  while (NextLine(S->in, line)) {
    // Sub-entry and continuation lines begin with SpaceChar and never get a
    // heading, also where the table does not collate SpaceChar as a blank
    // (0xA0 in a Spanish index); nor does the empty line of a main entry
    // left empty.
    const unsigned char c = table[line.At(1)];
    if (c != prevHead && c != 0x20 && !line.Empty() && line.At(1) != QvL.SpaceChar) {
      PStr heading = Blanks(4);
      heading.Add(c);
      WriteIndexLine(outf, PStr());
      WriteIndexLine(outf, heading);
      WriteIndexLine(outf, PStr());
      prevHead = c;
    }
    WriteIndexLine(outf, line);
  }
  plat::Close(S->in);
  plat::WriteLn(outf, "");  // every reader of the format stops at this record
  lists::PublishOutput();
}

int Run(const plat::Args& args) {
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  if (args.size() < 2) {
    plat::ConErr("Usage: qvindx <list file> <output name> <attribute mask> <page flag> <directory>\r\n");
    return 0;
  }

  // Module starts in dependency order: screen, windows, reader, own modules.
  // The output's exit handler goes first, so that it runs after the screen
  // is back.
  lists::ListOutputInit();
  textwin::EzBuild build;
  build.videoModeCheck = true;
  textwin::EzWindowStart(build);
  QvLInit();
  IndexEntryInit();
  sortengine::InitCollate();
  sortengine::SortEngineInit();

  g_state = std::make_unique<QvindxState>();
  S = g_state.get();
  QvindxState& state = *S;
  plat::AddExitProc([] {
    EraseTemporaries();
    S = nullptr;
    g_state.reset();
  });

  OpenStatusWindow();
  state.listName = arg(0);
  state.outName = arg(1);
  state.mask = ParseMask(arg(2));
  state.pageFromHeader = !arg(3).empty() && (arg(3)[0] == 'T' || arg(3)[0] == 't');
  state.dir = arg(4);
  for (int t = 0; t < kTempCount; ++t) state.tempPath[t] = state.dir + kTempNames[t];
  QvL.idx_page = state.pageFromHeader;
  IE.ShowLine = ShowPStr;

  CreateTemp(state.hdrf, kXf6);
  lists::OpenOutput(IE.entryf, state.dir + state.outName);
  plat::Reset(state.listf, state.listName);
  Show("");

  QVLine line;
  const bool listGoesOn = Pass1(line);
  std::string wordListName;
  {
    PStr next;
    if (listGoesOn && NextLine(state.listf, next) && !next.Empty()) wordListName = next.Str();
  }
  plat::Close(state.listf);
  if (!wordListName.empty()) {
    ReadWordList(state.dir + wordListName);
    Pass2(line);
  }

  plat::Close(state.hdrf);
  plat::Close(IE.entryf);

  // The ends the program decides itself leave the entry file as the output.
  if (QvL.Glob.Index == 0) {  // no entry: the output is empty
    lists::PublishOutput();
    return 0;
  }
  const int language = QvL.Glob.Language;
  if (language < 1 || language > 3) {
    Show("");
    Show("Error, id=" + std::to_string(language));
    lists::PublishOutput();
    return 0;
  }
  QvL.EoParChar = language == 2 ? 0xC3 : 0x03;
  sortengine::SelectLanguage(sortengine::LanguageSet::Index, language);

  // Sorting.
  const std::string entryName = lists::OutputWorkName(state.dir + state.outName);
  plat::Reset(IE.entryf, entryName);
  {
    PStr l;
    while (NextLine(IE.entryf, l)) ++state.lines;
  }
  plat::Close(IE.entryf);
  Show("sorting ... Number of lines :" + std::to_string(state.lines));

  plat::Reset(IE.entryf, entryName);
  CreateTemp(state.out, kXf1);
  const uint8_t result = sortengine::Sort(state.lines, kRecLen, "", IndexSortInput, IndexSortLess, IndexSortOutput);
  plat::Close(IE.entryf);
  plat::Close(state.out);
  if (result != sortengine::kSortOK) {
    // Nothing is put under the output name; the earlier index stays.
    const char* text = lists::SortResultText(result);
    if (text) Show(text);
    std::string why = text ? std::string(text).substr(2) : "result " + std::to_string(result);
    lists::FailRun("qvindx: the sort failed (" + why + "); " + state.dir + state.outName + " was not written");
  }

  PassXf2();
  PassXf3();
  if (!PassXf4()) {
    lists::PublishOutput();  // the entry file as the output
    return 0;
  }
  PassXf5();
  WriteIndex();
  return 0;
}

}  // namespace

int QvindxMain(const plat::Args& args) { return Run(args); }
