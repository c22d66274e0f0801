// The modal dialogs that run, so that the program can end while one (or a
// menu) is up: each one's loop must return before the main window goes, or
// the window's destruction would take a dialog made on its opener's stack
// with it (freed twice), or the opener would go on with a window that is
// gone.
#pragma once

#include <wx/modalhook.h>

typedef struct _GtkWidget GtkWidget;

#include <functional>
#include <vector>

class ModalDialogs : public wxModalDialogHook {
 public:
  ModalDialogs() { Register(); }

  // Closes an open menu, then ends every running modal dialog as
  // cancelled, the innermost first, each once its inner one's loop has
  // returned, then runs end from the outermost loop. Dialogs asked for from
  // then on are refused (cancelled without showing).
  void EndAllThen(std::function<void()> end);

 protected:
  int Enter(wxDialog *dialog) override;
  void Exit(wxDialog *dialog) override;

 private:
  void EndNext();
  // Whether the window is one of the running dialogs that run the
  // toolkit's modal loop, which EndModal ends.
  bool RunsOwnLoop(GtkWidget *window) const;

  std::vector<wxDialog *> m_running;  // in the order they started; a dialog may be entered twice
  std::function<void()> m_end;
  bool m_ending = false;
  GtkWidget *m_answered = nullptr;  // the toolkit's box answered last
};
