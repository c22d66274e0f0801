#include "mirovue/views/volume_wnd.h"

#include <wx/utils.h>

#include "mirovue/core/commands/commands.h"
#include "mirovue/views/custom_slider_ctrl.h"

CVolumeWnd::CVolumeWnd(wxWindow *parent, CellModel &model)
    : wxPopupWindow(parent, wxBORDER_NONE),
      m_model(model),
      m_brBackground(ColourFromColorRef(0xFFDBBF)),
      m_hideTimer(this, kHideTimer) {
  SetBackgroundColour(*wxBLACK);
  // The range stays 0..100: position 0, the top, is full volume.
  m_wndSlider = new CCustomSliderCtrl(this, ID_POSITION_SLIDER, wxSL_VERTICAL);
  m_wndSlider->SetBackgroundColour(m_brBackground);
  m_wndSlider->SetAutoHideThumb(true);
  m_wndSlider->SetChannelColours(0x6D6D6D, 0x29D301);
  m_wndSlider->SetTipText(
      [this](int pos) { return wxString::Format("%d%%", m_wndSlider->GetRangeMax() - pos); });
  Bind(wxEVT_SIZE, &CVolumeWnd::OnSize, this);
  Bind(wxEVT_TIMER, &CVolumeWnd::OnTimer, this);
  Bind(wxEVT_SCROLL_THUMBTRACK, &CVolumeWnd::OnVScroll, this, ID_POSITION_SLIDER);
  Bind(wxEVT_SCROLL_CHANGED, &CVolumeWnd::OnVScroll, this, ID_POSITION_SLIDER);
  // The slider's other notifications end here too: the view's position
  // slider has the same id.
  Bind(wxEVT_SCROLL_THUMBRELEASE, [](wxScrollEvent &) {}, ID_POSITION_SLIDER);
  m_hideTimer.Start(kHideMs);
  // The volume may change elsewhere (the wheel, the menu) while the popup shows.
  m_settingsChanged = m_model.OnSettingsChanged([this](CellModel::Setting setting) {
    if (setting == CellModel::Setting::Volume) UpdateSliderPos();
  });
}

CVolumeWnd::~CVolumeWnd() { m_hideTimer.Stop(); }

void CVolumeWnd::ShowAbove(const wxRect &soundButton) {
  m_rcSoundButton = soundButton;
  SetSize(soundButton.x, soundButton.y - kHeight, soundButton.width, kHeight);
  Show();
  UpdateSliderPos();
}

bool CVolumeWnd::HasPlayer() const { return m_model.Current().hPlayer.load() != nullptr; }

void CVolumeWnd::OnSize(wxSizeEvent &event) {
  m_wndSlider->SetSize(GetClientSize());
  event.Skip();
}

void CVolumeWnd::OnTimer(wxTimerEvent &event) {
  if (event.GetId() == kHideTimer) CheckAutoHide();
}

void CVolumeWnd::UpdateSliderPos() {
  if (!IsShown() || !HasPlayer()) return;
  m_wndSlider->SetPosRedraw(SliderPosForVolume(m_model.Volume(), m_wndSlider->GetRangeMax()), false);
}

void CVolumeWnd::CheckAutoHide() {
  // While the thumb is held the popup stays, wherever the pointer went.
  if (!IsShown() || m_wndSlider->IsTracking()) return;
  wxPoint mouse = wxGetMousePosition();
  if (GetScreenRect().Contains(mouse) || m_rcSoundButton.Contains(mouse)) return;
  Hide();
}

// The program's volume, which only the current cell's player is given, also
// under synchronous operation.
void CVolumeWnd::OnVScroll(wxScrollEvent &event) {
  if (!HasPlayer() || event.GetEventObject() != m_wndSlider) return;
  m_model.SetVolume(VolumeAtSliderPos(m_wndSlider->GetPos(), m_wndSlider->GetRangeMax()));
}
