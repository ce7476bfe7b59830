// docstat: the program body (StatisticsMain), the counting (CountDocuments)
// and the word scanner.
#include "docutil/docstat.h"

#include <string>

#include "docformat/qvl.h"
#include "docformat/xtable.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

void (*DocstatMessageProbe)() = nullptr;

namespace docstat {

namespace {

constexpr uint8_t kWindow = 1;
constexpr const char* kHeaderCopy = "$$$xf2";  // the first document's header, made and erased

struct ScanState {
  PStr line;
  int len = 0;
  int pos = 0;
  int wordStart = 0, wordEnd = 0;
  PStr word;
};

struct StatState {
  PStr listName, nameArg, dir;
  plat::TextFile listf;
  QVLine line;
  int16_t languageId = 0;
  Totals totals;
  ScanState scan;
};

StatState S;

PStr Arg(const plat::Args& args, std::size_t i) { return i < args.size() ? PStr(args[i]) : PStr(); }

PStr Bytes(std::initializer_list<unsigned char> b) {
  PStr r;
  for (unsigned char c : b) r.Add(c);
  return r;
}

// Screen texts of the Hebrew window, code page 862 in visual order.
PStr HebrewTitle() { return Bytes({0x20, 0x84, 0x97, 0x89, 0x88, 0x91, 0x89, 0x88, 0x88, 0x91, 0x20}); }
PStr HebrewFooter() { return Bytes({0x20, 0x9A, 0x80, 0x96, 0x8C, 0x20, 0x45, 0x53, 0x43, 0x20}); }
PStr HebrewLinesLabel() {
  return Bytes({0x20, 0x3D, 0x20, 0x9A, 0x85, 0x98, 0x85, 0x99, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E});
}
PStr HebrewWordsLabel() {
  return Bytes({0x20, 0x3D, 0x20, 0x8D, 0x89, 0x8C, 0x89, 0x8E, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E});
}
PStr HebrewCharsLabel() {
  return Bytes({0x20, 0x3D, 0x20, 0x20, 0x8D, 0x89, 0x85, 0x9A, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E});
}

// The next line of the list file: false at its end or at an empty line.
bool NextListName(PStr& name) {
  if (plat::TextEof(S.listf)) return false;
  std::size_t n = 0;
  plat::ReadLn(S.listf, name.s, &n);
  name.len = static_cast<uint8_t>(n);
  return !name.Empty();
}

// The first document's header: its settings (the language) are taken through
// InitQV, which copies the five records into "$$$xf2".
void TakeFirstDocument() {
  PStr first;
  plat::Reset(S.listf, S.listName.View());
  bool have = NextListName(first);
  plat::Close(S.listf);
  if (!have) {
    // No document listed: nothing to count, shown in English.
    S.languageId = 1;
    return;
  }
  plat::Reset(QvL.qvf, (S.dir + first).View());
  QvL.first_file = true;
  plat::TextFile hdrf;
  plat::Rewrite(hdrf, kHeaderCopy, true);
  InitQV(S.line, hdrf, S.nameArg);
  plat::Close(hdrf);
  plat::Erase(kHeaderCopy);
  plat::Close(QvL.qvf);
  S.languageId = QvL.Glob.Language;
}

void OpenWindow() {
  using namespace textwin;
  const bool english = S.languageId == 1;
  PStr title, footer;
  title.Add(0xB5);
  title.Add(english ? PStr(" Statistics ") : HebrewTitle());
  title.Add(0xC6);
  footer.Add(0xB5);
  footer.Add(english ? PStr(" ESC to exit ") : HebrewFooter());
  footer.Add(0xC6);
  const string9 frame = Bytes({0xC9, 0xCD, 0xBB, 0xBA, 0x20, 0xBA, 0xC8, 0xCD, 0xBC});
  wdefine(kWindow, 20, 12, 60, 18, 1, frame, title, footer, 7, 0, 0, 7);
  wopen(kWindow);
}

// One line record: its words and characters.
void CountLine(const QVLine& l) {
  int L = l.len - (IsBitLit(EoPar, l.flag) ? 1 : 0);
  PStr s = Copy(l.text, 1, L);
  SetScanLine(Copy(s, 7, L - 6));
  for (;;) {
    NextScanWord();
    if (!HaveWord()) break;
    ++S.totals.words;
  }
  int i = 7;
  while (i <= L && s.At(i) == 0) ++i;
  if (L >= 6) S.totals.chars += L - i + 1;
}

void CountDocuments() {
  S.totals = Totals{};
  PStr name;
  while (NextListName(name)) {
    PStr full = S.dir + name;
    PStr shown("  ");
    shown.Add(full);
    shown.Add("  ");
    plat::WriteLn(shown.View());
    plat::Reset(QvL.qvf, full.View());
    PStr rec;
    for (int r = 1; r <= 5; ++r) {
      std::size_t n = 0;
      plat::ReadLn(QvL.qvf, rec.s, &n);
    }
    bool eofile = false;
    ReadQV(S.line, eofile);
    // A document whose body is empty has no line to count.
    while (!eofile) {
      CountLine(S.line);
      ReadQV(S.line, eofile);
      ++S.totals.lines;
    }
    plat::Close(QvL.qvf);
  }
}

std::string Right9(int32_t v) {
  std::string n = std::to_string(v);
  return n.size() < 9 ? std::string(9 - n.size(), ' ') + n : n;
}

// The last line has no line end: on the window's bottom row one would
// scroll the window and take its top line away. The totals are kept for after
// the screen too, since the window goes with it.
void ShowTotals() {
  const Totals& t = S.totals;
  std::string rows[3];
  if (S.languageId == 1) {
    rows[0] = " Number of Lines = " + std::to_string(t.lines);
    rows[1] = " Number of Words = " + std::to_string(t.words);
    rows[2] = " Number of Chars = " + std::to_string(t.chars);
  } else {
    rows[0] = Right9(t.lines) + HebrewLinesLabel().Str();
    rows[1] = Right9(t.words) + HebrewWordsLabel().Str();
    rows[2] = Right9(t.chars) + HebrewCharsLabel().Str();
  }
  plat::WriteLn(rows[0]);
  plat::WriteLn(rows[1]);
  plat::Write(rows[2]);
  for (const std::string& r : rows) plat::NoteAfterScreen(r);
}

}  // namespace

const Totals& RunTotals() { return S.totals; }

void SetScanLine(const PStr& s) {
  S.scan = ScanState{};
  S.scan.line = s;
  S.scan.len = s.len;
}

bool IsSeparatorAt(const PStr& s, int i) { return QvL.WordSeparatorsTab.test(s.At(i)); }

bool SkipSeparators() {
  ScanState& c = S.scan;
  ++c.pos;
  while (c.pos <= c.len && IsSeparatorAt(c.line, c.pos)) ++c.pos;
  return c.pos <= c.len;
}

bool SkipWordChars() {
  ScanState& c = S.scan;
  ++c.pos;
  while (c.pos <= c.len && !IsSeparatorAt(c.line, c.pos)) ++c.pos;
  return c.pos <= c.len;
}

void NextScanWord() {
  ScanState& c = S.scan;
  c.word = PStr();
  if (c.pos > c.len || !SkipSeparators()) return;
  c.wordStart = c.pos;
  SkipWordChars();
  c.wordEnd = c.pos;
  c.word = Copy(c.line, c.wordStart, c.wordEnd - c.wordStart);
}

bool HaveWord() { return !S.scan.word.Empty(); }

const PStr& ScanWord() { return S.scan.word; }

}  // namespace docstat

int DocstatMain(const plat::Args& args) {
  using namespace docstat;
  S = StatState{};
  // Module starts: screen, cursor and windows, translation table, line reader.
  textwin::EzWindowStart();
  zph_xt::Init();
  QvLInit();
  textwin::winit();
  if (args.empty() || args[0].empty()) {
    plat::WriteLn("Usage: docstat listfile name directory");
    plat::NoteAfterScreen("Usage: docstat listfile name directory");
    return 0;
  }
  S.listName = Arg(args, 0);
  S.nameArg = Arg(args, 1);
  S.dir = Arg(args, 2);

  TakeFirstDocument();
  if (S.languageId < 1 || S.languageId > 3) {
    std::string msg = "Error, id=" + std::to_string(S.languageId);
    plat::WriteLn();
    plat::WriteLn(msg);
    plat::NoteAfterScreen(msg);
    if (DocstatMessageProbe) DocstatMessageProbe();
    return 0;
  }

  plat::Reset(S.listf, S.listName.View());
  OpenWindow();
  CountDocuments();
  plat::Close(S.listf);
  ShowTotals();
  while (textwin::GetKey() != textwin::ESC) {
  }
  textwin::wclose(kWindow);
  textwin::wdispose(kWindow);
  return 0;
}
