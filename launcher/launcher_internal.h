// Inside the launcher: its state, its screen texts and the sort-key editor.
#pragma once

#include <array>
#include <vector>

#include "docformat/pstring.h"
#include "lists/sortkeys.h"

namespace launcher {

// The texts of the editor's screens in one language. Hebrew texts are code
// page 862 in display order.
struct ScreenTexts {
  PStr menuTitle, menuFooter;
  PStr itemSort, itemEdit;  // menu items 2 and 3
  PStr keyTypeTitle, keyTypeFooter;
  PStr fieldsTitle, fieldsFooter;
  PStr fixedField, variableLength;  // key list heading
  PStr fieldTitle, fieldFooter;
  // Field prompts: type, direction, start (fixed) / field number (variable), length.
  std::array<PStr, 4> promptsFixed, promptsVariable;
};

const ScreenTexts& EnglishTexts();
const ScreenTexts& HebrewTexts();

// Hebrew screen parts that are built around a value.
PStr HebrewKeyFileItem(const PStr& name);  // menu item 1
PStr HebrewTypeLine(bool variable);        // key type line 1 (column 1 the type letter)
PStr HebrewSeparatorLabel();               // follows the separator (row 2)
// Code page 862 in display order of a logical UTF-8 text (Hebrew letters,
// blanks and punctuation).
PStr Visual(std::string_view utf8);

// The program's whole state; LauncherMain resets it.
struct LauncherState {
  PStr dir;  // directory prefix, '\' ended or empty
  bool english = true;
  PStr keyName;  // chosen key name (at most 8 characters), empty at start
  // Editor state while EditKeyFile runs.
  bool variable = false;  // the keys are fields cut at a separator
  PStr separator;         // the separator (one character) or empty
  std::array<PStr, lists::kEditorMaxKeyLines> slots;
  int n = 0;                 // key lines: slots 1..n
  std::vector<PStr> beyond;  // key lines of the file past the 15th, kept as they were
  uint8_t typeWin = 0, listWin = 0;
};

LauncherState& L();
const ScreenTexts& Texts();

// The key-file menu; true when it was left by Sort (keyName is then set).
bool KeyFileMenu();
// The menu's actions.
void ChooseKeyFile();
void EditKeyItem();
// The editor of the key file dir + keyName + ".skf".
void EditKeyFile();
void EditKeyType();
void EditKeyField(int k);
void ShowKeyLine(int k, bool current);

// A key name that can stand in a file name and in a command line that a POSIX
// shell runs: 1 to 8 letters, digits, '_' and '-'.
bool ValidKeyName(const PStr& name);
bool KeyNameAllowed(std::string_view name);
// dir + name + ".skf".
PStr KeyFileName(const PStr& name);

}  // namespace launcher
