// The player's slider and volume popup under Xvfb, on a frame of the test's
// own: the mouse is moved, pressed and released through the X server as a
// person would, and what the controls tell their owner and show on the
// screen is read back.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/cells/cell_sound.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/frame/app.h"
#include "mirovue/views/custom_slider_ctrl.h"
#include "mirovue/views/volume_wnd.h"
#include "mirovue/widgets/ui_thread.h"
#include "tests/mirovue/own_display.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/case_time_limit.h"

namespace {

namespace fs = std::filesystem;

wxFrame *g_frame = nullptr;
fs::path g_folder;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Rgb &c) {
  return out << wxString::Format("#%02X%02X%02X", c.r, c.g, c.b);
}
Rgb PixelAt(const wxImage &image, int x, int y) { return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}; }

// The colours the controls are meant to show.
const Rgb kBackground{0xBF, 0xDB, 0xFF};
const Rgb kPlayed{0x33, 0x99, 0xFF};
const Rgb kGrey{0x6D, 0x6D, 0x6D};
const Rgb kThumb{0xFF, 0xB4, 0x28};
const Rgb kThumbOutline{0xA6, 0x6B, 0x00};
const Rgb kVolumeGreen{0x01, 0xD3, 0x29};

struct Notice {
  wxEventType type;
  int pos;
  bool operator==(const Notice &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Notice &n) {
  const char *name = n.type == wxEVT_SCROLL_THUMBTRACK     ? "THUMBTRACK"
                     : n.type == wxEVT_SCROLL_THUMBRELEASE ? "THUMBRELEASE"
                     : n.type == wxEVT_SCROLL_CHANGED      ? "CHANGED"
                                                           : "other";
  return out << name << " " << n.pos;
}

// Each test gets a fresh owner panel with one slider on it; the panel
// records the slider's notifications as an owner receives them.
class CustomSlider : public testing::Test {
 protected:
  void SetUp() override {
    if (g_frame == nullptr) GTEST_SKIP() << "no display";
    MoveMouseAway();
    m_pOwner = new wxPanel(g_frame, wxID_ANY, wxPoint(0, 0), g_frame->GetClientSize());
    for (wxEventType type : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED, wxEVT_SCROLL_TOP,
                             wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
                             wxEVT_SCROLL_PAGEDOWN})
      m_pOwner->Bind(wxEventTypeTag<wxScrollEvent>(type), [this](wxScrollEvent &event) {
        if (event.GetEventObject() != m_pSlider) return;
        EXPECT_EQ(ID_POSITION_SLIDER, event.GetId());
        EXPECT_EQ(wxHORIZONTAL, event.GetOrientation());
        m_notices.push_back({event.GetEventType(), event.GetPosition()});
      });
    m_pSlider = MakeSlider(wxPoint(40, 60));
    ASSERT_TRUE(PumpUntil([this] { return m_pSlider->IsShownOnScreen(); }));
    ASSERT_TRUE(Settle());
  }
  void TearDown() override {
    if (m_pOwner == nullptr) return;
    m_input.MouseUp();
    EXPECT_TRUE(Settle());
    m_pOwner->Destroy();
    EXPECT_TRUE(Settle());
  }

  // A 415-pixel slider over 0..10000: its channel is 400 pixels long.
  CCustomSliderCtrl *MakeSlider(wxPoint at) {
    auto *slider = new CCustomSliderCtrl(m_pOwner, ID_POSITION_SLIDER, wxSL_HORIZONTAL, at, wxSize(415, 22));
    slider->SetRangeMax(10000, true);
    slider->SetBackgroundColour(ColourFromColorRef(0xFFDBBF));
    return slider;
  }
  void MoveMouseAway() {
    m_input.MouseMove(g_frame->GetScreenPosition() + wxPoint(600, 380));
    EXPECT_TRUE(Settle());
  }
  // Moves the mouse to a point of the slider and waits until the slider saw it.
  void MoveTo(CCustomSliderCtrl *slider, wxPoint client) {
    m_input.MouseMove(slider->ClientToScreen(client));
    EXPECT_TRUE(PumpUntil([&] { return slider->ScreenToClient(wxGetMousePosition()) == client; }));
    EXPECT_TRUE(Settle());
  }
  bool WaitForNotices(size_t count) {
    return PumpUntil([&] { return m_notices.size() >= count; });
  }
  wxPoint ChannelPoint(double share) const {
    wxRect channel = m_pSlider->GetChannelRect();
    return wxPoint(channel.x + int(channel.width * share), channel.y + channel.height / 2);
  }
  wxPoint ThumbCentre() const {
    wxRect thumb = m_pSlider->GetThumbRect();
    return wxPoint(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2);
  }
  // Screenshots of the slider until the pixel shows the colour, or none does
  // in time; the last screenshot.
  wxImage ShotUntil(const std::string &name, wxPoint at, Rgb colour) {
    wxImage shot;
    PumpUntil([&] {
      shot = Screenshot(m_pSlider, name);
      return PixelAt(shot, at.x, at.y) == colour;
    });
    return shot;
  }

