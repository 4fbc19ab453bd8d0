// The widget kinds of the text-mode back end (see widget_kinds.hpp).
//
// Collector rules: a face's fields are copied out as values before
// anything that may allocate or run user code, and written back through
// the face's context afterwards; the widget itself is checked to be alive
// (by its handle) after every call into the language.
#include "view/terminal/widget_kinds.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "datatypes/block.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/text_metrics.hpp"

namespace qel::tui {

namespace {

constexpr uint32_t type_code(event::Type t) { return static_cast<uint32_t>(t); }

// Key codes the kinds read.
constexpr int32_t KEY_CTRL_B = 2;
constexpr int32_t KEY_CTRL_F = 6;
constexpr int32_t KEY_BACKSPACE = 8;
constexpr int32_t KEY_TAB = 9;
constexpr int32_t KEY_ENTER = 13;
constexpr int32_t KEY_SPACE = 32;
constexpr int32_t KEY_DELETE = 127;
constexpr int32_t KEY_UP = static_cast<int32_t>(event::SpecialKey::Up);
constexpr int32_t KEY_DOWN = static_cast<int32_t>(event::SpecialKey::Down);
constexpr int32_t KEY_RIGHT = static_cast<int32_t>(event::SpecialKey::Right);
constexpr int32_t KEY_LEFT = static_cast<int32_t>(event::SpecialKey::Left);

// A field of the widget's face, copied out of its context.
Cell field(const Widget* w, uint32_t position) { return *face_field(&w->face, position); }

// The field's value cell in the face's context, for writing; null when
// the face lacks it. Valid only until something allocates.
Cell* field_slot(const Widget* w, uint32_t position) {
    if (cell::type_of(&w->face) != TYPE_OBJECT || position >= object::field_count(&w->face)) return nullptr;
    return object::value_at(&w->face, position);
}

bool focused(const Widget* w) { return (w->flags & widget_flag::FOCUSED) != 0; }
bool disabled(const Widget* w) { return (w->flags & widget_flag::DISABLED) != 0; }

bool named(const Cell& value, const char* name) {
    if (!is_any_word(cell::type_of(&value))) return false;
    return symbol_named(static_cast<uint32_t>(symbol::canonical(word_symbol(value))), name);
}

// Runs the TUI-helpers function on the widget's face, its result into
// result (a cell that does not move). Answers whether the widget is still
// alive afterwards. Without the function nothing is called.
bool run_maker(Widget* w, const char* maker, Cell* result) {
    const uint32_t handle = w->handle;
    const stack::TopSaved saved;
    Cell* face = stack::push(&w->face);
    object::call_global_field("TUI-helpers", maker, face, 1, result);
    return widget_alive(w, handle);
}

// The caret of the screen at an absolute position, kept on the buffer:
// a position off the buffer shows no caret, and the column stays on it.
void place_caret(int64_t column, int64_t row) {
    Screen& s = screen();
    if (row < 0 || row >= s.height || s.width < 1) {
        s.caret_column = -1;
        s.caret_row = -1;
        return;
    }
    s.caret_column = static_cast<int>(std::clamp<int64_t>(column, 0, s.width - 1));
    s.caret_row = static_cast<int>(row);
}

// ---- base ----------------------------------------------------------------------------

// Reads the base face's options as word/value pairs: each `caret` pair
// marks the base and gives the face named by the value the caret; when
// that face's widget has the focus, the caret goes to (column, row).
// Answers whether there was a caret option.
bool read_caret_options(Widget* w, int column, int row) {
    const Cell options = field(w, facet::OPTIONS);
    if (cell::type_of(&options) != TYPE_BLOCK) return false;
    const node_t node = series_node(options);
    const uint32_t head = series_index(options);
    const uint32_t tail = series::cell_count(node);
    if (head >= tail || (tail - head) % 2 != 0) return false;
    bool found = false;
    for (uint32_t i = head; i + 1 < tail; i += 2) {
        // Nothing below allocates, but the pair is read as values anyway.
        const Cell word = series::cells_of(node)[i];
        const Cell value = series::cells_of(node)[i + 1];
        if (!named(word, "caret")) continue;
        found = true;
        w->flags |= widget_flag::CARET_OPTION;
        Widget* target = face_widget(&value);
        if (!target) continue;
        if (!(target->flags & widget_flag::CARET)) {
            target->flags |= widget_flag::CARET;
            // Counted as a field's caret is, so that freeing the widget
            // takes back what was given.
            if (Window* window = window_of(target)) window->caret_count++;
        }
        if (focused(target)) place_caret(column, row);
    }
    if (!found) w->flags &= ~widget_flag::CARET_OPTION;
    return found;
}

void base_draw(Widget* w, int column, int row) {
    if (read_caret_options(w, column, row)) return;
    render_face(column, row, w, render_flag::ESCAPES);
}

// ---- field ---------------------------------------------------------------------------

FieldData& field_data(Widget* w) {
    auto* data = dynamic_cast<FieldData*>(w->kind_data.get());
    if (!data) {
        w->kind_data = std::make_unique<FieldData>();
        data = static_cast<FieldData*>(w->kind_data.get());
    }
    return *data;
}

// How far a string reaches from its position: its characters while their
// display width stays within width_limit and their count within
// count_limit.
struct Reach {
    int32_t count = 0;
    int64_t width = 0;
};

Reach reach(const Cell& text, int64_t width_limit, int64_t count_limit = INT64_MAX) {
    Reach r;
    if (cell::type_of(&text) != TYPE_STRING) return r;
    const uint32_t head = series_index(text);
    const uint32_t length = string::length(&text);
    for (uint32_t i = 0; i < length && r.count < count_limit; i++) {
        const int32_t n = char_width(string::char_at(&text, head + i));
        if (r.width + n > width_limit) break;
        r.width += n;
        r.count++;
    }
    return r;
}

int32_t to_int(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The edit state made to agree with the text as it is now: the program
// may have changed or replaced it since the last key. The caret keeps its
// index (within the text); its column and the text's width are measured.
void sync_field(Widget* w, const Cell& text) {
    FieldData& data = field_data(w);
    const int64_t length = cell::type_of(&text) == TYPE_STRING ? string::length(&text) : 0;
    data.caret_index = to_int(std::clamp<int64_t>(data.caret_index, 0, length));
    data.caret_column = to_int(reach(text, INT64_MAX, data.caret_index).width);
    data.text_width = to_int(reach(text, INT64_MAX).width);
}

// The face's text, replaced first by a new empty string when it is none.
Cell field_text(Widget* w) {
    Cell text = field(w, facet::TEXT);
    if (cell::type_of(&text) == TYPE_STRING) return text;
    const stack::TopSaved saved;
    Cell* fresh = string::make_at(stack::push(&shared::none), 16);
    if (Cell* slot = field_slot(w, facet::TEXT)) *slot = *fresh;
    return *fresh;
}

// Whether a code may be typed into a field: a character that is no
// control and no surrogate.
bool typeable(int32_t k) {
    if (k < KEY_SPACE || k == KEY_DELETE || k > 0x10FFFF) return false;
    if (k >= 0x80 && k < 0xA0) return false;      // C1 controls
    if (k >= 0xD800 && k <= 0xDFFF) return false;  // surrogates are no characters
    return true;
}

// cp inserted into the string at a unit index from its head (at most its
// length), in place.
void insert_char(const Cell& text, uint32_t at, uint32_t cp) {
    const node_t node = series_node(text);
    string::append_char(node, cp);  // room, and the width cp needs
    SeriesBuffer* s = series::buffer_of(node);
    const uint32_t unit = string::width(s);
    const uint32_t total = string::total_units(s);
    uint8_t* head = series::head_ptr(s);
    std::memmove(head + static_cast<size_t>(at + 1) * unit, head + static_cast<size_t>(at) * unit,
                 static_cast<size_t>(total - 1 - at) * unit);
    string::write_unit(head + static_cast<size_t>(at) * unit, unit, cp);
}

void remove_char(const Cell& text, uint32_t at) {
    const node_t node = series_node(text);
    const uint32_t unit = string::width(series::buffer_of(node));
    series::remove_bytes_at(node, at * unit, unit);
}

void field_set_up_state(Widget* w) {
    int width = 0, height = 0;
    widget_size(w, width, height);
    const Reach fit = reach(field(w, facet::TEXT), width);
    auto data = std::make_unique<FieldData>();
    data->caret_index = fit.count;
    data->caret_column = to_int(fit.width);
    data->text_width = to_int(fit.width);
    w->kind_data = std::move(data);
}

void field_draw(Widget* w, int column, int row) {
    const uint32_t handle = w->handle;
    w->bottom = w->top + 1;
    uint32_t flags = render_flag::ESCAPES;
    if (w->flags & widget_flag::PASSWORD) flags |= render_flag::MASK;
    render_face(column, row, w, flags);
    // The face's draw block may have destroyed the widget.
    if (!widget_alive(w, handle) || !focused(w)) return;
    sync_field(w, field(w, facet::TEXT));
    place_caret(static_cast<int64_t>(column) + field_data(w).caret_column, row);
}

// A key for the field: answers whether it was handled (and the field
// needs painting).
bool field_key(Widget* w, int32_t k) {
    if (k == 0 || k == KEY_TAB || k == KEY_ENTER) return false;
    const bool handled = k == KEY_LEFT || k == KEY_CTRL_B || k == KEY_RIGHT || k == KEY_CTRL_F ||
                         k == KEY_BACKSPACE || k == KEY_DELETE || typeable(k);
    if (!handled) return false;
    const Cell text = field_text(w);
    sync_field(w, text);
    FieldData& data = field_data(w);
    const uint32_t head = series_index(text);
    const auto length = static_cast<int32_t>(string::length(&text));
    if (k == KEY_LEFT || k == KEY_CTRL_B) {
        if (data.caret_index > 0) {
            data.caret_index--;
            data.caret_column -= char_width(string::char_at(&text, head + data.caret_index));
        }
    } else if (k == KEY_RIGHT || k == KEY_CTRL_F) {
        if (data.caret_index < length) {
            data.caret_column += char_width(string::char_at(&text, head + data.caret_index));
            data.caret_index++;
        }
    } else if (k == KEY_BACKSPACE || k == KEY_DELETE) {
        if (data.caret_index > 0) {
            data.caret_index--;
            const uint32_t at = head + static_cast<uint32_t>(data.caret_index);
            const int32_t n = char_width(string::char_at(&text, at));
            data.caret_column -= n;
            data.text_width -= n;
            remove_char(text, at);
        }
    } else {
        int width = 0, height = 0;
        widget_size(w, width, height);
        const int32_t n = char_width(static_cast<uint32_t>(k));
        // A field that is full refuses the character.
        if (static_cast<int64_t>(width) - n >= data.text_width) {
            insert_char(text, head + static_cast<uint32_t>(data.caret_index), static_cast<uint32_t>(k));
            data.caret_index++;
            data.caret_column += n;
            data.text_width += n;
        }
    }
    return true;
}

void field_event(Widget* w, uint32_t type, const WidgetEvent& event) {
    if (disabled(w)) return;
    if (type == type_code(event::Type::Click)) {
        const Cell text = field_text(w);
        const int64_t at = event.x >= 0 ? static_cast<int64_t>(std::min(event.x, 1e9f)) : 0;
        const Reach r = reach(text, at);
        FieldData& data = field_data(w);
        data.caret_index = r.count;
        data.caret_column = to_int(r.width);
        data.text_width = to_int(reach(text, INT64_MAX).width);
        invalidate(w);
    } else if (type == type_code(event::Type::Key)) {
        if (field_key(w, event.key)) invalidate(w);
    }
}

// ---- button --------------------------------------------------------------------------

void button_draw(Widget* w, int column, int row) {
    render_face(column, row, w, render_flag::ESCAPES | (focused(w) ? render_flag::INVERSE : 0));
}

void button_event(Widget* w, uint32_t type, const WidgetEvent& event) {
    if (disabled(w)) return;
    if (type == type_code(event::Type::Key)) {
        const uint32_t handle = w->handle;
        if (event.key == KEY_SPACE) {
            send_to_widget(w, type_code(event::Type::Click), WidgetEvent{w, event.x, event.y, 0});
            if (!widget_alive(w, handle)) return;
        }
        if (event.key != 0) invalidate(w);
    } else if (type == type_code(event::Type::Focus) || type == type_code(event::Type::Unfocus)) {
        invalidate(w);  // shown inverse only while focused
    }
}

// ---- progress ------------------------------------------------------------------------

void progress_update(Widget* w) {
    const stack::TopSaved saved;
    run_maker(w, "make-progress-ui", stack::push(&shared::none));
}

void progress_draw(Widget* w, int column, int row) { render_face(column, row, w, 0); }

// ---- text list -----------------------------------------------------------------------

TextListData& list_data(Widget* w) {
    auto* data = dynamic_cast<TextListData*>(w->kind_data.get());
    if (!data) {
        w->kind_data = std::make_unique<TextListData>();
        data = static_cast<TextListData*>(w->kind_data.get());
    }
    return *data;
}

int32_t item_count(const Cell& data) {
    switch (cell::type_of(&data)) {
        case TYPE_BLOCK:
        case TYPE_HASH:
            return std::max(0, series::length_of(&data));
        case TYPE_MAP:
            return std::max(0, map::count(&data));
        default:
            return 0;
    }
}

void text_list_update(Widget* w) {
    // Data that shrank under the first visible item would show nothing:
    // the list shows its last page instead.
    TextListData& list = list_data(w);
    const int32_t count = item_count(field(w, facet::DATA));
    if (list.first_line >= count && list.first_line > 0) {
        int width = 0, height = 0;
        widget_size(w, width, height);
        list.first_line = std::max(0, count - std::max(height, 1));
    }
    const stack::TopSaved saved;
    run_maker(w, "make-text-list-ui", stack::push(&shared::none));
}

// The selection moves from old to now: select, then (unless the select
// was done) change, both carrying the new index.
void list_select(Widget* w, const Cell& old, int32_t now) {
    const uint32_t handle = w->handle;
    const WidgetEvent selection{w, 0, 0, now};
    const bool done = dispatch_event(w, type_code(event::Type::Select), selection);
    if (!widget_alive(w, handle)) return;
    // A select actor that chose another entry keeps its choice.
    Cell* selected = field_slot(w, facet::SELECTED);
    if (selected) {
        const bool was_int = cell::type_of(&old) == TYPE_INTEGER;
        const bool is_int = cell::type_of(selected) == TYPE_INTEGER;
        const bool unchanged = was_int ? is_int && integer_value(selected) == integer_value(old) : !is_int;
        if (unchanged) integer::make_at(selected, now);
    }
    w->update(w);
    if (!widget_alive(w, handle)) return;
    invalidate(w);
    if (!done) dispatch_event(w, type_code(event::Type::Change), selection);
}

void text_list_event(Widget* w, uint32_t type, const WidgetEvent& event) {
    if (disabled(w)) return;
    if (type == type_code(event::Type::Focus) || type == type_code(event::Type::Unfocus)) {
        // The highlight shows only while the list has the focus.
        const uint32_t handle = w->handle;
        w->update(w);
        if (widget_alive(w, handle)) invalidate(w);
        return;
    }
    const bool key = type == type_code(event::Type::Key);
    if (!key && type != type_code(event::Type::Click)) return;

    TextListData& list = list_data(w);
    const Cell old = field(w, facet::SELECTED);
    const int32_t count = item_count(field(w, facet::DATA));
    // An entry past the data (the data shrank) counts as the last one.
    int64_t selected = cell::type_of(&old) == TYPE_INTEGER ? integer_value(old) : 0;
    selected = std::clamp<int64_t>(selected, 0, count);
    int64_t now = selected;
    if (key && event.key == KEY_UP) {
        if (selected > 1) {
            now = selected - 1;
            if (now - 1 < list.first_line && list.first_line > 0) list.first_line--;
        }
    } else if (key && event.key == KEY_DOWN) {
        if (selected < count) {
            now = selected + 1;
            int width = 0, height = 0;
            widget_size(w, width, height);
            if (list.first_line < now - height) list.first_line++;
        }
    } else if (!key) {
        if (!(event.y >= 0)) return;  // NaN too
        const int64_t row = static_cast<int64_t>(std::min(event.y, 1e9f));
        now = list.first_line + row + 1;
        // A row below the last item selects nothing.
        if (now > count) return;
    } else {
        return;
    }
    const bool changed = cell::type_of(&old) != TYPE_INTEGER ? !key || now != selected
                                                              : now != integer_value(old);
    if (changed) list_select(w, old, static_cast<int32_t>(now));
}

// ---- group box -----------------------------------------------------------------------

namespace box {
struct Glyphs {
    uint32_t top_left, top_right, bottom_left, bottom_right;
};
constexpr Glyphs SQUARE{0x250C, 0x2510, 0x2514, 0x2518};
constexpr Glyphs ROUND{0x256D, 0x256E, 0x2570, 0x256F};
constexpr uint32_t VERTICAL = 0x2502;
constexpr uint32_t HORIZONTAL = 0x2500;
}  // namespace box

// One border cell, when it lies inside the clip; a colour of 0 keeps the
// cell's foreground.
void put_border(const ClipRect& clip, int64_t x, int64_t y, uint32_t cp, uint32_t color) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    Screen& s = screen();
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    // Refilled with its own background: a wide character cut in two here
    // gives up its other half.
    fill_rect(cx, cy, 1, 1, s.at(cx, cy).background);
    TuiCell& c = s.at(cx, cy);
    c.code_point = cp;
    if (color != 0) c.foreground = color;
}

void group_box_draw(Widget* w, int column, int row) {
    const uint32_t handle = w->handle;
    render_face(column, row, w, render_flag::NO_TEXT);
    if (!widget_alive(w, handle)) return;

    box::Glyphs glyphs = box::SQUARE;
    uint32_t color = 0;
    const Cell options = field(w, facet::OPTIONS);
    if (cell::type_of(&options) == TYPE_BLOCK) {
        const Cell corners_word{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_any_case("border-corners")),
                                UINT32_MAX};
        const Cell color_word{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_any_case("border-color")),
                              UINT32_MAX};
        const Cell corners = *block::find_word_value(&options, &corners_word, false);
        if (named(corners, "round")) glyphs = box::ROUND;
        const Cell border = *block::find_word_value(&options, &color_word, false);
        if (cell::type_of(&border) == TYPE_TUPLE) color = rgb_to_256(tuple_color(&border));
    }

