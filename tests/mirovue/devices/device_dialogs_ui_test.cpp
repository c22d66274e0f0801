// The login dialog and the device search dialog as a person uses them: the
// fields of each device type, OK's refusals, the password left nowhere once
// the dialog ends, a search over loopback against the stand-in responder,
// the sortable list, choosing a device and a search nobody answers. Modal
// dialogs are driven from inside their own event loop by a timer.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mirovue/devices/login_dlg.h"
#include "mirovue/devices/search_device_dlg.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/settings.h"
#include "mirovue/widgets/wx_text.h"
#include "tests/mirovue/memory_scan.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/search_responder.h"
#include "tests/mirovue/ui_support.h"

namespace {

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using DeviceDialogsUi = MirovueUi;

template <typename T>
T *Control(wxWindow &dialog, int id) {
  return dynamic_cast<T *>(dialog.FindWindow(id));
}

wxString LoginText(std::u16string_view key) { return Frame().Text(u"Login Dialog", key); }

void ShowAndWait(wxDialog &dialog) {
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
  dialog.Raise();
  ASSERT_TRUE(Settle());
}

// The type list's selection changes as a click on an entry changes it.
void ChooseType(CLoginDlg &dialog, int index) {
  auto *types = Control<wxChoice>(dialog, IDC_LOGIN_TYPE);
  types->SetSelection(index);
  wxCommandEvent changed(wxEVT_CHOICE, IDC_LOGIN_TYPE);
  changed.SetEventObject(types);
  changed.SetInt(index);
  types->ProcessWindowEvent(changed);
}

// Every shown control lies inside the client area, clear of the others, and
// shows its whole text.
void ExpectNothingCutOff(wxDialog &dialog) {
  const wxRect client(wxPoint(0, 0), dialog.GetClientSize());
  std::vector<wxWindow *> shown;
  for (wxWindow *child : dialog.GetChildren())
    if (child->IsShown()) shown.push_back(child);
  for (size_t i = 0; i < shown.size(); ++i) {
    wxWindow *child = shown[i];
    SCOPED_TRACE(testing::Message() << "control " << child->GetId() << " \"" << child->GetLabel() << "\"");
    EXPECT_TRUE(client.Contains(child->GetRect())) << child->GetRect().x << "," << child->GetRect().y;
    if (dynamic_cast<wxStaticText *>(child) || dynamic_cast<wxButton *>(child)) {
      EXPECT_GE(child->GetSize().x, child->GetBestSize().x);
      EXPECT_GE(child->GetSize().y, child->GetBestSize().y);
    }
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(child->GetRect().Intersects(shown[j]->GetRect())) << "overlaps control " << shown[j]->GetId();
  }
}

TEST_F(DeviceDialogsUi, TheLoginDialogShowsTheFieldsOfTheOfferedTypes) {
  struct Case {
    int mask;
    std::vector<wxString> types;
    int type;
    bool embedded;  // port, user name and password rather than the channel count
    wxString number;
  } cases[] = {
      {DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD,
       {LoginText(u"IDS_DEVICE_EMBEDED"), LoginText(u"IDS_DEVICE_BOARD")},
       DEVICE_TYPE_EMBEDDED,
       true,
       "8101"},
      {DEVICE_TYPE_MASK_EMBEDDED, {LoginText(u"IDS_DEVICE_EMBEDED")}, DEVICE_TYPE_EMBEDDED, true, "8101"},
      {DEVICE_TYPE_MASK_BOARD, {LoginText(u"IDS_DEVICE_BOARD")}, DEVICE_TYPE_BOARD, false, "8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    CLoginDlg dialog(&Frame(), Frame(), c.mask, "192.168.1.64");
    ShowAndWait(dialog);
    EXPECT_EQ(LoginText(u"IDS_LOGIN_TITLE"), dialog.GetTitle());
    auto *types = Control<wxChoice>(dialog, IDC_LOGIN_TYPE);
    ASSERT_EQ(c.types.size(), types->GetCount());
    for (unsigned i = 0; i < types->GetCount(); ++i) EXPECT_EQ(c.types[i], types->GetString(i));
    EXPECT_EQ(0, types->GetSelection());
    EXPECT_EQ(c.type, dialog.m_nType);
    EXPECT_EQ("192.168.1.64", Control<wxTextCtrl>(dialog, IDC_LOGIN_ADDRESS)->GetValue());
    EXPECT_EQ(c.number, Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER)->GetValue());
    EXPECT_EQ(c.embedded, dialog.FindWindow(IDC_LOGIN_PORT_LABEL)->IsShown());
    EXPECT_EQ(!c.embedded, dialog.FindWindow(IDC_LOGIN_CHANNEL_COUNT_LABEL)->IsShown());
    for (int id : {IDC_LOGIN_USER_LABEL, IDC_LOGIN_USER, IDC_LOGIN_PASSWORD_LABEL, IDC_LOGIN_PASSWORD})
      EXPECT_EQ(c.embedded, dialog.FindWindow(id)->IsShown()) << id;
    // The two number labels share one place.
    EXPECT_EQ(dialog.FindWindow(IDC_LOGIN_PORT_LABEL)->GetPosition(),
              dialog.FindWindow(IDC_LOGIN_CHANNEL_COUNT_LABEL)->GetPosition());
    EXPECT_TRUE(dialog.FindWindow(IDC_LOGIN_PASSWORD)->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(LoginText(u"IDCS_BTN_SEARCH"), dialog.FindWindow(IDC_LOGIN_SEARCH)->GetLabel());
    EXPECT_EQ(LoginText(u"IDOKS"), dialog.FindWindow(wxID_OK)->GetLabel());
    ExpectNothingCutOff(dialog);
    // The dialog's own background shows beside the labels, once drawn.
    const wxPoint blank = dialog.ClientToScreen(wxPoint(2, 2)) - dialog.GetScreenPosition();
    wxColour shown;
    EXPECT_TRUE(PumpUntil([&] {
      wxImage shot = Screenshot(&dialog, "login_dialog_mask" + std::to_string(c.mask));
      shown = wxColour(shot.GetRed(blank.x, blank.y), shot.GetGreen(blank.x, blank.y), shot.GetBlue(blank.x, blank.y));
      return shown == wxColour(0xBF, 0xDB, 0xFF);
    })) << shown.GetAsString(wxC2S_HTML_SYNTAX);
  }
}

// Given back after a failed login, the dialog holds what was typed and says
// why under it, in words that fit the dialog.
TEST_F(DeviceDialogsUi, TheLoginDialogGivenBackSaysWhyAndCutsNothingOff) {
  const wxString why = Frame().Text(u"Device Window", u"IDS_DEVICE_LOGIN_REFUSED");
  ASSERT_FALSE(why.empty());
  DevicePassword kept;
  kept.Assign(u"4321");
  CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD, "192.168.1.64");
  EXPECT_FALSE(dialog.FindWindow(IDC_LOGIN_REASON)->IsShown());
  dialog.Prefill(8102, "operator", kept, why);
  ShowAndWait(dialog);
  EXPECT_EQ("192.168.1.64", Control<wxTextCtrl>(dialog, IDC_LOGIN_ADDRESS)->GetValue());
  EXPECT_EQ("8102", Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER)->GetValue());
  EXPECT_EQ("operator", Control<wxTextCtrl>(dialog, IDC_LOGIN_USER)->GetValue());
  EXPECT_EQ(4, Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD)->GetLastPosition());
  wxWindow *reason = dialog.FindWindow(IDC_LOGIN_REASON);
  ASSERT_TRUE(reason->IsShown());
  wxString shown = reason->GetLabel();
  shown.Replace("\n", " ");
  EXPECT_EQ(why, shown);
  // Under the OK button, as wide as the dialog allows.
  EXPECT_GT(reason->GetPosition().y, dialog.FindWindow(wxID_OK)->GetRect().GetBottom());
  ExpectNothingCutOff(dialog);
  Screenshot(&dialog, "login_dialog_given_back");
}

