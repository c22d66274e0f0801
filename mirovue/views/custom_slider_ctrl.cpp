#include "mirovue/views/custom_slider_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

const uint32_t kGrey = 0x6D6D6D;

wxRect ToWx(const RECT &rect) { return wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }

// The small window beside the thumb that tells what a position means.
class CSliderTip : public wxPopupWindow {
 public:
  explicit CSliderTip(wxWindow *parent) : wxPopupWindow(parent, wxBORDER_SIMPLE) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    m_pLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(3, 1));
    m_pLabel->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
  }
  void SetText(const wxString &text) {
    if (text == m_pLabel->GetLabel()) return;
    m_pLabel->SetLabel(text);
    wxSize label = m_pLabel->GetBestSize();
    SetClientSize(label.x + 6, label.y + 2);
  }

 private:
  wxStaticText *m_pLabel;
};

}  // namespace

wxColour ColourFromColorRef(uint32_t colorRef) {
  return wxColour(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

CCustomSliderCtrl::CCustomSliderCtrl(wxWindow *parent, wxWindowID id, long style, const wxPoint &pos,
                                     const wxSize &size)
    : m_clrChannelLow(ColourFromColorRef(0xFF9933)),
      m_clrChannelHigh(ColourFromColorRef(kGrey)),
      m_clrThumb(ColourFromColorRef(0x28B4FF)),
      m_clrThumbDisabled(ColourFromColorRef(kGrey)),
      m_clrThumbPen(ColourFromColorRef(0x6BA6)),
      m_clrThumbPenDisabled(ColourFromColorRef(kGrey)),
      m_hHandCursor(wxCURSOR_HAND),
      m_bVertical((style & wxSL_VERTICAL) != 0) {
  // Everything is painted here; the toolkit must not clear it first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, (style & ~long(wxBORDER_MASK)) | wxBORDER_NONE);
  SetInitialSize(size);
  Bind(wxEVT_PAINT, &CCustomSliderCtrl::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CCustomSliderCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CCustomSliderCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CCustomSliderCtrl::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CCustomSliderCtrl::OnMouseMove, this);
  Bind(wxEVT_LEAVE_WINDOW, &CCustomSliderCtrl::OnMouseLeave, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CCustomSliderCtrl::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CCustomSliderCtrl::OnSetFocus, this);
  // Neither arrows nor page keys move the thumb.
  auto swallow = [](wxKeyEvent &) {};
  Bind(wxEVT_KEY_DOWN, swallow);
  Bind(wxEVT_KEY_UP, swallow);
  Bind(wxEVT_CHAR, swallow);
}

CCustomSliderCtrl::~CCustomSliderCtrl() {
  if (HasCapture()) ReleaseMouse();
  delete m_pTip;
}

wxSize CCustomSliderCtrl::DoGetBestSize() const { return m_bVertical ? wxSize(22, 100) : wxSize(100, 22); }

SliderLayout CCustomSliderCtrl::CurrentLayout() const {
  wxSize size = GetClientSize();
  return LayoutSlider(size.x, size.y, m_bVertical, m_nPos, m_nMin, m_nMax);
}

wxRect CCustomSliderCtrl::GetChannelRect() const { return ToWx(CurrentLayout().channel); }

wxRect CCustomSliderCtrl::GetThumbRect() const { return ToWx(CurrentLayout().thumb); }

wxRect CCustomSliderCtrl::GetChannelThumbRect() const {
  SliderLayout layout = CurrentLayout();
  return ToWx(UnionOfRects(layout.channel, layout.thumb));
}

void CCustomSliderCtrl::MoveTo(int pos) {
  m_nPos = std::clamp(pos, m_nMin, m_nMax);
  Refresh();
  UpdateTip(IsTipShown());
}

void CCustomSliderCtrl::SetPosRedraw(int pos, bool force) {
  if (pos == m_nPos || (!force && m_bTracking)) return;
  MoveTo(pos);
}

void CCustomSliderCtrl::SetRangeMax(int max, bool redraw) {
  m_nMax = max;
  m_nPos = std::clamp(m_nPos, m_nMin, std::max(m_nMin, m_nMax));
  if (redraw) Refresh();
}

void CCustomSliderCtrl::SetRange(int min, int max) {
  m_nMin = min;
  SetRangeMax(max, true);
}

void CCustomSliderCtrl::SetAutoHideThumb(bool autoHide) {
  m_bAutoHideThumb = autoHide;
  if (autoHide) {
    HideThumbUnlessHovered();
  } else if (m_bNoThumb) {
    m_bNoThumb = false;
    Refresh();
  }
}

void CCustomSliderCtrl::HideThumbUnlessHovered() {
  if (!m_bAutoHideThumb || m_bNoThumb) return;
  if (IsShownOnScreen() && GetScreenRect().Contains(wxGetMousePosition())) return;
  m_bNoThumb = true;
  Refresh();
}

void CCustomSliderCtrl::SetChannelColours(uint32_t low, uint32_t high) {
  m_clrChannelLow = ColourFromColorRef(low);
  m_clrChannelHigh = ColourFromColorRef(high);
  Refresh();
}

void CCustomSliderCtrl::DoEnable(bool enable) {
  wxControl::DoEnable(enable);
  if (!enable) {
    // A disabled slider takes no input: a hold in progress ends without
    // notifications.
    if (m_bTracking) EndTracking(false, PointerInClient());
    UpdateTip(false);
  }
  Refresh();
}

// Drawing --------------------------------------------------------------------

void CCustomSliderCtrl::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  // Crisp edges, as the channel and the thumb are laid out on whole pixels.
  if (wxGraphicsContext *gc = dc.GetGraphicsContext()) gc->SetAntialiasMode(wxANTIALIAS_NONE);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  SliderLayout layout = CurrentLayout();
  DrawChannel(dc, layout);
  DrawThumb(dc, layout);
}

void CCustomSliderCtrl::DrawChannel(wxDC &dc, const SliderLayout &layout) {
  wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
  wxDCBrushChanger brush(dc, *wxTRANSPARENT_BRUSH);
  bool enabled = IsEnabled();
  ChannelParts parts = SplitChannel(layout.channel, layout.thumb, m_bVertical);
  const std::pair<const RECT &, const wxColour &> fills[] = {{parts.low, m_clrChannelLow},
                                                             {parts.high, m_clrChannelHigh}};
  for (const auto &[part, colour] : fills) {
    if (IsEmptyRect(part)) continue;
    dc.SetBrush(wxBrush(enabled ? colour : ColourFromColorRef(kGrey)));
    dc.DrawRectangle(ToWx(part));
  }
}

void CCustomSliderCtrl::DrawThumb(wxDC &dc, const SliderLayout &layout) {
  if (m_bNoThumb) return;
  bool enabled = IsEnabled();
  wxDCPenChanger pen(dc, wxPen(enabled ? m_clrThumbPen : m_clrThumbPenDisabled, 1));
  wxDCBrushChanger brush(dc, wxBrush(enabled ? m_clrThumb : m_clrThumbDisabled));
  ThumbSquare thumb = ThumbSquareIn(layout.thumb);
  // The corner ellipse's width is twice the corner's radius.
  dc.DrawRoundedRectangle(ToWx(thumb.square), thumb.corner / 2.0);
}

// Mouse, keys and focus --------------------------------------------------------

int CCustomSliderCtrl::PositionAt(const wxPoint &point) const {
  RECT channel = CurrentLayout().channel;
  if (m_bVertical) return PositionAtPoint(point.y - m_nGrab, channel.top, channel.bottom, m_nMin, m_nMax);
  return PositionAtPoint(point.x - m_nGrab, channel.left, channel.right, m_nMin, m_nMax);
}

void CCustomSliderCtrl::Notify(wxEventType type) {
  wxScrollEvent event(type, GetId(), m_nPos, m_bVertical ? wxVERTICAL : wxHORIZONTAL);
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void CCustomSliderCtrl::OnLeftDown(wxMouseEvent &event) {
  if (!IsEnabled()) return;
  wxPoint point = event.GetPosition();
  SliderLayout layout = CurrentLayout();
  if (!RectContains(UnionOfRects(layout.channel, layout.thumb), point.x, point.y)) {
    event.Skip();
    return;
  }
  bool onThumb = RectContains(layout.thumb, point.x, point.y);
  // Set before the thumb moves, so that nothing the owner does in answer
  // pulls it away while the button is down.
  m_bTracking = true;
  m_trackedPoint = point;
  if (!HasCapture()) CaptureMouse();
  if (m_bNoThumb) {
    m_bNoThumb = false;
    Refresh();
  }
  if (onThumb) {
    m_nGrab = m_bVertical ? point.y - (layout.thumb.top + layout.thumb.bottom) / 2
                          : point.x - (layout.thumb.left + layout.thumb.right) / 2;
    UpdateTip(true);
    return;
  }
  // A click in the channel puts the thumb under the pointer, which then
  // holds it as if the thumb had been clicked.
  m_nGrab = 0;
  SetPosRedraw(PositionAt(point), true);
  UpdateTip(true);
  Notify(wxEVT_SCROLL_THUMBTRACK);
}

void CCustomSliderCtrl::OnLeftUp(wxMouseEvent &event) {
  if (!m_bTracking) {
    event.Skip();
    return;
  }
  // The release tells where the pointer is and motions may lag behind it:
  // a pointer that moved since the last motion takes the thumb along, one
  // that did not leaves it where the owner may have put it meanwhile.
  const wxPoint point = event.GetPosition();
  if (point != m_trackedPoint) TrackTo(point);
  EndTracking(true, point);
}

void CCustomSliderCtrl::EndTracking(bool notify, const wxPoint &pointer) {
  // Cleared first: the owner's answer to the end may move the thumb.
  m_bTracking = false;
  if (HasCapture()) ReleaseMouse();
  if (notify) {
    Notify(wxEVT_SCROLL_THUMBRELEASE);
    Notify(wxEVT_SCROLL_CHANGED);
  }
  HideThumbUnlessHovered();
  UpdateTip(!m_bNoThumb && IsShownOnScreen() && GetThumbRect().Contains(pointer));
}

wxPoint CCustomSliderCtrl::PointerInClient() const { return ScreenToClient(wxGetMousePosition()); }

void CCustomSliderCtrl::OnCaptureLost(wxMouseCaptureLostEvent &) {
  if (m_bTracking) EndTracking(true, PointerInClient());
}

void CCustomSliderCtrl::TrackTo(const wxPoint &point) {
  m_trackedPoint = point;
  const int pos = PositionAt(point);
  if (pos == m_nPos) return;
  MoveTo(pos);
  Notify(wxEVT_SCROLL_THUMBTRACK);
}

void CCustomSliderCtrl::OnMouseMove(wxMouseEvent &event) {
  event.Skip();
  if (!IsEnabled()) return;
  // No question to the display here: each one waits for the server, which
  // can be busy drawing every cell's pictures, once per motion of a drag.
  const wxPoint point = event.GetPosition();
  if (m_bAutoHideThumb && m_bNoThumb && GetClientRect().Contains(point)) {
    m_bNoThumb = false;
    Refresh();
  }
  SetCursor(GetChannelThumbRect().Contains(point) ? m_hHandCursor : wxNullCursor);
  if (m_bTracking) TrackTo(point);
  UpdateTip(m_bTracking || (!m_bNoThumb && GetThumbRect().Contains(point)));
}

void CCustomSliderCtrl::OnMouseLeave(wxMouseEvent &event) {
  event.Skip();
  // A held thumb stays, with its tip, until the button goes up.
  if (m_bTracking) return;
  if (m_bAutoHideThumb && !m_bNoThumb) {
    m_bNoThumb = true;
    Refresh();
  }
  UpdateTip(false);
}

void CCustomSliderCtrl::OnSetFocus(wxFocusEvent &event) {
  event.Skip();
  if (wxWindow *parent = GetParent()) parent->SetFocus();
}

// The tip ----------------------------------------------------------------------

bool CCustomSliderCtrl::IsTipShown() const { return m_pTip != nullptr && m_pTip->IsShown(); }

wxRect CCustomSliderCtrl::GetTipScreenRect() const { return IsTipShown() ? m_pTip->GetScreenRect() : wxRect(); }

void CCustomSliderCtrl::UpdateTip(bool show) {
  wxString text;
  if (show && IsEnabled()) text = m_tipText ? m_tipText(m_nPos) : wxString::Format("%d", m_nPos);
  if (text.empty()) {
    if (IsTipShown()) m_pTip->Hide();
    return;
  }
  if (m_pTip == nullptr) m_pTip = new CSliderTip(this);
  m_strTip = text;
  static_cast<CSliderTip *>(m_pTip)->SetText(text);
  // Beside the thumb, off the pointer's way: above a horizontal slider, to
  // the left of a vertical one.
  // Where the slider is on the screen is asked once a showing of the tip:
  // the slider does not move under the pointer.
  if (!IsTipShown()) m_tipOrigin = GetScreenPosition();
  const wxPoint origin = m_tipOrigin;
  const wxRect thumb = GetThumbRect();
  const wxPoint centre = origin + thumb.GetPosition() + wxPoint(thumb.width / 2, thumb.height / 2);
  wxSize size = m_pTip->GetSize();
  wxPoint at = m_bVertical ? wxPoint(origin.x - size.x - 2, centre.y - size.y / 2)
                           : wxPoint(centre.x - size.x / 2, origin.y - size.y - 2);
  m_pTip->Move(at);
  if (!m_pTip->IsShown()) m_pTip->Show();
}
