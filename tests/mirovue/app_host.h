// The player started and stopped inside a test or benchmark process, in the
// order the program itself starts and stops.
#pragma once

// Runs the event loop once: pending events, a yield to the toolkit, idle work.
void PumpOnce();
// Makes the application object, starts the toolkit and the program; false
// when it could not start (no display).
bool StartProgram(int argc, char **argv);
// StartProgram in its two steps: the application object and the toolkit,
// then the program's own start (its window).
bool StartToolkit(int argc, char **argv);
bool StartWindow();
// Closes the main window (its settings are written), waits until it is gone
// and ends the application (the recent-file list is written); StartWindow
// may then start the program again in the same toolkit. Nothing when the
// window is gone already.
void CloseProgram();
// Shuts the toolkit down after CloseProgram.
void EndProgram();
