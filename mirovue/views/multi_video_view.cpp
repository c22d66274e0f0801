#include "mirovue/views/multi_video_view.h"

#include <gtk/gtk.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/text/text_format.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/views/custom_slider_ctrl.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/views/volume_wnd.h"
#include "mirovue/views/zoom_overlay.h"
#include "mirovue/widgets/pane_background.h"
#include "mirovue/widgets/toolbar_icons.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr std::u16string_view kView = u"Multi Video View";
constexpr std::u16string_view kDevices = u"Device Window";
constexpr int kSliderHeight = 22;
const wxColour kOutline(0x01, 0xD3, 0x29);

constexpr TOOL_BUTTON kToolButtons[] = {
    {ID_FILE_OPEN, u"IDS_FILE_OPEN"},
    {ID_FILE_SNAPSHOT, u"IDS_FILE_SNAPSHOT"},
    {0, {}},
    {ID_PLAY_SLOWER, u"IDS_PLAY_SLOWER"},
    {ID_PLAY_PREVIOUS_FRAME, u"IDS_PLAY_PREVIOUS_FRAME"},
    {ID_PLAY_PLAY_BACKWARD, u"IDS_PLAY_PLAY_BACKWARD"},
    {ID_PLAY_PAUSE, u"IDS_PLAY_PAUSE"},
    {ID_PLAY_STOP, u"IDS_PLAY_STOP"},
    {ID_PLAY_PLAY_FORWARD, u"IDS_PLAY_PLAY_FORWARD"},
    {ID_PLAY_NEXT_FRAME, u"IDS_PLAY_NEXT_FRAME"},
    {ID_PLAY_FASTER, u"IDS_PLAY_FASTER"},
    {0, {}},
    {ID_PLAY_SOUND, u"IDS_PLAY_SOUND"},
    {0, {}},
    {ID_VIEW_SIZE_1X, u"IDS_VIEW_SIZE_1X"},
    {ID_VIEW_SIZE_FULL_SCREEN, u"IDS_VIEW_SIZE_FULL_SCREEN"},
    {ID_VIEW_SIZE_ZOOM_IN, u"IDS_VIEW_SIZE_ZOOM_IN"},
    {ID_VIEW_PICTURE_1 + 1, u"IDS_VIEW_PICTURE_4"},
};

// The keys of play control, taken while the picture view has the focus so
// that lists, trees and edit fields keep theirs.
struct KeyCommand {
  int key;
  int modifiers;
  int id;
};
constexpr KeyCommand kKeys[] = {
    {WXK_RETURN, wxMOD_NONE, ID_PLAY_PLAY_FORWARD},     {WXK_NUMPAD_ENTER, wxMOD_NONE, ID_PLAY_PLAY_FORWARD},
    {WXK_RETURN, wxMOD_ALT, ID_PLAY_PLAY_BACKWARD},     {WXK_SPACE, wxMOD_NONE, ID_PLAY_PAUSE},
    {WXK_ESCAPE, wxMOD_NONE, ID_PLAY_STOP},             {WXK_RIGHT, wxMOD_NONE, ID_PLAY_NEXT_FRAME},
    {WXK_LEFT, wxMOD_NONE, ID_PLAY_PREVIOUS_FRAME},     {WXK_RIGHT, wxMOD_CONTROL, ID_PLAY_NEXT_TIME},
    {WXK_LEFT, wxMOD_CONTROL, ID_PLAY_PREVIOUS_TIME},   {WXK_UP, wxMOD_NONE, ID_PLAY_VOLUME_UP},
    {WXK_DOWN, wxMOD_NONE, ID_PLAY_VOLUME_DOWN},        {WXK_PAGEUP, wxMOD_NONE, ID_VIEW_PREVIOUS_PAGE},
    {WXK_PAGEDOWN, wxMOD_NONE, ID_VIEW_NEXT_PAGE},      {WXK_RETURN, wxMOD_CONTROL, ID_VIEW_SIZE_FULL_SCREEN},
    {'Z', wxMOD_ALT, ID_VIEW_SIZE_ZOOM_IN},             {'1', wxMOD_CONTROL, ID_VIEW_SIZE_1X},
    {'2', wxMOD_CONTROL, ID_VIEW_SIZE_2X},
};

