// The widget kinds: what each type of face that a terminal can show does
// beyond the default widget (painted by the face painter, deaf to events).
//
// A kind is a set-up run when the widget is made, and the update, draw
// and event functions it installs:
//   base       with a caret option: places the caret for the face it
//              names and is not painted itself
//   field      one-row text editor with a caret, edited in place
//   button     inverse when focused; Space clicks it
//   progress   a bar of "#" built by TUI-helpers' make-progress-ui
//   text-list  items built by make-text-list-ui; up, down and click select
//   group-box  a box of line characters with a title
//   check      "🞕 text" / "☐ text" built by make-checkbox-ui; toggles
//   radio      "◉ text" / "○ text" built by make-radio-ui; sets itself
// (windows and rich text have their set-ups beside their own data).
//
// The display texts are made by the language functions of TUI-helpers:
// they run user code, may allocate and may even destroy the widget, so
// every function here re-reads what it needs from the face after such a
// call and stops when the widget is gone.
//
// Layer: view/ (the text-mode back end); reaches down to datatypes/ and
// runtime/.
#pragma once
#include <cstdint>

#include "view/terminal/widget.hpp"

namespace qel::tui {

// A field's edit state: characters before the caret, display width before
// the caret and display width of the whole text.
struct FieldData : KindData {
    int32_t caret_index = 0;
    int32_t caret_column = 0;
    int32_t text_width = 0;
};

void set_up_base(Widget* w);
void set_up_field(Widget* w);
void set_up_button(Widget* w);
void set_up_progress(Widget* w);
void set_up_text_list(Widget* w);
void set_up_group_box(Widget* w);
void set_up_check(Widget* w);
void set_up_radio(Widget* w);

}  // namespace qel::tui
