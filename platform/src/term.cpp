// The terminal console on ncursesw.
//
// stdout a terminal: the cells are drawn on the alternate screen through code
// page 862 in the 16 PC colours, with the cursor's shape; the terminal is
// given back at the end of the run, at process exit and (through the runner's
// restore hook) on a crash signal.
// stdout not a terminal: nothing at all is written to it.
// stdin a terminal: keys through ncurses' terminfo decoding become BIOS key
// words. Ctrl-C stays the interrupt (a stop request); Ctrl-S, Ctrl-Q, Ctrl-Z
// and Ctrl-\ reach the program as bytes.
// stdin not a terminal: its bytes are the keys (0 and a scan code for an
// extended key); its end ends the run.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "platform/runner.h"
#include "screen_backend.h"

namespace plat {
namespace detail {
namespace {

// ---- What a crash signal may use: fixed bytes and the saved modes ----
char gRestoreBytes[256];
size_t gRestoreLen = 0;
int gRestoreFd = -1;
struct termios gSavedModes;
bool gHaveSavedModes = false;

void CrashRestore() {
  if (gRestoreFd >= 0 && gRestoreLen > 0) {
    ssize_t w = ::write(gRestoreFd, gRestoreBytes, gRestoreLen);
    (void)w;
  }
  if (gHaveSavedModes) ::tcsetattr(gRestoreFd >= 0 ? gRestoreFd : STDIN_FILENO, TCSANOW, &gSavedModes);
}

void AddRestore(const char* cap) {
  const char* s = tigetstr(cap);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  // Capabilities with padding or parameters are left out: the bytes go out raw.
  if (std::strchr(s, '$') || std::strchr(s, '%')) return;
  if (gRestoreLen + n >= sizeof gRestoreBytes) return;
  std::memcpy(gRestoreBytes + gRestoreLen, s, n);
  gRestoreLen += n;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr unsigned kFrameMs = 30;  // a working program's screen is shown this often at most
constexpr int kPollMs = 50;        // key waits wake this often for stop requests
constexpr int kEscDelayMs = 100;   // an Esc with nothing after it this long is the Esc key
constexpr uint64_t kMaxIdlePolls = 5'000'000;

// PC colour number -> curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ncurses key codes -> PC scan codes of extended keys.
struct KeyMap {
  int curses;
  uint16_t word;
};
const KeyMap kKeys[] = {
    {KEY_HOME, 71 << 8},  {KEY_UP, 72 << 8},     {KEY_PPAGE, 73 << 8}, {KEY_LEFT, 75 << 8},     {KEY_B2, 76 << 8},
    {KEY_RIGHT, 77 << 8}, {KEY_END, 79 << 8},    {KEY_DOWN, 80 << 8},  {KEY_NPAGE, 81 << 8},    {KEY_IC, 82 << 8},
    {KEY_DC, 83 << 8},    {KEY_A1, 71 << 8},     {KEY_A3, 73 << 8},    {KEY_C1, 79 << 8},       {KEY_C3, 81 << 8},
    {KEY_FIND, 71 << 8},  {KEY_SELECT, 79 << 8}, {KEY_BTAB, 15 << 8},  {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D},
};

// Sequences that terminals send whether or not keypad transmit mode is on;
// added when the terminal's description lacks them.
const struct {
  const char* seq;
  int key;
} kExtraSeqs[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},    {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},     {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
    {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
};

class Terminal final : public ConsoleBackend {
 public:
  ~Terminal() override { Restore(); }

  void Show(bool force) override {
    Start();
    if (!scr_ || ended_) return;
    uint64_t now = NowMs();
    if (!force && now - lastShow_ < kFrameMs) return;
    lastShow_ = now;
    Draw();
  }

  bool KeyWaiting() override {
    Start();
    if (!queue_.empty()) return true;
    if (ended_) return false;
    ReadInput(0);
    if (!queue_.empty()) return true;
    if ((inputEnded_ || input_ == Input::None) && ++idlePolls_ >= kMaxIdlePolls) NoMoreKeys();
    return false;
  }

  uint16_t TakeKey() override {
    Start();
    idlePolls_ = 0;
    while (queue_.empty()) {
      CheckStop();
      if (ended_ || inputEnded_ || input_ == Input::None) NoMoreKeys();
      ReadInput(kPollMs);
    }
    uint16_t w = queue_.front();
    queue_.pop_front();
    return w;
  }

  void Pause(unsigned, unsigned scaled) override {
    uint64_t until = NowMs() + scaled;
    while (true) {
      CheckStop();
      uint64_t now = NowMs();
      if (now >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(until - now, 20)));
    }
  }

  uint64_t Clock() override { return NowMs(); }

  void ToneOn(unsigned) override {
    Start();
    if (scr_ && !ended_) beep();
  }
  void ToneOff() override {}

  void EndOfRun() override { Restore(); }

  void CellsTouched() override { touched_ = true; }

  bool OutputIsScreen() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool IsTerminal() override { return true; }

  void NoteAfterScreen(std::string_view line) override {
    if (ended_)
      ConErr(std::string(line) + "\n");
    else
      notes_.emplace_back(line);
  }

  void Restore() override {
    if (ended_) return;
    ended_ = true;
    if (scr_) {
      if (shapeSet_ && seReset_) {
        refresh();
        std::fputs(seReset_, stdout);
        std::fflush(stdout);
      }
      curs_set(1);
      endwin();
      delscreen(scr_);
      scr_ = nullptr;
    }
    if (ownTerm_) {
      del_curterm(ownTerm_);
      ownTerm_ = nullptr;
    }
    if (gHaveSavedModes) ::tcsetattr(modesFd_, TCSANOW, &gSavedModes);
    gHaveSavedModes = false;
    gRestoreLen = 0;
    SetTerminalRestoreHook(nullptr);
    for (const std::string& n : notes_) ConErr(n + "\n");
    notes_.clear();
    if (!tellLast_.empty()) WriteAll(STDERR_FILENO, tellLast_ + "\n");
    tellLast_.clear();
  }

 private:
  [[noreturn]] void NoMoreKeys() {
    idlePolls_ = 0;
    if (!inTty_ && !keysCame_ && !toldNoKeys_) {
      // Neither a terminal nor a single key on standard input: the user
      // learns why the program ended (after its other lines, on stderr).
      toldNoKeys_ = true;
      std::string line = std::string(program_invocation_short_name) + ": needs a terminal";
      if (ended_)
        WriteAll(STDERR_FILENO, line + "\n");
      else
        tellLast_ = line;
    }
    Halt(kEndOfKeysExit);
  }

  static void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
      ssize_t w = ::write(fd, text.data(), text.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      text.remove_prefix(static_cast<size_t>(w));
    }
  }

  // The terminal is taken in two steps. Keys alone (a program that polls for
  // Esc but writes only plain text) leave the screen as it is, so that text
  // stays where the user can read it after the program; the full screen (the
  // alternate screen with the cells drawn) is taken once a cell is written.
  void Start() {
    if (ended_) return;
    if (started_) {
      if (keysOnly_ && touched_) TakeScreen();
      return;
    }
    started_ = true;
    bool outTty = ::isatty(STDOUT_FILENO) == 1;
    inTty_ = ::isatty(STDIN_FILENO) == 1;
    bool inTty = inTty_;
    input_ = inTty ? Input::Curses : Input::Bytes;
    if (!outTty && !inTty) return;

    setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    utf8_ = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);

    modesFd_ = outTty ? STDOUT_FILENO : STDIN_FILENO;
    if (::tcgetattr(modesFd_, &gSavedModes) == 0) gHaveSavedModes = true;
    gRestoreFd = modesFd_;
    gRestoreLen = 0;
    SetTerminalRestoreHook(CrashRestore);
    static bool atExit = false;
    if (!atExit) {
      atExit = true;
      std::atexit([] { RestoreTerminal(); });
    }

    if (!outTty || !touched_) {
      keysOnly_ = outTty;
      if (!inTty) return;  // keys are the bytes of the pipe
      // Nothing is written: the keys are decoded here from the terminal's
      // description, without a curses screen.
      int err = 0;
      if (setupterm(nullptr, STDIN_FILENO, &err) == OK) ownTerm_ = cur_term;
      LoadSequences();
      input_ = Input::Decoded;
      SetKeyModes(STDIN_FILENO);
      return;
    }
    TakeScreen();
  }