wxSize PictureSize(PLAY_HANDLE player) {
  DWORD width = 0, height = 0;
  if (player) QV_PLAY2_GetPictureSize(player, &width, &height);
  return wxSize(int(width), int(height));
}

RECT ToRect(const wxRect &rect) { return RECT{rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1}; }
wxRect ToWxRect(const RECT &rect) { return wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }

}  // namespace

CMultiVideoView::CMultiVideoView(wxWindow *parent, PlayerCore &core, FrameServices &services)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS | wxCLIP_CHILDREN),
      m_core(core),
      m_model(core.Model()),
      m_services(services),
      m_sliderTimer(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_wndSlider = new CCustomSliderCtrl(this, ID_POSITION_SLIDER);
  m_wndSlider->SetAutoHideThumb(true);
  m_wndSlider->SetBackgroundColour(kPaneBackground);
  m_wndSlider->SetTipText([this](int pos) { return SliderTipText(pos); });
  m_wndVolume = new CVolumeWnd(this, m_model);
  CreateToolBar();
  Bind(wxEVT_SCROLL_THUMBTRACK, &CMultiVideoView::OnHScroll, this, ID_POSITION_SLIDER);
  Bind(wxEVT_SCROLL_CHANGED, &CMultiVideoView::OnHScroll, this, ID_POSITION_SLIDER);
  m_wndToolBar->Bind(wxEVT_TOOL_ENTER, &CMultiVideoView::OnToolEnter, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent &) { UpdatePositionSlider(); }, m_sliderTimer.GetId());
  m_sliderTimer.Start(150);
  Bind(wxEVT_PAINT, &CMultiVideoView::OnPaint, this);
  Bind(wxEVT_SIZE, &CMultiVideoView::OnSize, this);
  Bind(wxEVT_MOUSEWHEEL, &CMultiVideoView::OnMouseWheel, this);
  Bind(wxEVT_KEY_DOWN, &CMultiVideoView::OnKeyDown, this);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnViewPicture, this, ID_VIEW_PICTURE_1, ID_VIEW_PICTURE_1 + 9);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnPage, this, ID_VIEW_PREVIOUS_PAGE, ID_VIEW_NEXT_PAGE);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnViewDisplay, this, ID_VIEW_DISPLAY_FULL, ID_VIEW_DISPLAY_4_3);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnViewFullScreen, this, ID_VIEW_SIZE_FULL_SCREEN);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnViewZoomIn, this, ID_VIEW_SIZE_ZOOM_IN);
  m_commands.Bind(wxEVT_MENU, &CMultiVideoView::OnViewSize, this, ID_VIEW_SIZE_0_5X, ID_VIEW_SIZE_2X);
  Bind(EVT_ZOOM_RECT_DONE, &CMultiVideoView::OnZoomRectDone, this);
  Bind(wxEVT_UPDATE_UI, &CMultiVideoView::OnUpdate, this, ID_VIEW_SIZE_FULL_SCREEN);
  m_nCurrentCell = m_model.CurrentCell();
  m_currentCellChanged = m_model.OnCurrentCellChanged([this](int cell) {
    m_nCurrentCell = cell;
    Refresh();
  });
  m_playerChanged =
      m_model.OnPlayerChanged([this](int cell, CellModel::PlayerChange change) { OnPlayerChanged(cell, change); });
  m_pictureSize =
      m_model.OnPictureSize([this](int cell, int width, int height) { OnPictureSize(cell, width, height); });
  m_cellClosed = m_model.OnCellClosed([this](int cell, CellModel::CellLink) { OnCellClosed(cell); });
  m_feedEvent = m_model.OnFeedEvent([this](int cell, CellModel::FeedEvent event) { OnFeedEvent(cell, event); });
  m_core.Cells().ShowIn([this](int cell) { return CellViewport(cell); });
  RecalcLayout();
}

CMultiVideoView::~CMultiVideoView() {
  m_core.Cells().ShowIn({});
  for (auto &zoom : m_wndZooms)
    if (zoom) zoom->Destroy();
  if (m_wndFullScreen) m_wndFullScreen->Destroy();
}

