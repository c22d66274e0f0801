// The attribute pane: the playback attributes of the current cell's player
// in a property grid, some of which the user can change. Three top groups:
// general (state, speed, volume, colour, rates, ...), position, and advanced
// (snapshot settings, the player's enable switches and the statistics of its
// parser, decoders, display and sound output).
//
// How the frame uses it: it constructs the pane with itself as parent, the
// services it offers the windows and the cell model, and docks it. The pane
// refreshes itself from the idle events and its own timer: at most once per
// RefreshThrottle::kIntervalMs, only while it is shown, only the groups that
// are open, and a row only when its value changed. Edits act on the current cell's player, or with synchronous
// operation on every cell that holds a player.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "korvex/korvex.h"
#include "mirovue/core/views/attribute_rows.h"

class CellModel;
class CellPlayers;
class FrameServices;
class PlayerCore;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPropertyGridManager;

class CAttributeWnd : public wxPanel {
 public:
  // The text of a key of the language section "Attribute".
  using TextSource = std::function<wxString(std::u16string_view key)>;
  static constexpr int kRefreshTimerMs = 50;

  // texts: by default the frame's language texts.
  CAttributeWnd(wxWindow *parent, FrameServices *frame, PlayerCore &core, TextSource texts = {});
  ~CAttributeWnd() override;

  // Brings the rows of the open groups up to date with the current cell,
  // unless the last refresh was too recent or the pane is hidden.
  void UpdateAttributes();

  wxPropertyGrid *GetGrid() const;
  // The pane's focus is its grid's.
  void SetFocus() override;
  // Applies an edit under way and stops reading or changing the frame. The
  // frame calls it while it is still whole: otherwise the row editor would
  // commit when it loses the focus during the frame's destruction.
  void LeaveFrame();
  // The grid row of an id 1..88.
  wxPGProperty *GetRow(int id) const { return m_pRows.at(size_t(id)); }
  // The text a row shows.
  wxString GetRowText(int id) const;
  // How often a group of RefreshGroups() has been read, and the library
  // calls those reads made.
  uint64_t GetGroupReads(int group) const { return m_nReads.at(size_t(group)); }
  uint64_t GetLibraryCalls(int group) const { return m_nCalls.at(size_t(group)); }

 private:
  void InitPropList();
  void AddRow(const AttributeRowDesc &row);
  void ApplyValue(const RowValue &value);
  void ApplyEnabled(const RowValue &value);
  void EnableRowsForCurrentCell();
  wxString RowTextOf(const RowText &text) const;
  bool IsGroupOpen(const RefreshGroup &group) const;
  void OnPropertyChanged(wxPropertyGridEvent &event);
  void OnGridSize(wxSizeEvent &event);
  // Turns the grid's description box on, once the grid has been laid out.
  void ShowDescriptionBox();
  void ApplyEdit(int id, int option, int32_t number, const wxString &text);
  AttributeInputs CurrentInputs() const;

  FrameServices *m_pFrame;
  CellModel &m_model;
  CellPlayers &m_cells;
  TextSource m_texts;
  wxPropertyGridManager *m_wndGrid = nullptr;
  std::array<wxPGProperty *, ATTRIBUTE_ROW_LIMIT> m_pRows{};
  std::array<uint64_t, ATTRIBUTE_ROW_LIMIT> m_nReads{};
  std::array<uint64_t, ATTRIBUTE_ROW_LIMIT> m_nCalls{};
  RefreshThrottle m_throttle;
  wxTimer m_refreshTimer;
};