  wxUIActionSimulator m_input;
  wxPanel *m_pOwner = nullptr;
  CCustomSliderCtrl *m_pSlider = nullptr;
  std::vector<Notice> m_notices;
};

TEST_F(CustomSlider, AClickInTheChannelJumpsThereAndTheThumbStaysUnderTheHandUntilRelease) {
  ASSERT_EQ(wxRect(7, 9, 400, 4), m_pSlider->GetChannelRect());
  MoveTo(m_pSlider, ChannelPoint(0.25));
  m_input.MouseDown();
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_EQ((std::vector<Notice>{{wxEVT_SCROLL_THUMBTRACK, 2500}}), m_notices);
  EXPECT_EQ(2500, m_pSlider->GetPos());
  EXPECT_TRUE(m_pSlider->IsTracking());

  // The owner's timer does not pull the thumb from under the hand; a forced
  // move does.
  m_pSlider->SetPosRedraw(7000, false);
  EXPECT_EQ(2500, m_pSlider->GetPos());
  m_pSlider->SetPosRedraw(6000, true);
  EXPECT_EQ(6000, m_pSlider->GetPos());

  m_input.MouseUp();
  ASSERT_TRUE(WaitForNotices(3));
  EXPECT_EQ((std::vector<Notice>{{wxEVT_SCROLL_THUMBTRACK, 2500},
                                 {wxEVT_SCROLL_THUMBRELEASE, 6000},
                                 {wxEVT_SCROLL_CHANGED, 6000}}),
            m_notices);
  EXPECT_FALSE(m_pSlider->IsTracking());
  m_pSlider->SetPosRedraw(7000, false);
  EXPECT_EQ(7000, m_pSlider->GetPos());
  // Positions are held to the range; moves never notify.
  m_pSlider->SetPosRedraw(12000, false);
  EXPECT_EQ(10000, m_pSlider->GetPos());
  m_pSlider->SetRangeMax(5000);
  EXPECT_EQ(5000, m_pSlider->GetPos());
  EXPECT_EQ(0, m_pSlider->GetRangeMin());
  EXPECT_EQ(3u, m_notices.size());
}

TEST_F(CustomSlider, AClickOnTheThumbDoesNotJumpAndTheHeldThumbFollowsTheMouse) {
  m_pSlider->SetPosRedraw(2500, true);
  // Held two pixels right of its centre: the thumb keeps that offset.
  MoveTo(m_pSlider, ThumbCentre() + wxPoint(2, 0));
  m_input.MouseDown();
  ASSERT_TRUE(PumpUntil([&] { return m_pSlider->IsTracking(); }));
  m_pSlider->SetPosRedraw(9000, false);
  EXPECT_EQ(2500, m_pSlider->GetPos());
  const struct {
    int x;
    int pos;
  } moves[] = {{7 + 120 + 2, 3000}, {7 + 200 + 2, 5000}, {7 + 40 + 2, 1000}, {700, 10000}, {-30, 0}};
  std::vector<Notice> expected;
  for (const auto &move : moves) {
    SCOPED_TRACE(move.x);
    m_input.MouseMove(m_pSlider->ClientToScreen(wxPoint(move.x, 11)));
    expected.push_back({wxEVT_SCROLL_THUMBTRACK, move.pos});
    ASSERT_TRUE(WaitForNotices(expected.size()));
    EXPECT_EQ(move.pos, m_pSlider->GetPos());
  }
  // Moving off the control while holding keeps the thumb. The tip's last
  // move and whatever else the program asked of the server are done before
  // the pointer, which comes by another connection, leaves.
  EXPECT_TRUE(Settle());
  m_input.MouseMove(m_pSlider->ClientToScreen(wxPoint(100, 200)));
  expected.push_back({wxEVT_SCROLL_THUMBTRACK, 2275});
  ASSERT_TRUE(WaitForNotices(expected.size()));
  EXPECT_TRUE(m_pSlider->IsThumbShown());
  m_input.MouseUp();
  expected.push_back({wxEVT_SCROLL_THUMBRELEASE, 2275});
  expected.push_back({wxEVT_SCROLL_CHANGED, 2275});
  ASSERT_TRUE(WaitForNotices(expected.size()));
  EXPECT_EQ(expected, m_notices);
}

