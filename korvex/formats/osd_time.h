// Renders a calendar time as the text of a recorder's time display, in one of
// eight styles (ISO-like, with milliseconds, time only, English, US 12-hour,
// and three Chinese styles); other styles give an empty text.
#pragma once

#include "platform/kernel/wintypes.h"

// Writes at most `room` UTF-16 units including the terminating zero.
void FormatOsdTime(const SYSTEMTIME &time, DWORD style, WCHAR *text, size_t room);
// A UTF-8 text as UTF-16 into `room` units, cut to fit, zero-terminated.
void CopyOsdText(const char *utf8, WCHAR *text, size_t room);

// The 12-hour clock: 12:xx is after noon and keeps its 12, 0:xx stays 0.
inline bool IsAfternoon(int hour) { return hour >= 12; }
inline int TwelveHour(int hour) { return hour > 12 ? hour - 12 : hour; }

// UTC calendar time of a signed count of seconds since 1970; false (and
// `time` zeroed) when the count is negative or beyond the year 3000.
bool SecondsToSystemTime(LONGLONG seconds, SYSTEMTIME &time);
// The seconds count of a calendar time taken as UTC; -1 for a time before
// 1970 or one that is not a valid date.
LONGLONG SystemTimeToSeconds(const SYSTEMTIME &time);
