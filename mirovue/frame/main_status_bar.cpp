/*
 * Builds the status bar: a fixed-width prompt field, then kIndicators indicator fields each sized
 * to its sizing text, with tool tips read from the language texts. Indicator text and enabled
 * state change through SetIndicator, which repaints only the fields that changed; DrawFieldText
 * greys the disabled ones. Mouse motion swaps the tool tip as the pointer crosses fields, and a
 * double click turns an indicator into a menu command for the parent.
 */
#include "mirovue/frame/main_status_bar.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/wx_text.h"

namespace {
constexpr int kPromptWidth = STATUS_MESSAGE_PANE_WIDTH;
}

CMainStatusBar::CMainStatusBar(wxWindow *parent, const FrameServices &texts)
    : wxStatusBar(parent, wxID_ANY, wxSTB_SIZEGRIP | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE) {
  // Field 0 is the prompt; the loop fills the indicator widths after it.
  int widths[1 + kIndicators] = {kPromptWidth};
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  wxString program = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetName();
  for (int i = 0; i < kIndicators; ++i) {
    const StatusPane &pane = StatusPaneTable()[i];
    // Each field is its sizing text's width plus a border on both sides and 8 pixels of margin.
    widths[1 + i] = dc.GetTextExtent(ToWx(pane.sizingText)).x + 2 * GetBorderX() + 8;
    wxString tip = texts.Text(u"Main Frame", pane.tipKey);
    m_tips[i] = pane.id == ID_INDICATOR_CPU_USAGE ? ToWx(CpuUsageTip(FromWx(tip), FromWx(program))) : tip;
  }
  SetFieldsCount(1 + kIndicators, widths);
  // Indicators that need a player start greyed.
  for (int i = 0; i < kIndicators; ++i) SetIndicator(i, ToWx(StatusPaneTable()[i].startText), !StatusPaneTable()[i].needsPlayer);
  Bind(wxEVT_MOTION, &CMainStatusBar::OnMotion, this);
  Bind(wxEVT_LEFT_DCLICK, &CMainStatusBar::OnDoubleClick, this);
}

void CMainStatusBar::SetIndicator(int i, const wxString &text, bool enabled) {
  // The field is repainted only when its grey state flips; a new text is repainted through
  // DoUpdateStatusText.
  if (m_enabled[i] != enabled) {
    m_enabled[i] = enabled;
    wxRect rect;
    if (GetFieldRect(1 + i, rect)) RefreshRect(rect);
  }
  if (GetStatusText(1 + i) != text) SetStatusText(text, 1 + i);
}

void CMainStatusBar::DoUpdateStatusText(int field) {
  wxRect rect;
  if (GetFieldRect(field, rect)) RefreshRect(rect);
}

int CMainStatusBar::IndicatorAt(const wxPoint &point) const {
  for (int i = 0; i < kIndicators; ++i) {
    wxRect rect;
    if (GetFieldRect(1 + i, rect) && rect.Contains(point)) return i;
  }
  return -1;
}

void CMainStatusBar::DrawFieldText(wxDC &dc, const wxRect &rect, int field, int textHeight) {
  // Field 0, the prompt, is never grey; field n shows indicator n-1.
  bool grey = field >= 1 && !m_enabled[field - 1];
  dc.SetTextForeground(wxSystemSettings::GetColour(grey ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_BTNTEXT));
  wxStatusBar::DrawFieldText(dc, rect, field, textHeight);
}

void CMainStatusBar::OnMotion(wxMouseEvent &event) {
  int pane = IndicatorAt(event.GetPosition());
  // m_nTipShown starts at -2, which no pane matches, so the first motion always sets or removes
  // the tip.
  if (pane != m_nTipShown) {
    m_nTipShown = pane;
    if (pane < 0)
      UnsetToolTip();
    else
      SetToolTip(m_tips[pane]);
  }
  event.Skip();
}

void CMainStatusBar::OnDoubleClick(wxMouseEvent &event) {
  int pane = IndicatorAt(event.GetPosition());
  if (pane >= 0) {
    wxCommandEvent command(wxEVT_MENU, StatusPaneTable()[pane].id);
    command.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(command);
  }
  event.Skip();
}