void CMultiVideoView::CreateToolBar() {
  m_wndToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
  m_wndToolBar->SetToolBitmapSize(wxSize(16, 16));
  for (const auto &button : kToolButtons) {
    if (button.id == 0) {
      m_wndToolBar->AddSeparator();
      continue;
    }
    bool dropDown = button.id == ID_VIEW_SIZE_1X || button.id == ID_VIEW_PICTURE_1 + 1;
    m_wndToolBar->AddTool(button.id, wxEmptyString, ToolIcon(button.id), m_services.Text(kView, button.tipKey),
                          dropDown ? wxITEM_DROPDOWN : wxITEM_NORMAL);
    if (dropDown)
      m_wndToolBar->SetDropdownMenu(button.id, m_services.BuildViewMenu(button.id == ID_VIEW_SIZE_1X ? 2 : 0));
  }
  m_wndToolBar->Realize();
}

CViewportWnd *CMultiVideoView::GetCellWindow(int cell) {
  CViewportWnd *&window = m_wndCells[size_t(cell)];
  if (window != nullptr) return window;
  window = new CViewportWnd(this, *this, VIEWPORT_CELL, cell);
  window->Hide();
  // The keyboard goes through the cells in their order, then the slider and
  // the toolbar, whichever cell was made first.
  wxWindow *next = m_wndSlider;
  for (int later = cell + 1; later < PLAY_CELL_COUNT; ++later)
    if (m_wndCells[size_t(later)] != nullptr) {
      next = m_wndCells[size_t(later)];
      break;
    }
  window->MoveBeforeInTabOrder(next);
  return window;
}

std::optional<VIEWPORT_INFO> CMultiVideoView::CellViewport(int cell) {
  CViewportWnd *window = GetCellWindow(cell);
  if (!window->IsShown()) return std::nullopt;
  return window->Viewport();
}

bool CMultiVideoView::TryBefore(wxEvent &event) {
  if (event.GetEventType() != wxEVT_MENU) return wxWindow::TryBefore(event);
  m_services.RunCommand(static_cast<wxCommandEvent &>(event));
  return true;
}

void CMultiVideoView::RecalcLayout() {
  m_core.SetPageShown(m_nPageStart, m_nRows);
  const wxSize client = GetClientSize();
  // Empty places until the view has a size (it may have none: not laid out
  // yet, or squeezed to nothing by the panes beside it).
  RECT cells[PLAY_CELL_COUNT] = {};
  if (client.x > 0 && client.y > 0) {
    int toolHeight = m_wndToolBar->GetBestSize().y;
    m_wndToolBar->SetSize(0, client.y - toolHeight, client.x, toolHeight);
    m_wndSlider->SetSize(0, client.y - toolHeight - kSliderHeight, client.x, kSliderHeight);
    CalcCellRect(RECT{0, 0, client.x, std::max(0, client.y - toolHeight - kSliderHeight)}, m_nRows, m_nCols, cells);
  }
  int last = std::min(PLAY_CELL_COUNT, m_nPageStart + m_nRows * m_nCols);
  std::vector<CVideoZone *> zones;
  std::vector<CViewportWnd *> cameIntoSight;
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) {
    // A cell without room goes out of sight rather than keep its last size:
    // its zone's native window is clipped by the program's window alone, so
    // its pictures would go on being drawn over the panes beside the view.
    const bool onPage = i >= m_nPageStart && i < last;
    const RECT place = onPage ? cells[i - m_nPageStart] : RECT{};
    const bool shown = place.right > place.left && place.bottom > place.top;
    if (shown) {
      GetCellWindow(i)->SetSize(ToWxRect(place));
      zones.push_back(m_wndCells[i]->GetZone());
    }
    CViewportWnd *window = m_wndCells[i];
    if (window == nullptr || window->IsShown() == shown) continue;
    window->Show(shown);
    // A cell out of sight is drawn no more: with a hundred live channels
    // and a page of sixteen, converting and drawing the other eighty-four
    // pictures would cost as much again as decoding them.
    if (shown)
      cameIntoSight.push_back(window);
    else
      window->RemoveViewport();
  }
  // Not before the view is on the server: making the cells' windows then
  // would realize the program's window from inside its own showing (and
  // until then no cell's player has been shown anywhere).
  if (gtk_widget_get_realized(static_cast<GtkWidget *>(GetHandle()))) {
    CVideoZone::PrepareViewportWindows(zones);
    for (CViewportWnd *window : cameIntoSight) window->AddViewport();
  }
  Refresh();
}