    int width = 0, height = 0;
    widget_size(w, width, height);
    const ClipRect clip = clip_rect(column, row, w);
    if (clip.empty() || width < 1 || height < 1) return;
    const int64_t left = column, top = row;
    const int64_t right = left + width - 1, bottom = top + height - 1;
    for (int64_t x = std::max<int64_t>(left + 1, clip.left); x < right && x < clip.right; x++) {
        put_border(clip, x, top, box::HORIZONTAL, color);
        put_border(clip, x, bottom, box::HORIZONTAL, color);
    }
    for (int64_t y = std::max<int64_t>(top + 1, clip.top); y < bottom && y < clip.bottom; y++) {
        put_border(clip, left, y, box::VERTICAL, color);
        put_border(clip, right, y, box::VERTICAL, color);
    }
    put_border(clip, left, top, glyphs.top_left, color);
    put_border(clip, right, top, glyphs.top_right, color);
    put_border(clip, left, bottom, glyphs.bottom_left, color);
    put_border(clip, right, bottom, glyphs.bottom_right, color);

    const Cell text = field(w, facet::TEXT);
    if (cell::type_of(&text) != TYPE_STRING) return;
    TextStyle title;
    title.flags = render_flag::ESCAPES;
    const Cell font = field(w, facet::FONT);
    if (cell::type_of(&font) == TYPE_OBJECT) title.foreground = font_color(&font);
    paint_text(&text, static_cast<int>(std::min<int64_t>(static_cast<int64_t>(column) + 1, INT_MAX)), row, clip,
               title);
}

