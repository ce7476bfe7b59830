// The code-page table of the screen against an outside decoder (the C
// library's iconv for CP862), and the PC symbols of the control bytes.
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace {

// Decodes one CP862 byte with iconv; 0 when iconv cannot.
char32_t IconvDecode(iconv_t cd, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  char32_t out[2] = {0, 0};
  char* ip = in;
  size_t il = 1;
  char* op = reinterpret_cast<char*>(out);
  size_t ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
  return out[0];
}

TEST(ScreenCp862, HighHalfMatchesIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "CP862");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no CP862";
  for (int b = 0x80; b <= 0xFF; ++b) {
    char32_t want = IconvDecode(cd, static_cast<uint8_t>(b));
    ASSERT_NE(want, 0u) << std::hex << b;
    EXPECT_EQ(plat::Cp862ToUnicode(static_cast<uint8_t>(b)), want) << std::hex << b;
    EXPECT_EQ(plat::UnicodeToCp862(want), b) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(ScreenCp862, PrintableAsciiIsItself) {
  for (int b = 0x20; b < 0x7F; ++b) {
    EXPECT_EQ(plat::Cp862ToUnicode(static_cast<uint8_t>(b)), static_cast<char32_t>(b));
    EXPECT_EQ(plat::UnicodeToCp862(static_cast<char32_t>(b)), b);
  }
}

TEST(ScreenCp862, ControlBytesShowThePcSymbols) {
  const struct {
    uint8_t byte;
    char32_t shown;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'},
      {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x14, U'\u00B6'}, {0x15, U'\u00A7'},
      {0x18, U'\u2191'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1E, U'\u25B2'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Cp862ToUnicode(c.byte), c.shown) << int(c.byte);
  // Characters that code page 862 has no byte for.
  EXPECT_EQ(plat::UnicodeToCp862(U'\u05F0'), -1);
  EXPECT_EQ(plat::UnicodeToCp862(U'\u20AC'), -1);
}

}  // namespace
