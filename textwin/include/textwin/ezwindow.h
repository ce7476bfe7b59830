// EZwindow: numbered text windows on the 80x25 screen.
//
// A window is defined once (wdefine), opened over the screen (wopen saves the
// cells under it and draws it), made current for text output (wactive), closed
// (wclose puts the saved cells back and makes the window that was current
// before it current again) and disposed of (wdispose). Window 0 is the whole
// screen: winit saves it, and the module's exit handler closes it at every end
// of the program, so each program leaves the screen as it found it.
//
// Window numbers: 0 the whole screen, 1..20 the program's windows, 21..30
// pop-up menus (while InDefMenu is set).
//
// Start order in a program: EzWindowStart (module start; installs the exit
// handler), then winit, then the window calls. Every call below starts the
// module itself when the program has not, with the default build.
//
// Text output inside a window goes through the console calls of
// platform/screen.h (plat::Write, plat::WriteLn, plat::GotoXY, ...): wactive
// restricts them to the window's text area.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docformat/pstring.h"

namespace textwin {

constexpr int MaxWind = 30;
constexpr int MaxMenu = 10;
constexpr int MaxMLine = 11;
constexpr int MaxHelp = 20;
constexpr int kString9 = 9;     // string9: at most 9 characters
constexpr int kStringHdr = 60;  // stringHdr: at most 60 characters

using string9 = PStr;
using stringHdr = PStr;
using Proc = void (*)();
using CharSet = std::bitset<256>;
// Item actions of a menu: item i (1..11) at index i - 1.
using ProcArray = std::array<Proc, MaxMLine>;

// One window. The record takes kWdfrBytes of the program's heap (its size in
// the original layout) and its save buffer rows x columns x 2 bytes more,
// rounded up to 8 as the old runtime's heap did; when the heap has no room the
// program ends with run-time error 203.
constexpr uint32_t kWdfrBytes = 152;
struct wdfr {
  uint8_t xt1 = 0, yt1 = 0, xt2 = 0, yt2 = 0;  // text area, absolute (1-based)
  uint8_t xw1 = 0, yw1 = 0, xw2 = 0, yw2 = 0;  // outer rectangle as defined
  string9 border;                // top-left, top, top-right, left, fill, right, bottom-left, bottom, bottom-right
  uint8_t flag = 0;              // non-zero: framed (text area = outer rectangle shrunk by one)
  stringHdr hstr;                // title
  stringHdr fstr;                // footer
  uint8_t txtcl = 0, txtbg = 0;  // text colours
  uint8_t brdcl = 0, brdbg = 0;  // border colours
  // Save buffer of the outer rectangle: rows x columns cells of 2 bytes
  // (character, attribute), row by row; a block of the program's heap.
  uint8_t* wsavp = nullptr;
  uint32_t wsavSize = 0;
  bool saved = false;          // wsavp holds the screen of an open
  void* heapRecord = nullptr;  // the record's own bytes on the program's heap
  uint8_t x = 1, y = 1;        // cursor in the text area while another window is current
  uint8_t lastw = 0;           // window current when this one was opened
};
using wdfrptr = wdfr*;

// Colours of a kind of window: text foreground, text background, border
// foreground, border background.
struct PaltRecord {
  uint8_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};

// Menu colour constants.
constexpr uint8_t MTFGAT = 7;
constexpr uint8_t MTBGAT = 0;
constexpr uint8_t MBFGAT = 9;
constexpr uint8_t MBBGAT = 4;

// Border sets (code page 437/862 box characters; the fifth, the fill, is never
// drawn).
extern const string9 NoBox;   // nine blanks
extern const string9 regbox;  // single lines
extern const string9 thick;   // half blocks
extern const string9 dblbox;  // double lines
extern const string9 hibox;   // single lines, bottom joined to a box below
extern const string9 midbox;  // joined above and below
extern const string9 lobox;   // joined above

// One help topic (stored in the help file as is: 69 bytes).
struct HFHrecord {
  uint16_t idx = 0;  // help key; 0 ends the table
  uint16_t ptr = 0;  // offset of the topic's screen image after the header
  uint8_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  stringHdr hdr;
};

// Build options of the one source.
struct EzBuild {
  // The index generator's build: the BIOS video mode must be 3 or 7 (else
  // " Unrecognized Mode " and the program ends with exit code 0), and the exit
  // handler closes window 0 without testing EzWindInit.
  bool videoModeCheck = false;
};

// The module's whole state; EzWindowStart resets it.
struct EzWindowState {
  EzBuild build;
  bool started = false;
  int exitProcId = -1;