// ---- check and radio -----------------------------------------------------------------

// The maker's string becomes the widget's display string.
void display_update(Widget* w, const char* maker) {
    const stack::TopSaved saved;
    Cell* result = stack::push(&shared::none);
    if (!run_maker(w, maker, result)) return;
    if (cell::type_of(result) == TYPE_STRING) w->display = *result;
}

void check_update(Widget* w) { display_update(w, "make-checkbox-ui"); }
void radio_update(Widget* w) { display_update(w, "make-radio-ui"); }

void choice_draw(Widget* w, int column, int row) {
    render_face(column, row, w,
                render_flag::ESCAPES | render_flag::NO_TEXT | (focused(w) ? render_flag::INVERSE : 0));
}

// The face's data after a toggle: none becomes true, a logic! is negated,
// anything else becomes false.
Cell toggled(const Cell& data) {
    if (cell::type_of(&data) == TYPE_NONE) return shared::true_value;
    if (cell::type_of(&data) == TYPE_LOGIC) return logic_cell(logic_value(data) == 0);
    return shared::false_value;
}

// Space or a click on a check box (toggle) or a radio button (set).
void choice_event(Widget* w, uint32_t type, const WidgetEvent& event, bool toggle) {
    if (disabled(w)) return;
    if (type == type_code(event::Type::Focus) || type == type_code(event::Type::Unfocus)) {
        invalidate(w);
        return;
    }
    const bool pressed = (type == type_code(event::Type::Key) && event.key == KEY_SPACE) ||
                         type == type_code(event::Type::Click);
    if (!pressed) return;
    if (Cell* data = field_slot(w, facet::DATA)) *data = toggle ? toggled(*data) : shared::true_value;
    const uint32_t handle = w->handle;
    w->update(w);
    if (!widget_alive(w, handle)) return;
    invalidate(w);
    dispatch_event(w, type_code(event::Type::Change), WidgetEvent{w, event.x, event.y, 0});
}