  // The full screen: curses on the terminal, the cells drawn from now on.
  void TakeScreen() {
    keysOnly_ = false;
    if (ownTerm_) {
      del_curterm(ownTerm_);
      ownTerm_ = nullptr;
    }
    bool inTty = inTty_;
    input_ = inTty ? Input::Curses : Input::Bytes;
    scr_ = newterm(nullptr, stdout, stdin);
    if (!scr_) {
      // No description of this terminal: nothing is drawn; keys are bytes
      // and the usual sequences.
      LoadSequences();
      input_ = inTty ? Input::Decoded : Input::Bytes;
      if (inTty) SetKeyModes(STDIN_FILENO);
      return;
    }
    set_term(scr_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_escdelay(kEscDelayMs);
    // Keys from a pipe still leave Ctrl-C typed at the terminal an interrupt.
    SetKeyModes(inTty ? STDIN_FILENO : STDOUT_FILENO);
    def_prog_mode();

    for (const auto& e : kExtraSeqs)
      if (key_defined(e.seq) == 0) define_key(e.seq, e.key);
    // Ctrl with cursor keys, as terminfo's extended names give them.
    const struct {
      const char* cap;
      uint8_t scan;
    } ctrlKeys[] = {{"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118},
                    {"kHOM5", 119}, {"kPRV5", 132}, {"kUP5", 141},  {"kDN5", 145}};
    for (const auto& c : ctrlKeys) {
      const char* s = tigetstr(c.cap);
      if (s && s != reinterpret_cast<const char*>(-1)) {
        int code = key_defined(s);
        if (code > 0) extraKeys_[code] = static_cast<uint16_t>(c.scan << 8);
      }
    }

    if (has_colors()) {
      start_color();
      colours_ = COLORS;
      maxPairs_ = COLOR_PAIRS;
    }
    const char* ss = tigetstr("Ss");
    if (ss && ss != reinterpret_cast<const char*>(-1)) ss_ = ss;
    const char* se = tigetstr("Se");
    if (se && se != reinterpret_cast<const char*>(-1)) seReset_ = se;
    AddRestore("sgr0");
    AddRestore("cnorm");
    AddRestore("rmkx");
    AddRestore("rmcup");
    gRestoreFd = STDOUT_FILENO;
    erase();
    shown_.assign(kScreenCells, 0xFFFFFFFFu);
  }

  // Ctrl-C is the interrupt; every other key reaches the program as its byte
  // (no flow control, no job-control stop, no quit key, no literal-next).
  static void SetKeyModes(int fd) {
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) return;
    t.c_lflag |= ISIG;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
  }

  // ---- Drawing ----

  short PairFor(short fg, short bg) {
    int key = fg * 256 + bg;
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    if (nextPair_ >= maxPairs_ || nextPair_ > 32767) return 0;
    short p = static_cast<short>(nextPair_++);
    init_pair(p, fg, bg);
    pairs_[key] = p;
    return p;
  }

  void CellLook(uint8_t attr, attr_t& a, short& pair) {
    a = A_NORMAL;
    pair = 0;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (S().videoMode == 7) {
      // Monochrome adapter: underline, bright, reverse, invisible.
      if ((attr & 0x77) == 0x70)
        a |= A_REVERSE;
      else if ((attr & 0x07) == 0x01)
        a |= A_UNDERLINE;
      if (attr & 0x08) a |= A_BOLD;
      return;
    }
    if (colours_ >= 16) {
      pair = PairFor(static_cast<short>(kCursesColour[fg & 7] + ((fg & 8) ? 8 : 0)), kCursesColour[bg]);
    } else if (colours_ >= 8) {
      pair = PairFor(kCursesColour[fg & 7], kCursesColour[bg]);
      if (fg & 8) a |= A_BOLD;
    } else {
      if (bg != 0 && bg > (fg & 7)) a |= A_REVERSE;
      if (fg & 8) a |= A_BOLD;
    }
  }

  wchar_t Glyph(uint8_t ch) {
    char32_t u = Cp862ToUnicode(ch);
    if (u == 0xA0) u = ' ';
    if (utf8_) return static_cast<wchar_t>(u);
    if (u >= 0x20 && u < 0x7F) return static_cast<wchar_t>(u);
    if (u == 0x2500 || u == 0x2550) return L'-';
    if (u == 0x2502 || u == 0x2551) return L'|';
    if (u >= 0x2500 && u <= 0x257F) return L'+';
    if (u >= 0x2580 && u <= 0x2593) return L'#';
    return L'?';
  }

  void Draw() {
    const ScreenState& s = S();
    int rows = std::min(LINES, kScreenRows), cols = std::min(COLS, kScreenCols);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        uint16_t cell = s.cells[y * kScreenCols + x];
        uint32_t key = cell | (static_cast<uint32_t>(s.videoMode) << 16);
        uint32_t& was = shown_[static_cast<size_t>(y * kScreenCols + x)];
        if (was == key) continue;
        was = key;
        attr_t a;
        short pair;
        CellLook(CellAttr(cell), a, pair);
        wchar_t w[2] = {Glyph(CellChar(cell)), 0};
        cchar_t cc;
        setcchar(&cc, w, a, pair, nullptr);
        mvadd_wch(y, x, &cc);
      }
    }
    CursorLook look = CursorLookOf(s.shapeStart, s.shapeEnd);
    bool onScreen = s.curCol >= 0 && s.curCol < cols && s.curRow >= 0 && s.curRow < rows;
    if (!onScreen) look = CursorLook::Hidden;
    if (look != CursorLook::Hidden) move(s.curRow, s.curCol);
    bool newLook = static_cast<int>(look) != shownLook_;
    if (newLook) curs_set(look == CursorLook::Hidden ? 0 : look == CursorLook::Block ? 2 : 1);
    refresh();
    if (newLook && look != CursorLook::Hidden && ss_) {
      // Steady block (2) or steady underline (4).
      std::fputs(tiparm(ss_, look == CursorLook::Block ? 2 : 4), stdout);
      std::fflush(stdout);
      shapeSet_ = true;
    }
    shownLook_ = static_cast<int>(look);
  }