TEST_F(DeviceDialogsUi, TheLoginDialogSwapsItsFieldsWithTheTypeAndTakesKeys) {
  CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD, "");
  ShowAndWait(dialog);
  auto *number = Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER);
  auto *password = Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD);
  // The number field takes digits only; the password any characters.
  wxUIActionSimulator input;
  number->SetFocus();
  number->SelectAll();
  ASSERT_TRUE(PumpUntil([&] { return number->HasFocus(); }));
  input.Text("90x1");
  EXPECT_TRUE(PumpUntil([&] { return number->GetValue() == "901"; })) << number->GetValue();
  password->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return password->HasFocus(); }));
  input.Text("Pa55-word");
  EXPECT_TRUE(PumpUntil([&] { return password->GetValue() == "Pa55-word"; })) << password->GetValue();
  // A change of type shows that type's number; what was typed is gone.
  ChooseType(dialog, 1);
  EXPECT_EQ(DEVICE_TYPE_BOARD, dialog.m_nType);
  EXPECT_EQ("8", number->GetValue());
  EXPECT_TRUE(dialog.FindWindow(IDC_LOGIN_CHANNEL_COUNT_LABEL)->IsShown());
  EXPECT_FALSE(dialog.FindWindow(IDC_LOGIN_PORT_LABEL)->IsShown());
  EXPECT_FALSE(password->IsShown());
  ASSERT_TRUE(Settle());
  Screenshot(&dialog, "login_dialog_board");
  ChooseType(dialog, 0);
  EXPECT_EQ(DEVICE_TYPE_EMBEDDED, dialog.m_nType);
  EXPECT_EQ("8101", number->GetValue());
  EXPECT_TRUE(password->IsShown());
  EXPECT_FALSE(dialog.FindWindow(IDC_LOGIN_CHANNEL_COUNT_LABEL)->IsShown());
}