void CMultiVideoView::OnSize(wxSizeEvent &event) {
  RecalcLayout();
  event.Skip();
}

void CMultiVideoView::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(kPaneBackground));
  dc.Clear();
  CViewportWnd *current = m_wndCells[m_nCurrentCell];
  if (current == nullptr || !current->IsShown()) return;
  dc.SetPen(wxPen(kOutline));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(current->GetRect().Inflate(1));
}

void CMultiVideoView::OnSelectCell(int cell) {
  m_model.SelectCell(cell);
  TakeFocus();
}

void CMultiVideoView::TakeFocus() {
  SetFocus();
  // Focusing the view raises the main window. Without a window manager
  // nothing else keeps the full-screen window (owned by the main window)
  // above it; raised this way, it does not take the keyboard.
  if (m_wndFullScreen) gdk_window_raise(gtk_widget_get_window(m_wndFullScreen->GetHandle()));
}

wxMenu *CMultiVideoView::BuildCellMenu(bool fullScreen) { return m_services.BuildCellMenu(fullScreen); }

void CMultiVideoView::PostPlayerCall(int cell, std::function<LONG(PLAY_HANDLE)> call) {
  m_core.Cells().PostPlayerCall(cell, std::move(call));
}

int CMultiVideoView::GetFullScreenCell() const {
  CViewportWnd *window = GetFullScreenWindow();
  return window ? window->GetCell() : -1;
}

CViewportWnd *CMultiVideoView::GetFullScreenWindow() const {
  return m_wndFullScreen ? static_cast<CViewportWnd *>(m_wndFullScreen->GetChildren().front()) : nullptr;
}

CViewportWnd *CMultiVideoView::GetZoomWindow(int cell) const {
  const wxWeakRef<wxFrame> &zoom = m_wndZooms[cell];
  return zoom ? static_cast<CViewportWnd *>(zoom->GetChildren().front()) : nullptr;
}

void CMultiVideoView::CloseZoomWindow(int cell) {
  // A selection under way ends with its window: the zone no longer waits for
  // a drag, and nothing more is drawn over the cell's pictures.
  if (m_wndCells[cell] != nullptr) m_wndCells[cell]->GetZone()->Disarm();
  if (PLAY_HANDLE player = m_model.Cell(cell).hPlayer.load())
    QV_PLAY2_RegisterDcRenderCallback(player, nullptr, nullptr);
  ClosePopup(m_wndZooms[cell]);
}

void CMultiVideoView::CloseFullScreen() { ClosePopup(m_wndFullScreen); }

void CMultiVideoView::OnPlayerChanged(int cell, CellModel::PlayerChange change) {
  if (!change.live) return;
  if (change.replaced) {
    // The zoom window showed a part of the old player's pictures; full
    // screen shows the channel, whichever player brings it.
    CloseZoomWindow(cell);
    if (GetFullScreenCell() == cell) GetFullScreenWindow()->AddViewport();
  }
  GetCellWindow(cell)->SetNotice(wxString());
}

void CMultiVideoView::OnPictureSize(int cell, int width, int height) {
  CViewportWnd *window = GetCellWindow(cell);
  FitPicture(cell, wxSize(width, height), window->GetDisplayRatio());
  window->ShowZone(true);
  // The cell's player has shown a picture: whatever line said it no longer
  // moves is out of date.
  SetCellBanner(cell, wxString());
}

void CMultiVideoView::OnCellClosed(int cell) {
  CViewportWnd *window = GetCellWindow(cell);
  window->SetNotice(wxString());
  window->SetBanner(wxString());
  window->ShowZone(false);
  CloseZoomWindow(cell);
  if (GetFullScreenCell() == cell) CloseFullScreen();
}

