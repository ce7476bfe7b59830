// Country information: the date-format word from QV_COUNTRY_DATE.
#include "platform/country.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/runner.h"

namespace plat {

namespace {

struct CountryState {
  bool known = false;  // read from the setting or set by a test
  uint16_t dateFormat = kDateMonthDayYear;
};

CountryState& S() {
  static CountryState s;
  return s;
}

// One digit from 0 to 2 is accepted, so "2" gives 2 while "02" or "3" gives a warning and the
// default. Unset and empty give the default silently.
uint16_t FromSetting() {
  const char* v = std::getenv("QV_COUNTRY_DATE");
  if (v == nullptr || *v == '\0') return kDateMonthDayYear;
  if (std::strlen(v) == 1 && v[0] >= '0' && v[0] <= '2') return static_cast<uint16_t>(v[0] - '0');
  ConErr(std::string("QV_COUNTRY_DATE: not a date format \"") + v + "\"; using 0\n");
  return kDateMonthDayYear;
}

}  // namespace

uint16_t CountryDateFormat() {
  CountryState& s = S();
  // The environment is read once and the answer kept, so a bad setting doesn't warn again at the
  // next call.
  if (!s.known) {
    s.dateFormat = FromSetting();
    s.known = true;
  }
  return s.dateFormat;
}

void SetCountryDateFormat(uint16_t format) {
  S().dateFormat = format;
  S().known = true;
}

// Also drops a format set by hand; the next query reads the environment again.
void ResetCountryDateFormat() { S() = CountryState{}; }

}  // namespace plat
