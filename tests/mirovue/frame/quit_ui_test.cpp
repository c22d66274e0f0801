// Ending the program by a signal (Ctrl+C, kill, a session that ends) while
// a dialog is up, for each kind of dialog the program shows, one inside
// another included, and while a cell's menu is open: the dialogs are cancelled and their loops return
// first, then the main window goes the way its close box makes it go.
// Before, the window's destruction ran inside the dialog's loop and freed
// a dialog made on its opener's stack, or the opener went on with a window
// that was gone; the sanitizer ends this process at either.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <wx/generic/msgdlgg.h>  // after msgdlg.h, which it needs

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/devices/login_dlg.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/ui_support.h"

namespace {

// kOverwriteQuestion: the file chooser's own question over a snapshot's save
// dialog, as a name that exists is chosen. kLogBox: the toolkit's log box
// over it, saying the snapshot folder cannot be made. Both run loops of the
// toolkit's, not ours.
enum class Dialog {
  kAbout,
  kLogin,
  kMessageOverLogin,
  kSnapshotSave,
  kOpenFile,
  kCellMenu,
  kOverwriteQuestion,
  kLogBox
};

const char *Name(Dialog dialog) {
  switch (dialog) {
    case Dialog::kAbout: return "About";
    case Dialog::kLogin: return "Login";
    case Dialog::kMessageOverLogin: return "MessageOverLogin";
    case Dialog::kSnapshotSave: return "SnapshotSave";
    case Dialog::kOpenFile: return "OpenFile";
    case Dialog::kCellMenu: return "CellMenu";
    case Dialog::kOverwriteQuestion:
      return "OverwriteQuestion";
    case Dialog::kLogBox:
      return "LogBox";
  }
  return "";
}

// The modal dialogs running, innermost last; unlike ModalWatch, lets
// message boxes show. Held weakly: a dialog that another hook refuses is
// entered here but never left.
class RunningDialogs : public wxModalDialogHook {
 public:
  RunningDialogs() { Register(); }
  wxDialog *Innermost() const {
    for (auto it = m_running.rbegin(); it != m_running.rend(); ++it)
      if (*it) return it->get();
    return nullptr;
  }
  bool Any() const { return Innermost() != nullptr; }

 protected:
  int Enter(wxDialog *dialog) override {
    m_running.emplace_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog *dialog) override {
    for (auto it = m_running.rbegin(); it != m_running.rend(); ++it)
      if (*it == dialog) {
        m_running.erase(std::next(it).base());
        return;
      }
  }

 private:
  std::vector<wxWeakRef<wxDialog>> m_running;
};

// A menu command as choosing it does: handled from the event loop, after
// the call that chose it returned.
void Choose(int id) { wxPostEvent(Frame().GetEventHandler(), wxCommandEvent(wxEVT_MENU, id)); }

template <typename T>
T *Shown(wxDialog *dialog) {
  auto *shown = dynamic_cast<T *>(dialog);
  return shown != nullptr && shown->IsShown() ? shown : nullptr;
}

// A box the toolkit shows and runs by itself, up over the dialogs.
GtkWidget *ToolkitBoxUp() {
  GtkWidget *grab = gtk_grab_get_current();
  return grab != nullptr && GTK_IS_MESSAGE_DIALOG(grab) && gtk_widget_get_mapped(grab) ? grab : nullptr;
}

// Chooses, in a save dialog, a file that exists under the name it offers:
// makes the file, then answers the dialog as its Save button does, from the
// event loop, where the chooser's question runs a loop of its own.
void ChooseAnExistingFile(wxFileDialog *dialog) {
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog->GetHandle());
  gchar *name = gtk_file_chooser_get_current_name(chooser);
  std::ofstream(std::filesystem::path(dialog->GetDirectory().utf8_string()) / name) << "taken";
  g_free(name);
  g_idle_add(
      [](gpointer chooser) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      chooser);
}

class QuitUi : public MirovueUi, public testing::WithParamInterface<std::tuple<Dialog, int>> {};