void CMultiVideoView::OnFeedEvent(int cell, CellModel::FeedEvent event) {
  switch (event) {
    case CellModel::FeedEvent::Lost:
      SetCellBanner(cell, m_services.Text(kDevices, u"IDS_DEVICE_CONNECTION_LOST"));
      break;
    case CellModel::FeedEvent::Silent:
      SetCellBanner(cell, m_services.Text(kDevices, u"IDS_DEVICE_NO_DATA"));
      break;
    case CellModel::FeedEvent::Back:
      SetCellBanner(cell, wxString());
      break;
    case CellModel::FeedEvent::Unrecognised:
      GetCellWindow(cell)->SetNotice(m_services.Text(kDevices, u"IDS_DEVICE_STREAM_UNKNOWN"));
      break;
    case CellModel::FeedEvent::Started:
      break;  // its label is the cell's current file, which the title shows
  }
}

void CMultiVideoView::ClosePopup(wxWeakRef<wxFrame> &frame) {
  if (frame) frame->Close(true);
  frame = nullptr;
}

CViewportWnd *CMultiVideoView::MakePopup(wxWeakRef<wxFrame> &frame, int viewport, int cell, const wxString &title,
                                         long style, const wxRect &place) {
  // Made at its place: the window's zone fills the first size the window
  // gets while no picture size is known.
  frame = new wxFrame(this, wxID_ANY, title, place.GetPosition(), place.GetSize(), style);
  auto *window = new CViewportWnd(frame.get(), *this, viewport, cell);
  // Commands of the window's menu and double clicks go to the frame's
  // dispatcher, as the cell windows' do; the window's entries follow the
  // rules as the frame's do.
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent &event) { m_services.RunCommand(event); });
  frame->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent &event) { ProcessWindowEvent(event); });
  // The viewport goes when the window is closed, by the program or the
  // user, while the window is whole; its destruction comes later, when a
  // new window may already hold a viewport of the same index.
  frame->Bind(wxEVT_CLOSE_WINDOW, [window](wxCloseEvent &event) {
    window->RemoveViewport();
    event.Skip();
  });
  window->SetSize(frame->GetClientSize());
  return window;
}

void CMultiVideoView::OnMouseWheel(wxMouseEvent &event) {
  int steps = WheelSteps(event.GetWheelRotation());
  int id = event.ControlDown() ? (steps > 0 ? ID_PLAY_FASTER : ID_PLAY_SLOWER)
                               : (steps > 0 ? ID_PLAY_VOLUME_UP : ID_PLAY_VOLUME_DOWN);
  for (int i = 0; i < std::abs(steps); ++i) {
    wxCommandEvent command(wxEVT_MENU, id);
    m_services.RunCommand(command);
  }
  event.Skip();
}

void CMultiVideoView::OnKeyDown(wxKeyEvent &event) {
  if (!HandleKey(event)) event.Skip();
}

bool CMultiVideoView::HandleKey(const wxKeyEvent &event) {
  for (const auto &key : kKeys) {
    if (key.key == event.GetKeyCode() && key.modifiers == event.GetModifiers()) {
      wxCommandEvent command(wxEVT_MENU, key.id);
      m_services.RunCommand(command);
      return true;
    }
  }
  return false;
}

void CMultiVideoView::OnViewPicture(wxCommandEvent &event) {
  int n = event.GetId() - ID_VIEW_PICTURE_1 + 1;
  m_nRows = m_nCols = n;
  m_nPageStart = PageStartFor(m_nCurrentCell, n);
  RecalcLayout();
}

void CMultiVideoView::OnPage(wxCommandEvent &event) {
  auto page = event.GetId() == ID_VIEW_PREVIOUS_PAGE ? PreviousPage(m_nPageStart, m_nRows) : NextPage(m_nPageStart, m_nRows);
  if (!page) return;  // the dispatcher lets the command through only when there is one
  m_nPageStart = *page;
  RecalcLayout();
}