TEST_F(DeviceDialogsUi, TheLoginDialogsOkRefusesWhatCannotBeUsedAndTakesTheRest) {
  struct Case {
    const char *name;
    int typeIndex;  // in the list of both types
    const char *address, *number;
    std::u16string_view message;  // empty: accepted
    const char *password = "s3cret!";  // UTF-8
  } cases[] = {
      {"empty address", 0, "", "8101", u"IDS_LOGIN_ADDRESS_EMPTY"},
      {"blank address", 1, "   ", "8", u"IDS_LOGIN_ADDRESS_EMPTY"},
      {"port 0", 0, "10.0.0.1", "0", u"IDS_LOGIN_PORT_RANGE"},
      {"port above 65535", 0, "10.0.0.1", "70000", u"IDS_LOGIN_PORT_RANGE"},
      {"no port", 0, "10.0.0.1", "", u"IDS_LOGIN_PORT_RANGE"},
      {"no channels", 1, "10.0.0.1", "0", u"IDS_LOGIN_CHAN_COUNT_RANGE"},
      {"too many channels", 1, "10.0.0.1", "129", u"IDS_LOGIN_CHAN_COUNT_RANGE"},
      // The device takes 15 bytes of the password: a longer one is refused, not cut.
      {"password of 16 bytes", 0, "10.0.0.1", "37777", u"IDS_LOGIN_PASSWORD_TOO_LONG", "0123456789abcdef"},
      {"password of 18 bytes in 6 characters", 0, "10.0.0.1", "37777", u"IDS_LOGIN_PASSWORD_TOO_LONG", "密码密码密码"},
      {"embedded device", 0, " 10.0.0.1 ", "37777", u""},
      {"password of 15 bytes", 0, "10.0.0.1", "37777", u"", "密码密码密"},
      {"capture board", 1, "board.local", "16", u""},
      {"capture board with a long password in the hidden field", 1, "board.local", "16", u"", "0123456789abcdef"},
  };
  ModalWatch watch;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD, "");
    ShowAndWait(dialog);
    ChooseType(dialog, c.typeIndex);
    Control<wxTextCtrl>(dialog, IDC_LOGIN_ADDRESS)->ChangeValue(c.address);
    Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER)->ChangeValue(c.number);
    Control<wxTextCtrl>(dialog, IDC_LOGIN_USER)->ChangeValue("admin");
    auto *password = Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD);
    password->ChangeValue(wxString::FromUTF8(c.password));
    watch.messages.clear();
    Click(dialog.FindWindow(wxID_OK));
    if (!c.message.empty()) {
      ASSERT_TRUE(PumpUntil([&] { return !watch.messages.empty(); }));
      EXPECT_EQ(LoginText(c.message), watch.messages[0]);
      EXPECT_FALSE(watch.messages[0].empty());
      ASSERT_TRUE(Settle());
      EXPECT_TRUE(dialog.IsShown());
      EXPECT_NE(wxID_OK, dialog.GetReturnCode());
      // The password stays for the user to mend; the dialog keeps no copy.
      EXPECT_EQ(wxString::FromUTF8(c.password), password->GetValue());
      EXPECT_TRUE(dialog.m_strPassword.empty());
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }));
    EXPECT_TRUE(watch.messages.empty());
    EXPECT_EQ(wxID_OK, dialog.GetReturnCode());
    EXPECT_EQ(wxString(c.address).Trim().Trim(false), dialog.m_strAddress);
    // The ended dialog's field no longer holds the password.
    EXPECT_TRUE(password->GetValue().empty());
    if (c.typeIndex == 0) {
      EXPECT_EQ(DEVICE_TYPE_EMBEDDED, dialog.m_nType);
      EXPECT_EQ(37777, dialog.m_nPort);
      EXPECT_EQ("admin", dialog.m_strUser);
      EXPECT_EQ(wxString::FromUTF8(c.password), dialog.m_strPassword);
    } else {
      EXPECT_EQ(DEVICE_TYPE_BOARD, dialog.m_nType);
      EXPECT_EQ(16, dialog.m_nChannelCount);
      EXPECT_TRUE(dialog.m_strPassword.empty());
    }
  }
}

