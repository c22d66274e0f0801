#include "tests/mirovue/modal_driver.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

int ModalWatch::Enter(wxDialog *dialog) {
  if (auto *message = dynamic_cast<wxMessageDialogBase *>(dialog)) {
    messages.push_back(message->GetMessage());
    return wxID_OK;
  }
  running = dialog;
  return wxID_NONE;
}

void ModalWatch::Exit(wxDialog *dialog) {
  if (running == dialog) running = nullptr;
}

namespace {

wxPoint Centre(wxWindow *window) {
  return window->GetScreenPosition() + wxPoint(window->GetSize().x / 2, window->GetSize().y / 2);
}

}  // namespace

void Click(wxWindow *window) {
  wxUIActionSimulator input;
  input.MouseMove(Centre(window));
  input.MouseClick();
}
