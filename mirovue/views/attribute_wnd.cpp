#include "mirovue/views/attribute_wnd.h"

#include <wx/fontutil.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/views/slider_logic.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/pane_layout.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr int kGridId = COMMAND_ID(32829);
constexpr int kDescriptionLines = 4;
constexpr int kDescriptionMargin = 6;  // the description box's texts are this much narrower than the grid
constexpr long kNoOption = -1;

// A choice row: its options carry their index as value, so an edit is known
// by the index chosen whatever the options read. The row may also show a
// text that is none of its options (a playing player's state, the speed
// without a player): its value is then kNoOption.
class CChoiceRow : public wxEnumProperty {
 public:
  CChoiceRow(const wxString &label, const wxString &name, const wxArrayString &options)
      : wxEnumProperty(label, name, options, Indexes(options.size()), 0) {}

  const wxString &GetOutsideText() const { return m_strOutside; }
  // Shows option (an index), or outside when option is kNoOption.
  void Show(long option, const wxString &outside) {
    m_strOutside = option == kNoOption ? outside : wxString();
    SetValue(option);
  }
  wxString ValueToString(wxVariant &value, int flags = 0) const override {
    if (value.IsType(wxPG_VARIANT_TYPE_LONG) && m_choices.Index(int(value.GetLong())) == wxNOT_FOUND)
      return m_strOutside;
    return wxEnumProperty::ValueToString(value, flags);
  }

 private:
  static wxArrayInt Indexes(size_t count) {
    wxArrayInt indexes;
    for (size_t i = 0; i < count; ++i) indexes.push_back(int(i));
    return indexes;
  }
  wxString m_strOutside;
};

// A number row: any whole number typed is taken, and the edit holds it to
// what its setting accepts; the spin buttons stay within the row's range.
class CSpinRow : public wxIntProperty {
 public:
  CSpinRow(const wxString &label, const wxString &name, int min, int max) : wxIntProperty(label, name, 0) {
    SetAttribute(wxPG_ATTR_MIN, min);
    SetAttribute(wxPG_ATTR_MAX, max);
    SetEditor(wxPGEditor_SpinCtrl);
  }
  bool ValidateValue(wxVariant &, wxPGValidationInfo &) const override { return true; }
};

// The toolkit's theme gives a spin button more height than a grid row has,
// and the toolkit complains each time one is laid out in a row: the spin
// buttons inside the grid drop the theme's minimum height and vertical
// padding, which lets them fit the row.
void FitSpinButtonsToRows(wxPropertyGrid *grid) {
  static bool styled = false;
  if (!styled) {
    GtkCssProvider *style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style,
                                    "#AttributeGrid spinbutton, #AttributeGrid spinbutton entry,"
                                    " #AttributeGrid spinbutton button {"
                                    " min-height: 0; padding-top: 0; padding-bottom: 0;"
                                    " margin-top: 0; margin-bottom: 0; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    styled = true;
  }
  gtk_widget_set_name(grid->GetHandle(), "AttributeGrid");
}

// The font the desktop's theme gives menu entries, read off an entry made
// for the purpose and never shown.
PangoFontDescription *MenuFont() {
  GtkWidget *menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  GtkWidget *entry = gtk_menu_item_new_with_label("");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  GtkStyleContext *style = gtk_widget_get_style_context(entry);
  PangoFontDescription *font = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_FONT, &font, nullptr);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  return font;
}

// The grid's rows read like the menus: the grid's own face in the size,
// weight and slant of the menus' font.
wxFont GridFont(const wxFont &own) {
  PangoFontDescription *menu = MenuFont();
  PangoFontDescription *font = pango_font_description_copy(own.GetNativeFontInfo()->description);
  const gint size = pango_font_description_get_size(menu);
  if (pango_font_description_get_size_is_absolute(menu))
    pango_font_description_set_absolute_size(font, size);
  else
    pango_font_description_set_size(font, size);
  pango_font_description_set_weight(font, pango_font_description_get_weight(menu));
  pango_font_description_set_style(font, pango_font_description_get_style(menu));
  char *text = pango_font_description_to_string(font);
  wxFont grid(wxString::FromUTF8(text));
  g_free(text);
  pango_font_description_free(font);
  pango_font_description_free(menu);
  return grid;
}

int RowIdOf(const wxPGProperty *row) { return int(reinterpret_cast<intptr_t>(row->GetClientData())); }

}  // namespace

