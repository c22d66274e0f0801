// The status bar: the prompt pane and eight indicator panes, each with its
// own tool tip, a grey look while it has nothing to show, and a double click
// that sends the pane's id as a command to the frame.
#pragma once

#include <wx/statusbr.h>

#include <array>

class FrameServices;

class CMainStatusBar : public wxStatusBar {
 public:
  static constexpr int kIndicators = 8;

  CMainStatusBar(wxWindow *parent, const FrameServices &texts);

  // Indicator i (0..7, the panes after the prompt pane).
  void SetIndicator(int i, const wxString &text, bool enabled);
  bool IsIndicatorEnabled(int i) const { return m_enabled[i]; }
  const wxString &GetIndicatorTip(int i) const { return m_tips[i]; }
  // The indicator under a point of the bar, or -1.
  int IndicatorAt(const wxPoint &point) const;

 protected:
  void DrawFieldText(wxDC &dc, const wxRect &rect, int field, int textHeight) override;
  // A changed text is painted with the next paint, not at once: the
  // indicators change several at a time five times a second, and painting
  // each at once waits for the X server every time.
  void DoUpdateStatusText(int field) override;

 private:
  void OnMotion(wxMouseEvent &event);
  void OnDoubleClick(wxMouseEvent &event);

  std::array<wxString, kIndicators> m_tips;
  std::array<bool, kIndicators> m_enabled{};
  int m_nTipShown = -2;
};
