#include "mirovue/devices/login_dlg.h"

#include <gtk/gtk.h>
#include <string.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mirovue/devices/dialog_end.h"
#include "mirovue/devices/search_device_dlg.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/pane_background.h"
#include "mirovue/widgets/wx_text.h"

namespace {


// A control's place in dialog units. Fields start at the field column, and
// buttons keep their right edge on the dialog's right margin.
struct Place {
  int id;
  int x, y, width, height;
  enum Kind { Label, Field, Button } kind;
};

// The rows sit 18 units apart; the drop-down list's height is that of its
// closed box.
constexpr Place kPlaces[] = {
    {IDC_LOGIN_TYPE_LABEL, 6, 8, 45, 8, Place::Label},
    {IDC_LOGIN_TYPE, 62, 6, 178, 12, Place::Field},
    {IDC_LOGIN_ADDRESS_LABEL, 6, 26, 45, 8, Place::Label},
    {IDC_LOGIN_ADDRESS, 62, 24, 133, 12, Place::Field},
    {IDC_LOGIN_SEARCH, 202, 24, 38, 12, Place::Button},
    {IDC_LOGIN_PORT_LABEL, 6, 45, 52, 8, Place::Label},
    {IDC_LOGIN_CHANNEL_COUNT_LABEL, 6, 45, 52, 8, Place::Label},
    {IDC_LOGIN_NUMBER, 62, 42, 178, 12, Place::Field},
    {IDC_LOGIN_USER_LABEL, 6, 62, 45, 8, Place::Label},
    {IDC_LOGIN_USER, 62, 60, 178, 12, Place::Field},
    {IDC_LOGIN_PASSWORD_LABEL, 6, 80, 45, 8, Place::Label},
    {IDC_LOGIN_PASSWORD, 62, 78, 178, 12, Place::Field},
    {wxID_OK, 202, 96, 38, 12, Place::Button},
};
constexpr int kFieldColumn = 62;
constexpr int kRightEdge = 240;
constexpr int kMargin = 6;
constexpr int kButtonGap = 7;  // between the address field and the search button
constexpr int kLabelGap = 4;

// The password field is the toolkit's entry, whose buffer overwrites what it
// lets go. The control's own reading and setting of its text converts
// through copies it frees unwiped, so the password is read once, straight
// from that buffer, and the field is emptied there.
GtkEntry *PasswordEntry(wxTextCtrl *field) { return GTK_ENTRY(field->GetHandle()); }

wxString ReadPassword(wxTextCtrl *field) {
  static_assert(sizeof(gunichar) == sizeof(wchar_t), "the toolkit's wide characters are those of its strings");
  glong length = 0;
  gunichar *wide = g_utf8_to_ucs4_fast(gtk_entry_get_text(PasswordEntry(field)), -1, &length);
  wxString password(reinterpret_cast<const wchar_t *>(wide), size_t(length));
  explicit_bzero(wide, size_t(length) * sizeof(gunichar));
  g_free(wide);
  return password;
}

void EmptyPassword(wxTextCtrl *field) { gtk_entry_set_text(PasswordEntry(field), ""); }

}  // namespace

CLoginDlg::CLoginDlg(wxWindow *parent, const FrameServices &texts, int typeMask, const wxString &address)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_nTypeMask(typeMask),
      m_strAddress(address),
      m_texts(texts),
      m_model(typeMask) {
  SetBackgroundColour(kPaneBackground);
  CreateControls();
  LoadTexts();
  m_nType = m_model.Type();
  m_wndAddress->SetValue(m_strAddress);
  ShowFieldsOfType();
  ArrangeControls();
  CentreOnParent();
  m_wndType->Bind(wxEVT_CHOICE, &CLoginDlg::OnSelChangeDeviceType, this);
  m_wndSearch->Bind(wxEVT_BUTTON, &CLoginDlg::OnBtnSearch, this);
  Bind(wxEVT_BUTTON, &CLoginDlg::OnOK, this, wxID_OK);
  CancelOnCloseAndEscape(this);
}

CLoginDlg::~CLoginDlg() { WipeText(m_strPassword); }

wxString CLoginDlg::Text(std::u16string_view key) const { return m_texts.Text(u"Login Dialog", key); }

