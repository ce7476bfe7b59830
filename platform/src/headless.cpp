// The headless console: keys from a script, a frame at every key read and at
// the end of each run, a virtual clock and speaker. Never waits for anything.
#include <stdexcept>
#include <string>

#include "platform/runner.h"
#include "screen_backend.h"

namespace plat {
namespace detail {
namespace {

// The codes follow KeyWordOfCode: below 128 a character, from 128 up a scan code plus 128, so F1
// with scan code 59 is listed as 187.
struct KeyName {
  std::string_view name;
  uint8_t code;
};

// The window library's key names.
constexpr KeyName kKeyNames[] = {
    {"NULL", 0},      {"BS", 8},        {"Tab", 9},       {"LF", 10},        {"CR", 13},      {"ESC", 27},
    {"Space", 32},    {"F1", 187},      {"F2", 188},      {"F3", 189},       {"F4", 190},     {"F5", 191},
    {"F6", 192},      {"F7", 193},      {"F8", 194},      {"F9", 195},       {"F10", 196},    {"HomeKey", 199},
    {"UpKey", 200},   {"PgUpKey", 201}, {"LeftKey", 203}, {"RightKey", 205}, {"EndKey", 207}, {"DownKey", 208},
    {"PgDnKey", 209}, {"InsKey", 210},  {"DelKey", 211},
};

// A run never waits: a program that polls for a key that will never come is
// ended like one that reads it, after this many polls in a row.
constexpr uint64_t kMaxIdlePolls = 5'000'000;

// Ending a run clears nothing here, so successive runs read on through one script and add to the
// same frames, tones and clock. The data members are public because the free functions below read
// them directly.
class Headless final : public ConsoleBackend {
 public:
  explicit Headless(std::vector<uint16_t> keys) : keys_(std::move(keys)) {}

  void Show(bool) override {}
  bool KeyWaiting() override {
    if (pos_ < keys_.size()) return true;
    // Only polls that find no key count, and TakeKey starts the count again.
    if (++idlePolls_ >= kMaxIdlePolls) NoMoreKeys();
    return false;
  }
  uint16_t TakeKey() override {
    // The frame is taken before the check for keys, so a read that finds the script used up still
    // records what was on the screen.
    frames_.push_back(CurrentFrame());
    idlePolls_ = 0;
    if (pos_ >= keys_.size()) NoMoreKeys();
    return keys_[pos_++];
  }
  // The clock moves by the requested time, not the scaled one, so recorded times don't depend on
  // the delay scale.
  void Pause(unsigned requested, unsigned) override { clock_ += requested; }
  uint64_t Clock() override { return clock_; }
  void ToneOn(unsigned hz) override {
    // Closes the tone before it: 440 Hz at clock 0, a pause of 100 and then 880 Hz give {440, 0,
    // 100} and {880, 100, 0}. An end of 0 marks a tone still sounding.
    ToneOff();
    tones_.push_back({hz, clock_, 0});
    sounding_ = true;
  }
  void ToneOff() override {
    // The flag keeps a second ToneOff from moving an end already set, and keeps back() off an
    // empty list.
    if (sounding_) tones_.back().endMs = clock_;
    sounding_ = false;
  }
  void EndOfRun() override {
    ToneOff();
    frames_.push_back(CurrentFrame());
  }

  void Add(const std::vector<uint16_t>& k) { keys_.insert(keys_.end(), k.begin(), k.end()); }

  std::vector<uint16_t> keys_;
  size_t pos_ = 0;
  std::vector<ScreenFrame> frames_;
  std::vector<Tone> tones_;
  uint64_t clock_ = 0;
  uint64_t idlePolls_ = 0;
  bool sounding_ = false;
  bool exhausted_ = false;

 private:
  [[noreturn]] void NoMoreKeys() {
    exhausted_ = true;
    // A later run in the same process gets the full number of idle polls again.
    idlePolls_ = 0;
    Halt(kEndOfKeysExit);
  }
};

Headless* Current() { return dynamic_cast<Headless*>(S().backend.get()); }

}  // namespace

std::unique_ptr<ConsoleBackend> MakeHeadlessBackend(std::vector<uint16_t> keys) {
  return std::make_unique<Headless>(std::move(keys));
}

// "a<F1>" gives 0x1E61 and 0x3B00. A literal '<' has to be written <#60>, while '>' outside a name
// is an ordinary character.
std::vector<uint16_t> ParseKeyScript(std::string_view script) {
  std::vector<uint16_t> keys;
  for (size_t i = 0; i < script.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(script[i]);
    if (c != '<') {
      // A byte above 127 is a typed character (a Hebrew letter), not an
      // extended key.
      keys.push_back(c < 128 ? KeyWordOfCode(c) : static_cast<uint16_t>(c));
      continue;
    }
    size_t close = script.find('>', i + 1);
    if (close == std::string_view::npos) throw std::invalid_argument("key script: '<' without '>'");
    std::string_view name = script.substr(i + 1, close - i - 1);
    i = close;
    if (name.size() == 2 && name[0] == '^' && name[1] >= '@' && name[1] <= '_') {
      // '@' to '_' map to 0 to 31, so <^C> is 67 - 64 = 3.
      keys.push_back(KeyWordOfCode(static_cast<uint8_t>(name[1] - 64)));
      continue;
    }
    if (name.size() >= 2 && name[0] == '#') {
      unsigned v = 0;
      for (char d : name.substr(1)) {
        // Testing v before it grows bounds it however many digits follow; <#256> leaves the loop
        // and is refused by the check after it.
        if (d < '0' || d > '9' || v > 255) throw std::invalid_argument("key script: bad <#n>");
        v = v * 10 + static_cast<unsigned>(d - '0');
      }
      if (v > 255) throw std::invalid_argument("key script: <#n> above 255");
      keys.push_back(KeyWordOfCode(static_cast<uint8_t>(v)));
      continue;
    }
    bool found = false;
    for (const KeyName& k : kKeyNames)
      if (k.name == name) {
        keys.push_back(KeyWordOfCode(k.code));
        found = true;
        break;
      }
    if (!found) throw std::invalid_argument("key script: unknown key <" + std::string(name) + ">");
  }
  return keys;
}

void HeadlessAddKeys(const std::vector<uint16_t>& keys) {
  if (Headless* h = Current()) h->Add(keys);
}

}  // namespace detail

void UseHeadlessConsole(std::string_view keyScript) {
  // Parsed first, so a bad script throws while the old backend is still in place.
  auto keys = detail::ParseKeyScript(keyScript);
  auto& s = detail::S();
  if (s.backend) s.backend->Restore();
  s.backend = detail::MakeHeadlessBackend(std::move(keys));
  detail::ResetScreen();
}

void AddHeadlessKeys(std::string_view keyScript) { detail::HeadlessAddKeys(detail::ParseKeyScript(keyScript)); }

// The reference points into the backend and dies with it when another console is installed.
const std::vector<ScreenFrame>& HeadlessFrames() {
  static const std::vector<ScreenFrame> none;
  detail::Headless* h = detail::Current();
  return h ? h->frames_ : none;
}

bool HeadlessScriptExhausted() {
  detail::Headless* h = detail::Current();
  return h && h->exhausted_;
}

size_t HeadlessKeysLeft() {
  detail::Headless* h = detail::Current();
  // TakeKey never moves pos_ past the end, so the difference can't wrap.
  return h ? h->keys_.size() - h->pos_ : 0;
}

const std::vector<Tone>& HeadlessTones() {
  static const std::vector<Tone> none;
  detail::Headless* h = detail::Current();
  return h ? h->tones_ : none;
}

}  // namespace plat