CAttributeWnd::CAttributeWnd(wxWindow *parent, FrameServices *frame, PlayerCore &core, TextSource texts)
    : wxPanel(parent),
      m_pFrame(frame),
      m_model(core.Model()),
      m_cells(core.Cells()),
      m_texts(std::move(texts)),
      m_refreshTimer(this) {
  if (!m_texts) m_texts = [frame](std::u16string_view key) { return frame->Text(u"Attribute", key); };
  wxPropertyGrid::RegisterAdditionalEditors();  // the spin editor; registers once
  m_wndGrid = new wxPropertyGridManager(this, kGridId, wxDefaultPosition, wxDefaultSize,
                                        wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER | wxPG_TOOLTIPS);
  FitSpinButtonsToRows(GetGrid());
  m_wndGrid->SetMinSize(ScrollBarsRoom(GetGrid()));
  KeepPaneLayout(this, nullptr, m_wndGrid);
  InitPropList();
  // The grid lays its description box's texts out at its width less the
  // box's margins, and the toolkit refuses a negative width. So the grid
  // is not laid out at a width below the margins (a pane being floated or
  // docked has no width for a moment), and as until its first size event
  // the grid's width is a negative placeholder, the box comes after that.
  m_wndGrid->Bind(wxEVT_SIZE, &CAttributeWnd::OnGridSize, this);
  // The grid sends its events to the manager that holds it.
  m_wndGrid->Bind(wxEVT_PG_CHANGED, &CAttributeWnd::OnPropertyChanged, this);
  Bind(wxEVT_IDLE, [this](wxIdleEvent &event) {
    UpdateAttributes();
    event.Skip();
  });
  // Idle events come only after other events; the timer keeps the rows
  // moving while nothing else happens.
  Bind(wxEVT_TIMER, [this](wxTimerEvent &) { UpdateAttributes(); }, m_refreshTimer.GetId());
  m_refreshTimer.Start(kRefreshTimerMs);
  // A pane called up is used at once, before its first refresh has come
  // back: its rows are enabled for the current cell as it shows, so that a
  // row's editor opens for keys typed ahead.
  Bind(wxEVT_SHOW, [this](wxShowEvent &event) {
    if (event.IsShown() && m_pFrame != nullptr) EnableRowsForCurrentCell();
    event.Skip();
  });
}

CAttributeWnd::~CAttributeWnd() {
  m_refreshTimer.Stop();
  // The grid goes after the pane and commits an open editor as it loses the
  // focus then: nothing of that may reach the pane any more.
  m_wndGrid->Unbind(wxEVT_PG_CHANGED, &CAttributeWnd::OnPropertyChanged, this);
  m_wndGrid->Unbind(wxEVT_SIZE, &CAttributeWnd::OnGridSize, this);
}

void CAttributeWnd::LeaveFrame() {
  if (m_pFrame == nullptr) return;
  m_refreshTimer.Stop();
  GetGrid()->CommitChangesFromEditor();
  m_pFrame = nullptr;
}

void CAttributeWnd::OnGridSize(wxSizeEvent &event) {
  if (event.GetSize().x < kDescriptionMargin) return;  // the grid keeps its last layout
  event.Skip();
  if (!m_wndGrid->HasFlag(wxPG_DESCRIPTION)) CallAfter(&CAttributeWnd::ShowDescriptionBox);
}

void CAttributeWnd::ShowDescriptionBox() {
  if (m_wndGrid->HasFlag(wxPG_DESCRIPTION)) return;
  // The grid is laid out anew, hidden for a moment, which takes the focus
  // from it: a focus it held is given back, to the row's editor when the
  // user was in it.
  wxWeakRef<wxWindow> focus = FindFocus();
  bool focused = false;
  for (wxWindow *window = focus; window != nullptr && !focused; window = window->GetParent())
    focused = window == m_wndGrid;
  m_wndGrid->SetWindowStyleFlag(m_wndGrid->GetWindowStyleFlag() | wxPG_DESCRIPTION);
  // The grid keeps its scroll bars' room above the box and the bar that
  // sizes the box (thinner than a row).
  const int box = GetCharHeight() * (kDescriptionLines + 1) + 8;
  m_wndGrid->SetMinSize(ScrollBarsRoom(GetGrid()) + wxSize(0, GetGrid()->GetRowHeight() + box));
  SendSizeEvent();
  m_wndGrid->SetDescBoxHeight(box);
  if (focused && focus)
    focus->SetFocus();
  else if (focused)
    SetFocus();
}

wxPropertyGrid *CAttributeWnd::GetGrid() const { return m_wndGrid->GetGrid(); }

void CAttributeWnd::SetFocus() { GetGrid()->SetFocus(); }

wxString CAttributeWnd::RowTextOf(const RowText &text) const {
  return text.literal ? ToWx(text.text) : m_texts(text.text);
}

