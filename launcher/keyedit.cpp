// The sort-key file editor: the key type (fixed columns or fields at a
// separator), the list of key lines and the definition of one key line. What
// it writes is the grammar of lists/sortkeys.h, which the lexicon sorter
// reads.
#include <string>

#include "launcher_internal.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezfield.h"
#include "textwin/ezkeys.h"
#include "textwin/ezwindow.h"

namespace launcher {

namespace {

using namespace textwin;

constexpr int kMaxKeys = lists::kEditorMaxKeyLines;
constexpr int kShownKeyLine = 20;  // the list row holds this much of a key line

PStr& Slot(int k) { return L().slots[static_cast<size_t>(k - 1)]; }

// Keys that end the key-type and key-field entries.
CharSet TypeTerms() { return CharsOf({CR, F10, UpKey, PgUpKey, DownKey, PgDnKey}); }

void WriteTypeLine() {
  const LauncherState& s = L();
  plat::GotoXY(1, 1);
  if (s.english) {
    plat::Write(s.variable ? "Variable" : "Fixed   ");
    plat::Write(" length");
  } else {
    plat::Write(HebrewTypeLine(s.variable).View());
  }
  plat::ClrEol();
}

// The separator row: the label and the separator, or (Hebrew) the separator
// and the label after it.
void WriteSeparatorRow(const PStr& label) {
  const LauncherState& s = L();
  plat::GotoXY(1, 2);
  if (s.english) {
    plat::Write(label.View());
    plat::Write(s.separator.View());
  } else {
    plat::Write(s.separator.Empty() ? std::string_view(" ") : s.separator.View());
    plat::Write(HebrewSeparatorLabel().View());
  }
}

void ShowAllKeyLines(int current) {
  const LauncherState& s = L();
  wactive(s.listWin);
  for (int k = 1; k <= s.n; ++k) ShowKeyLine(k, k == current);
  if (s.n < kMaxKeys) {
    plat::GotoXY(1, s.n + 1);
    plat::ClrEol();
  }
}

// Reads the key file into the editor; false when it cannot be opened or read.
bool ReadKeyFile() {
  LauncherState& s = L();
  plat::TextFile t;
  if (plat::TextReset(t, KeyFileName(s.keyName).View()) != 0) return false;
  std::string line;
  bool ok = plat::TextReadLine(t, line) == 0;
  if (ok) {
    s.separator = PStr();
    const int sep = lists::ParseSeparatorLine(PStr(line));
    if (sep >= 0) s.separator.Add(static_cast<unsigned char>(sep));
    s.variable = sep >= 0;
    // At least one key line is read: a file of the separator line alone
    // gives one empty key line.
    do {
      if (plat::TextReadLine(t, line) != 0) {
        ok = false;
        break;
      }
      if (s.n < kMaxKeys)
        Slot(++s.n) = PStr(line);
      else
        s.beyond.emplace_back(line);
    } while (!plat::TextEof(t));
  }
  plat::TextClose(t);
  return ok;
}

// Writes the separator line and the key lines anew; nothing when the file
// cannot be created.
void WriteKeyFile() {
  const LauncherState& s = L();
  plat::TextFile t;
  if (plat::TextRewrite(t, KeyFileName(s.keyName).View()) != 0) return;
  plat::TextWriteLn(t, lists::FormatSeparatorLine(s.variable ? s.separator.At(1) : -1).View());
  for (int k = 1; k <= s.n; ++k) plat::TextWriteLn(t, Slot(k).View());
  for (const PStr& line : s.beyond) plat::TextWriteLn(t, line.View());
  plat::TextClose(t);
}

}  // namespace

void ShowKeyLine(int k, bool current) {
  std::string number = std::to_string(k);
  number.insert(0, 3 - std::min<size_t>(3, number.size()), ' ');
  plat::GotoXY(1, k);
  if (current) {
    wreverse();
    plat::HighVideo();
  } else {
    wnormal();
  }
  plat::Write(number);
  plat::Write(' ');
  plat::Write(Copy(Slot(k), 1, kShownKeyLine).View());
  plat::Write(' ');
  wnormal();
  plat::ClrEol();  // what a longer text left there before
}

void EditKeyType() {
  LauncherState& s = L();
  const uint8_t previous = wcurrent();
  wactive(s.typeWin);
  plat::ClrScr();
  WriteTypeLine();
  PStr type(s.variable ? "V" : "F");
  uint8_t key = 0;
  do {
    wreverse();
    ReadField(type, 1, 1, 1, CharsOf({'F', 'V', 'f', 'v'}), TypeTerms(), key);
    wnormal();
  } while (type.Empty());
  s.variable = UpKeyCase(type.At(1)) == 'V';
  if (!s.variable) s.separator = PStr();
  WriteTypeLine();
  if (s.variable) {
    WriteSeparatorRow("Separator: ");
    const uint8_t col = s.english ? 12 : 1;
    PStr sep = s.separator;
    do {
      wreverse();
      ReadField(sep, 1, col, 2, CharRange(lists::kSeparatorMin, lists::kSeparatorMax), TypeTerms(), key);
      wnormal();
    } while (sep.Empty());
    s.separator = sep;
  }
  wactive(previous);
}

void EditKeyField(int k) {
  const LauncherState& s = L();
  const ScreenTexts& t = Texts();
  const uint8_t w = wfree();
  wdefine(w, 33, static_cast<uint8_t>(k + 3), 80, static_cast<uint8_t>(k + 9), 1, regbox, t.fieldTitle, t.fieldFooter,
          7, 0, 7, 0);
  wopen(w);

  lists::KeyLineFields parts = lists::SplitKeyLine(Slot(k));
  std::array<PStr*, 4> fields = {&parts.type, &parts.direction, &parts.a, &parts.b};
  const std::array<PStr, 4>& prompts = s.variable ? t.promptsVariable : t.promptsFixed;
  const uint8_t valueCol = s.english ? 31 : 2;
  const uint8_t promptCol = s.english ? 1 : 4;
  for (int i = 0; i < 4; ++i) {
    plat::GotoXY(promptCol, i + 1);
    plat::Write(prompts[static_cast<size_t>(i)].View());
  }
  for (int i = 0; i < 4; ++i) {
    plat::GotoXY(valueCol, i + 1);
    plat::Write(fields[static_cast<size_t>(i)]->View());
  }

  const int widths[4] = {1, 1, 3, 3};
  const CharSet allowed[4] = {CharsOf({'A', 'N', 'S', 'a', 'n', 's'}), CharsOf({'D', 'U', 'd', 'u'}),
                              EzState().DecChars, EzState().DecChars};
  const CharSet terms = CharsOf({CR, F10, UpKey, PgUpKey, DownKey, PgDnKey, ESC});
  int i = 0;
  uint8_t key = 0;
  for (;;) {
    do {
      EditField(*fields[static_cast<size_t>(i)], widths[i], valueCol, static_cast<uint8_t>(i + 1), allowed[i], terms,
                key, 0, 0);
    } while (fields[static_cast<size_t>(i)]->Empty());
    if (key == ESC || key == F10) break;
    if (key == CR || key == DownKey)
      i = (i + 1) % 4;
    else if (key == UpKey)
      i = (i + 3) % 4;
  }
  if (key != ESC) {
    parts.type.Set(1, UpKeyCase(parts.type.At(1)));
    parts.direction.Set(1, UpKeyCase(parts.direction.At(1)));
    Slot(k) = lists::JoinKeyLine(parts);
  }
  wclose(w);
  wdispose(w);
}

void EditKeyFile() {
  LauncherState& s = L();
  const ScreenTexts& t = Texts();
  s.typeWin = wfree();
  wdefine(s.typeWin, 1, 4, 30, 7, 1, regbox, t.keyTypeTitle, t.keyTypeFooter, 7, 0, 7, 0);
  wopen(s.typeWin);
  s.listWin = wfree();
  wdefine(s.listWin, 4, 8, 30, 24, 1, regbox, t.fieldsTitle, t.fieldsFooter, 7, 0, 7, 0);
  wopen(s.listWin);
  wactive(s.typeWin);

  for (PStr& slot : s.slots) slot = lists::kNewKeyLine;
  s.n = 0;
  s.beyond.clear();
  s.separator = PStr();
  s.variable = false;
  if (!ReadKeyFile()) {
    // Missing or unreadable: a new set of fixed columns.
    for (PStr& slot : s.slots) slot = lists::kNewKeyLine;
    s.n = 0;
    s.beyond.clear();
    s.separator = PStr();
    s.variable = false;
    plat::GotoXY(5, 1);
    plat::Write(t.fixedField.View());
  } else if (s.variable) {
    plat::GotoXY(1, 1);
    plat::Write(t.variableLength.View());
    WriteSeparatorRow("Separator: ");
  } else {
    plat::GotoXY(1, 1);
    plat::Write(t.fixedField.View());
  }
  ShowAllKeyLines(0);
  wactive(s.typeWin);

  EditKeyType();
  int k = 1;
  uint8_t key = 0;
  for (;;) {
    if (k < 1) {
      k = 1;
      EditKeyType();
    }
    if (k > kMaxKeys) k = kMaxKeys;
    if (k > s.n) s.n = k;  // a slot below the last key line becomes one
    ShowAllKeyLines(k);
    key = GetKey();
    if (key == ESC || key == F10) break;
    switch (key) {
      case InsKey:
        if (s.n >= kMaxKeys) {
          Beep();  // the editor holds 15 key lines
          break;
        }
        ++s.n;
        for (int j = s.n; j > k; --j) Slot(j) = Slot(j - 1);
        ShowAllKeyLines(k);
        EditKeyField(k);
        break;
      case CR:
        EditKeyField(k);
        break;
      case UpKey:
        --k;
        break;
      case DownKey:
        ++k;
        break;
      case DelKey:
        --s.n;
        if (k == s.n + 1) {
          --k;  // the last line is dropped; its slot keeps the text
        } else {
          for (int j = k; j <= s.n; ++j) Slot(j) = Slot(j + 1);
        }
        ShowAllKeyLines(0);
        break;
      default:
        break;
    }
  }
  if (key == F10) WriteKeyFile();
  wclose(s.listWin);
  wdispose(s.listWin);
  wclose(s.typeWin);
  wdispose(s.typeWin);
}

}  // namespace launcher
