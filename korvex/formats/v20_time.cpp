/*
 * Builds the V20 recorder's time display as text: FormatTime picks the language case from a
 * language id, writes the short form or, for every language but Polish, the long form, appends the
 * weekday name when asked, and hands the narrow result to CopyOsdText with the caller's room.
 */
#include "korvex/formats/v20_time.h"

#include <algorithm>
#include <cstdio>

#include "korvex/formats/osd_time.h"

namespace v20 {

namespace {

enum class Language { kPolish, kChinese, kSpanish, kOther };

Language LanguageOf(WORD id) {
  switch (id) {
    case kLangPolish: return Language::kPolish;
    case kLangChinese: return Language::kChinese;
    case kLangSpanish: return Language::kSpanish;
    default: return Language::kOther;
  }
}

using Names = const char *const[7];
Names kPolishDays = {"Niedziela", "Poniedzialek", "Wtorek", "Sroda", "Czwartek", "Piatek", "Sobota"};
Names kChineseDays = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
Names kSpanishDays = {"Dom", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb"};
Names kEnglishDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// day must be 0 to 6; FormatTime clamps wDayOfWeek to 6 before calling.
const char *WeekdayName(Language language, int day) {
  switch (language) {
    case Language::kPolish: return kPolishDays[day];
    case Language::kChinese: return kChineseDays[day];
    case Language::kSpanish: return kSpanishDays[day];
    case Language::kOther: break;
  }
  return kEnglishDays[day];
}

// Date and time with the year first (Polish, Chinese) or the month first.
void ShortForm(const SYSTEMTIME &t, Language language, char *out, size_t room) {
  // Polish and Chinese put the year first with dashes; every other language writes month, day and
  // year with slashes.
  if (language == Language::kPolish || language == Language::kChinese)
    std::snprintf(out, room, "%d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  else
    std::snprintf(out, room, "%02d/%02d/%d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

// Chinese orders 1, 3 and 5 use the year, month and day characters and 2 and 4 numbers with
// dashes; other languages share the slash form for orders 2 and 3 (month first) and 4 and 5 (day
// first). Any other order gives the year first.
void LongFormDate(const SYSTEMTIME &t, Language language, BYTE order, char *out, size_t room) {
  const int y = t.wYear, m = t.wMonth, d = t.wDay;
  if (language == Language::kChinese) {
    switch (order) {
      case 1: std::snprintf(out, room, "%d年%d月%d日", y, m, d); return;
      case 2: std::snprintf(out, room, "%02d-%02d-%d", m, d, y); return;
      case 3: std::snprintf(out, room, "%d月%d日%d年", m, d, y); return;
      case 4: std::snprintf(out, room, "%02d-%02d-%d", d, m, y); return;
      case 5: std::snprintf(out, room, "%d日%d月%d年", d, m, y); return;
      default: std::snprintf(out, room, "%d-%02d-%02d", y, m, d); return;
    }
  }
  switch (order) {
    case 2:
    case 3: std::snprintf(out, room, "%02d/%02d/%d", m, d, y); return;
    case 4:
    case 5: std::snprintf(out, room, "%02d/%02d/%d", d, m, y); return;
    default: std::snprintf(out, room, "%d/%02d/%02d", y, m, d); return;
  }
}

void LongForm(const SYSTEMTIME &t, Language language, const TimeDisplay &display, char *out, size_t room) {
  char date[64];
  LongFormDate(t, language, display.dateOrder, date, sizeof date);
  // The Chinese marker comes before the hour, Spanish and the rest put theirs after the seconds,
  // and only the 24-hour form pads the hour to two digits.
  const bool afternoon = IsAfternoon(t.wHour);
  const int hour = TwelveHour(t.wHour);
  if (!display.twelveHour)
    std::snprintf(out, room, "%s %02d:%02d:%02d", date, t.wHour, t.wMinute, t.wSecond);
  else if (language == Language::kChinese)
    std::snprintf(out, room, "%s %s %d:%02d:%02d", date, afternoon ? "下午" : "上午", hour, t.wMinute, t.wSecond);
  else if (language == Language::kSpanish)
    std::snprintf(out, room, "%s %d:%02d:%02d %s", date, hour, t.wMinute, t.wSecond, afternoon ? "P.M." : "A.M.");
  else
    std::snprintf(out, room, "%s %d:%02d:%02d %s", date, hour, t.wMinute, t.wSecond, afternoon ? "PM" : "AM");
}

}  // namespace

void FormatTime(const SYSTEMTIME &time, const TimeDisplay &display, WORD languageId, WCHAR *text, size_t room) {
  const Language language = LanguageOf(languageId);
  // snprintf cuts any text longer than these buffers rather than overrunning them.
  char body[192];
  // Polish recorders know only the short form.
  if (display.longForm && language != Language::kPolish)
    LongForm(time, language, display, body, sizeof body);
  else
    ShortForm(time, language, body, sizeof body);
  char whole[256];
  // A weekday field above 6 names Saturday instead of reading past the tables.
  if (display.weekday)
    std::snprintf(whole, sizeof whole, "%s %s", body, WeekdayName(language, std::min<int>(time.wDayOfWeek, 6)));
  else
    std::snprintf(whole, sizeof whole, "%s", body);
  CopyOsdText(whole, text, room);
}

}  // namespace v20