TEST_F(DeviceDialogsUi, TheLoginDialogClosedFromItsCaptionOrByEscCancels) {
  struct Case {
    const char *name;
    std::function<void(CLoginDlg &)> close;
  } cases[] = {
      {"caption's close box", [](CLoginDlg &dialog) { dialog.Close(); }},
      {"Esc key",
       [](CLoginDlg &dialog) {
         dialog.FindWindow(IDC_LOGIN_ADDRESS)->SetFocus();
         wxUIActionSimulator().Char(WXK_ESCAPE);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED, "10.0.0.7");
    ModalWatch watch;
    Driver driver(
        [&] {
          if (watch.running != &dialog || !dialog.IsShownOnScreen()) return false;
          Control<wxTextCtrl>(dialog, IDC_LOGIN_ADDRESS)->ChangeValue("10.0.0.8");
          Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD)->ChangeValue("s3cret!");
          c.close(dialog);
          return true;
        },
        [&] {
          if (dialog.IsModal()) dialog.EndModal(wxID_ABORT);
        });
    EXPECT_EQ(wxID_CANCEL, dialog.ShowModal());
    EXPECT_EQ("10.0.0.7", dialog.m_strAddress);
    // Nothing of the typed password is left.
    EXPECT_TRUE(Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD)->GetValue().empty());
    EXPECT_TRUE(dialog.m_strPassword.empty());
  }
}