TEST_P(QuitUi, ASignalWhileADialogIsUpEndsTheDialogThenTheProgram) {
  const auto [kind, signal] = GetParam();
  if (kind == Dialog::kOverwriteQuestion) {
    std::filesystem::create_directories(TestFolder() / "snapshots");
    Model().SetRecordFolder((TestFolder() / "snapshots").u16string());
  }
  if (kind == Dialog::kLogBox) Model().SetRecordFolder(u"/dev/null/PlayerRecord");
  if (kind == Dialog::kSnapshotSave || kind == Dialog::kOverwriteQuestion || kind == Dialog::kLogBox) {
    const std::string recording = MakeRecording("v30", "quit_snapshot.v30", 200);
    ASSERT_TRUE(OpenInCell(U16(recording), 0));
  }
  RunningDialogs dialogs;
  bool signalled = false, clicked = false, chosen = false, rescued = false;
  // Opens the dialog of the case (a message box over the login dialog by
  // OK on an empty address), then sends the signal from inside its loop.
  Driver driver(
      [&, kind = kind, signal = signal] {
        wxDialog *innermost = dialogs.Innermost();
        bool up = false;
        switch (kind) {
          case Dialog::kAbout:
            up = innermost != nullptr && innermost->IsShown();
            break;
          case Dialog::kLogin:
            up = Shown<CLoginDlg>(innermost) != nullptr;
            break;
          case Dialog::kMessageOverLogin:
            if (auto *login = Shown<CLoginDlg>(innermost); login != nullptr && !clicked) {
              static_cast<wxTextCtrl *>(login->FindWindow(IDC_LOGIN_ADDRESS))->ChangeValue("");
              Click(login->FindWindow(wxID_OK));
              clicked = true;
            }
            up = Shown<wxGenericMessageDialog>(innermost) != nullptr;
            break;
          case Dialog::kSnapshotSave:
          case Dialog::kOpenFile:
            up = Shown<wxFileDialog>(innermost) != nullptr;
            break;
          case Dialog::kCellMenu: {
            GtkWidget *grab = gtk_grab_get_current();
            up = grab != nullptr && GTK_IS_MENU(grab) && gtk_widget_get_mapped(grab);
            break;
          }
          case Dialog::kOverwriteQuestion:
            if (auto *save = Shown<wxFileDialog>(innermost); save != nullptr && !chosen) {
              ChooseAnExistingFile(save);
              chosen = true;
            }
            up = ToolkitBoxUp() != nullptr;
            break;
          case Dialog::kLogBox:  // a native box, which the toolkit does not count as shown
            up = dynamic_cast<wxMessageDialog *>(innermost) != nullptr && ToolkitBoxUp() != nullptr;
            break;
        }
        if (up && !signalled) signalled = kill(getpid(), signal) == 0;
        return signalled;
      },
      [&] {
        rescued = true;
        if (GtkWidget *box = ToolkitBoxUp()) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
        if (dialogs.Innermost() != nullptr && dialogs.Innermost()->IsModal())
          dialogs.Innermost()->EndModal(wxID_ABORT);
      });
  switch (kind) {
    case Dialog::kAbout: Choose(ID_APP_ABOUT); break;
    case Dialog::kLogin:
    case Dialog::kMessageOverLogin:
      if (!Frame().GetAuiManager().GetPane("device").IsShown()) Choose(ID_VIEW_DEVICE);
      ASSERT_TRUE(PumpUntil([] { return Frame().GetDeviceWnd()->IsShownOnScreen(); }));
      ASSERT_TRUE(Settle());
      ClickToolOf(Frame().GetDeviceWnd()->GetToolBar(), ID_DEVICE_ADD);
      break;
    case Dialog::kSnapshotSave:
    case Dialog::kOverwriteQuestion:
    case Dialog::kLogBox:
      Choose(ID_FILE_SNAPSHOT);
      break;
    case Dialog::kOpenFile: Choose(ID_FILE_OPEN); break;
    case Dialog::kCellMenu: {
      wxWindow *cell = Frame().GetView()->GetCellWindow(0);
      wxUIActionSimulator input;
      input.MouseMove(cell->GetScreenPosition() + wxPoint(cell->GetSize().x / 2, cell->GetSize().y / 2));
      input.MouseClick(wxMOUSE_BTN_RIGHT);
      break;
    }
  }
  ASSERT_TRUE(PumpUntil([] { return CQVPlayerApp::GetMainFrame() == nullptr; }, 30000))
      << (signalled ? "the program did not end" : "the dialog did not come up");
  EXPECT_FALSE(dialogs.Any()) << "a dialog still runs";
  EXPECT_FALSE(rescued) << "the signal did not end the dialogs; the test did";
  // It went by its close path, which writes the layout.
  EXPECT_TRUE(wxGetApp().GetConfig().HasEntry("/Workspace/Layout/Panes"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuitUi,
                         testing::Combine(testing::Values(Dialog::kAbout, Dialog::kLogin, Dialog::kMessageOverLogin,
                                                          Dialog::kSnapshotSave, Dialog::kOpenFile, Dialog::kCellMenu,
                                                          Dialog::kOverwriteQuestion, Dialog::kLogBox),
                                          testing::Values(SIGTERM, SIGINT)),
                         [](const testing::TestParamInfo<std::tuple<Dialog, int>> &info) {
                           return std::string(Name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == SIGTERM ? "Terminate" : "Interrupt");
                         });

}  // namespace
