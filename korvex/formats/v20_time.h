// The V20 recorder's time display: a short form (date and time in the order
// of the UI language) or a long form whose block chooses the date order and
// the 12-hour clock, optionally followed by the weekday name. Four language
// cases are told apart: Polish, Chinese (PRC), Spanish and all others.
#pragma once

#include "platform/kernel/wintypes.h"

namespace v20 {

constexpr WORD kLangPolish = 0x0415;
constexpr WORD kLangChinese = 0x0804;
constexpr WORD kLangSpanish = 0x0C0A;

struct TimeDisplay {
  bool longForm = false;
  bool twelveHour = false;  // long form only
  BYTE dateOrder = 0;       // long form only
  bool weekday = false;
};

// Writes the display of `time` for UI language `language` into `room` units.
void FormatTime(const SYSTEMTIME &time, const TimeDisplay &display, WORD language, WCHAR *text, size_t room);

}  // namespace v20