TEST_F(CustomSlider, AClickBesideTheChannelAndThumbDoesNothing) {
  m_pSlider->SetPosRedraw(5000, true);
  // The rows above and below the thumb's reach, and the margin at the end.
  for (wxPoint outside : {wxPoint(100, 0), wxPoint(100, 21), wxPoint(1, 11), wxPoint(413, 11)}) {
    SCOPED_TRACE(testing::Message() << outside.x << "," << outside.y);
    ASSERT_FALSE(m_pSlider->GetChannelThumbRect().Contains(outside));
    MoveTo(m_pSlider, outside);
    m_input.MouseClick();
  }
  // Clicks arrive in order: once this one is seen, the others were too.
  MoveTo(m_pSlider, ChannelPoint(0.75));
  m_input.MouseClick();
  ASSERT_TRUE(WaitForNotices(3));
  EXPECT_EQ((std::vector<Notice>{{wxEVT_SCROLL_THUMBTRACK, 7500},
                                 {wxEVT_SCROLL_THUMBRELEASE, 7500},
                                 {wxEVT_SCROLL_CHANGED, 7500}}),
            m_notices);
}

TEST_F(CustomSlider, ADisabledSliderIgnoresTheMouseButStillMovesWhenTold) {
  m_pSlider->Disable();
  CCustomSliderCtrl *enabled = MakeSlider(wxPoint(40, 120));
  ASSERT_TRUE(PumpUntil([&] { return enabled->IsShownOnScreen(); }));
  MoveTo(m_pSlider, ChannelPoint(0.5));
  m_input.MouseDown();
  m_input.MouseMove(m_pSlider->ClientToScreen(ChannelPoint(0.9)));
  m_input.MouseUp();
  // The other slider's click comes after the disabled one's.
  MoveTo(enabled, wxPoint(107, 11));
  m_input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return enabled->GetPos() == 2500; }));
  EXPECT_EQ(0, m_pSlider->GetPos());
  EXPECT_FALSE(m_pSlider->IsTracking());
  // Owners disable the slider at a forced position.
  m_pSlider->SetPosRedraw(4000, true);
  EXPECT_EQ(4000, m_pSlider->GetPos());
  enabled->Destroy();
}

TEST_F(CustomSlider, KeysNeitherMoveTheThumbNorReachIt) {
  m_pSlider->SetPosRedraw(5000, true);
  MoveTo(m_pSlider, ThumbCentre());
  m_input.MouseClick();
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_NE(m_pSlider, wxWindow::FindFocus());
  for (int key : {WXK_RIGHT, WXK_LEFT, WXK_UP, WXK_DOWN, WXK_PAGEUP, WXK_PAGEDOWN, WXK_HOME, WXK_END}) m_input.Char(key);
  // Keys sent straight to the slider are swallowed as well.
  for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR, wxEVT_KEY_UP}) {
    wxKeyEvent key(type);
    key.m_keyCode = WXK_END;
    key.SetEventObject(m_pSlider);
    m_pSlider->GetEventHandler()->ProcessEvent(key);
  }
  ASSERT_TRUE(Settle());  // the keys have been handled
  EXPECT_EQ(5000, m_pSlider->GetPos());
  EXPECT_EQ((std::vector<Notice>{{wxEVT_SCROLL_THUMBRELEASE, 5000}, {wxEVT_SCROLL_CHANGED, 5000}}), m_notices);
  EXPECT_FALSE(m_pSlider->AcceptsFocus());
}