void CAttributeWnd::InitPropList() {
  wxPropertyGrid *grid = m_wndGrid->GetGrid();
  grid->SetFont(GridFont(grid->GetFont()));
  // No message boxes from the grid: a value it cannot take is marked.
  grid->SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY | wxPG_VFB_BEEP | wxPG_VFB_MARK_CELL);
  // Group names in the text colour: the toolkit's default grey reads as disabled.
  grid->SetCaptionTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  m_pRows.fill(nullptr);
  for (const AttributeRowDesc &row : AttributeRowTable()) AddRow(row);
  // The rows start with what they show without a player.
  AttributeInputs none = CurrentInputs();
  none.player = nullptr;
  uint64_t calls = 0;
  for (const RefreshGroup &group : RefreshGroups())
    for (const RowValue &value : ReadGroupValues(group.id, none, calls)) ApplyValue(value);
  // Value lists start closed, showing their rows' values joined.
  for (const AttributeRowDesc &row : AttributeRowTable()) {
    if (row.kind != RowKind::Group && row.kind != RowKind::ValueList) continue;
    if (row.expanded)
      grid->Expand(m_pRows[row.id]);
    else
      grid->Collapse(m_pRows[row.id]);
  }
  grid->SelectProperty(m_pRows[ROW_NORMAL]);
}

void CAttributeWnd::AddRow(const AttributeRowDesc &row) {
  const wxString label = RowTextOf(row.name), name = wxString::Format("row%d", row.id);
  wxPGProperty *property = nullptr;
  switch (row.kind) {
    case RowKind::Group:
      property = new wxPropertyCategory(label, name);
      break;
    case RowKind::ValueList:
      property = new wxStringProperty(label, name, "<composed>");
      break;
    case RowKind::Choice: {
      wxArrayString options;
      for (const RowText &option : row.options) options.push_back(RowTextOf(option));
      property = new CChoiceRow(label, name, options);
      break;
    }
    case RowKind::Spin:
      property = new CSpinRow(label, name, row.min, row.max);
      break;
    case RowKind::Display:
      property = new wxStringProperty(label, name);
      break;
    case RowKind::Folder:
      property = new wxDirProperty(label, name);
      // Chosen with the browse button only.
      property->ChangeFlag(wxPG_PROP_NOEDITOR, true);
      break;
  }
  property->SetClientData(reinterpret_cast<void *>(intptr_t(row.id)));
  const std::u16string description = RowDescriptionKey(row);
  if (!description.empty()) property->SetHelpString(m_texts(description));
  wxPropertyGrid *grid = m_wndGrid->GetGrid();
  if (row.parent == 0)
    grid->Append(property);
  else
    grid->AppendIn(m_pRows[row.parent], property);
  m_pRows[row.id] = property;
  if (row.kind == RowKind::ValueList || row.kind == RowKind::Display)
    grid->SetPropertyReadOnly(property, true, wxPG_DONT_RECURSE);
}

void CAttributeWnd::ApplyEnabled(const RowValue &value) {
  wxPGProperty *row = m_pRows[value.id];
  if (row->IsEnabled() != value.enabled) GetGrid()->EnableProperty(row, value.enabled);
}

void CAttributeWnd::EnableRowsForCurrentCell() {
  const AttributeInputs inputs = CurrentInputs();
  for (const RefreshGroup &group : RefreshGroups())
    for (const RowValue &value : ReadGroupEnables(group.id, inputs)) ApplyEnabled(value);
}

void CAttributeWnd::ApplyValue(const RowValue &value) {
  ApplyEnabled(value);
  wxPGProperty *row = m_pRows[value.id];
  wxPropertyGrid *grid = m_wndGrid->GetGrid();
  // A row whose editor the user is in keeps what the editor shows: a new
  // value would replace the text under the cursor between two keys.
  if (row == grid->GetSelection() && (grid->IsEditorFocused() || grid->IsEditorsValueModified())) return;
  const wxString text = value.textIsKey ? m_texts(value.text) : ToWx(value.text);
  switch (AttributeRow(value.id).kind) {
    case RowKind::Choice: {
      auto *choice = static_cast<CChoiceRow *>(row);
      const wxString outside = value.option < 0 ? text : wxString();
      if (choice->GetValue().GetLong() != value.option || choice->GetOutsideText() != outside)
        choice->Show(value.option, outside);
      break;
    }
    case RowKind::Spin:
      if (row->GetValue().GetLong() != value.number) row->SetValue(long(value.number));
      break;
    case RowKind::Display:
    case RowKind::Folder:
      if (row->GetValue().GetString() != text) row->SetValue(text);
      break;
    default:
      break;
  }
}

AttributeInputs CAttributeWnd::CurrentInputs() const {
  const PLAY_CELL &cell = m_model.Current();
  // The player is read once: a device thread may store a new one meanwhile,
  // which the next refresh shows.
  AttributeInputs inputs;
  inputs.player = cell.hPlayer.load();
  inputs.volume = m_model.Volume();
  inputs.autoPlay = m_model.AutoPlay();
  inputs.snapFileType = cell.nSnapFileType;
  inputs.snapQuality = cell.nSnapQuality;
  inputs.snapCount = cell.nSnapCount;
  inputs.recordFolder = m_model.RecordFolder();
  return inputs;
}

