// convert45: the old-release converter (ConvertOldFiles).
//
// Old header block, the first 256 bytes of a line-record document (offsets
// 0-based; two-character values are ASCII text):
//
//   0..125    header record 1 (hexadecimal fields)
//   126, 127  CR LF
//   128..253  header record 2: ruler nibbles, two columns a byte; old
//             tab-stop types 7 and 8 become the new type 5
//   254, 255  CR LF
//
// Every source byte below is the byte as read, before any change:
//
//   16,17 <- 96,97    18,19 <- 98,99    20,21 <- 100,101   22,23 <- 96,97
//   24,25 <- 28,29 (language)           36,37 and 38,39 <- 96,97
//   60,61 <- 96,97    62,63 <- 102,103  67,68 := "00"      70,71 := "00"
//   76,77 := "20"     78,79 := "64"     82,83 := "01"
//   96,97 <- 104,105  98,99 <- 106,107  100..107 <- 102,103 four times
//   118..121 := "0000"
//   124 (ruler type of column 1): '8' -> '5'
//   125 (ruler type of column 2): '7' or '8' -> '5'
//   128..255: a high nibble 7 or 8 -> 5, then a low nibble 7 or 8 -> 5
//
// Every other byte is written back unchanged.
#include "docutil/convert45.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace convert45 {

namespace {

struct PatternRow {
  const char* pattern;
  const char* newExt;  // nullptr: the file is deleted
};

// Handled in this order; a row's place fixes its action: rows 1 to 6 rename
// and rewrite the header, 7 and 8 rename only, 9 and 10 delete.
constexpr std::array<PatternRow, 10> PatternTable = {{
    {"????????.QPH", "QHR"},
    {"????????.QPE", "QVR"},
    {"????????.BKH", "QHB"},
    {"????????.BKE", "QVB"},
    {"????????.LBH", "QHL"},
    {"????????.LBE", "QVL"},
    {"????????.XTH", "QHS"},
    {"????????.XTE", "QVS"},
    {"????????.PRH", nullptr},
    {"????????.PRE", nullptr},
}};
constexpr int kRewriteRows = 6;

constexpr const char* kLineEnd = "\n\r";  // LF CR, in that order

// DOS string output is the program's standard output. The texts go out as
// plain lines, in order, as the line feeds end them (a carriage return moves
// back to the line's start, a line is ended at the screen's width as the
// screen would wrap it): on a terminal they are written there line by line
// and stay when the program ends, on a pipe or a file they are the output.
// The headless console (the tests' screen) gets them on its screen as well,
// at the cursor, where line feeds and carriage returns act on them.
struct LineOut {
  std::string line;
  std::size_t col = 0;
  bool pending = false;  // something was written since the last line end
};
LineOut gOut;

void EndLine() {
  std::string text = gOut.line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  plat::ConOut(text + "\n");
  gOut.line.clear();
  gOut.pending = false;
}

void PutChar(char c) {
  if (c == '\n') {
    EndLine();  // the next line goes on below, at the same column
    return;
  }
  if (c == '\r') {
    gOut.col = 0;
    return;
  }
  if (gOut.line.size() < gOut.col) gOut.line.resize(gOut.col, ' ');
  if (gOut.col < gOut.line.size())
    gOut.line[gOut.col] = c;
  else
    gOut.line += c;
  gOut.pending = true;
  if (++gOut.col == static_cast<std::size_t>(plat::kScreenCols)) {
    EndLine();
    gOut.col = 0;
  }
}

// The line begun and not yet ended goes out as it stands.
void FlushLine() {
  if (gOut.pending) EndLine();
}

void Print(std::string_view text) {
  for (char c : text) PutChar(c);
  if (!plat::ConsoleIsTerminal()) plat::Write(text);
}

void PrintNote(std::string_view line) {
  Print(kLineEnd);
  Print(line);
}

void ReportFile(const std::string& name, std::string_view status) {
  std::string line = "FILE : ";
  std::string field = name.substr(0, 12);
  field.resize(12, ' ');
  line += field;
  line += "      ---- ";
  line += status;
  line += " ----";
  PrintNote(line);
}

void Banner() {
  if (!plat::ConsoleIsTerminal()) {
    plat::SetTextAttr(7);
    plat::Window(1, 1, plat::kScreenCols, plat::kScreenRows);
    plat::ClrScr();  // rows 0 to 24, columns 0 to 79, attribute 7; the cursor at row 0, column 0
  }
  Print(kLineEnd);
  Print(std::string(28, ' '));
  Print("Scribant 3.1x to 4.5 ");
  Print(kLineEnd);
  Print(std::string(27, ' '));
  Print("File Conversion Program");
  Print("\n\n\n\r");
  Print("This program converts the Documents in the Default Drive (current subdirectory).");
  Print("\r");
  Print("If you have a computer with Drives A and B, insert the diskette to be converted");
  Print(kLineEnd);
  Print("in Drive B; then select B as Default Drive (i.e. B>).");
  Print(kLineEnd);
  Print("If you have a computer with a Hard Disk, change to the Scribant's Documents");
  Print(kLineEnd);
  Print("subdirectory (e.g. C>CD\\QV ).");
  Print("\n\r\n\r\n\r");
  Print("Now press Enter to start conversion or Esc to exit. ");
  Print(kLineEnd);
}

// Enter: true; Esc: false; every other character is ignored.
bool WantConversion() {
  for (;;) {
    uint8_t c = plat::ReadKey();
    if (c == 13) return true;
    if (c == 27) return false;
  }
}

uint8_t ToRuler5(uint8_t nibble) { return (nibble == 7 || nibble == 8) ? 5 : nibble; }

}  // namespace