void CMultiVideoView::OnViewDisplay(wxCommandEvent &event) {
  int mode = event.GetId() - ID_VIEW_DISPLAY_FULL;
  if (m_model.IsSyncOperate()) {
    for (int i = 0; i < PLAY_CELL_COUNT; ++i) FitPicture(i, PictureSize(m_model.Cell(i).hPlayer.load()), mode);
  } else {
    PLAY_HANDLE player = m_model.Current().hPlayer.load();
    FitPicture(m_nCurrentCell, mode == DISPLAY_RATIO_ORIGINAL ? PictureSize(player) : wxSize(), mode);
  }
}

void CMultiVideoView::FitPicture(int cell, wxSize picture, int mode) {
  GetCellWindow(cell)->FitDisplayRatio(picture.x, picture.y, mode);
  if (GetFullScreenCell() == cell) GetFullScreenWindow()->FitDisplayRatio(picture.x, picture.y, mode);
}

void CMultiVideoView::SetCellBanner(int cell, const wxString &text) {
  GetCellWindow(cell)->SetBanner(text);
  if (GetFullScreenCell() == cell) GetFullScreenWindow()->SetBanner(text);
}

void CMultiVideoView::OnViewFullScreen(wxCommandEvent &) {
  PLAY_HANDLE player = m_model.Current().hPlayer.load();
  if (m_wndFullScreen) {
    CloseFullScreen();
    return;
  }
  CViewportWnd *cell = GetCellWindow(m_nCurrentCell);
  int display = wxDisplay::GetFromWindow(cell);
  wxRect monitor = wxDisplay(display == wxNOT_FOUND ? 0 : unsigned(display)).GetGeometry();
  CViewportWnd *window =
      MakePopup(m_wndFullScreen, VIEWPORT_FULL_SCREEN, m_nCurrentCell, wxEmptyString,
                wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT, monitor);
  // A window manager may give the window the keyboard (when it maps it, or
  // on a click): the view's keys and the menus' keys work there as well.
  m_wndFullScreen->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &event) {
    if (!HandleKey(event)) event.Skip();
  });
  GtkWindow *fullScreen = GTK_WINDOW(m_wndFullScreen->GetHandle());
  for (GSList *keys = gtk_accel_groups_from_object(G_OBJECT(wxGetTopLevelParent(this)->GetHandle())); keys != nullptr;
       keys = keys->next)
    gtk_window_add_accel_group(fullScreen, GTK_ACCEL_GROUP(keys->data));
  m_wndFullScreen->ShowWithoutActivating();
  TakeFocus();
  window->AddViewport();
  wxSize picture = cell->GetDisplayRatio() == DISPLAY_RATIO_ORIGINAL ? PictureSize(player) : wxSize();
  window->FitDisplayRatio(picture.x, picture.y, cell->GetDisplayRatio());
  window->ShowZone(true);
  // Full screen on a lost channel says so as its cell does.
  window->SetBanner(cell->GetBanner());
}

void CMultiVideoView::OnViewZoomIn(wxCommandEvent &) {
  PLAY_HANDLE player = m_model.Current().hPlayer.load();
  int cell = m_nCurrentCell;
  CloseZoomWindow(cell);
  wxString title = ToWx(ZoomWindowTitle(FromWx(m_services.Text(kView, u"IDS_ZOOM_IN_NAME")), cell));
  MakePopup(m_wndZooms[cell], VIEWPORT_ZOOM, cell, title,
            wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW, wxRect(0, 0, 50, 50));
  // The dispatcher let it through only while the file plays on: the
  // selection is drawn over the pictures as they come.
  // The zone of the cell that armed the selection holds what is drawn,
  // whichever cell is current by the time a picture comes.
  CVideoZone *zone = GetCellWindow(cell)->GetZone();
  QV_PLAY2_RegisterDcRenderCallback(player, &DrawZoomDrag, &zone->GetZoomDrag());
  zone->Arm(this);
}