TEST_F(DeviceDialogsUi, NoCopyOfATypedPasswordOutlivesTheLoginDialog) {
  // Typed key by key, as a person types it: the test itself makes no copy.
  // Or kept from a login that failed, and given back to the dialog for
  // another try: then the kept bytes come from text the program cannot
  // write, and are wiped once the dialog is gone, as a removed device's are.
  static const char kTyped[] = "vq8zt3wyk6hxr2m";  // as long as a device takes
  static const char16_t kKept[] = u"vq8zt3wyk6hxr2m";
  struct Case {
    const char *name;
    bool prefilled;
    std::function<void(CLoginDlg &)> end;
  } cases[] = {
      {"typed, ended with OK", false, [](CLoginDlg &dialog) { Click(dialog.FindWindow(wxID_OK)); }},
      {"typed, closed from its caption", false, [](CLoginDlg &dialog) { dialog.Close(); }},
      {"given back, ended with OK", true, [](CLoginDlg &dialog) { Click(dialog.FindWindow(wxID_OK)); }},
      {"given back, closed from its caption", true, [](CLoginDlg &dialog) { dialog.Close(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      DevicePassword kept;
      CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED, "10.0.0.9");
      auto *password = Control<wxTextCtrl>(dialog, IDC_LOGIN_PASSWORD);
      if (c.prefilled) {
        kept.Assign(kKept);
        dialog.Prefill(8101, "admin", kept, wxString());
        ShowAndWait(dialog);
      } else {
        ShowAndWait(dialog);
        password->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return password->HasFocus(); }));
        wxUIActionSimulator().Text(kTyped);
      }
      // Counted, not read: reading the field would make a copy.
      ASSERT_TRUE(PumpUntil([&] { return password->GetLastPosition() == long(std::strlen(kTyped)); }));
      c.end(dialog);
      ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }));
    }
    ASSERT_TRUE(Settle());
    std::vector<std::string> copies = CopiesInWritableMemory(kTyped);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first " << copies.front();
  }
}

// The settings point the search at the responder on loopback for the
// length of a test.
class SearchOnLoopback {
 public:
  explicit SearchOnLoopback(uint16_t port) {
    wxGetApp().GetConfig().Write("/Workspace/Settings/Search Address", "127.0.0.1");
    wxGetApp().GetConfig().Write("/Workspace/Settings/Search Port", long(port));
  }
  ~SearchOnLoopback() {
    wxGetApp().GetConfig().DeleteEntry("/Workspace/Settings/Search Address");
    wxGetApp().GetConfig().DeleteEntry("/Workspace/Settings/Search Port");
  }
};

const std::vector<std::string> kThreeDevices = {
    "--device", "address=127.0.0.10,port=9000,mac=00-1A-2B-3C-4D-10,type=16,letter=U,name=Yard",
    "--device", "address=127.0.0.2,port=8101,mac=00-1A-2B-3C-4D-02,type=8,letter=T,name=Gate",
    "--device", "address=127.0.0.3,port=37777,mac=00-1A-2B-3C-4D-03,type=0,type-text=NVR,name=南门",
    "--forge",  "10.9.8.7",
    "--repeat", "2",
};

// The row that lists address, -1 for none.
long RowOf(wxListCtrl *list, const wxString &address) {
  for (long row = 0; row < list->GetItemCount(); ++row)
    if (list->GetItemText(row, SEARCH_COLUMN_ADDRESS) == address) return row;
  return -1;
}

