// The docking panes' layout: an optional bar across the top at its best
// height, and a scrolled control (a list, a tree, the attribute grid) in the
// rest. The toolkit lays a scroll bar out only in at least the room its
// parts need and complains at every layout that gives it less, which a pane
// squeezed into a small window would do: the control is never made smaller
// than its minimum size, and the pane clips what does not fit.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

// The smallest size in which the toolkit lays out the scroll bars of a
// scrolled control (nothing for another kind of control).
wxSize ScrollBarsRoom(wxWindow *control);

// Lays the pane out now and whenever it changes size; bar may be null. A
// pane whose control's minimum size changes sends itself a size event.
void KeepPaneLayout(wxWindow *pane, wxWindow *bar, wxWindow *control);