TEST_F(CustomSlider, DrawsThePlayedPartAndShowsTheThumbOnlyUnderTheMouse) {
  m_pSlider->SetAutoHideThumb(true);
  m_pSlider->SetPosRedraw(5000, true);
  EXPECT_FALSE(m_pSlider->IsThumbShown());
  // Thumb centre at x 207: the played part ends there, the square spans
  // 202..211 x 6..15.
  const wxPoint played(100, 11), rest(300, 11), thumb(207, 8), thumbEdge(202, 11), channelUnderThumb(207, 11),
      margin(100, 1);
  wxImage shot = ShotUntil("slider_thumb_hidden", played, kPlayed);
  EXPECT_EQ(kPlayed, PixelAt(shot, played.x, played.y));
  EXPECT_EQ(kGrey, PixelAt(shot, rest.x, rest.y));
  EXPECT_EQ(kGrey, PixelAt(shot, channelUnderThumb.x, channelUnderThumb.y));
  EXPECT_EQ(kBackground, PixelAt(shot, thumb.x, thumb.y));
  EXPECT_EQ(kBackground, PixelAt(shot, margin.x, margin.y));
  // The channel ends half a thumb inside its rectangle.
  EXPECT_EQ(kBackground, PixelAt(shot, 12, 11));
  EXPECT_EQ(kPlayed, PixelAt(shot, 13, 11));
  EXPECT_EQ(kGrey, PixelAt(shot, 400, 11));
  EXPECT_EQ(kBackground, PixelAt(shot, 401, 11));

  // Over the control, away from the thumb: the thumb shows, with the hand.
  MoveTo(m_pSlider, wxPoint(350, 11));
  ASSERT_TRUE(PumpUntil([&] { return m_pSlider->IsThumbShown(); }));
  EXPECT_TRUE(PumpUntil([&] { return m_pSlider->GetCursor().IsOk(); }));
  shot = ShotUntil("slider_thumb_hover", thumb, kThumb);
  EXPECT_EQ(kThumb, PixelAt(shot, thumb.x, thumb.y));
  EXPECT_EQ(kThumb, PixelAt(shot, channelUnderThumb.x, channelUnderThumb.y));
  EXPECT_EQ(kThumbOutline, PixelAt(shot, thumbEdge.x, thumbEdge.y));
  EXPECT_EQ(kPlayed, PixelAt(shot, played.x, played.y));
  // Beside the channel and thumb there is no hand.
  MoveTo(m_pSlider, wxPoint(350, 0));
  EXPECT_TRUE(PumpUntil([&] { return !m_pSlider->GetCursor().IsOk(); }));

  MoveMouseAway();
  ASSERT_TRUE(PumpUntil([&] { return !m_pSlider->IsThumbShown(); }));
  shot = ShotUntil("slider_thumb_gone", thumb, kBackground);
  EXPECT_EQ(kBackground, PixelAt(shot, thumb.x, thumb.y));

  // Disabled: grey channel and grey thumb.
  m_pSlider->SetAutoHideThumb(false);
  m_pSlider->Disable();
  shot = ShotUntil("slider_disabled", played, kGrey);
  EXPECT_EQ(kGrey, PixelAt(shot, played.x, played.y));
  EXPECT_EQ(kGrey, PixelAt(shot, rest.x, rest.y));
  EXPECT_EQ(kGrey, PixelAt(shot, thumb.x, thumb.y));
  EXPECT_EQ(kGrey, PixelAt(shot, thumbEdge.x, thumbEdge.y));
}

