// Where a text lies in the process's writable memory: heap blocks in use and
// freed, old frames on the stacks of the threads alive (an idle worker's
// among them) and static data.
#pragma once

#include <string>
#include <vector>

// Each copy of ascii (longer than eight characters) as UTF-8, UTF-16 or
// UTF-32, described with its address and mapping; a copy that starts at
// kept (one the program keeps on purpose) is not listed.
std::vector<std::string> CopiesInWritableMemory(const char *ascii, const void *kept = nullptr);
