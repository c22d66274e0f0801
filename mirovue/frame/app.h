// The application object: owns the player's core (the cells, their players,
// the devices), starts the frame and hands it the core, keeps the persistent
// settings and the recent-file list, shows the about box.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "mirovue/core/player/player_core.h"
#include "mirovue/frame/modal_dialogs.h"

class wxFileConfig;
class wxFileHistory;
class CMainFrame;
class CSettingsConfig;

class CQVPlayerApp : public wxApp {
 public:
  CQVPlayerApp();
  ~CQVPlayerApp() override;
  // Starts the toolkit.
  bool Initialize(int &argc, wxChar **argv) override;
  // Start-up: reads the settings and the recent-file list, makes the window.
  // It may run again after OnExit, for a new window in the same toolkit.
  bool OnInit() override;
  int OnExit() override;  // writes the recent-file list

  // Restores the saved layout of the panes and the frame's size, each only
  // when it parses and fits the screen (else the default stays).
  void LoadLayout();
  // Reads the three settings and re-labels the menu bar; writes them back.
  void LoadCustomState();
  void SaveCustomState();
  wxFileHistory &GetFileHistory() { return *m_pFileHistory; }
  wxFileConfig &GetConfig();
  PlayerCore &GetCore() { return *m_pCore; }
  CellModel &GetModel() { return m_pCore->Model(); }
  // The frame while it lives: null before it is made and once it is being
  // destroyed (it says so from its destructor).
  static CMainFrame *GetMainFrame();
  void ForgetFrame(CMainFrame *frame);

  // Starts a program (argv: its path, then its arguments, then null)
  // without waiting for it.
  void StartProgram(const char *const *argv);

  void OnOpenRecentFile(wxCommandEvent &event);
  void OnAppAbout(wxCommandEvent &event);

 private:
  // SIGINT and SIGTERM, run from the event loop.
  static void OnQuitSignal(int signal);

  // Made with each main window, before the signals are heard.
  std::unique_ptr<ModalDialogs> m_pModalDialogs;

  // Made with each main window, which starts on a core of its own; it
  // outlives the frame, which the toolkit destroys in an idle moment (the
  // frame finishes it first).
  std::unique_ptr<PlayerCore> m_pCore;
  std::unique_ptr<CSettingsConfig> m_pConfig;
  std::unique_ptr<wxFileHistory> m_pFileHistory;
  CMainFrame *m_pFrame = nullptr;
  std::vector<const char *> m_setForLife;  // variables the program set for itself, not for what it starts
};

wxDECLARE_APP(CQVPlayerApp);