  // ---- Keys ----

  void Poll(int ms) {
    wtimeout(stdscr, ms);
    wint_t wch = 0;
    int r = wget_wch(stdscr, &wch);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      if (wch == KEY_RESIZE) {
        shown_.assign(kScreenCells, 0xFFFFFFFFu);
        clearok(curscr, TRUE);
        Draw();
        return;
      }
      if (uint16_t w = MapKey(static_cast<int>(wch))) queue_.push_back(w);
      return;
    }
    if (wch == 27) {
      // Esc and a letter at once: the Alt combination of the letter.
      wtimeout(stdscr, 0);
      wint_t next = 0;
      int r2 = wget_wch(stdscr, &next);
      if (r2 == OK && next < 128 && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) {
        queue_.push_back(static_cast<uint16_t>(KeyWordOfCode(static_cast<uint8_t>(next)) & 0xFF00));
        return;
      }
      queue_.push_back(KeyWordOfCode(27));
      if (r2 == KEY_CODE_YES) {
        if (uint16_t w = MapKey(static_cast<int>(next))) queue_.push_back(w);
      } else if (r2 == OK) {
        PushChar(next);
      }
      return;
    }
    PushChar(wch);
  }

  void PushChar(wint_t wch) {
    if (wch == 127) {
      queue_.push_back(0x0E08);  // the Backspace key
      return;
    }
    if (wch < 128) {
      queue_.push_back(KeyWordOfCode(static_cast<uint8_t>(wch)));
      return;
    }
    int b = utf8_ ? UnicodeToCp862(static_cast<char32_t>(wch)) : (wch < 256 ? static_cast<int>(wch) : -1);
    if (b >= 128) queue_.push_back(static_cast<uint16_t>(b));
  }

