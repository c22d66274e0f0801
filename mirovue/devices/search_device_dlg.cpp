/*
 * Searches the local network for devices and lets the user pick one from a list. The constructor
 * opens the mailbox and then starts a CDeviceSearch on its own thread. When that search ends it
 * posts through the mailbox, and OnSearchEnded runs on the UI thread: it takes the results, sorts
 * them and fills the list. m_search is non-null only while a search runs, and m_lstDevices is
 * always kept in the list's row order. Column clicks re-sort the list, and a double click ends the
 * dialog with that row's address and port.
 */
#include "mirovue/devices/search_device_dlg.h"

#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/threads/routed_mailbox.h"
#include "mirovue/devices/dialog_end.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/pane_background.h"
#include "mirovue/widgets/ui_thread.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr int kListId = COMMAND_ID(32820);
// The dialog's client area in dialog units.
const wxSize kClientSize(320, 170);

// The search thread's way to the dialog while it is there.
RoutedMailbox<CSearchDeviceDlg> &SearchNews() { return RoutedMailbox<CSearchDeviceDlg>::Instance(); }

}  // namespace

CSearchDeviceDlg::CSearchDeviceDlg(wxWindow *parent, const FrameServices &texts)
    : CSearchDeviceDlg(parent, texts, texts.SearchOptions()) {}

CSearchDeviceDlg::CSearchDeviceDlg(wxWindow *parent, const FrameServices &texts, const DeviceSearchOptions &options)
    : wxDialog(parent, wxID_ANY, texts.Text(u"Search Dialog", u"IDS_SEARCH_TITLE"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_texts(texts) {
  // Opened before RunSearch, so that the end of even a very quick search has a dialog to reach.
  SearchNews().Open(this, UiThreadPoster());
  SetBackgroundColour(kPaneBackground);
  SetClientSize(ConvertDialogToPixels(kClientSize));
  CreateList();
  m_wndNoneAnswered = new wxStaticText(this, wxID_ANY, Text(u"IDS_SEARCH_NONE_ANSWERED"));
  m_wndNoneAnswered->Hide();
  Bind(wxEVT_SIZE, &CSearchDeviceDlg::OnSize, this);
  CancelOnCloseAndEscape(this);
  AdjustLayout();
  CentreOnParent();
  RunSearch(options);
}

wxString CSearchDeviceDlg::Text(std::u16string_view key) const { return m_texts.Text(u"Search Dialog", key); }

CSearchDeviceDlg::~CSearchDeviceDlg() {
  // From here on the search's news is dropped, also news on its way.
  SearchNews().Close(this);
  // Reset only after the mailbox is closed, so a search stopping here cannot post to a dialog
  // being destroyed.
  m_search.reset();
}

void CSearchDeviceDlg::CreateList() {
  m_wndList = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize,
                             wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxTAB_TRAVERSAL);
  for (int column = 0; column < SEARCH_COLUMN_COUNT; ++column)
    m_wndList->AppendColumn(Text(kSearchColumnKeys[column]), wxLIST_FORMAT_LEFT);
  m_wndList->Bind(wxEVT_LIST_COL_CLICK, &CSearchDeviceDlg::OnColumnClick, this);
  m_wndList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CSearchDeviceDlg::OnListDblClk, this);
}

void CSearchDeviceDlg::RunSearch(const DeviceSearchOptions &options) {
  m_lstDevices.clear();
  SetCursor(wxCursor(wxCURSOR_WAIT));
  m_wndList->SetCursor(wxCursor(wxCURSOR_WAIT));
  // The callback captures nothing and reaches the dialog only through the mailbox, so it is
  // harmless from the search thread. The wait cursors stay until OnSearchEnded clears them.
  m_search = std::make_unique<CDeviceSearch>(options, [] {
    SearchNews().Post([](CSearchDeviceDlg &dialog) { dialog.OnSearchEnded(); });
  });
}