void CMultiVideoView::OnZoomRectDone(wxCommandEvent &event) {
  int cell = m_nCurrentCell;
  PLAY_HANDLE player = m_model.Current().hPlayer.load();
  if (player == nullptr) return;
  QV_PLAY2_RegisterDcRenderCallback(player, nullptr, nullptr);
  RECT drag;
  wxSize zone;
  GetCellWindow(cell)->GetZone()->GetDrag(&drag, &zone);
  RECT selection = ZoomSelection(drag, zone.x, zone.y);
  if (selection.right == selection.left || selection.bottom == selection.top) {
    // An empty selection arms the next one, while the rules still allow it.
    wxCommandEvent again(wxEVT_MENU, ID_VIEW_SIZE_ZOOM_IN);
    m_services.RunCommand(again);
    return;
  }
  wxSize picture = PictureSize(player);
  RECT source = ZoomSourceRect(selection, zone.x, zone.y, picture.x, picture.y);
  int width = source.right - source.left, height = source.bottom - source.top;
  CViewportWnd *window = GetZoomWindow(cell);
  if (window == nullptr) return;
  if (width <= 0 || height <= 0) {
    // Less than a picture pixel: nothing to zoom, and the selection is over.
    CloseZoomWindow(cell);
    return;
  }
  wxFrame *zoom = m_wndZooms[cell].get();
  zoom->SetClientSize(2 * width, 2 * height);
  zoom->Move(event.GetInt(), int(event.GetExtraLong()));
  zoom->Show();
  window->SetSize(zoom->GetClientSize());
  window->FitDisplayRatio(width, height, DISPLAY_RATIO_ORIGINAL);
  window->AddViewport(source);
  window->ShowZone(true);
}

void CMultiVideoView::OnViewSize(wxCommandEvent &event) {
  static constexpr double kFactors[] = {0.5, 1.0, 1.5, 2.0};
  // The view fills the main frame's client.
  wxWindow *frame = wxGetTopLevelParent(this);
  wxSize picture = PictureSize(m_model.Current().hPlayer.load());
  if (picture.x <= 0 || picture.y <= 0) return;
  wxSize zone = GetCellWindow(m_nCurrentCell)->GetZone()->GetClientSize();
  wxSize outer = frame->GetSize();
  int display = wxDisplay::GetFromWindow(frame);
  wxRect work = wxDisplay(display == wxNOT_FOUND ? 0 : unsigned(display)).GetClientArea();
  RECT placed = FrameRectForPicture(picture.x, picture.y, kFactors[event.GetId() - ID_VIEW_SIZE_0_5X],
                                    outer.x - zone.x, outer.y - zone.y, ToRect(work));
  frame->SetSize(ToWxRect(placed));
}

void CMultiVideoView::ReadViewFacts(FrameFacts &facts) {
  facts.grid = m_nRows;
  facts.pageStart = m_nPageStart;
  facts.displayRatio = GetCellWindow(facts.currentCell)->GetDisplayRatio();
  facts.fullScreenShown = m_wndFullScreen != nullptr;
  CViewportWnd *zoom = GetZoomWindow(facts.currentCell);
  facts.zoomSelecting = zoom && !zoom->GetParent()->IsShown();
}

// The rules of the view's commands are the frame's, which goes on with the
// event; the view only names its full-screen entry by what it does next.
void CMultiVideoView::OnUpdate(wxUpdateUIEvent &event) {
  event.Skip();
  // Only a menu shows the entry's name: the toolbar's button has none.
  if (event.GetEventObject() == m_wndToolBar) return;
  const std::u16string_view key = m_wndFullScreen ? u"IDS_VIEW_SIZE_FULL_CLOSE" : u"IDS_VIEW_SIZE_FULL_SCREEN_MENU";
  event.SetText(m_services.Text(kView, key) + "\tCtrl+Enter");
}

void CMultiVideoView::DropFiles(int cell, const wxArrayString &files, bool overPage) {
  if (files.empty()) return;
  if (overPage || m_model.IsSyncOperate()) {
    // Each file is opened once first, side by side: which files open
    // decides which cell gets which, and the page's cells all get one.
    std::vector<std::u16string> paths;
    for (const wxString &file : files) paths.push_back(FromWx(file));
    const int last = std::min(PLAY_CELL_COUNT, m_nPageStart + m_nRows * m_nCols) - 1;
    m_core.OpenFilesOverCells(m_nPageStart, last, paths, Spread::FilesAgain,
                              [frame = &m_services](int target, const std::u16string &path) {
                                frame->AddToPlaylist(target, wxArrayString(1, ToWx(path)));
                              });
    return;
  }
  m_services.AddToPlaylist(cell, files);
  m_core.Cells().OpenFileInCell(FromWx(files[0]), cell);
}

