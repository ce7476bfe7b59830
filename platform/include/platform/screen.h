// The PC text screen: video memory, the BIOS video services and the console's
// text output, over one virtual 80x25 array of cells.
//
// Video memory layout (colour text mode 3 at B800:0000, monochrome mode 7 at
// B000:0000; both are the one array here):
//
//   cell (x, y), 1-based column x 1..80 and row y 1..25, is the 16-bit word at
//   index (y - 1) * 80 + (x - 1), i.e. byte offset ((y - 1) * 80 + x - 1) * 2;
//   low byte = character (code page 862), high byte = attribute:
//     bits 0-3 foreground colour (8 = bright), bits 4-6 background colour,
//     bit 7 blink.
//   Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
//   7 light grey, 8-15 their bright forms (15 white).
//
// The array is the only truth: windows, saved areas, BIOS cell reads and writes
// and all text output work on it, and the display backend (terminal or
// headless, see below) shows it. Program code never touches the terminal.
//
// Nothing here fails: positions outside the screen are ignored (writes) or read
// as 0 (reads), as the adapter did with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenCols * kScreenRows;

// ---- Video memory ----
// The 2000 cells, row by row. Code may read and write them directly (block
// moves of saved areas); after writing, call VideoRamChanged() so that a
// working program's screen is shown now and then.
uint16_t* VideoRam();
void VideoRamChanged();
inline uint16_t MakeCell(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(ch | (attr << 8)); }
inline uint8_t CellChar(uint16_t cell) { return static_cast<uint8_t>(cell & 0xFF); }
inline uint8_t CellAttr(uint16_t cell) { return static_cast<uint8_t>(cell >> 8); }
// Direct access by 1-based absolute column and row (0 / nothing outside).
uint16_t PeekCell(int x, int y);
void PokeCell(int x, int y, uint16_t cell);

// ---- BIOS data and video services (int 10h) ----
// The BIOS video-mode byte (0040:0049): 3 colour text, 7 monochrome text.
// Set from QV_VIDEO_MODE when the terminal console is chosen; tests set it
// here (it is also the mode the machine started in, LastMode).
uint8_t BiosVideoMode();
void SetBiosVideoMode(uint8_t mode);

// Cursor position of page 0 (0040:0050 column, 0040:0051 row), 0-based.
void BiosSetCursorPos(int col0, int row0);
int BiosCursorCol();
int BiosCursorRow();
// Cursor shape (function 01h): start and end scan line. Start line with bit 5
// set (32) hides the cursor. Start 6 and above shows an underline cursor,
// below 6 a block.
void BiosSetCursorShape(uint8_t start, uint8_t end);
uint8_t BiosCursorStart();
uint8_t BiosCursorEnd();
enum class CursorLook { Hidden, Underline, Block };
CursorLook CursorLookOf(uint8_t start, uint8_t end);
// Function 08h: character (low byte) and attribute (high byte) at the cursor.
uint16_t BiosReadCharAttr();
// Function 09h: writes ch with attr count times from the cursor onward (along
// the row and on to the following rows); the cursor does not move; control
// bytes are written as their symbols, never acted on.
void BiosWriteCharAttr(uint8_t ch, uint8_t attr, int count = 1);

// ---- Console text output (the PC console unit's semantics) ----
// The text window: output is kept inside it. Coordinates of GotoXY/WhereX/
// WhereY are 1-based and relative to the window.
// Window(x1, y1, x2, y2) with absolute columns/rows; ignored unless
// 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25; moves the cursor to (1, 1).
void Window(int x1, int y1, int x2, int y2);
struct TextRect {
  int x1, y1, x2, y2;  // absolute, 1-based
};
TextRect WindowRect();
// The attribute of written text and cleared cells (7 at start).
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
// TextAttr := (TextAttr and $70) or color, where a colour above 15 becomes
// (color and $0F) or $80: it blinks (Blink = 128 is one such colour).
void TextColor(uint8_t color);
// TextAttr := (TextAttr and $8F) or ((color and 7) shl 4).
void TextBackground(uint8_t color);
void HighVideo();  // sets the bright bit of the foreground
// The text mode at start (the video-mode byte when the console started).
uint8_t LastMode();