void CLoginDlg::CreateControls() {
  new wxStaticText(this, IDC_LOGIN_TYPE_LABEL, wxString());
  m_wndType = new wxChoice(this, IDC_LOGIN_TYPE);
  new wxStaticText(this, IDC_LOGIN_ADDRESS_LABEL, wxString());
  m_wndAddress = new wxTextCtrl(this, IDC_LOGIN_ADDRESS);
  m_wndSearch = new wxButton(this, IDC_LOGIN_SEARCH, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_wndPortLabel = new wxStaticText(this, IDC_LOGIN_PORT_LABEL, wxString());
  m_wndCountLabel = new wxStaticText(this, IDC_LOGIN_CHANNEL_COUNT_LABEL, wxString());
  m_wndNumber = new wxTextCtrl(this, IDC_LOGIN_NUMBER, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                               wxTextValidator(wxFILTER_DIGITS));
  m_wndUserLabel = new wxStaticText(this, IDC_LOGIN_USER_LABEL, wxString());
  m_wndUser = new wxTextCtrl(this, IDC_LOGIN_USER);
  m_wndPasswordLabel = new wxStaticText(this, IDC_LOGIN_PASSWORD_LABEL, wxString());
  // Any character: passwords of devices are not only digits.
  m_wndPassword = new wxTextCtrl(this, IDC_LOGIN_PASSWORD, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  m_wndOK = new wxButton(this, wxID_OK, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_wndOK->SetDefault();
  m_wndReason = new wxStaticText(this, IDC_LOGIN_REASON, wxString());
  m_wndReason->SetForegroundColour(wxColour(0xA0, 0x00, 0x00));
  m_wndReason->Hide();
}

void CLoginDlg::LoadTexts() {
  SetTitle(Text(u"IDS_LOGIN_TITLE"));
  static constexpr std::pair<int, std::u16string_view> kTexts[] = {
      {IDC_LOGIN_TYPE_LABEL, u"IDCS_STATIC_LOGIN_DEVICETYPE"}, {IDC_LOGIN_ADDRESS_LABEL, u"IDCS_STATIC_LOGIN_DEVICE"},
      {IDC_LOGIN_SEARCH, u"IDCS_BTN_SEARCH"},                  {IDC_LOGIN_PORT_LABEL, u"IDCS_STATIC_LOGIN_PORT"},
      {IDC_LOGIN_CHANNEL_COUNT_LABEL, u"IDCS_STATIC_LOGIN_CHAN_COUNT"},
      {IDC_LOGIN_USER_LABEL, u"IDCS_STATIC_LOGIN_USERNAME"},   {IDC_LOGIN_PASSWORD_LABEL, u"IDCS_STATIC_LOGIN_PSW"},
      {wxID_OK, u"IDOKS"},
  };
  for (const auto &[id, key] : kTexts) FindWindow(id)->SetLabel(Text(key));
  m_wndType->Clear();
  for (const LoginTypeItem &item : m_model.Types())
    m_wndType->Append(Text(item.textKey), reinterpret_cast<void *>(intptr_t(item.type)));
  if (!m_model.Types().empty()) m_wndType->SetSelection(0);
}

void CLoginDlg::ArrangeControls() {
  const wxSize unit = ConvertDialogToPixels(wxSize(100, 100));
  auto px = [&unit](int units) { return int(std::lround(units * unit.x / 100.0)); };
  // The toolkit's boxes and buttons may need more height than 12 units:
  // then every row grows alike, so the rows keep their proportions.
  double rowScale = 1.0;
  int labelWidth = 0, bottom = 0;
  for (const Place &place : kPlaces) {
    wxSize best = FindWindow(place.id)->GetBestSize();
    if (place.kind == Place::Label)
      labelWidth = std::max(labelWidth, best.x);
    else
      rowScale = std::max(rowScale, best.y / (place.height * unit.y / 100.0));
    bottom = std::max(bottom, place.y + place.height);
  }
  auto py = [&unit, rowScale](int units) { return int(std::lround(units * unit.y / 100.0 * rowScale)); };
  auto buttonWidth = [&px, this](const Place &place) {
    return std::max(FindWindow(place.id)->GetBestSize().x, px(place.width));
  };
  // Labels longer than their column push the fields to the right.
  const int fieldX = std::max(px(kFieldColumn), px(kMargin) + labelWidth + px(kLabelGap));
  const int right = px(kRightEdge) + fieldX - px(kFieldColumn);
  int addressEnd = right;
  for (const Place &place : kPlaces)
    if (place.id == IDC_LOGIN_SEARCH) addressEnd = right - buttonWidth(place) - px(kButtonGap);
  for (const Place &place : kPlaces) {
    wxWindow *window = FindWindow(place.id);
    switch (place.kind) {
      case Place::Label: {
        int height = std::max(window->GetBestSize().y, py(place.height));
        int centre = py(place.y) + py(place.height) / 2;
        window->SetSize(px(place.x), centre - height / 2, fieldX - px(place.x) - px(kLabelGap) / 2, height);
        break;
      }
      case Place::Field:
        window->SetSize(fieldX, py(place.y), place.id == IDC_LOGIN_ADDRESS ? addressEnd - fieldX : px(place.width),
                        py(place.height));
        break;
      case Place::Button:
        window->SetSize(right - buttonWidth(place), py(place.y), buttonWidth(place), py(place.height));
        break;
    }
  }
  int height = py(bottom + kMargin);
  // Why the last try failed, under everything else, wrapped to the
  // dialog's width.
  if (m_wndReason->IsShown()) {
    const int width = right - px(kMargin);
    m_wndReason->Wrap(width);
    m_wndReason->SetSize(px(kMargin), height, width, m_wndReason->GetBestSize().y);
    height += m_wndReason->GetSize().y + py(kMargin);
  }
  SetClientSize(right + px(kMargin), height);
}

void CLoginDlg::Prefill(int port, const wxString &user, const DevicePassword &password, const wxString &reason) {
  if (m_model.Type() != DEVICE_TYPE_EMBEDDED) return;
  m_wndReason->SetLabel(reason);
  m_wndReason->Show();
  ArrangeControls();
  CentreOnParent();
  m_model.SetPort(port);
  m_wndNumber->ChangeValue(ToWx(m_model.NumberText()));
  m_wndUser->ChangeValue(user);
  // The entry's signals carry copies of the text they insert, as far as its
  // terminator, freed unwiped: the password goes in a character at a time,
  // each on its own, as typing puts it.
  EmptyPassword(m_wndPassword);
  GtkEditable *field = GTK_EDITABLE(PasswordEntry(m_wndPassword));
  gint position = 0;
  char character[8] = {};
  for (const char *at = password.Bytes(); *at != '\0'; at = g_utf8_next_char(at)) {
    const auto length = size_t(g_utf8_next_char(at) - at);
    std::memcpy(character, at, length);
    character[length] = '\0';
    gtk_editable_insert_text(field, character, gint(length), &position);
  }
  explicit_bzero(character, sizeof character);
}

void CLoginDlg::OnSelChangeDeviceType(wxCommandEvent &) {
  int selection = m_wndType->GetSelection();
  if (selection == wxNOT_FOUND) return;
  m_model.SelectType(int(reinterpret_cast<intptr_t>(m_wndType->GetClientData(unsigned(selection)))));
  m_nType = m_model.Type();
  ShowFieldsOfType();
}

void CLoginDlg::ShowFieldsOfType() {
  LoginFieldVisibility shown = m_model.Visibility();
  m_wndPortLabel->Show(shown.portLabel);
  m_wndCountLabel->Show(shown.channelCountLabel);
  m_wndUserLabel->Show(shown.user);
  m_wndUser->Show(shown.user);
  m_wndPasswordLabel->Show(shown.password);
  m_wndPassword->Show(shown.password);
  m_wndNumber->ChangeValue(ToWx(m_model.NumberText()));
}

void CLoginDlg::OnBtnSearch(wxCommandEvent &) {
  CSearchDeviceDlg search(this, m_texts);
  if (search.ShowModal() != wxID_OK) return;
  m_wndAddress->ChangeValue(search.m_strAddress);
  // The type stays; a board keeps its channel count in the number field and
  // the port waits for a change to the embedded type.
  m_model.SetPort(search.m_nPort);
  if (m_model.Type() == DEVICE_TYPE_EMBEDDED) m_wndNumber->ChangeValue(ToWx(m_model.NumberText()));
}

void CLoginDlg::OnOK(wxCommandEvent &) {
  wxString typed = ReadPassword(m_wndPassword);
  std::u16string password = FromWx(typed);
  LoginCheck check = m_model.Accept(FromWx(m_wndAddress->GetValue()), FromWx(m_wndNumber->GetValue()), password);
  WipeText(password);
  if (check.field == LoginCheck::Accepted && m_model.Type() == DEVICE_TYPE_EMBEDDED) m_strPassword = typed;
  WipeText(typed);
  if (check.field != LoginCheck::Accepted) {
    wxTextCtrl *field = check.field == LoginCheck::Address  ? m_wndAddress
                        : check.field == LoginCheck::Number ? m_wndNumber
                                                            : m_wndPassword;
    // The generic kind runs the toolkit's modal loop, which a signal to end
    // the program can end (the native one runs a loop of its own).
    wxGenericMessageDialog message(this, Text(check.messageKey), GetTitle(), wxOK | wxICON_WARNING);
    message.ShowModal();
    field->SetFocus();
    field->SelectAll();
    return;
  }
  m_nType = m_model.Type();
  m_strAddress = ToWx(m_model.Address());
  if (m_nType == DEVICE_TYPE_EMBEDDED) {
    m_nPort = m_model.Port();
    m_strUser = m_wndUser->GetValue();
  } else {
    m_nChannelCount = m_model.ChannelCount();
  }
  EndDialogWith(this, wxID_OK);
}

bool CLoginDlg::Show(bool show) {
  // However the dialog ends, its field lets the password go.
  if (!show) EmptyPassword(m_wndPassword);
  return wxDialog::Show(show);
}
