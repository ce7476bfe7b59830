// The DOS country information (interrupt 21h AX=3800h): the date-format word.
//
// Setting QV_COUNTRY_DATE, read once at first use: 0 month-day-year (the
// default), 1 day-month-year, 2 year-month-day. Any other text leaves the
// default (a line on stderr says so). Tests set the word through the API.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint16_t kDateMonthDayYear = 0;
constexpr uint16_t kDateDayMonthYear = 1;
constexpr uint16_t kDateYearMonthDay = 2;

// The first word of the current country's information block: its date format.
uint16_t CountryDateFormat();
// Tests: the word every later CountryDateFormat answers (any 16-bit value,
// as a DOS country driver could hold). ResetCountryDateFormat goes back to
// the setting.
void SetCountryDateFormat(uint16_t format);
void ResetCountryDateFormat();

}  // namespace plat