void ConvertHeaderBlock(uint8_t b[kHeaderBlock]) {
  uint8_t old[kHeaderBlock];
  std::memcpy(old, b, kHeaderBlock);
  auto take = [&](int to, int from) {
    b[to] = old[from];
    b[to + 1] = old[from + 1];
  };
  auto put = [&](int to, const char* text) {
    for (int i = 0; text[i]; ++i) b[to + i] = static_cast<uint8_t>(text[i]);
  };
  take(16, 96);
  take(18, 98);
  take(20, 100);
  take(22, 96);
  take(24, 28);
  take(36, 96);
  take(38, 96);
  take(60, 96);
  take(62, 102);
  put(67, "00");
  put(70, "00");
  put(76, "20");
  put(78, "64");
  put(82, "01");
  take(96, 104);
  take(98, 106);
  for (int k = 100; k <= 106; k += 2) take(k, 102);
  put(118, "0000");
  if (old[124] == '8') b[124] = '5';
  if (old[125] == '7' || old[125] == '8') b[125] = '5';
  for (int i = 128; i < kHeaderBlock; ++i) {
    uint8_t hi = ToRuler5(static_cast<uint8_t>(old[i] >> 4));
    uint8_t lo = ToRuler5(static_cast<uint8_t>(old[i] & 0x0F));
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

int RewriteHeader(std::string_view name) {
  plat::File f;
  if (int e = plat::FileOpen(f, name, plat::Access::ReadWrite)) return e;
  uint8_t block[kHeaderBlock];
  std::size_t got = 0;
  int e = plat::FileRead(f, block, kHeaderBlock, &got);
  if (e == 0 && got < static_cast<std::size_t>(kHeaderBlock)) e = plat::doserr::kReadPastEnd;
  if (e) {
    plat::FileClose(f);
    return e;
  }
  uint8_t old[kHeaderBlock];
  std::memcpy(old, block, kHeaderBlock);
  ConvertHeaderBlock(block);
  plat::FileSeek(f, 0);
  e = plat::FileWrite(f, block, kHeaderBlock);
  if (e) {
    // A write cut short leaves a header half old and half new: the old bytes
    // go back, and the file counts as not converted only when they are back.
    bool restored = plat::FileSeek(f, 0) == 0 && plat::FileWrite(f, old, kHeaderBlock) == 0;
    plat::FileClose(f);
    return restored ? e : -e;
  }
  plat::FileClose(f);
  return 0;
}

}  // namespace convert45

int Convert45Main(const plat::Args& /*args*/) {
  using namespace convert45;
  gOut = LineOut{};
  // A line begun when the run ends (a stop signal, a run-time error) is
  // still written.
  plat::AddExitProc(FlushLine);
  Banner();
  uint16_t converted = 0;
  bool failed = false;
  if (WantConversion()) {
    for (std::size_t row = 0; row < PatternTable.size() && !failed; ++row) {
      const PatternRow& pr = PatternTable[row];
      std::string last;
      for (;;) {
        // Every search starts afresh: the file just handled no longer matches.
        plat::FindState st;
        plat::FindEntry found;
        if (plat::FindFirst(pr.pattern, 0, st, found) != 0) break;
        const std::string name = found.name.substr(0, 12);
        if (name == last) {  // still there after it was handled: stop rather than go round
          failed = true;
          break;
        }
        last = name;
        if (!pr.newExt) {
          if (plat::FileErase(name) != 0) {
            failed = true;
            break;
          }
          ReportFile(name, "DELETED  ");
          continue;
        }
        const std::string newName = name.substr(0, name.size() - 3) + pr.newExt;
        if (plat::FileRename(name, newName) != 0) {
          failed = true;
          break;
        }
        if (static_cast<int>(row) < kRewriteRows) {
          int e = RewriteHeader(newName);
          if (e != 0) {
            // Not converted: the file takes its old name again, unless its
            // old header could not be put back.
            if (e > 0) plat::FileRename(newName, name);
            failed = true;
            break;
          }
        }
        ReportFile(name, "CONVERTED");
        ++converted;
      }
    }
  }
  if (failed) {
    PrintNote("---- ERROR DURING CONVERSION ----");
    Print(kLineEnd);
    return 0;
  }
  if (converted == 0) {
    PrintNote("---- NO FILES CONVERTED ----");
    Print(kLineEnd);
  }
  return 0;
}