TEST_F(DeviceDialogsUi, TheLoginDialogsSearchFillsAddressAndPortAndKeepsTheType) {
  SearchResponder responder(kThreeDevices);
  ASSERT_NE(0, responder.Port());
  SearchOnLoopback settings(responder.Port());
  // Nothing may leave this machine: the search must ask loopback only.
  ASSERT_EQ(0x7F000001u, LoadSearchOptions(wxGetApp().GetConfig()).targetAddress);
  struct Case {
    int typeIndex;
    wxString numberAfter;  // the board keeps its channel count
  } cases[] = {{0, "37777"}, {1, "8"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typeIndex);
    CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED | DEVICE_TYPE_MASK_BOARD, "");
    ShowAndWait(dialog);
    ChooseType(dialog, c.typeIndex);
    const int type = dialog.m_nType;
    ModalWatch watch;
    bool chose = false;
    // Once the list holds the devices, a double click on the one of 127.0.0.3.
    Driver driver(
        [&] {
          auto *search = dynamic_cast<CSearchDeviceDlg *>(watch.running);
          if (search == nullptr || search->IsSearching() || !search->IsShownOnScreen() ||
              search->GetList()->GetItemCount() != 3)
            return false;
          long row = RowOf(search->GetList(), "127.0.0.3");
          if (row < 0) return false;
          wxUIActionSimulator input;
          input.MouseMove(RowOnScreen(search->GetList(), row));
          input.MouseDblClick();
          chose = true;
          return true;
        },
        [&] {
          if (auto *search = dynamic_cast<CSearchDeviceDlg *>(watch.running)) search->EndModal(wxID_CANCEL);
        });
    Click(dialog.FindWindow(IDC_LOGIN_SEARCH));
    EXPECT_TRUE(PumpUntil([&] { return driver.Done() && watch.running == nullptr; }, 30000));
    EXPECT_TRUE(chose);
    EXPECT_TRUE(PumpUntil([&] { return Control<wxTextCtrl>(dialog, IDC_LOGIN_ADDRESS)->GetValue() == "127.0.0.3"; }));
    EXPECT_EQ(c.numberAfter, Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER)->GetValue());
    EXPECT_EQ(type, dialog.m_nType);
    EXPECT_EQ(c.typeIndex, Control<wxChoice>(dialog, IDC_LOGIN_TYPE)->GetSelection());
    if (type == DEVICE_TYPE_BOARD) {
      // The searched port waits for the embedded type.
      ChooseType(dialog, 0);
      EXPECT_EQ("37777", Control<wxTextCtrl>(dialog, IDC_LOGIN_NUMBER)->GetValue());
    }
  }
}

std::vector<wxString> Column(wxListCtrl *list, int column) {
  std::vector<wxString> texts;
  for (long row = 0; row < list->GetItemCount(); ++row) texts.push_back(list->GetItemText(row, column));
  return texts;
}

// A click on a column's header, off its borders (a press there resizes).
// Clicks alternate between two points apart, so that two in a row on one
// column are two clicks and not a double click.
void ClickHeader(wxListCtrl *list, int column) {
  static int side = 1;
  side = -side;
  int x = list->GetColumnWidth(column) / 2 + side * 6;
  for (int i = 0; i < column; ++i) x += list->GetColumnWidth(i);
  wxUIActionSimulator input;
  input.MouseMove(list->ClientToScreen(wxPoint(x, 6)));
  input.MouseClick();
}

