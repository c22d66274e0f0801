// Ending the device dialogs, which have no cancel button: whether shown
// modally or not, and with the caption's close box and the Esc key
// cancelling (the toolkit would otherwise answer them with the OK button).
#pragma once

#include <wx/dialog.h>

// Ends dialog with code: a modal one returns it, another one hides.
inline void EndDialogWith(wxDialog *dialog, int code) {
  dialog->SetReturnCode(code);
  if (dialog->IsModal())
    dialog->EndModal(code);
  else
    dialog->Hide();
}

inline void CancelOnCloseAndEscape(wxDialog *dialog) {
  dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent &) { EndDialogWith(dialog, wxID_CANCEL); });
  dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent &event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
      EndDialogWith(dialog, wxID_CANCEL);
    else
      event.Skip();
  });
}