void CMultiVideoView::UpdatePositionSlider() {
  const PLAY_CELL &cell = m_model.Cell(m_nCurrentCell);
  auto state = SliderFor(cell.nSeekMode, ReadCellFacts(cell.hPlayer.load(), CELL_FACTS_STATE | CELL_FACTS_POSITION));
  if (!state) return;
  if (!state->enabled) {
    m_wndSlider->SetPosRedraw(0, true);
    m_wndSlider->Disable();
    return;
  }
  m_wndSlider->Enable();
  m_wndSlider->SetRangeMax(state->max);
  m_wndSlider->SetPosRedraw(state->pos, false);
}

void CMultiVideoView::OnHScroll(wxScrollEvent &event) {
  event.Skip();
  int range = m_wndSlider->GetRangeMax() - m_wndSlider->GetRangeMin();
  const PLAY_CELL &current = m_model.Cell(m_nCurrentCell);
  SeekTarget target = SeekFromSlider(current.nSeekMode, m_model.IsSyncOperate(), event.GetPosition(), range);
  if (target.kind == SeekTarget::NoSeek) return;
  // On the cells' workers, side by side; while the thumb is dragged only
  // the newest position waits, and the last one (the release) is reached.
  auto seek = [target](PLAY_HANDLE player) -> LONG {
    switch (target.kind) {
      case SeekTarget::Ratio: return QV_PLAY2_SeekByRatio(player, target.ratio);
      case SeekTarget::Time: return QV_PLAY2_SeekByTime(player, target.value);
      default: return QV_PLAY2_SeekByIndex(player, target.value);
    }
  };
  for (int i = 0; i < PLAY_CELL_COUNT; ++i)
    if (m_model.IsSyncOperate() || i == m_nCurrentCell) m_core.Cells().PostPlayerSeek(i, seek);
}

wxString CMultiVideoView::SliderTipText(int pos) const {
  PLAY_HANDLE player = m_model.Current().hPlayer.load();
  if (player == nullptr) return wxString();
  DWORD complete = 0, duration = 0;
  QV_PLAY2_IsFileIndexCompleted(player, &complete);
  QV_PLAY2_GetFileDuration(player, &duration);
  auto tip =
      SliderTip(m_model.Cell(m_nCurrentCell).nSeekMode, pos, m_wndSlider->GetRangeMax() - m_wndSlider->GetRangeMin(),
                complete != 0, duration, FromWx(m_services.Text(kView, u"IDS_VIDEO_FRAME_INDEX_TIP")));
  return tip ? ToWx(*tip) : wxString();
}

void CMultiVideoView::OnToolEnter(wxCommandEvent &event) {
  event.Skip();
  PLAY_HANDLE player = m_model.Current().hPlayer.load();
  DWORD flags = 0;
  if (event.GetSelection() != ID_PLAY_SOUND || m_wndVolume->IsShown() || player == nullptr ||
      QV_PLAY2_GetEnableFlag(player, &flags) < 0 || !(flags & PLAY_FLAG_AUDIO_DECODE))
    return;
  wxRect button = ToolRectOnScreen(*m_wndToolBar, ID_PLAY_SOUND);
  if (!button.IsEmpty()) m_wndVolume->ShowAbove(button);
}

wxRect ToolRectOnScreen(const wxToolBar &bar, int id) {
  // The toolbar does not tell where a tool is; its native bar does: the
  // tool's item is at the tool's position among the bar's items.
  GtkToolbar *native = bar.GTKGetToolbar();
  int position = bar.GetToolPos(id);
  if (native == nullptr || position == wxNOT_FOUND) return wxRect();
  GtkToolItem *item = gtk_toolbar_get_nth_item(native, position);
  GdkWindow *window = item ? gtk_widget_get_window(GTK_WIDGET(item)) : nullptr;
  if (window == nullptr) return wxRect();
  GtkAllocation place;
  gtk_widget_get_allocation(GTK_WIDGET(item), &place);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  return wxRect(x + place.x, y + place.y, place.width, place.height);
}