TEST_F(DeviceDialogsUi, TheSearchDialogListsSortsAndChoosesADevice) {
  SearchResponder responder(kThreeDevices);
  ASSERT_NE(0, responder.Port());
  // The search lasts three seconds after the last reply, time enough to see
  // the dialog shown while it runs.
  DeviceSearchOptions options = LoopbackSearch(responder.Port());
  options.waitMs = 300;
  options.emptyWaits = 10;
  CSearchDeviceDlg dialog(&Frame(), Frame(), options);
  EXPECT_EQ(Frame().Text(u"Search Dialog", u"IDS_SEARCH_TITLE"), dialog.GetTitle());
  wxListCtrl *list = dialog.GetList();
  ASSERT_EQ(SEARCH_COLUMN_COUNT, list->GetColumnCount());
  for (int column = 0; column < SEARCH_COLUMN_COUNT; ++column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, item);
    EXPECT_EQ(Frame().Text(u"Search Dialog", kSearchColumnKeys[column]), item.GetText()) << column;
  }
  EXPECT_TRUE(list->HasFlag(wxLC_REPORT) && list->HasFlag(wxLC_SINGLE_SEL) && list->HasFlag(wxLC_HRULES));
  // The dialog shows, and keeps answering, while the search runs.
  dialog.Show();
  EXPECT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
  EXPECT_TRUE(dialog.IsSearching());
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsSearching(); }, 30000));
  dialog.Raise();
  ASSERT_TRUE(Settle());
  // Numeric order: 127.0.0.10 comes last; the forged reply is not listed.
  EXPECT_EQ((std::vector<wxString>{"127.0.0.2", "127.0.0.3", "127.0.0.10"}), Column(list, SEARCH_COLUMN_ADDRESS));
  EXPECT_EQ((std::vector<wxString>{"1", "2", "3"}), Column(list, SEARCH_COLUMN_INDEX));
  EXPECT_EQ((std::vector<wxString>{"8101", "37777", "9000"}), Column(list, SEARCH_COLUMN_PORT));
  EXPECT_EQ((std::vector<wxString>{"00-1A-2B-3C-4D-02", "00-1A-2B-3C-4D-03", "00-1A-2B-3C-4D-10"}),
            Column(list, SEARCH_COLUMN_MAC));
  EXPECT_EQ((std::vector<wxString>{"8T", "NVR", "16H"}), Column(list, SEARCH_COLUMN_TYPE));
  EXPECT_EQ((std::vector<wxString>{"Gate", ToWx(u"南门"), "Yard"}), Column(list, SEARCH_COLUMN_NAME));
  EXPECT_EQ(SEARCH_COLUMN_ADDRESS, list->GetSortIndicator());
  EXPECT_TRUE(list->IsAscendingSortIndicator());
  for (int column = 0; column < SEARCH_COLUMN_COUNT; ++column) {
    wxListItem caption;
    caption.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, caption);
    EXPECT_GE(list->GetColumnWidth(column), list->GetTextExtent(caption.GetText()).x) << column;
  }
  Screenshot(&dialog, "search_dialog");

  struct HeaderClick {
    int column;
    std::vector<wxString> names;  // the order after the click
    int mark;                     // the column marked, -1 for none
    bool ascending;
  } clicks[] = {
      {SEARCH_COLUMN_ADDRESS, {"Yard", ToWx(u"南门"), "Gate"}, SEARCH_COLUMN_ADDRESS, false},
      {SEARCH_COLUMN_ADDRESS, {"Gate", ToWx(u"南门"), "Yard"}, SEARCH_COLUMN_ADDRESS, true},
      {SEARCH_COLUMN_NAME, {"Gate", "Yard", ToWx(u"南门")}, SEARCH_COLUMN_NAME, true},
      {SEARCH_COLUMN_NAME, {ToWx(u"南门"), "Yard", "Gate"}, SEARCH_COLUMN_NAME, false},
      {SEARCH_COLUMN_PORT, {ToWx(u"南门"), "Yard", "Gate"}, -1, true},
      {SEARCH_COLUMN_TYPE, {"Yard", "Gate", ToWx(u"南门")}, SEARCH_COLUMN_TYPE, true},
      {SEARCH_COLUMN_MAC, {"Gate", ToWx(u"南门"), "Yard"}, SEARCH_COLUMN_MAC, true},
      {SEARCH_COLUMN_INDEX, {"Gate", ToWx(u"南门"), "Yard"}, -1, true},
  };
  for (const auto &click : clicks) {
    SCOPED_TRACE(testing::Message() << "column " << click.column);
    ClickHeader(list, click.column);
    EXPECT_TRUE(PumpUntil([&] { return Column(list, SEARCH_COLUMN_NAME) == click.names; }));
    EXPECT_TRUE(PumpUntil([&] { return list->GetSortIndicator() == click.mark; }));
    if (click.mark >= 0) {
      EXPECT_EQ(click.ascending, list->IsAscendingSortIndicator());
    }
    EXPECT_EQ((std::vector<wxString>{"1", "2", "3"}), Column(list, SEARCH_COLUMN_INDEX));
  }

  // A double click below the rows chooses nothing; one on a row chooses it.
  wxUIActionSimulator input;
  wxRect last;
  list->GetItemRect(2, last);
  input.MouseMove(list->ClientToScreen(wxPoint(10, last.GetBottom() + 20)));
  input.MouseDblClick();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(dialog.IsShown());
  long row = RowOf(list, "127.0.0.10");
  ASSERT_GE(row, 0);
  input.MouseMove(RowOnScreen(list, row));
  input.MouseDblClick();
  EXPECT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }));
  EXPECT_EQ(wxID_OK, dialog.GetReturnCode());
  EXPECT_EQ("127.0.0.10", dialog.m_strAddress);
  EXPECT_EQ(9000, dialog.m_nPort);
}

