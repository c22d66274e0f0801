// The volume popup the view shows above its toolbar's Sound button: a
// vertical slider (top: full volume, the level below the thumb in green)
// that sets the program's volume setting, which the cells' sound
// (CellSound) gives the current cell's player, follows the model's news of
// that setting while shown, and hides itself once the mouse has left both
// the popup and the button. Without a player in the current cell it neither
// follows nor sets.
//
// How the view uses it: it constructs the popup (hidden) with itself as
// parent, and when the Sound button becomes hot while the popup is hidden
// and the current cell's player decodes sound, calls
//   m_wndVolume->ShowAbove(soundButtonRectOnScreen);
// Nothing else: the popup hides itself. Its slider's notifications stay
// inside the popup.
#pragma once

#include <wx/popupwin.h>
#include <wx/timer.h>

#include "mirovue/core/cells/cell_model.h"

class CCustomSliderCtrl;

class CVolumeWnd : public wxPopupWindow {
 public:
  // The timer that hides the popup once the mouse is away: id and period.
  static constexpr int kHideTimer = 121, kHideMs = 100;
  static constexpr int kHeight = 80;

  CVolumeWnd(wxWindow *parent, CellModel &model);
  ~CVolumeWnd() override;

  // Places the popup on top of the button (screen coordinates), as wide as
  // the button and kHeight high, and shows it without taking the focus. The
  // popup stays while the mouse is over it or over the button.
  void ShowAbove(const wxRect &soundButton);
  CCustomSliderCtrl *GetSlider() const { return m_wndSlider; }

 private:
  bool HasPlayer() const;
  void UpdateSliderPos();
  void CheckAutoHide();
  void OnVScroll(wxScrollEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnTimer(wxTimerEvent &event);

  CellModel &m_model;
  CCustomSliderCtrl *m_wndSlider = nullptr;
  wxColour m_brBackground;
  wxTimer m_hideTimer;
  wxRect m_rcSoundButton;
  CellModel::Subscription m_settingsChanged;
};
