// Driving modal dialogs from inside their own event loop: a hook that
// answers message boxes at once and knows the dialog running, and a timer
// that acts on it until done, ending it should a test go wrong.
#pragma once

#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <vector>

class wxDialog;
class wxWindow;

// Watches modal dialogs: message boxes are answered at once (their text
// kept) and never shown; other dialogs run, and the innermost one running
// is at hand.
class ModalWatch : public wxModalDialogHook {
 public:
  ModalWatch() { Register(); }
  std::vector<wxString> messages;
  wxDialog *running = nullptr;

 protected:
  int Enter(wxDialog *dialog) override;
  void Exit(wxDialog *dialog) override;
};

// Runs step() every 20 ms from whichever event loop runs, a modal
// dialog's included, until it answers true. Should a modal dialog still run
// after timeoutMs, whatever step did, giveUp() ends it, so that no test
// hangs; it must end only a dialog that is modal at that moment.
class Driver : public wxTimer {
 public:
  Driver(std::function<bool()> step, std::function<void()> giveUp, int timeoutMs = 20000)
      : m_step(std::move(step)), m_giveUp(std::move(giveUp)),
        m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
    Start(20);
  }
  bool Done() const { return m_done; }
  void Notify() override {
    if (!m_done) m_done = m_step();
    if (std::chrono::steady_clock::now() > m_end) {
      Stop();
      m_giveUp();
    }
  }

 private:
  std::function<bool()> m_step;
  std::function<void()> m_giveUp;
  std::chrono::steady_clock::time_point m_end;
  bool m_done = false;
};

// Clicks the middle of a window with the mouse.
void Click(wxWindow *window);