TEST_F(DeviceDialogsUi, TheSearchDialogSaysWhenNoDeviceAnswered) {
  SearchResponder responder({"--device", "address=127.0.0.2,port=8101,name=Gate"});
  ASSERT_NE(0, responder.Port());
  struct Case {
    const char *name;
    uint16_t port;
    int rows;
  } cases[] = {
      {"nothing listens", UnusedLoopbackPort(), 0},
      {"one device answers", responder.Port(), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CSearchDeviceDlg dialog(&Frame(), Frame(), LoopbackSearch(c.port));
    wxStaticText *note = dialog.GetNoneAnsweredNote();
    ASSERT_NE(nullptr, note);
    // Nothing is said while the search runs.
    EXPECT_FALSE(note->IsShown());
    ShowAndWait(dialog);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsSearching(); }, 30000));
    dialog.Raise();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(c.rows, dialog.GetList()->GetItemCount());
    EXPECT_EQ(c.rows == 0, note->IsShown());
    EXPECT_EQ(Frame().Text(u"Search Dialog", u"IDS_SEARCH_NONE_ANSWERED"), note->GetLabel());
    ExpectNothingCutOff(dialog);
    if (!note->IsShown()) continue;
    // The note's text is drawn: dark strokes on the dialog's light ground.
    const wxImage shot = Screenshot(note, "search_none_answered");
    int dark = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
      for (int x = 0; x < shot.GetWidth(); ++x)
        if (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 3 * 100) ++dark;
    EXPECT_GT(dark, 20);
  }
}

TEST_F(DeviceDialogsUi, TheSearchDialogClosedWhileSearchingEndsItsSearch) {
  // The responder never falls silent, and the search would run for a minute.
  SearchResponder responder({"--device", "address=127.0.0.2,name=Chatty", "--every", "20"});
  ASSERT_NE(0, responder.Port());
  DeviceSearchOptions options = LoopbackSearch(responder.Port());
  options.timeLimitMs = 60000;
  options.maxReplies = 1000000;
  {
    // Closed from its caption while modal.
    CSearchDeviceDlg dialog(&Frame(), Frame(), options);
    ModalWatch watch;
    bool searching = false;
    Driver driver(
        [&] {
          if (watch.running != &dialog || !dialog.IsShownOnScreen()) return false;
          searching = dialog.IsSearching();
          dialog.Close();
          return true;
        },
        [&] {
          if (dialog.IsModal()) dialog.EndModal(wxID_ABORT);
        });
    EXPECT_EQ(wxID_CANCEL, dialog.ShowModal());
    EXPECT_TRUE(searching);
    EXPECT_TRUE(dialog.m_strAddress.empty());
  }
  {
    // Destroyed while shown and searching.
    auto *dialog = new CSearchDeviceDlg(&Frame(), Frame(), options);
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
    EXPECT_TRUE(dialog->IsSearching());
    dialog->Destroy();
    EXPECT_TRUE(PumpUntil([&] { return wxTopLevelWindows.Find(dialog) == nullptr; }));
  }
}

}  // namespace
