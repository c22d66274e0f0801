// The calls a stand-in library answered, one text line each ("Login
// 127.0.0.1:8101 admin -> 1"), kept for the test controls and appended to
// the file that MIROVUE_DEVICES_LOG names, when it names one. Passwords are
// never written.
#pragma once

#include <string>

namespace standin {

void LogCall(const std::string &line);
// Every line kept, each ended by '\n'.
std::string ReadCallLog();
void ClearCallLog();

}  // namespace standin
