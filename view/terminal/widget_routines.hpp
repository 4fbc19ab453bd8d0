// The routines of TUI-helpers that read and write a face's widget:
// focused?, widget-data and set-face-ui. The language makers of the text
// widgets (view/tui-helpers.qel) call them to build what a check box, a
// radio button or a text list shows. Each takes its face as an object!
// (the routine call checks the types); a face that has no widget is
// answered false, 0 or left alone. Their entries sit at the end of the
// view's routine table (event_routines.hpp).
#pragma once
#include "runtime/cell.hpp"

namespace qel::widget_routines {

// focused? face: whether the face's widget has the keyboard focus.
const Cell* focused(Cell* const* args);
// widget-data face: the widget's data value: a text list's first visible
// item (0-based), 0 for any other widget and for a face without one.
const Cell* widget_data(Cell* const* args);
// set-face-ui face ui: ui becomes the string the widget shows in place of
// the face's text. Answers nothing.
const Cell* set_face_ui(Cell* const* args);

}  // namespace qel::widget_routines
