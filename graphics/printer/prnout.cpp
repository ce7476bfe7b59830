// Printer output: messages by verbosity level, the output destination, the
// decimal and resolution texts, work-file names, graph types, inversion and
// the letter checks.
#include "graphics/prnout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ports.h"
#include "platform/runner.h"

namespace graphics {

PrnOutState PrnOut;

void PrnOutInit() { PrnOut = PrnOutState{}; }

bool Shown(int above) { return above == kAlways || PrnOut.level > above; }

void GMsg(int above, const char* text) {
  if (Shown(above)) plat::ConOut(text);
}

void GMsgf(int above, const char* fmt, ...) {
  if (!Shown(above)) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // The length, not the zero: a %c of a zero byte prints it, as printf does.
  plat::ConOut(std::string_view(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1)));
}

int SendString(const char* text) { return SendBytes(text, static_cast<int>(std::strlen(text))); }

int SendBytes(const void* bytes, int n) {
  if (n <= 0) return 1;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  return PrnOut.outputKind == kOutputPort ? SendToPort(b, n) : SendToFile(b, n);
}

int SendToPort(const uint8_t* bytes, int n) {
  bool parallel = PrnOut.portLetter == 'L' || PrnOut.portLetter == 'l';
  int port = (PrnOut.portDigit & 0x0F) - 1;
  plat::PortKind kind = parallel ? plat::PortKind::Parallel : plat::PortKind::Serial;
  for (int i = 0; i < n; ++i) {
    if (plat::PortSendByte(kind, port, bytes[i]) != 0) {
      // The port's own status is never looked at; a byte that cannot reach
      // the port's device or file at all must not count as printed.
      GMsgf(kAlways, " ERROR writing to printer port %s%d!!!\n", parallel ? "LPT" : "COM", port + 1);
      return -1;
    }
  }
  return 1;
}

int SendToFile(const uint8_t* bytes, int n) {
  if (n <= 0) return 1;
  if (!PrnOut.outFile.IsOpen() || plat::FileWrite(PrnOut.outFile, bytes, static_cast<std::size_t>(n)) != 0) {
    GMsg(kAlways, " ERROR writing to output file!!!\n");
    return -1;
  }
  return 1;
}

int NumberToText(int32_t value, char* text) {
  if (value < 0) {
    GMsgf(1, "WARNING! number < 0 ! (%d)\n", static_cast<int>(value));
    std::strcpy(text, "0");
    return -1;
  }
  int k = 0;
  if (value == 0) {
    text[k++] = '0';
  } else {
    // Every 32-bit value fits: ten digits at most.
    int32_t divisor = 1000000000;
    while (divisor > value) divisor /= 10;
    while (divisor > 0) {
      text[k++] = static_cast<char>('0' + value / divisor);
      value %= divisor;
      divisor /= 10;
    }
  }
  text[k] = '\0';
  return 1;
}

void ResolutionText(char* text, int res) {
  switch (res) {
    case 75:
      std::strcpy(text, "75");
      return;
    case 100:
      std::strcpy(text, "100");
      return;
    case 150:
      std::strcpy(text, "150");
      return;
    case 300:
      std::strcpy(text, "300");
      return;
    default:
      std::strcpy(text, "300");
      GMsg(0, "ERROR! unsupported resolution (default = 300)\n");
      return;
  }
}

int FileNameStart(const char* path) {
  int start = 0;
  for (int i = 0; path[i] != '\0'; ++i)
    if (path[i] == '/' || path[i] == '\\') start = i + 1;
  return start;
}

void MakeTempName(const char* source, char* result, const char* ext) {
  // The '.' is looked for in the file name alone: a directory of the path
  // may hold one of its own.
  const int name = FileNameStart(source);
  int i = 0;
  int dot = -1;
  while (i < kTempNameScan && source[i] != '\0') {
    result[i] = source[i];
    if (i >= name && source[i] == '.') {
      dot = i++;
      break;
    }
    ++i;
  }
  if (dot <= name) {
    GMsg(kAlways, "ERROR!!! ilegal input file name!\n");
    plat::Halt(255);
  }
  const char* from = ext[0] == 'X' ? source + i : ext;
  for (int k = 0; k < 3 && from[k] != '\0'; ++k) result[i++] = from[k];
  result[i] = '\0';
}

void InvertBytes(uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

namespace {

char FoldAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFolded(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (FoldAZ(*a) != FoldAZ(*b)) return false;
  return *a == '\0' && *b == '\0';
}

}  // namespace

int GraphTypeOf(const char* ext) {
  if (ext[0] == '\0' || SameFolded(ext, "tif")) return kGraphTiff;
  if (SameFolded(ext, "pic")) return kGraphPic;
  if (SameFolded(ext, "hpg")) return kGraphHpgl;
  return kGraphOther;
}

char NormalizePrinterLetter(char c) {
  switch (c) {
    case 'A':
    case 'a':
      return 'A';
    case 'C':
    case 'c':
      return 'C';
    case 'H':
    case 'h':
      return 'H';
    default:
      return 0;
  }
}

char NormalizeModeLetter(char c) {
  switch (c) {
    case 'D':
    case 'd':
      return 'D';
    case 'I':
    case 'i':
      return 'I';
    default:
      return 0;
  }
}

}  // namespace graphics
