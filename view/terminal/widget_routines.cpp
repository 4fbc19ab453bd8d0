// focused?, widget-data and set-face-ui (see widget_routines.hpp).
#include "view/terminal/widget_routines.hpp"

#include "datatypes/integer.hpp"
#include "runtime/stack.hpp"
#include "view/terminal/widget.hpp"

namespace qel::widget_routines {

const Cell* focused(Cell* const* args) {
    const tui::Widget* w = tui::face_widget(args[0]);
    // A face with no widget answers false; otherwise only the FOCUSED bit of the widget's flags
    // decides.
    return &logic_cell(w != nullptr && (w->flags & tui::widget_flag::FOCUSED) != 0);
}

const Cell* widget_data(Cell* const* args) {
    int32_t data = 0;
    // Only text-list data supplies a value; any other widget kind, or a null kind_data, keeps 0.
    if (const tui::Widget* w = tui::face_widget(args[0]))
        if (const auto* list = dynamic_cast<const tui::TextListData*>(w->kind_data.get())) data = list->first_line;
    // A placeholder slot is pushed on the runtime stack, then overwritten in place by the integer.
    Cell* out = stack::push(&shared::none);
    integer::make_at(out, data);
    return out;
}

const Cell* set_face_ui(Cell* const* args) {
    // The ui cell is assigned into display; a face without a widget is left unchanged.
    if (tui::Widget* w = tui::face_widget(args[0])) w->display = *args[1];
    return &shared::unset;
}

}  // namespace qel::widget_routines