void CSearchDeviceDlg::OnSearchEnded() {
  // Ignores a post that arrives after the search was already taken, or before it reports finished.
  if (!m_search || !m_search->Finished()) return;
  m_lstDevices = m_search->Result().devices;
  m_search.reset();
  // Duplicates go first, then the default order, ascending by address, which matches the indicator
  // on the address column.
  RemoveDuplicates(m_lstDevices);
  SortRecords(SORT_ADDRESS_ASCENDING);
  m_wndList->ShowSortIndicator(SEARCH_COLUMN_ADDRESS, true);
  FillList();
  m_wndNoneAnswered->Show(m_lstDevices.empty());
  AdjustLayout();
  SetCursor(wxNullCursor);
  m_wndList->SetCursor(wxNullCursor);
}

void CSearchDeviceDlg::SortRecords(int key) { ::SortRecords(m_lstDevices, key); }

void CSearchDeviceDlg::FillList() {
  m_wndList->Freeze();
  m_wndList->DeleteAllItems();
  for (size_t i = 0; i < m_lstDevices.size(); ++i) {
    // Row numbers shown in the list start at 1.
    auto texts = SearchRowTexts(m_lstDevices[i], int(i) + 1);
    long row = m_wndList->InsertItem(long(i), ToWx(texts[0]));
    for (int column = 1; column < SEARCH_COLUMN_COUNT; ++column) m_wndList->SetItem(row, column, ToWx(texts[column]));
  }
  // Each column as wide as the wider of its content and its caption.
  for (int column = 0; column < SEARCH_COLUMN_COUNT; ++column) {
    m_wndList->SetColumnWidth(column, wxLIST_AUTOSIZE);
    int content = m_wndList->GetColumnWidth(column);
    m_wndList->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    // Example: content needs 120 pixels and the caption 80, so the width goes back to 120.
    if (content > m_wndList->GetColumnWidth(column)) m_wndList->SetColumnWidth(column, content);
  }
  m_wndList->Thaw();
}

void CSearchDeviceDlg::AdjustLayout() {
  if (m_wndList == nullptr || m_wndNoneAnswered == nullptr) return;
  wxSize client = GetClientSize();
  if (m_wndNoneAnswered->IsShown()) {
    const int margin = ConvertDialogToPixels(wxSize(4, 4)).y;
    const int height = m_wndNoneAnswered->GetBestSize().y;
    // Example: a client 480 high, a note 17 high and a 6-pixel margin leave the list 451 high; the
    // note sits at y 457, with a margin of 6 below it. The max calls keep a tiny dialog from
    // getting negative sizes.
    client.y = std::max(0, client.y - height - 2 * margin);
    m_wndNoneAnswered->SetSize(margin, client.y + margin, std::max(0, client.x - 2 * margin), height);
  }
  m_wndList->SetSize(client);
}

void CSearchDeviceDlg::OnSize(wxSizeEvent &event) {
  AdjustLayout();
  event.Skip();
}

void CSearchDeviceDlg::OnColumnClick(wxListEvent &event) {
  int column = event.GetColumn();
  // While searching, the list and the records are not yet filled; a negative column means the
  // click was not on a column.
  if (IsSearching() || column < 0) return;
  bool ascending = m_wndList->GetUpdatedAscendingSortIndicator(column);
  if (std::optional<int> key = SortKeyForColumn(column, ascending)) {
    m_wndList->ShowSortIndicator(column, ascending);
    SortRecords(*key);
    FillList();
  } else {
    // A column with no sort key leaves the order as it is and shows no indicator.
    m_wndList->RemoveSortIndicator();
  }
}

void CSearchDeviceDlg::OnListDblClk(wxListEvent &event) {
  long row = event.GetIndex();
  if (row < 0 || size_t(row) >= m_lstDevices.size()) return;
  // The row indexes m_lstDevices directly, because FillList inserts the rows in the vector's
  // order.
  m_strAddress = m_wndList->GetItemText(row, SEARCH_COLUMN_ADDRESS);
  m_nPort = m_lstDevices[size_t(row)].wPort;
  EndDialogWith(this, wxID_OK);
}