void check_event(Widget* w, uint32_t type, const WidgetEvent& event) { choice_event(w, type, event, true); }
void radio_event(Widget* w, uint32_t type, const WidgetEvent& event) { choice_event(w, type, event, false); }

}  // namespace

void set_up_base(Widget* w) {
    w->draw = base_draw;
    read_caret_options(w, 0, 0);
}

void set_up_field(Widget* w) {
    w->flags |= widget_flag::CARET;
    field_set_up_state(w);
    w->draw = field_draw;
    w->event = field_event;
}

void set_up_button(Widget* w) {
    w->draw = button_draw;
    w->event = button_event;
}

void set_up_progress(Widget* w) {
    w->update = progress_update;
    w->draw = progress_draw;
    progress_update(w);
}

void set_up_text_list(Widget* w) {
    w->kind_data = std::make_unique<TextListData>();
    w->update = text_list_update;
    w->event = text_list_event;
    text_list_update(w);
}

void set_up_group_box(Widget* w) { w->draw = group_box_draw; }

void set_up_check(Widget* w) {
    w->update = check_update;
    w->draw = choice_draw;
    w->event = check_event;
    check_update(w);
}

void set_up_radio(Widget* w) {
    w->update = radio_update;
    w->draw = choice_draw;
    w->event = radio_event;
    radio_update(w);
}

}  // namespace qel::tui
