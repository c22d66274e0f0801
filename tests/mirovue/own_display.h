// An X server of the test process's own.
#pragma once

// Starts Xvfb and points DISPLAY at it: the player's tests read the screen
// and click on it, and on a server shared with tests running beside them
// another test's window could cover the player's. Xvfb picks a free display
// number itself, so any number of these start at once. The server ends with
// the process. Without Xvfb the display the process was given stays.
void StartOwnDisplay();
