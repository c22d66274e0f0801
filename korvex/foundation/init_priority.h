// Construction priorities of the library's load-time objects: the process-wide
// objects first, then the entry point's process attach. Objects of a lower
// priority are constructed earlier and destroyed later.
#pragma once

// Process-wide objects that the tear-down still uses (their own destructors
// run after it).
#define KORVEX_INIT_PRIORITY_OBJECTS 999
#define KORVEX_INIT_PRIORITY_LIBRARY 1000
#define KORVEX_INIT_PRIORITY_ENTRY_POINT 1001