TEST_F(CustomSlider, TheTipShowsTheOwnersTextBesideTheThumbAndFollowsIt) {
  m_pSlider->SetTipText([](int pos) { return wxString::Format("at %d", pos); });
  m_pSlider->SetPosRedraw(2500, true);
  auto tipCentreX = [&] {
    wxRect tip = m_pSlider->GetTipScreenRect();
    return tip.x + tip.width / 2;
  };
  auto thumbScreenX = [&] { return m_pSlider->ClientToScreen(ThumbCentre()).x; };
  // From outside the control in, so that the hover is a move the control sees.
  MoveTo(m_pSlider, ThumbCentre() + wxPoint(0, -60));
  MoveTo(m_pSlider, ThumbCentre());
  ASSERT_TRUE(PumpUntil([&] { return m_pSlider->IsTipShown(); }));
  EXPECT_EQ("at 2500", m_pSlider->GetTipLabel());
  EXPECT_NEAR(thumbScreenX(), tipCentreX(), 1);
  EXPECT_LE(m_pSlider->GetTipScreenRect().GetBottom(), m_pSlider->GetScreenPosition().y);

  m_input.MouseDown();
  m_input.MouseMove(m_pSlider->ClientToScreen(wxPoint(207, 11)));
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_EQ("at 5000", m_pSlider->GetTipLabel());
  EXPECT_TRUE(m_pSlider->IsTipShown());
  EXPECT_NEAR(thumbScreenX(), tipCentreX(), 1);
  // On the screen: a box with text in it over the owner.
  wxRect tip = m_pSlider->GetTipScreenRect();
  tip.Offset(-m_pOwner->GetScreenPosition());
  PictureContent inTip{};
  PumpUntil([&] {
    wxImage shot = Screenshot(m_pOwner, "slider_tip");
    inTip = Content(shot.GetSubImage(tip.Deflate(2)));
    return inTip.colours > 2;
  });
  EXPECT_GT(inTip.colours, 2u);
  // Released away from the thumb, the tip goes.
  m_input.MouseMove(m_pSlider->ClientToScreen(wxPoint(307, 60)));
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_TRUE(m_pSlider->IsTipShown());
  m_input.MouseUp();
  ASSERT_TRUE(WaitForNotices(4));
  EXPECT_FALSE(m_pSlider->IsTipShown());

  // No text, no tip.
  m_pSlider->SetTipText([](int) { return wxString(); });
  m_pSlider->SetAutoHideThumb(true);
  MoveTo(m_pSlider, ThumbCentre());
  ASSERT_TRUE(PumpUntil([&] { return m_pSlider->IsThumbShown(); }));
  EXPECT_FALSE(m_pSlider->IsTipShown());
}

// The volume popup over a button that stands for the view's Sound button,
// with a player of the real library in the current cell, which the cells'
// sound gives the program's volume on the cell's worker, as in the program.
class VolumePopup : public testing::Test {
 protected:
  void SetUp() override {
    if (g_frame == nullptr) GTEST_SKIP() << "no display";
    std::string path = (g_folder / "sound.v30").string();
    std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path +
                          "' --size 176x144 --frames 10 > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_EQ(0, QV_PLAY2_OpenFileA(&m_hPlayer, path.c_str()));
    m_players.InstallPlayer(0, u"sound.v30", m_hPlayer, true);
    m_pOwner = new wxPanel(g_frame, wxID_ANY, wxPoint(0, 0), g_frame->GetClientSize());
    m_pButton = new wxButton(m_pOwner, wxID_ANY, "S", wxPoint(300, 250), wxSize(36, 30));
    m_pPopup = new CVolumeWnd(m_pOwner, m_model);
    ASSERT_TRUE(PumpUntil([this] { return m_pButton->IsShownOnScreen(); }));
    m_model.SetVolume(30);
  }
  void TearDown() override {
    if (m_pOwner != nullptr) {
      m_input.MouseUp();
      EXPECT_TRUE(Settle());
      m_pOwner->Destroy();
      EXPECT_TRUE(Settle());
    }
    m_players.CloseCell(0);
    m_players.Finish();  // the player closed on its worker
  }
  void MoveTo(wxPoint screen) {
    m_input.MouseMove(screen);
    EXPECT_TRUE(PumpUntil([&] { return wxGetMousePosition() == screen; }));
  }
  // Runs the event loop until the popup's hide timer has come round twice:
  // its check has then run at least once on things as they are now. The
  // test's handler, bound last, sees each tick before the popup's own.
  void WaitForHideChecks() {
    int ticks = 0;
    auto count = [&ticks](wxTimerEvent &event) {
      ++ticks;
      event.Skip();
    };
    m_pPopup->Bind(wxEVT_TIMER, count, CVolumeWnd::kHideTimer);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    m_pPopup->Unbind(wxEVT_TIMER, count, CVolumeWnd::kHideTimer);
  }
  // Hovers the button and shows the popup over it, as the view does.
  void ShowOverButton() {
    MoveTo(m_pButton->GetScreenRect().GetPosition() + wxPoint(12, 12));
    m_pPopup->ShowAbove(m_pButton->GetScreenRect());
    ASSERT_TRUE(PumpUntil([this] { return m_pPopup->GetSlider()->IsShownOnScreen(); }));
  }
  DWORD LibraryVolume() const {
    DWORD volume = 0;
    QV_PLAY2_GetVolume(m_hPlayer, &volume);
    return volume;
  }
  // Waits until the player has the volume, given on its cell's worker.
  bool PlayerGets(DWORD volume) const {
    return PumpUntil([&] { return LibraryVolume() == volume; });
  }
  wxPoint SliderPoint(wxPoint client) const { return m_pPopup->GetSlider()->ClientToScreen(client); }

