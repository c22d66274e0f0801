// The calls a stand-in library answered, one text line each ("Login
// 127.0.0.1:8101 admin -> 1"), kept for the test controls and appended to
// the file that MIROVUE_DEVICES_LOG names, when it names one. Passwords are
// never written.
#pragma once

#include <string>
#include <string_view>

namespace standin {

void LogCall(const std::string &line);
// Every line kept, each ended by '\n'.
std::string ReadCallLog();
void ClearCallLog();

// Text from a caller's memory as a log line shows it: bytes outside
// printable ASCII as \xNN, a backslash doubled, cut after 48 bytes with "...".
std::string Printable(std::string_view text);

}  // namespace standin
