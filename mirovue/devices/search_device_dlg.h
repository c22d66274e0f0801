// The device search dialog: it searches the local network for devices on a
// thread of its own while it stays responsive, lists the answers in a
// sortable list, and a double click on a row chooses that device's address
// and port. A search that no device answered says so under the list.
// One at a time in a process (it runs modal over the login dialog): the
// search thread's news goes to the one there is.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "mirovue/core/devices/device_search.h"

class FrameServices;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class CSearchDeviceDlg : public wxDialog {
 public:
  // The search starts at once, with the options of the program's settings
  // or with the given ones. texts: the language texts (the frame's).
  CSearchDeviceDlg(wxWindow *parent, const FrameServices &texts);
  CSearchDeviceDlg(wxWindow *parent, const FrameServices &texts, const DeviceSearchOptions &options);
  // A search still running is cancelled.
  ~CSearchDeviceDlg() override;

  // The chosen device, once the dialog ended with OK.
  wxString m_strAddress;
  int m_nPort = 0;

  bool IsSearching() const { return m_search != nullptr; }
  wxListCtrl *GetList() const { return m_wndList; }
  // The note that no device answered, shown once such a search ended.
  wxStaticText *GetNoneAnsweredNote() const { return m_wndNoneAnswered; }
  // The listed devices in the list's order.
  const std::vector<FOUND_DEVICE> &GetDevices() const { return m_lstDevices; }

  // The list fills the client area, but for the note's line when it shows.
  virtual void AdjustLayout();

 private:
  wxString Text(std::u16string_view key) const;
  void CreateList();
  void RunSearch(const DeviceSearchOptions &options);
  // On the UI thread once the search thread has ended.
  void OnSearchEnded();
  void SortRecords(int key);
  void FillList();
  void OnSize(wxSizeEvent &event);
  void OnColumnClick(wxListEvent &event);
  void OnListDblClk(wxListEvent &event);

  const FrameServices &m_texts;
  wxListCtrl *m_wndList = nullptr;
  wxStaticText *m_wndNoneAnswered = nullptr;
  std::vector<FOUND_DEVICE> m_lstDevices;
  std::unique_ptr<CDeviceSearch> m_search;
};