// Moves the cursor inside the window; ignored when (x, y) is outside it.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// Clears the window with TextAttr and puts the cursor at (1, 1).
void ClrScr();
// Clears from the cursor to the window's right edge with TextAttr.
void ClrEol();
// Inserts a blank line at the cursor row (lines below move down, the window's
// last line is lost) / deletes the cursor row (lines below move up, a blank
// line comes in at the bottom). Blank cells take TextAttr.
void InsLine();
void DelLine();
// Writes bytes at the cursor with TextAttr. 7 rings the bell, 8 moves one
// column left (not past the window's left edge), 10 moves one line down,
// 13 goes to the window's left edge; every other byte is written. After the
// window's last column the cursor goes to the start of the next line; below
// the window's last line the window scrolls up one line, so writing the
// window's bottom-right cell scrolls it.
void Write(std::string_view text);
void Write(char c);
void WriteLn(std::string_view text = {});

// ---- Console backends ----
// Headless (what tests use): keys come from a script, frames are recorded, the
// clock and the speaker are virtual. Terminal: what a program's main selects.
// Both reset the cells (blanks in attribute 7), the cursor (0, 0, shape 6-7),
// the text window, TextAttr and the video mode (to the value set last by
// SetBiosVideoMode, default 3).
//
// Key script: each byte is the key of that character, except <NAME> with a
// key name of the window library (<CR>, <ESC>, <Tab>, <BS>, <LF>, <Space>,
// <NULL>, <F1>..<F10>, <HomeKey>, <UpKey>, <PgUpKey>, <LeftKey>, <RightKey>,
// <EndKey>, <DownKey>, <PgDnKey>, <InsKey>, <DelKey>, <^A>..<^_>) and <#n>,
// the key of key code n (0..255; n >= 128 is the extended key with scan code
// n - 128, as Alt-X <#173>). Throws std::invalid_argument on a bad name.
void UseHeadlessConsole(std::string_view keyScript = {});
// Adds keys to the end of the headless script.
void AddHeadlessKeys(std::string_view keyScript);

// One picture of the screen as the user saw it.
struct ScreenFrame {
  std::vector<uint16_t> cells;       // kScreenCells, row by row
  int cursorCol = 0, cursorRow = 0;  // 0-based
  uint8_t cursorStart = 0, cursorEnd = 0;
  CursorLook look = CursorLook::Hidden;
  uint16_t Cell(int x, int y) const { return cells[static_cast<size_t>((y - 1) * kScreenCols + x - 1)]; }
  // Characters of row y (1-based), 80 bytes.
  std::string Row(int y) const;
};
ScreenFrame CurrentFrame();
// Headless: the frames recorded so far (one before each key read, one at the
// end of each program run), and whether a run ended on an exhausted script.
const std::vector<ScreenFrame>& HeadlessFrames();
bool HeadlessScriptExhausted();
// Headless: keys not yet read.
size_t HeadlessKeysLeft();

// The exit code of a run that ended because no more keys could come (the
// headless script was exhausted, or standard input ended).
constexpr int kEndOfKeysExit = 253;

// Terminal: the real screen when stdout is a terminal (alternate screen while
// the program runs, given back at every end), else no escape output at all.
// Reads QV_VIDEO_MODE (default 3) and QV_DELAY_SCALE (default 1). The terminal
// itself is set up at the first screen or key use, so a program that never
// shows anything leaves the terminal alone.
void UseTerminalConsole();
// Puts the terminal back (normal screen, modes, cursor) now; safe to call at
// any time, also from a crash signal handler path; does nothing when the
// terminal is not in use.
void RestoreTerminal();
// Shows the cells now (the backend draws them; headless does nothing).
void FlushScreen();
// A line that ends a program without waiting for a key, which the user must
// still read when the terminal has taken the program's screen away: the
// terminal console writes it to stderr once the terminal is given back.
// Headless: nothing (the screen holds it).
void NoteAfterScreen(std::string_view line);
// False when the terminal console's stdout is not a terminal, so that nothing
// of the screen is ever shown (a program may then write its lines as plain
// text instead); true for a terminal and for the headless console.
bool OutputIsScreen();
// True for the terminal console whatever its stdout is, false for the
// headless one: a program that writes only lines of text may then write them
// as plain lines and leave the terminal's screen as it is.
bool ConsoleIsTerminal();

// Code page 862: the Unicode character shown for each byte (0x00-0x1F and 0x7F
// as the PC's symbols).
char32_t Cp862ToUnicode(uint8_t byte);
// The byte for a Unicode character, or -1 when code page 862 has none.
int UnicodeToCp862(char32_t ch);

}  // namespace plat
