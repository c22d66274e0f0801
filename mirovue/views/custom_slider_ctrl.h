// The player's slider: a trackbar that draws itself. Its channel shows two
// colours split at the thumb's centre, its thumb is a small rounded square
// (optionally shown only while the mouse is over the control), a click in
// the channel puts the thumb there at once and drags on from there, and it
// takes neither keys nor the focus. It serves as the view's position slider
// and as the volume popup's level.
//
// How an owner uses it (the view's position slider):
//
//   m_wndSlider = new CCustomSliderCtrl(this, ID_POSITION_SLIDER);  // horizontal
//   m_wndSlider->SetAutoHideThumb(true);
//   m_wndSlider->SetBackgroundColour(ColourFromColorRef(0xFFDBBF));
//   // The tip: the text of the current cell's seek mode for pos (SliderTip),
//   // empty while the current cell holds no player.
//   m_wndSlider->SetTipText([this](int pos) { return ...; });
//   Bind(wxEVT_SCROLL_THUMBTRACK, &CMultiVideoView::OnHScroll, this, ID_POSITION_SLIDER);
//   Bind(wxEVT_SCROLL_CHANGED, &CMultiVideoView::OnHScroll, this, ID_POSITION_SLIDER);
//   // every 150 ms: m_wndSlider->SetRangeMax(max);
//   //               m_wndSlider->SetPosRedraw(pos, false);  (forced with Disable())
//
// Notifications: wxScrollEvent, sent synchronously to the control's own
// handlers and then up to its parent like any command event, with the
// control's id, its orientation, the new position (GetPosition()) and the
// control as event object:
//   wxEVT_SCROLL_THUMBTRACK    once right after a click in the channel moved
//                              the thumb, and on every move of a held thumb
//                              that changes the position;
//   wxEVT_SCROLL_THUMBRELEASE  when the left button goes up after a click in
//                              the channel or on the thumb,
//   wxEVT_SCROLL_CHANGED       right after it: the end of the tracking, the
//                              notification to act on with THUMBTRACK.
// SetPosRedraw never notifies.
#pragma once

#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/slider.h>  // wxSL_HORIZONTAL, wxSL_VERTICAL

#include <cstdint>
#include <functional>

#include "mirovue/core/views/slider_logic.h"

class wxPopupWindow;

// A colour given as 0x00BBGGRR.
wxColour ColourFromColorRef(uint32_t colorRef);

class CCustomSliderCtrl : public wxControl {
 public:
  // style: wxSL_HORIZONTAL (minimum on the left) or wxSL_VERTICAL (minimum
  // at the top). The range is 0..100 and the position 0 until set.
  CCustomSliderCtrl(wxWindow *parent, wxWindowID id, long style = wxSL_HORIZONTAL,
                    const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize);
  ~CCustomSliderCtrl() override;

  // Moves the thumb to pos (held to the range), except when pos is already
  // the position, or when force is off while the user holds the mouse button
  // after a click in the channel or on the thumb: a timer that follows the
  // playing position must not pull the thumb from under the user's hand.
  void SetPosRedraw(int pos, bool force);
  int GetPos() const { return m_nPos; }
  // The range's minimum stays as it is (0 unless SetRange); the position is
  // held to the new range.
  void SetRangeMax(int max, bool redraw = false);
  void SetRange(int min, int max);
  int GetRangeMin() const { return m_nMin; }
  int GetRangeMax() const { return m_nMax; }
  bool IsVertical() const { return m_bVertical; }

  // With auto-hide on, the thumb shows only while the mouse is over the
  // control (or holds the thumb).
  void SetAutoHideThumb(bool autoHide);
  bool IsThumbShown() const { return !m_bNoThumb; }
  // The channel colours before and after the thumb's centre (0x00BBGGRR);
  // a disabled control draws both grey.
  void SetChannelColours(uint32_t low, uint32_t high);

  // The tip beside the thumb, shown while the mouse holds the thumb or hovers
  // over it: the text the owner gives for a position; an empty text shows no
  // tip. Without a function the tip shows the position.
  void SetTipText(std::function<wxString(int pos)> text) { m_tipText = std::move(text); }
  bool IsTipShown() const;
  wxString GetTipLabel() const { return m_strTip; }
  wxRect GetTipScreenRect() const;

  // Client coordinates: the channel (its start stands for the minimum), the
  // thumb, and the smallest rectangle holding both (the part that takes
  // clicks and shows the hand cursor).
  wxRect GetChannelRect() const;
  wxRect GetThumbRect() const;
  wxRect GetChannelThumbRect() const;
  // True while the left button, pressed in the channel or on the thumb, is down.
  bool IsTracking() const { return m_bTracking; }

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

 protected:
  wxSize DoGetBestSize() const override;
  void DoEnable(bool enable) override;

 private:
  SliderLayout CurrentLayout() const;
  void DrawChannel(wxDC &dc, const SliderLayout &layout);
  void DrawThumb(wxDC &dc, const SliderLayout &layout);
  int PositionAt(const wxPoint &point) const;
  void MoveTo(int pos);
  void Notify(wxEventType type);
  void TrackTo(const wxPoint &point);
  void EndTracking(bool notify, const wxPoint &pointer);
  wxPoint PointerInClient() const;
  void UpdateTip(bool show);
  void HideThumbUnlessHovered();

  void OnPaint(wxPaintEvent &event);
  void OnLeftDown(wxMouseEvent &event);
  void OnLeftUp(wxMouseEvent &event);
  void OnMouseMove(wxMouseEvent &event);
  void OnMouseLeave(wxMouseEvent &event);
  void OnCaptureLost(wxMouseCaptureLostEvent &event);
  void OnSetFocus(wxFocusEvent &event);

  bool m_bAutoHideThumb = false;
  wxColour m_clrChannelLow;
  wxColour m_clrChannelHigh;
  wxColour m_clrThumb;
  wxColour m_clrThumbDisabled;
  wxColour m_clrThumbPen;
  wxColour m_clrThumbPenDisabled;
  wxCursor m_hHandCursor;
  bool m_bTracking = false;

  bool m_bVertical = false;
  bool m_bNoThumb = false;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nPos = 0;
  wxPoint m_trackedPoint;  // the pointer where the held thumb last followed it
  int m_nGrab = 0;  // from the thumb's centre to the point that holds it, along the channel
  std::function<wxString(int)> m_tipText;
  wxString m_strTip;
  wxPopupWindow *m_pTip = nullptr;
  wxPoint m_tipOrigin;  // the slider's place on the screen while the tip shows
};
