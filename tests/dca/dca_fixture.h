// DCA byte builders for the reader tests: structured fields, the document
// prefix, format units, text units and a small EBCDIC text encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dcatest {

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

inline std::string Word(int v) { return Bytes({(v >> 8) & 0xFF, v & 0xFF}); }

// A structured field: big-endian length, class, type, flag 0, data.
inline std::string Field(int cls, int type, const std::string& data) {
  return Word(static_cast<int>(data.size()) + 5) + Bytes({cls, type, 0}) + data;
}

// A control: 2B class count type parameters.
inline std::string Ctl(int cls, int type, const std::string& params = "") {
  return Bytes({0x2B, cls, static_cast<int>(params.size()) + 2, type}) + params;
}

// EBCDIC of plain English text: letters, digits, blank, '.' and ','.
inline std::string Eb(const std::string& text) {
  std::string s;
  for (char c : text) {
    int e;
    if (c >= 'A' && c <= 'I')
      e = 0xC1 + (c - 'A');
    else if (c >= 'J' && c <= 'R')
      e = 0xD1 + (c - 'J');
    else if (c >= 'S' && c <= 'Z')
      e = 0xE2 + (c - 'S');
    else if (c >= 'a' && c <= 'i')
      e = 0x81 + (c - 'a');
    else if (c >= 'j' && c <= 'r')
      e = 0x91 + (c - 'j');
    else if (c >= 's' && c <= 'z')
      e = 0xA2 + (c - 's');
    else if (c >= '0' && c <= '9')
      e = 0xF0 + (c - '0');
    else if (c == ' ')
      e = 0x40;
    else if (c == '.')
      e = 0x4B;
    else if (c == ',')
      e = 0x6B;
    else
      e = 0x40;
    s += static_cast<char>(e);
  }
  return s;
}

// The values of one format unit.
struct Format {
  int pageWidth = 12240, pageLength = 15840;  // 8.5 x 11 inches
  int textTop = 1440, textBottom = 14400;
  int font = 1, pitch = 144;
  int left = 1440, right = 10800;  // columns 10 and 75
  int spacing = 240, halfLines = 2, rValue = 99, layoutCode = 1, direction = 0;
  int unitFlag = 0;
  std::vector<std::pair<int, int>> tabs;  // kind, position
};

inline std::string LineFormatData(const Format& f) {
  return Word(0) + Word(f.font) + Word(f.pitch) + Bytes({1}) + Word(1) + Word(256) + Word(f.left) + Word(f.right) +
         Word(f.spacing) + Bytes({f.halfLines, 1, 0, 6, 0, f.rValue, f.layoutCode, 4, 0, f.direction});
}

inline std::string TabData(const Format& f) {
  std::string d = Bytes({0, f.unitFlag});
  for (auto [kind, pos] : f.tabs) d += Bytes({kind}) + Word(pos);
  return d;
}

// E2 01 / E2 02 / E2 04 with E5 07, E6 01, E6 02, E5 08 nested.
inline std::string FormatUnit(int type, const Format& f) {
  std::string data = Field(0xE5, 0x07,
                           Bytes({0, 0, 0, 0}) + Word(f.pageWidth) + Word(f.pageLength) + Word(f.textTop) +
                               Word(f.textTop) + Word(f.textBottom)) +
                     Field(0xE6, 0x01, LineFormatData(f)) + Field(0xE6, 0x02, TabData(f)) +
                     Field(0xE5, 0x08, Word(1) + Bytes({0, 1, 0}));
  return Field(0xE2, type, data);
}

inline std::string UnitPrefix() { return Field(0xE1, 0x03, ""); }

inline std::string DocParams(bool hebrewCapable = true) {
  std::string d = Word(1) + Word(256) + std::string(23, '\0') + Bytes({hebrewCapable ? 1 : 0});
  return Field(0xE2, 0x05, d);
}

// E1 03 E2 05 E1 03 E2 01 [margin-text fields].
inline std::string Prefix(const Format& f = Format(), const std::string& marginTexts = "") {
  return UnitPrefix() + DocParams() + UnitPrefix() + FormatUnit(0x01, f) + marginTexts;
}

inline std::string TextUnitStart() { return Field(0xE1, 0x04, Eb("000100")); }
inline std::string BodyText(const std::string& text) { return Field(0xE8, 0x07, text); }
inline std::string DocEnd() { return Field(0xE1, 0x06, ""); }

// One text unit holding the body text in one piece.
inline std::string TextUnit(const std::string& body) { return TextUnitStart() + BodyText(body); }

inline std::string Dca(const std::string& body, const Format& f = Format()) {
  return Prefix(f) + TextUnit(body) + DocEnd();
}

}  // namespace dcatest