bool CAttributeWnd::IsGroupOpen(const RefreshGroup &group) const {
  return m_pRows[group.id]->IsExpanded() && (group.gate == 0 || m_pRows[group.gate]->IsExpanded());
}

void CAttributeWnd::UpdateAttributes() {
  if (m_pFrame == nullptr || !IsShownOnScreen() || !m_throttle.Due()) return;
  const AttributeInputs inputs = CurrentInputs();
  std::vector<int> groups;
  for (const RefreshGroup &group : RefreshGroups())
    if (IsGroupOpen(group)) groups.push_back(group.id);
  // The modules' status reads wait while the player decodes a picture (in
  // play as in a seek; korvex.h): they are made on the cell's worker, and
  // only the newest refresh waits there.
  struct Read {
    std::vector<RowValue> values;
    std::array<uint64_t, ATTRIBUTE_ROW_LIMIT> calls{};
  };
  auto read = std::make_shared<Read>();
  auto readGroups = [inputs, groups, read] {
    for (int group : groups)
      for (RowValue &value : ReadGroupValues(group, inputs, read->calls[size_t(group)]))
        read->values.push_back(std::move(value));
  };
  // The answer may come after this pane was closed.
  auto apply = [self = wxWeakRef<CAttributeWnd>(this), groups, read] {
    if (!self || self->m_pFrame == nullptr) return;
    for (int group : groups) {
      ++self->m_nReads[size_t(group)];
      self->m_nCalls[size_t(group)] += read->calls[size_t(group)];
    }
    for (const RowValue &value : read->values) self->ApplyValue(value);
  };
  if (inputs.player == nullptr) {
    readGroups();
    apply();
    return;
  }
  m_cells.PostPlayerRefresh(
      m_model.CurrentCell(),
      [readGroups](PLAY_HANDLE) {
        readGroups();
        return LONG(0);
      },
      [apply](LONG) { apply(); });
}

wxString CAttributeWnd::GetRowText(int id) const { return GetRow(id)->GetValueAsString(); }

void CAttributeWnd::OnPropertyChanged(wxPropertyGridEvent &event) {
  wxPGProperty *row = event.GetProperty();
  if (row == nullptr || m_pFrame == nullptr) return;
  const int id = RowIdOf(row);
  if (id <= 0 || id >= ATTRIBUTE_ROW_LIMIT || m_pRows[id] != row) return;
  const RowKind kind = AttributeRow(id).kind;
  const int option = kind == RowKind::Choice ? row->GetChoiceSelection() : -1;
  const int32_t number = kind == RowKind::Spin ? int32_t(row->GetValue().GetLong()) : 0;
  ApplyEdit(id, option, number, row->GetValueAsString());
}

void CAttributeWnd::ApplyEdit(int id, int option, int32_t number, const wxString &text) {
  const AttributeEdit edit = EditForRow(id, option, number);
  PLAY_CELL &cell = m_model.Current();
  switch (edit.action) {
    case EditAction::None:
      return;
    case EditAction::Command: {
      wxCommandEvent command(wxEVT_MENU, edit.command);
      command.SetEventObject(this);
      m_pFrame->RunCommand(command);
      return;
    }
    case EditAction::AutoPlay:
      m_model.SetAutoPlay(edit.on);
      return;
    case EditAction::Volume: {
      // Only the current cell is heard, so only its volume is set.
      PLAY_HANDLE player = cell.hPlayer.load();
      DWORD flags = 0;
      if (player == nullptr || QV_PLAY2_GetEnableFlag(player, &flags) < 0 || !(flags & PLAY_FLAG_AUDIO_DECODE)) return;
      m_model.SetVolume(int(edit.value));  // the frame gives it the current player
      return;
    }
    // The snapshot settings are the current cell's, also under synchronous operation.
    case EditAction::SnapFileType:
      cell.nSnapFileType = int(edit.value);
      return;
    case EditAction::SnapQuality:
      cell.nSnapQuality = int(edit.value);
      return;
    case EditAction::SnapCount:
      cell.nSnapCount = int(edit.value);
      return;
    case EditAction::RecordFolder:
      m_model.SetRecordFolder(FromWx(text));
      return;
    default:
      // The player settings go to the cells a play command would act on.
      for (int target : m_model.CommandTargets())
        m_cells.PostPlayerCall(target, [edit](PLAY_HANDLE player) {
          ApplyEditToPlayer(edit, player);
          return LONG(0);
        });
      return;
  }
}