  // Window table.
  std::array<std::unique_ptr<wdfr>, MaxWind + 1> wdfa;
  uint8_t wact = 0;
  uint8_t MenuId = 20;
  uint16_t ScrSeg = 0xB800;
  uint8_t xSave = 1, ySave = 1;  // absolute cursor position when winit ran
  bool EzWindInit = false;
  bool NoWindow = false;

  PaltRecord PaltFname, PaltFlist, PaltHelp, PaltMenu;

  // Menus, field editor, file picker.
  bool InDefMenu = false;
  uint8_t MenuFixedSize = 0;
  bool MenuAutoExec = false;
  bool ToRoot = false;
  Proc DefaultProc = nullptr;
  ProcArray NoOp{};
  CharSet HexChars, DecChars, Term;
  bool DisplayAscii = false;

  // Key reader.
  std::array<PStr, 256> KeyStrA;  // display name of each key code (at most 10 characters)
  std::array<uint8_t, 256> KeyLenA{};
  bool InsertMode = false;
  bool InUserMenu = false;
  Proc PopUpUserMenu = nullptr;

  // Keystroke macros.
  PStr KSbuffer;
  uint8_t KSpos = 0;
  bool KSlearn = false;
  bool KSexecute = false;
  uint16_t KSdelay = 0;
  uint8_t KSxcoord = 0, KSycoord = 0;
  std::array<uint16_t, 3> S3Chrs{};
  bool InKSoption = false;
  bool InKSedit = false;

  // Help.
  std::array<HFHrecord, MaxHelp> HelpHdr;  // topic i (1..20) at index i - 1
  std::string HelpFile;
  uint8_t HelpIndex = 0;
  uint8_t HelpWindow = 0;
  bool HelpEnable = true;
  bool HelpF1 = false;
  stringHdr HelpFooter;
};

// The module state (for the key reader, menus, macros and help built on it).
EzWindowState& EzState();

// Module start: resets the state, checks the video mode in the index
// generator's build, installs the exit handler, sets the cursor shape 7-15.
void EzWindowStart(const EzBuild& build = {});

void winit();
void wdefine(uint8_t n, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t f, const string9& bord,
             const stringHdr& hs, const stringHdr& fs, uint8_t tcl, uint8_t tbg, uint8_t bcl, uint8_t bbg);
void wopen(uint8_t n);
void wclose(uint8_t n);
void wdispose(uint8_t n);
void wactive(uint8_t n);
uint8_t wcurrent();
uint8_t wfree();
void wdrawbord(uint8_t n);
void wnormal();
void wreverse();
uint8_t wabsx();
uint8_t wabsy();
// The window record of n, or null when n is free.
wdfrptr wwindow(uint8_t n);

// Screen rectangle <-> buffer of (x2 - x1 + 1) x (y2 - y1 + 1) cells of 2 bytes
// (character, attribute), row by row. Cells outside the screen are skipped.
void WiSave(uint8_t* buf, uint8_t x1, uint8_t x2, uint8_t y1, uint8_t y2);
void WiRestore(const uint8_t* buf, uint8_t x1, uint8_t x2, uint8_t y1, uint8_t y2);

// Fatal message in the current window: an empty line, msg + ". Hit CR to
// exit", waits for Enter, ends the program with exit code 0.
[[noreturn]] void werror(const PStr& msg);
// Ends the program (" Call wInit first ", exit code 0) when winit has not run.
void CheckEzWindInit();

void NullProc();
void CallProc(Proc p);
// 220 Hz for 200 ms.
void Beep();

// One cell (character low byte, attribute high byte) at absolute column x,
// row y, through the BIOS (the cursor is left at that cell).
uint16_t ReadScrChar(uint8_t x, uint8_t y);
void WriteScrChar(uint8_t x, uint8_t y, uint16_t cell);

}  // namespace textwin
