/*
 * Starts and stops the player inside a test process in the program's own order: StartToolkit
 * installs the application object and starts the toolkit, StartWindow runs its start-up,
 * CloseProgram closes the main frame and pumps events until the frame is deleted, and EndProgram
 * then cleans the toolkit up.
 */
#include "tests/mirovue/app_host.h"

#include <wx/app.h>

#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"

void PumpOnce() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  wxTheApp->ProcessIdle();
}

bool StartProgram(int argc, char **argv) { return StartToolkit(argc, argv) && StartWindow(); }

bool StartToolkit(int argc, char **argv) {
  wxApp::SetInstance(new CQVPlayerApp());
  return wxEntryStart(argc, argv);
}

bool StartWindow() { return wxTheApp->CallOnInit(); }

void CloseProgram() {
  CMainFrame *frame = CQVPlayerApp::GetMainFrame();
  if (frame == nullptr) return;
  frame->Close(true);
  // The frame is deleted in an idle moment; its destructor clears the pointer.
  while (CQVPlayerApp::GetMainFrame() != nullptr) PumpOnce();
  wxTheApp->OnExit();
}

void EndProgram() { wxEntryCleanup(); }