  uint16_t MapKey(int code) {
    for (const KeyMap& k : kKeys)
      if (k.curses == code) return k.word;
    if (code >= KEY_F(1) && code <= KEY_F(10)) return static_cast<uint16_t>((59 + code - KEY_F(1)) << 8);
    if (code == KEY_F(11)) return 133 << 8;
    if (code == KEY_F(12)) return 134 << 8;
    // Shift, Ctrl and Alt with F1-F10 as xterm's description numbers them.
    if (code >= KEY_F(13) && code <= KEY_F(22)) return static_cast<uint16_t>((84 + code - KEY_F(13)) << 8);
    if (code >= KEY_F(25) && code <= KEY_F(34)) return static_cast<uint16_t>((94 + code - KEY_F(25)) << 8);
    if (code >= KEY_F(49) && code <= KEY_F(58)) return static_cast<uint16_t>((104 + code - KEY_F(49)) << 8);
    auto it = extraKeys_.find(code);
    return it == extraKeys_.end() ? 0 : it->second;
  }

  void ReadInput(int ms) {
    switch (input_) {
      case Input::Curses:
        if (scr_) Poll(ms);
        break;
      case Input::Decoded:
        ReadDecoded(ms);
        break;
      case Input::Bytes:
        ReadStdinBytes(ms);
        break;
      case Input::None:
        break;
    }
  }