  wxUIActionSimulator m_input;
  PLAY_HANDLE m_hPlayer = nullptr;
  CellModel m_model;
  CellPlayers m_players{m_model, UiThreadPoster()};
  CellSound m_sound{m_model, m_players};
  wxPanel *m_pOwner = nullptr;
  wxButton *m_pButton = nullptr;
  CVolumeWnd *m_pPopup = nullptr;
};

TEST_F(VolumePopup, SitsOnTheButtonAndItsLevelFollowsTheVolume) {
  EXPECT_FALSE(m_pPopup->IsShown());
  ShowOverButton();
  wxRect button = m_pButton->GetScreenRect();
  EXPECT_EQ(wxRect(button.x, button.y - 80, button.width, 80), m_pPopup->GetScreenRect());
  CCustomSliderCtrl *slider = m_pPopup->GetSlider();
  EXPECT_EQ(m_pPopup->GetClientSize(), slider->GetSize());
  EXPECT_TRUE(slider->IsVertical());
  EXPECT_EQ(100, slider->GetRangeMax());
  ASSERT_TRUE(PumpUntil([&] { return slider->GetPos() == 70; }));
  m_model.SetVolume(80);
  ASSERT_TRUE(PumpUntil([&] { return slider->GetPos() == 20; }));

  // Green below the thumb (the volume), grey above; the thumb shows under
  // the mouse.
  wxRect channel = slider->GetChannelRect(), thumb = slider->GetThumbRect();
  int x = channel.x + channel.width / 2;
  MoveTo(SliderPoint(wxPoint(x, channel.GetBottom() - 2)));
  ASSERT_TRUE(PumpUntil([&] { return slider->IsThumbShown(); }));
  wxImage shot;
  PumpUntil([&] {
    shot = Screenshot(m_pPopup, "volume_popup");
    return PixelAt(shot, x, thumb.y + thumb.height / 2) == kThumb;
  });
  EXPECT_EQ(kThumb, PixelAt(shot, x, thumb.y + thumb.height / 2));
  EXPECT_EQ(kVolumeGreen, PixelAt(shot, x, channel.GetBottom() - 12));
  EXPECT_EQ(kGrey, PixelAt(shot, x, channel.y + 6));
  EXPECT_EQ(kBackground, PixelAt(shot, 1, channel.GetBottom() - 12));
}

TEST_F(VolumePopup, DraggingTheLevelSetsTheVolumeAndTheCurrentPlayer) {
  ShowOverButton();
  CCustomSliderCtrl *slider = m_pPopup->GetSlider();
  ASSERT_TRUE(PumpUntil([&] { return slider->GetPos() == 70; }));
  wxRect channel = slider->GetChannelRect(), thumb = slider->GetThumbRect();
  int x = channel.x + channel.width / 2;
  MoveTo(SliderPoint(wxPoint(x, thumb.y + thumb.height / 2)));
  m_input.MouseDown();
  ASSERT_TRUE(PumpUntil([&] { return slider->IsTracking(); }));
  // To the top: full volume.
  m_input.MouseMove(SliderPoint(wxPoint(x, channel.y - 3)));
  ASSERT_TRUE(PumpUntil([&] { return m_model.Volume() == 100; }));
  EXPECT_EQ(0, slider->GetPos());
  EXPECT_TRUE(PlayerGets(65535u)) << LibraryVolume();
  EXPECT_EQ("100%", slider->GetTipLabel());
  // A fifth down.
  m_input.MouseMove(SliderPoint(wxPoint(x, channel.y + channel.height / 5)));
  ASSERT_TRUE(PumpUntil([&] { return m_model.Volume() == 80; }));
  EXPECT_EQ(20, slider->GetPos());
  EXPECT_TRUE(PlayerGets(52428u)) << LibraryVolume();
  EXPECT_EQ("80%", slider->GetTipLabel());
  // Held beyond the popup, it stays until the button goes up.
  m_input.MouseMove(SliderPoint(wxPoint(200, channel.GetBottom() + 40)));
  ASSERT_TRUE(PumpUntil([&] { return m_model.Volume() == 0; }));
  EXPECT_TRUE(PlayerGets(0u)) << LibraryVolume();
  WaitForHideChecks();
  EXPECT_TRUE(m_pPopup->IsShown());
  m_input.MouseUp();
  ASSERT_TRUE(PumpUntil([&] { return !m_pPopup->IsShown(); }));
  EXPECT_EQ(0, m_model.Volume());
}

