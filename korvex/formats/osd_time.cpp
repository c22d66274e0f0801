/*
 * Converts between seconds since 1970 and SYSTEMTIME calendar fields, both taken as UTC, and
 * renders a calendar time as display text. Both directions count days over 400-year eras of 146097
 * days, with years starting in March so a leap day falls at the end of its year. Formatting builds
 * UTF-8 text in a fixed 256-byte buffer, which snprintf cuts to 255 bytes. CopyOsdText then
 * converts that text to UTF-16 and cuts it to the caller's room.
 */
#include "korvex/formats/osd_time.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/kernel/text.h"

namespace {

constexpr LONGLONG kSecondsPerDay = 86400;
constexpr LONGLONG kLastYear = 3000;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
constexpr LONGLONG DaysFromCivil(LONGLONG year, LONGLONG month, LONGLONG day) {
  // Treats January and February as months 11 and 12 of the previous year. Check for 1970-01-01:
  // year becomes 1969, era 4, yearOfEra 369, dayOfYear (153*10+2)/5 = 306, dayOfEra 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  // Floors the division for negative years, so the era never rounds toward zero.
  const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
  const LONGLONG yearOfEra = year - era * 400;
  const LONGLONG dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const LONGLONG dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// One second before 3001-01-01 00:00:00, the last second of the year 3000.
constexpr LONGLONG kLastSecond = DaysFromCivil(kLastYear + 1, 1, 1) * kSecondsPerDay - 1;

constexpr bool IsLeapYear(LONGLONG year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int DaysInMonth(LONGLONG year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; the only caller checks that before calling.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

const char *const kWeekdays[7] = {"Sun.", "Mon.", "Tues.", "Wed.", "Thur.", "Fri.", "Sat."};
const char *const kMonths[13] = {"",     "Jan.", "Feb.", "Mar.", "Apr.",  "May.", "Jun.",
                                 "Jul.", "Aug.", "Sept.", "Oct.", "Nov.", "Dec."};
const char *const kChineseWeekdays[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

}  // namespace

bool SecondsToSystemTime(LONGLONG seconds, SYSTEMTIME &time) {
  time = SYSTEMTIME{};
  if (seconds < 0 || seconds > kLastSecond) return false;
  const LONGLONG days = seconds / kSecondsPerDay;
  const LONGLONG secondOfDay = seconds % kSecondsPerDay;
  // Civil date from the day count (the inverse of DaysFromCivil).
  const LONGLONG z = days + 719468;
  const LONGLONG era = z / 146097;
  const LONGLONG dayOfEra = z - era * 146097;
  // Takes the leap days out of the day of the era, so dividing by 365 gives the year within the
  // era (0 to 399).
  const LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // mp counts months from March: 0 is March, 10 is January, 11 is February. This is why the year
  // is bumped for months 1 and 2 below.
  const LONGLONG mp = (5 * dayOfYear + 2) / 153;
  const LONGLONG day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const LONGLONG month = mp < 10 ? mp + 3 : mp - 9;
  const LONGLONG year = yearOfEra + era * 400 + (month <= 2);
  time.wYear = WORD(year);
  time.wMonth = WORD(month);
  time.wDay = WORD(day);
  // Weekday 0 is Sunday. For example, seconds 86400 gives day 1, and (1+4)%7 = 5, a Friday.
  time.wDayOfWeek = WORD((days + 4) % 7);  // 1970-01-01 was a Thursday
  time.wHour = WORD(secondOfDay / 3600);
  time.wMinute = WORD(secondOfDay / 60 % 60);
  time.wSecond = WORD(secondOfDay % 60);
  return true;
}

LONGLONG SystemTimeToSeconds(const SYSTEMTIME &time) {
  // wDayOfWeek and wMilliseconds are neither checked nor used, and no upper year limit applies
  // here.
  if (time.wYear < 1970 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 ||
      time.wDay > DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59)
    return -1;
  return DaysFromCivil(time.wYear, time.wMonth, time.wDay) * kSecondsPerDay + time.wHour * 3600LL +
         time.wMinute * 60LL + time.wSecond;
}

void FormatOsdTime(const SYSTEMTIME &t, DWORD style, WCHAR *text, size_t room) {
  if (room == 0) return;
  char utf8[256] = "";
  // Clamped so a bad weekday or month still indexes inside the name tables; month 0 picks the
  // empty name.
  const int weekday = std::min<int>(t.wDayOfWeek, 6);
  const int month = std::min<int>(t.wMonth, 12);
  const bool afternoon = IsAfternoon(t.wHour);
  switch (style) {
    case 0:
      std::snprintf(utf8, sizeof utf8, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond);
      break;
    case 1:
      std::snprintf(utf8, sizeof utf8, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond, t.wMilliseconds);
      break;
    case 2:
      std::snprintf(utf8, sizeof utf8, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
      break;
    case 3:
      std::snprintf(utf8, sizeof utf8, "%s, %s %d, %04d, %02d:%02d:%02d", kWeekdays[weekday], kMonths[month], t.wDay,
                    t.wYear, t.wHour, t.wMinute, t.wSecond);
      break;
    case 4:
      // The year prints as its last two digits: 2024 becomes 24.
      std::snprintf(utf8, sizeof utf8, "%d/%d/%02d %d:%02d:%02d %s", t.wMonth, t.wDay, t.wYear % 100,
                    TwelveHour(t.wHour), t.wMinute, t.wSecond, afternoon ? "PM" : "AM");
      break;
    case 5:
      std::snprintf(utf8, sizeof utf8, "%04d年%d月%d日 %02d时%02d分%02d秒", t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond);
      break;
    case 6:
      std::snprintf(utf8, sizeof utf8, "%04d年%d月%d日 %s %02d时%02d分%02d秒", t.wYear, t.wMonth, t.wDay,
                    kChineseWeekdays[weekday], t.wHour, t.wMinute, t.wSecond);
      break;
    case 7:
      std::snprintf(utf8, sizeof utf8, "%04d年%d月%d日 %s %d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                    afternoon ? "下午" : "上午", TwelveHour(t.wHour), t.wMinute, t.wSecond);
      break;
    // An unknown style leaves the buffer empty, so the caller receives only a terminating zero.
    default:
      break;
  }
  CopyOsdText(utf8, text, room);
}

void CopyOsdText(const char *utf8, WCHAR *text, size_t room) {
  if (room == 0) return;
  const std::u16string wide = platform::Utf8ToUtf16(utf8);
  // One unit is kept for the zero. With room 4 and a 10-unit text, 3 units are copied and text[3]
  // is zeroed.
  const size_t count = std::min(wide.size(), room - 1);
  std::copy_n(wide.data(), count, text);
  text[count] = 0;
}
