/*
 * A pane's control keeps its minimum size here. KeepPaneLayout lays out once at once and again on
 * every size event of the pane. LayOut gives the bar its best height across the top and the
 * control the rest, but never less than its minimum size. ScrollBarsRoom reads the toolkit's
 * preferred scroll-bar sizes.
 */
#include "mirovue/widgets/pane_layout.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include <algorithm>

namespace {

void LayOut(wxWindow *pane, wxWindow *bar, wxWindow *control) {
  const wxSize client = pane->GetClientSize();
  int top = 0;
  if (bar != nullptr) {
    top = bar->GetBestSize().y;
    bar->SetSize(0, 0, client.x, top);
  }
  const wxSize least = control->GetMinSize();
  // A 200 x 100 pane with a 24-high bar and a control of minimum height 120 gets the control at
  // 200 x 120 from y 24, reaching past the pane's bottom.
  control->SetSize(0, top, std::max(client.x, least.x), std::max(client.y - top, least.y));
}

}  // namespace

wxSize ScrollBarsRoom(wxWindow *control) {
  auto *widget = static_cast<GtkWidget *>(control->GetHandle());
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return wxSize(0, 0);
  GtkScrolledWindow *scrolled = GTK_SCROLLED_WINDOW(widget);
  int width = 0, height = 0;
  // The width comes from the horizontal bar and the height from the vertical one.
  gtk_widget_get_preferred_width(gtk_scrolled_window_get_hscrollbar(scrolled), &width, nullptr);
  gtk_widget_get_preferred_height(gtk_scrolled_window_get_vscrollbar(scrolled), &height, nullptr);
  return wxSize(width, height);
}

void KeepPaneLayout(wxWindow *pane, wxWindow *bar, wxWindow *control) {
  // Skip lets the pane's other size handlers run after this one.
  pane->Bind(wxEVT_SIZE, [pane, bar, control](wxSizeEvent &event) {
    LayOut(pane, bar, control);
    event.Skip();
  });
  LayOut(pane, bar, control);
}
