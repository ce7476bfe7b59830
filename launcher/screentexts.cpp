// The sort-key editor's screen texts, English and Hebrew. The Hebrew twins are
// code page 862 (letters 0x80-0x9A) in display order: a right-to-left text
// is stored reversed, and Latin parts (key letters, F10) keep their order.
#include <string>
#include <string_view>

#include "launcher_internal.h"

namespace launcher {

namespace {

// The code point at s[i] (UTF-8), i moved past it.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t u = c & (0x3F >> more);
  for (; more > 0 && i < s.size(); --more) u = (u << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return u;
}

PStr Cat(std::initializer_list<PStr> parts) {
  PStr r;
  for (const PStr& p : parts) r.Add(p);
  return r;
}

PStr Pad(PStr s, int width, bool left) {
  PStr blanks;
  while (s.Length() + blanks.Length() < width) blanks.Add(' ');
  return left ? blanks + s : s + blanks;
}

ScreenTexts MakeEnglish() {
  ScreenTexts t;
  t.menuTitle = " Sort ";
  t.menuFooter = "ESC";
  t.itemSort = "Sort               ";
  t.itemEdit = "Edit key file      ";
  t.keyTypeTitle = "Key Type ";
  t.keyTypeFooter = "V-var, F-fix";
  t.fieldsTitle = "Fields";
  t.fieldsFooter = " F10 Ins Del";
  t.fixedField = "Fixed field.";
  t.variableLength = "Variable length";
  t.fieldTitle = "Field Definition";
  t.fieldFooter = "F10";
  t.promptsFixed = {"Field type [N/A/S] ", "Direction  [U/D] ", "Start of key     ", "Field length     "};
  t.promptsVariable = {"Field type [N/A/S] ", "Direction  [U/D] ", "Field number     ", "Field length     "};
  return t;
}

ScreenTexts MakeHebrew() {
  ScreenTexts t;
  t.menuTitle = Cat({" ", Visual("מיון"), " "});
  t.menuFooter = "ESC";
  t.itemSort = Pad(Visual("בצע מיון"), 19, true);
  t.itemEdit = Pad(Visual("ערוך מפתח"), 19, true);
  t.keyTypeTitle = Cat({" ", Visual("סוג מפתח"), " "});
  // "V - variable, F - fixed", read from the right.
  t.keyTypeFooter = Cat({Visual("קבוע"), "-F ,", Visual("משתנה"), "-V"});
  t.fieldsTitle = Visual("שדות");
  t.fieldsFooter = " F10 Ins Del";
  t.fixedField = Visual("שדה קבוע.");
  t.variableLength = Visual("אורך משתנה");
  t.fieldTitle = Visual("הגדרת שדה");
  t.fieldFooter = "F10";
  // The prompts stand right of their values (column 4 on, the value from
  // column 2): each begins with a blank, which a three-digit value covers.
  const PStr type = Cat({" [N/A/S] ", Visual("סוג השדה")});
  const PStr direction = Cat({" [U/D] ", Visual("כיוון")});
  const PStr length = Cat({" ", Visual("אורך השדה")});
  t.promptsFixed = {type, direction, Cat({" ", Visual("תחילת השדה")}), length};
  t.promptsVariable = {type, direction, Cat({" ", Visual("מספר השדה")}), length};
  return t;
}

}  // namespace

PStr Visual(std::string_view utf8) {
  std::u32string logical;
  for (size_t i = 0; i < utf8.size();) logical.push_back(NextCodePoint(utf8, i));
  PStr r;
  for (auto it = logical.rbegin(); it != logical.rend(); ++it) {
    char32_t u = *it;
    if (u >= 0x05D0 && u <= 0x05EA)
      r.Add(static_cast<unsigned char>(0x80 + (u - 0x05D0)));
    else if (u < 0x80)
      r.Add(static_cast<unsigned char>(u));
    else
      r.Add('?');
  }
  return r;
}

const ScreenTexts& EnglishTexts() {
  static const ScreenTexts t = MakeEnglish();
  return t;
}

const ScreenTexts& HebrewTexts() {
  static const ScreenTexts t = MakeHebrew();
  return t;
}

PStr HebrewKeyFileItem(const PStr& name) {
  // The name in columns 1 to 8, the label "choose key:" from the ninth on.
  return Cat({Pad(Copy(name, 1, 8), 8, false), Pad(Visual("בחר מפתח:"), 11, true)});
}

PStr HebrewTypeLine(bool variable) {
  // The type letter, then "fixed length" / "variable length".
  PStr line;
  line.Add(variable ? 'V' : 'F');
  line.Add(' ');
  line.Add(Visual(variable ? "אורך משתנה" : "אורך קבוע"));
  return line;
}

PStr HebrewSeparatorLabel() { return Cat({" ", Visual("תו מפריד:")}); }

}  // namespace launcher