TEST_F(VolumePopup, StaysOverItselfOrTheButtonAndHidesOnceTheMouseIsElsewhere) {
  ShowOverButton();
  ASSERT_TRUE(PumpUntil([&] { return m_pPopup->GetSlider()->GetPos() == 70; }));
  // Over the button and then over the popup it stays.
  WaitForHideChecks();
  EXPECT_TRUE(m_pPopup->IsShown());
  MoveTo(SliderPoint(wxPoint(5, 5)));
  WaitForHideChecks();
  EXPECT_TRUE(m_pPopup->IsShown());
  MoveTo(m_pButton->GetScreenRect().GetBottomRight() + wxPoint(40, 40));
  EXPECT_TRUE(PumpUntil([&] { return !m_pPopup->IsShown(); }));
  EXPECT_FALSE(m_pPopup->GetSlider()->IsThumbShown());
  // Hidden, it follows nothing.
  m_model.SetVolume(10);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(70, m_pPopup->GetSlider()->GetPos());
}

TEST_F(VolumePopup, WithoutAPlayerItNeitherFollowsNorSetsTheVolume) {
  m_model.SelectCell(1);  // a cell without a player: the one before is silenced
  ShowOverButton();
  CCustomSliderCtrl *slider = m_pPopup->GetSlider();
  ASSERT_TRUE(PumpUntil([&] { return !m_players.Pending(); }));
  DWORD before = LibraryVolume();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(0, slider->GetPos());
  wxRect channel = slider->GetChannelRect();
  MoveTo(SliderPoint(wxPoint(channel.x + channel.width / 2, channel.y + channel.height / 5)));
  m_input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return slider->GetPos() == 20 && !slider->IsTracking(); }));
  EXPECT_EQ(30, m_model.Volume());
  ASSERT_TRUE(PumpUntil([&] { return !m_players.Pending(); }));
  EXPECT_EQ(before, LibraryVolume());
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  LimitEachCase(100);  // far below the ten minutes the runner gives all the cases
  StartOwnDisplay();
  g_folder = fs::temp_directory_path() / ("mirovue_widgets_" + std::to_string(getpid()));
  fs::create_directories(g_folder);
  setenv("NO_AT_BRIDGE", "1", 1);
  // No session bus: without one, the sound start-up's libdbus forks a launcher
  // from this many-threaded process, and the child may block in the
  // sanitizer's allocator and leave the start-up waiting for ever (see
  // korvex_client_test in tests/api).
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // The toolkit's settings store writes through that bus, and warns at each
  // write (the open dialog's) it cannot make: here they stay in memory.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GDK_BACKEND", "x11", 1);
  FailOnToolkitAssertions();
  bool started = false;
  if (getenv("DISPLAY") != nullptr) {
    wxApp::SetInstance(new wxApp());
    started = wxEntryStart(argc, argv);
    if (started) {
      g_frame = new wxFrame(nullptr, wxID_ANY, "widgets", wxPoint(0, 0), wxSize(640, 400));
      g_frame->Show();
      if (!PumpUntil([] { return g_frame->IsShownOnScreen(); })) g_frame = nullptr;
    }
  }
  int result = RUN_ALL_TESTS();
  if (started) {
    if (g_frame != nullptr) g_frame->Destroy();
    Settle();  // the frame's deferred destruction done
    wxEntryCleanup();
  }
  fs::remove_all(g_folder);
  return result;
}