  // The key sequences of the terminal's description, then the usual ones.
  void LoadSequences() {
    static const struct {
      const char* cap;
      uint8_t scan;
    } caps[] = {
        {"kcuu1", 72},  {"kcud1", 80},  {"kcuf1", 77},  {"kcub1", 75},  {"khome", 71},  {"kend", 79},
        {"kpp", 73},    {"knp", 81},    {"kich1", 82},  {"kdch1", 83},  {"kcbt", 15},   {"kf1", 59},
        {"kf2", 60},    {"kf3", 61},    {"kf4", 62},    {"kf5", 63},    {"kf6", 64},    {"kf7", 65},
        {"kf8", 66},    {"kf9", 67},    {"kf10", 68},   {"kf11", 133},  {"kf12", 134},  {"kLFT5", 115},
        {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118}, {"kHOM5", 119}, {"kPRV5", 132},
    };
    if (cur_term) {
      for (const auto& c : caps) {
        const char* s = tigetstr(c.cap);
        if (s && s != reinterpret_cast<const char*>(-1) && s[0] == 27)
          seqs_.emplace_back(s, static_cast<uint16_t>(c.scan << 8));
      }
    }
    for (const auto& e : kExtraSeqs) seqs_.emplace_back(e.seq, MapKey(e.key));
  }

