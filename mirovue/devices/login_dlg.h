// The login dialog: the user describes a device to add, its type, its
// address and either port, user name and password (an embedded device) or
// its number of channels (a capture-board server). It can search the local
// network for the address and port. It only collects the values; the device
// pane logs in.
#pragma once

#include <wx/dialog.h>

#include "mirovue/core/devices/login_dlg_model.h"

class FrameServices;
class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

// The dialog's controls.
enum : int {
  IDC_LOGIN_ADDRESS = 1051,
  IDC_LOGIN_NUMBER = 1052,  // port or channel count
  IDC_LOGIN_USER = 1053,
  IDC_LOGIN_PASSWORD = 1054,
  IDC_LOGIN_SEARCH = 1055,
  IDC_LOGIN_ADDRESS_LABEL = 1056,
  IDC_LOGIN_PORT_LABEL = 1057,
  IDC_LOGIN_USER_LABEL = 1058,
  IDC_LOGIN_PASSWORD_LABEL = 1059,
  IDC_LOGIN_TYPE = 1061,
  IDC_LOGIN_TYPE_LABEL = 1062,
  IDC_LOGIN_CHANNEL_COUNT_LABEL = 1063,
  IDC_LOGIN_REASON = 1064,  // why the last try failed, when the dialog comes back for another
};

class CLoginDlg : public wxDialog {
 public:
  // texts: the language texts (the frame's); typeMask: bit 0 offers
  // embedded devices, bit 1 capture boards; address prefills the address
  // field.
  CLoginDlg(wxWindow *parent, const FrameServices &texts, int typeMask, const wxString &address);
  // Overwrites the password it kept.
  ~CLoginDlg() override;

  // Fills the embedded device's fields with what was typed for a device
  // whose login failed, for the user to correct, and says why it failed
  // under them. The password goes straight into its field, never through
  // the toolkit's strings.
  void Prefill(int port, const wxString &user, const DevicePassword &password, const wxString &reason);

  // Hidden, however it ends, the dialog empties its password field.
  bool Show(bool show = true) override;

  // The values, once the dialog ended with OK: the type, the address
  // (without surrounding blanks) and, by type, port, user name and
  // password, or the channel count. The password is refused when longer
  // than the device takes, and kept only while the dialog lives.
  int m_nTypeMask;
  wxString m_strAddress;
  int m_nType = 0;
  wxString m_strUser;
  wxString m_strPassword;
  int m_nPort = kDefaultDevicePort;
  int m_nChannelCount = kDefaultChannelCount;

 private:
  wxString Text(std::u16string_view key) const;
  void CreateControls();
  void LoadTexts();
  // Places the controls by the dialog-unit layout, grown where the
  // toolkit's controls or the texts need more room.
  void ArrangeControls();
  void OnSelChangeDeviceType(wxCommandEvent &event);
  // Shows the fields of the model's type and its number.
  void ShowFieldsOfType();
  void OnBtnSearch(wxCommandEvent &event);
  void OnOK(wxCommandEvent &event);

  const FrameServices &m_texts;
  CLoginDlgModel m_model;
  wxChoice *m_wndType = nullptr;
  wxTextCtrl *m_wndAddress = nullptr;
  wxTextCtrl *m_wndNumber = nullptr;
  wxTextCtrl *m_wndUser = nullptr;
  wxTextCtrl *m_wndPassword = nullptr;
  wxButton *m_wndSearch = nullptr;
  wxButton *m_wndOK = nullptr;
  wxStaticText *m_wndPortLabel = nullptr;
  wxStaticText *m_wndCountLabel = nullptr;
  wxStaticText *m_wndUserLabel = nullptr;
  wxStaticText *m_wndPasswordLabel = nullptr;
  wxStaticText *m_wndReason = nullptr;
};
