// Video memory, the BIOS video services and the console's text output.
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/runner.h"
#include "screen_backend.h"

namespace plat {
namespace detail {

// Keeps the console as one grid of character and attribute cells with a cursor, a text window and
// a colour, in a single shared state that both the BIOS-style calls and the window-relative text
// calls edit. The stored cursor is 0-based and absolute, while the window edges and the text calls
// count from 1, so the code converts between them. Drawing calls change the grid first and then
// notify the backend, which may put off showing it; FlushScreen forces the picture out. A headless
// backend is made on first need if none has been installed.
static_assert(std::endian::native == std::endian::little,
              "saved screen areas are copied as bytes: character, then attribute");

ScreenState& S() {
  static ScreenState state = [] {
    ScreenState s;
    // The cells have no initializer of their own, so without this fill the first picture would be
    // indeterminate.
    std::fill(std::begin(s.cells), std::end(s.cells), MakeCell(' ', 7));
    return s;
  }();
  return state;
}

ConsoleBackend& Backend() {
  ScreenState& s = S();
  if (!s.backend) s.backend = MakeHeadlessBackend({});
  // The backend hears of the end of every run that used the screen: the exit
  // chain runs newest first, so this runs after the window library has put
  // the start screen back.
  if (!s.runHookInstalled && InProgram()) {
    s.runHookInstalled = true;
    AddExitProc([] {
      ScreenState& st = S();
      // Cleared so that a later run in the same process registers its own exit procedure.
      st.runHookInstalled = false;
      if (st.backend) st.backend->EndOfRun();
    });
  }
  return *s.backend;
}

void ResetScreen() {
  ScreenState& s = S();
  std::fill(std::begin(s.cells), std::end(s.cells), MakeCell(' ', 7));
  // The video mode, delay scale and backend are kept, so a mode chosen before the reset survives
  // it.
  s.lastMode = s.videoMode;
  s.curCol = s.curRow = 0;
  s.shapeStart = 6;
  s.shapeEnd = 7;
  s.wx1 = s.wy1 = 1;
  s.wx2 = kScreenCols;
  s.wy2 = kScreenRows;
  s.textAttr = 7;
  s.hasPendingScan = false;
  s.pendingScan = 0;
  s.runHookInstalled = false;
}

namespace {

uint16_t& At(int col0, int row0) { return S().cells[row0 * kScreenCols + col0]; }

void Changed() {
  // Must come before Show: the terminal backend takes the full screen only once it knows that
  // cells were touched.
  Backend().CellsTouched();
  Backend().Show(false);
}

// Scrolls rows top..bottom (1-based) of columns left..right up by one line
// (n > 0) or down (n < 0); the line that comes in is blank in attr.
void ScrollRect(int left, int top, int right, int bottom, int n, uint8_t attr) {
  uint16_t blank = MakeCell(' ', attr);
  int width = right - left + 1;
  // Only the sign of n counts. Rows are copied from the top down here, and from the bottom up for
  // n < 0, so that each row is read before it is overwritten. With top equal to bottom nothing is
  // copied and the line is just blanked.
  if (n > 0) {
    for (int y = top; y < bottom; ++y)
      std::memmove(&At(left - 1, y - 1), &At(left - 1, y), static_cast<size_t>(width) * 2);
    std::fill_n(&At(left - 1, bottom - 1), width, blank);
  } else if (n < 0) {
    for (int y = bottom; y > top; --y)
      std::memmove(&At(left - 1, y - 1), &At(left - 1, y - 2), static_cast<size_t>(width) * 2);
    std::fill_n(&At(left - 1, top - 1), width, blank);
  }
}

void LineFeed() {
  ScreenState& s = S();
  // With a window ending at row 25, a cursor at curRow 23 moves to 24, and at 24 the window
  // scrolls instead. A cursor below the window is pulled back to its last row.
  if (s.curRow + 1 >= s.wy2) {
    s.curRow = s.wy2 - 1;
    ScrollRect(s.wx1, s.wy1, s.wx2, s.wy2, 1, s.textAttr);
  } else {
    ++s.curRow;
  }
}

void PutByte(uint8_t c) {
  ScreenState& s = S();
  switch (c) {
    case 7:
      Sound(800);
      NoSound();
      return;
    case 8:
      // Moves without erasing, and stops at the window's left edge.
      if (s.curCol + 1 > s.wx1) --s.curCol;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      s.curCol = s.wx1 - 1;
      return;
    default:
      break;
  }
  if (s.curCol >= 0 && s.curCol < kScreenCols && s.curRow >= 0 && s.curRow < kScreenRows)
    At(s.curCol, s.curRow) = MakeCell(c, s.textAttr);
  ++s.curCol;
  // The wrap happens at once, not at the next character: filling the window's bottom right cell
  // already scrolls it.
  if (s.curCol + 1 > s.wx2) {
    s.curCol = s.wx1 - 1;
    LineFeed();
  }
}

}  // namespace
}  // namespace detail

using detail::S;

// Writes through this pointer go unnoticed by the backend until VideoRamChanged is called; one
// call can cover many cells.
uint16_t* VideoRam() { return S().cells; }
void VideoRamChanged() { detail::Changed(); }

uint16_t PeekCell(int x, int y) {
  if (x < 1 || x > kScreenCols || y < 1 || y > kScreenRows) return 0;
  return S().cells[(y - 1) * kScreenCols + x - 1];
}
void PokeCell(int x, int y, uint16_t cell) {
  if (x < 1 || x > kScreenCols || y < 1 || y > kScreenRows) return;
  S().cells[(y - 1) * kScreenCols + x - 1] = cell;
  detail::Changed();
}

uint8_t BiosVideoMode() { return S().videoMode; }
void SetBiosVideoMode(uint8_t mode) {
  S().videoMode = mode;
  S().lastMode = mode;
}

void BiosSetCursorPos(int col0, int row0) {
  auto& s = S();
  // Positions beyond the screen are kept, up to 255, and the text window is ignored. The terminal
  // backend hides a cursor that is off the screen.
  s.curCol = std::clamp(col0, 0, 255);
  s.curRow = std::clamp(row0, 0, 255);
  detail::Changed();
}
int BiosCursorCol() { return S().curCol; }
int BiosCursorRow() { return S().curRow; }

void BiosSetCursorShape(uint8_t start, uint8_t end) {
  S().shapeStart = start;
  S().shapeEnd = end;
  detail::Changed();
}
uint8_t BiosCursorStart() { return S().shapeStart; }
uint8_t BiosCursorEnd() { return S().shapeEnd; }

// Bit 5 of start, or a start line below the end line, hides the cursor. For example 6,7 is an
// underline, 0,7 a block and 7,6 hidden.
CursorLook CursorLookOf(uint8_t start, uint8_t end) {
  if ((start & 0x20) || (start & 0x1F) > (end & 0x1F)) return CursorLook::Hidden;
  return (start & 0x1F) < 6 ? CursorLook::Block : CursorLook::Underline;
}

uint16_t BiosReadCharAttr() { return PeekCell(S().curCol + 1, S().curRow + 1); }

void BiosWriteCharAttr(uint8_t ch, uint8_t attr, int count) {
  auto& s = S();
  int at = s.curRow * kScreenCols + s.curCol;
  if (s.curCol >= kScreenCols || s.curRow >= kScreenRows) return;
  // A long count runs on into the following rows, regardless of the window, and stops at the last
  // cell. The cursor stays where it is.
  for (int i = 0; i < count && at + i < kScreenCells; ++i) s.cells[at + i] = MakeCell(ch, attr);
  detail::Changed();
}

// ---- Text output ----

void Window(int x1, int y1, int x2, int y2) {
  // A bad rectangle is ignored whole, leaving the old window and cursor.
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  auto& s = S();
  s.wx1 = x1;
  s.wy1 = y1;
  s.wx2 = x2;
  s.wy2 = y2;
  s.curCol = x1 - 1;
  s.curRow = y1 - 1;
}
TextRect WindowRect() { return {S().wx1, S().wy1, S().wx2, S().wy2}; }

uint8_t TextAttr() { return S().textAttr; }
void SetTextAttr(uint8_t attr) { S().textAttr = attr; }
void TextColor(uint8_t color) {
  // Any colour above 15 blinks: its low four bits with the blink bit.
  uint8_t fg = (color & 0xF0) ? static_cast<uint8_t>((color & 0x0F) | 0x80) : color;
  // Only the background is kept, so a colour up to 15 also ends blinking. With attribute 0x17,
  // colour 20 gives 0x94.
  S().textAttr = static_cast<uint8_t>((S().textAttr & 0x70) | fg);
}
// Keeps the foreground and the blink bit; colour 9 is cut to 1, which turns attribute 0x07 into
// 0x17.
void TextBackground(uint8_t color) { S().textAttr = static_cast<uint8_t>((S().textAttr & 0x8F) | ((color & 7) << 4)); }
void HighVideo() { S().textAttr |= 0x08; }
uint8_t LastMode() { return S().lastMode; }

void GotoXY(int x, int y) {
  auto& s = S();
  // In a window starting at 10,5, GotoXY(3, 2) gives 12,6, stored as column 11, row 5; WhereX and
  // WhereY turn that back into 3 and 2. A target outside the window leaves the cursor alone.
  int ax = s.wx1 + x - 1, ay = s.wy1 + y - 1;
  if (x < 1 || y < 1 || ax > s.wx2 || ay > s.wy2) return;
  s.curCol = ax - 1;
  s.curRow = ay - 1;
}
int WhereX() { return S().curCol + 1 - S().wx1 + 1; }
int WhereY() { return S().curRow + 1 - S().wy1 + 1; }

void ClrScr() {
  auto& s = S();
  uint16_t blank = MakeCell(' ', s.textAttr);
  for (int y = s.wy1; y <= s.wy2; ++y) std::fill_n(&detail::At(s.wx1 - 1, y - 1), s.wx2 - s.wx1 + 1, blank);
  s.curCol = s.wx1 - 1;
  s.curRow = s.wy1 - 1;
  detail::Changed();
}

void ClrEol() {
  auto& s = S();
  if (s.curRow < 0 || s.curRow >= kScreenRows) return;
  uint16_t blank = MakeCell(' ', s.textAttr);
  // Starts at the cursor's own cell and ends at the window's right edge.
  for (int x = s.curCol; x < s.wx2 && x < kScreenCols; ++x) detail::At(x, s.curRow) = blank;
  detail::Changed();
}

void InsLine() {
  auto& s = S();
  int row = s.curRow + 1;
  if (row < s.wy1 || row > s.wy2) return;
  // The cursor's row serves as the top, so lines above it stay and the window's last line is lost.
  detail::ScrollRect(s.wx1, row, s.wx2, s.wy2, -1, s.textAttr);
  detail::Changed();
}

void DelLine() {
  auto& s = S();
  int row = s.curRow + 1;
  if (row < s.wy1 || row > s.wy2) return;
  detail::ScrollRect(s.wx1, row, s.wx2, s.wy2, 1, s.textAttr);
  detail::Changed();
}

void Write(std::string_view text) {
  for (char c : text) detail::PutByte(static_cast<uint8_t>(c));
  // One notice for the whole text; even an empty text counts as using the screen.
  detail::Changed();
}
void Write(char c) { Write(std::string_view(&c, 1)); }
void WriteLn(std::string_view text) {
  for (char c : text) detail::PutByte(static_cast<uint8_t>(c));
  detail::PutByte(13);
  detail::PutByte(10);
  detail::Changed();
}

// ---- Backends ----

std::string ScreenFrame::Row(int y) const {
  std::string r(kScreenCols, ' ');
  // The bytes stay in the screen's own code page, and trailing blanks are kept.
  for (int x = 1; x <= kScreenCols; ++x) r[static_cast<size_t>(x - 1)] = static_cast<char>(CellChar(Cell(x, y)));
  return r;
}

ScreenFrame CurrentFrame() {
  auto& s = S();
  ScreenFrame f;
  f.cells.assign(std::begin(s.cells), std::end(s.cells));
  f.cursorCol = s.curCol;
  f.cursorRow = s.curRow;
  f.cursorStart = s.shapeStart;
  f.cursorEnd = s.shapeEnd;
  // Judged by shape alone, so a cursor off the screen can still be reported as visible.
  f.look = CursorLookOf(s.shapeStart, s.shapeEnd);
  return f;
}

void FlushScreen() { detail::Backend().Show(true); }

bool OutputIsScreen() { return detail::Backend().OutputIsScreen(); }

bool ConsoleIsTerminal() { return detail::Backend().IsTerminal(); }

void NoteAfterScreen(std::string_view line) { detail::Backend().NoteAfterScreen(line); }

void RestoreTerminal() {
  auto& s = S();
  // Uses the stored pointer rather than Backend(), so that a call at process exit neither creates
  // a backend nor adds an exit procedure.
  if (s.backend) s.backend->Restore();
}

}  // namespace plat