  // Reads what stdin has within ms into pending_; false when nothing came.
  bool ReadMore(int ms) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) inputEnded_ = true;  // the terminal hung up
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Keys from the terminal without curses: sequences matched against the
  // table, a lone Esc after the Esc delay, UTF-8 letters to their bytes.
  void ReadDecoded(int ms) {
    if (inputEnded_) return;
    if (pending_.empty() && !ReadMore(ms)) return;
    while (!pending_.empty()) {
      unsigned char c = static_cast<unsigned char>(pending_[0]);
      if (c == 27) {
        size_t best = 0;
        uint16_t word = 0;
        while (true) {
          bool longer = false;
          best = 0;
          for (const auto& [seq, w] : seqs_) {
            if (seq.size() <= pending_.size()) {
              if (seq.size() > best && pending_.compare(0, seq.size(), seq) == 0) {
                best = seq.size();
                word = w;
              }
            } else if (seq.compare(0, pending_.size(), pending_) == 0) {
              longer = true;
            }
          }
          if (!longer || !ReadMore(kEscDelayMs)) break;
        }
        if (best > 0) {
          if (word) queue_.push_back(word);
          pending_.erase(0, best);
        } else if (pending_.size() >= 2 && std::isalpha(static_cast<unsigned char>(pending_[1]))) {
          queue_.push_back(static_cast<uint16_t>(KeyWordOfCode(static_cast<uint8_t>(pending_[1])) & 0xFF00));
          pending_.erase(0, 2);
        } else {
          queue_.push_back(KeyWordOfCode(27));
          pending_.erase(0, 1);
        }
      } else if (c >= 0xC0 && utf8_) {
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        while (pending_.size() < need && ReadMore(kEscDelayMs)) {
        }
        need = std::min(need, pending_.size());
        char32_t u = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        for (size_t i = 1; i < need; ++i) u = (u << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
        PushChar(static_cast<wint_t>(u));
        pending_.erase(0, need);
      } else {
        if (!(c >= 0x80 && utf8_)) PushChar(c);  // a stray UTF-8 continuation byte is dropped
        pending_.erase(0, 1);
      }
    }
  }

  // Bytes of a stdin that is not a terminal.
  void ReadStdinBytes(int ms) {
    if (inputEnded_) return;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r <= 0) return;
    unsigned char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) return;  // EINTR: the caller checks for a stop and comes back
    if (n == 0) {
      inputEnded_ = true;
      return;
    }
    keysCame_ = true;
    for (ssize_t i = 0; i < n; ++i) {
      if (halfKey_) {
        halfKey_ = false;
        queue_.push_back(static_cast<uint16_t>(buf[i] << 8));
      } else if (buf[i] == 0) {
        halfKey_ = true;
      } else {
        queue_.push_back(buf[i] < 128 ? KeyWordOfCode(buf[i]) : static_cast<uint16_t>(buf[i]));
      }
    }
  }

  enum class Input { None, Curses, Decoded, Bytes };
  Input input_ = Input::None;
  bool started_ = false;
  bool ended_ = false;
  bool utf8_ = false;
  bool inputEnded_ = false;
  bool halfKey_ = false;
  uint64_t idlePolls_ = 0;
  SCREEN* scr_ = nullptr;
  TERMINAL* ownTerm_ = nullptr;
  bool touched_ = false;   // a cell was written: the program uses the screen
  bool keysOnly_ = false;  // stdout is a terminal that has not been taken yet
  bool inTty_ = false;
  bool keysCame_ = false;    // standard input (no terminal) gave a byte
  bool toldNoKeys_ = false;  // "needs a terminal" was said
  std::string tellLast_;     // said on stderr after the screen and its notes
  std::string pending_;
  std::vector<std::pair<std::string, uint16_t>> seqs_;
  int modesFd_ = STDIN_FILENO;
  int colours_ = 0;
  int maxPairs_ = 0;
  int nextPair_ = 1;
  std::map<int, short> pairs_;
  std::map<int, uint16_t> extraKeys_;
  std::vector<uint32_t> shown_;
  int shownLook_ = -1;  // a CursorLook once drawn
  const char* ss_ = nullptr;
  const char* seReset_ = nullptr;
  bool shapeSet_ = false;
  uint64_t lastShow_ = 0;
  std::deque<uint16_t> queue_;
  std::vector<std::string> notes_;
};

bool ParseByte(const char* s, uint8_t& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v < 0 || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTerminalBackend() { return std::make_unique<Terminal>(); }

}  // namespace detail

void UseTerminalConsole() {
  auto& s = detail::S();
  if (const char* m = std::getenv("QV_VIDEO_MODE"); m && *m) {
    uint8_t mode = 3;
    if (detail::ParseByte(m, mode))
      SetBiosVideoMode(mode);
    else
      ConErr(std::string("QV_VIDEO_MODE: not a video mode \"") + m + "\"; using 3\n");
  }
  if (const char* d = std::getenv("QV_DELAY_SCALE"); d && *d) {
    char* end = nullptr;
    double v = std::strtod(d, &end);
    if (*end == '\0' && v >= 0 && v < 1e6)
      SetDelayScale(v);
    else
      ConErr(std::string("QV_DELAY_SCALE: not a factor \"") + d + "\"; using 1\n");
  }
  if (s.backend) s.backend->Restore();
  s.backend = detail::MakeTerminalBackend();
  detail::ResetScreen();
}

}  // namespace plat
