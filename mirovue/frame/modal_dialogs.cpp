#include "mirovue/frame/modal_dialogs.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>

#include <algorithm>
#include <iterator>
#include <utility>

void ModalDialogs::EndAllThen(std::function<void()> end) {
  m_ending = true;
  m_end = std::move(end);
  // An open menu (a cell's pop-up menu runs a loop of its own) closes as
  // Esc closes it; the rest follows once that loop has returned.
  if (GtkWidget *grab = gtk_grab_get_current(); grab != nullptr && GTK_IS_MENU_SHELL(grab)) {
    gtk_menu_shell_cancel(GTK_MENU_SHELL(grab));
    wxTheApp->CallAfter([this] { EndNext(); });
    return;
  }
  EndNext();
}

int ModalDialogs::Enter(wxDialog *dialog) {
  if (m_ending) return wxID_CANCEL;
  m_running.push_back(dialog);
  return wxID_NONE;
}

void ModalDialogs::Exit(wxDialog *dialog) {
  auto last = std::find(m_running.rbegin(), m_running.rend(), dialog);
  if (last != m_running.rend()) m_running.erase(std::next(last).base());
  // The next step runs from the loop the dialog returns to, once the code
  // that showed it has gone on and returned.
  if (m_ending) wxTheApp->CallAfter([this] { EndNext(); });
}

bool ModalDialogs::RunsOwnLoop(GtkWidget *window) const {
  return std::any_of(m_running.begin(), m_running.end(),
                     [window](wxDialog *dialog) { return dialog->IsModal() && dialog->GetHandle() == window; });
}

void ModalDialogs::EndNext() {
  if (!m_end) return;
  // A box the toolkit runs by itself holds the grab over the dialog that
  // opened it: a file chooser's overwrite question or error, a native
  // message box such as the log's. Answered as its close box answers, its
  // loop returns (or its chooser takes it down); then the rest goes.
  if (GtkWidget *grab = gtk_grab_get_current(); grab != nullptr && GTK_IS_DIALOG(grab) && !RunsOwnLoop(grab)) {
    if (std::exchange(m_answered, grab) != grab) {
      gtk_dialog_response(GTK_DIALOG(grab), GTK_RESPONSE_DELETE_EVENT);
    } else {
      gtk_widget_hide(grab);  // answered before and still up: hidden, its run returns all the same
    }
    wxTheApp->CallAfter([this] { EndNext(); });
    return;
  }
  if (!m_running.empty()) {
    // Only the innermost loop may be told to return; one that returns
    // already says so at its end.
    if (wxDialog *innermost = m_running.back(); innermost->IsModal()) innermost->EndModal(wxID_CANCEL);
    return;
  }
  std::exchange(m_end, nullptr)();
}
