// Widgets and windows of the text-mode back end (see widget.hpp).
#include "view/terminal/widget.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "runtime/error_codes.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/text_metrics.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget_kinds.hpp"

namespace qel::tui {

namespace {

// The slot table behind widget handles. A handle's value holds the slot's
// index in its low bits and the slot's generation above them; freeing a
// slot moves its generation on, so a handle kept from before names nothing.
constexpr uint32_t INDEX_BITS = 20;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t GENERATION_MASK = (1u << (32 - INDEX_BITS)) - 1;

struct Slot {
    Widget* widget = nullptr;
    uint32_t generation = 1;
};

struct Registry {
    std::vector<Slot> slots;
    std::vector<uint32_t> free_slots;
};

Registry& registry() {
    static Registry r;
    return r;
}

uint32_t pack_handle(uint32_t index, uint32_t generation) {
    return ((generation & GENERATION_MASK) << INDEX_BITS) | ((index + 1) & INDEX_MASK);
}

}  // namespace

uint32_t register_widget(Widget* w) {
    Registry& r = registry();
    uint32_t index;
    if (!r.free_slots.empty()) {
        index = r.free_slots.back();
        r.free_slots.pop_back();
    } else {
        if (r.slots.size() >= INDEX_MASK) return 0;  // no room: the face gets no widget
        index = static_cast<uint32_t>(r.slots.size());
        r.slots.emplace_back();
    }
    r.slots[index].widget = w;
    w->handle = pack_handle(index, r.slots[index].generation);
    return w->handle;
}

void unregister_widget(Widget* w) {
    Widget* found = widget_of_handle(w->handle);
    if (found != w) return;
    Registry& r = registry();
    const uint32_t index = (w->handle & INDEX_MASK) - 1;
    r.slots[index].widget = nullptr;
    r.slots[index].generation = (r.slots[index].generation + 1) & GENERATION_MASK;
    if (r.slots[index].generation == 0) r.slots[index].generation = 1;
    r.free_slots.push_back(index);
    w->handle = 0;
}

Widget* widget_of_handle(uint32_t value) {
    const uint32_t slot = value & INDEX_MASK;
    if (slot == 0) return nullptr;
    Registry& r = registry();
    const uint32_t index = slot - 1;
    if (index >= r.slots.size()) return nullptr;
    const Slot& s = r.slots[index];
    if (s.widget == nullptr || pack_handle(index, s.generation) != value) return nullptr;
    return s.widget;
}

void make_widget_handle(const Widget* w, qel::Cell* out) { *out = handle::make(handle::WINDOW, w->handle); }

const qel::Cell* face_field(const qel::Cell* face, uint32_t position) {
    if (!object::is_object_type(cell::type_of(face)) || cell::type_of(face) != TYPE_OBJECT) return &shared::none;
    if (position >= object::field_count(face)) return &shared::none;
    return object::value_at(face, position);
}

Widget* face_widget(const qel::Cell* face) {
    if (cell::type_of(face) != TYPE_OBJECT || object::field_count(face) < facet::COUNT) return nullptr;
    const qel::Cell* state = object::value_at(face, facet::STATE);
    if (cell::type_of(state) != TYPE_BLOCK) return nullptr;
    const node_t node = series_node(state);
    if (series_index(state) >= series::cell_count(node)) return nullptr;
    const qel::Cell* first = series::cells_of(node) + series_index(state);
    if (cell::type_of(first) != TYPE_HANDLE || handle_kind(first) != handle::WINDOW) return nullptr;
    Widget* w = widget_of_handle(handle_value(first));
    // A state block copied into another face names a widget of a different
    // object: that face has none.
    if (w == nullptr || object_context(&w->face) != object_context(face)) return nullptr;
    return w;
}

// ---- faces ---------------------------------------------------------------------------

namespace {

// The kinds of widget that have a set-up of their own; every other type
// of face keeps the default functions.
enum class Kind { Other, Window, Field, Button, Base, Progress, GroupBox, Check, Radio, TextList, RichText };

struct KindName {
    const char* name;
    Kind kind;
};
constexpr KindName KIND_NAMES[] = {
    {"window", Kind::Window},   {"field", Kind::Field}, {"button", Kind::Button}, {"base", Kind::Base},
    {"progress", Kind::Progress}, {"group-box", Kind::GroupBox}, {"check", Kind::Check},
    {"radio", Kind::Radio},     {"text-list", Kind::TextList}, {"rich-text", Kind::RichText},
};

Kind kind_of(uint32_t canonical_symbol) {
    if (canonical_symbol == 0) return Kind::Other;
    for (const KindName& k : KIND_NAMES)
        if (symbol_named(canonical_symbol, k.name)) return k.kind;
    return Kind::Other;
}

// The canonical symbol of a word value, else 0.
uint32_t word_of(const Cell* value) {
    if (!is_any_word(cell::type_of(value))) return 0;
    return static_cast<uint32_t>(symbol::canonical(word_symbol(value)));
}

bool is_true(const Cell* value) { return cell::type_of(value) == TYPE_LOGIC && logic_value(value) != 0; }

// The value cell at a position of the face's state block, or null.
Cell* state_value(const Cell* face, uint32_t position) {
    const Cell* state = face_field(face, facet::STATE);
    if (cell::type_of(state) != TYPE_BLOCK) return nullptr;
    const node_t node = series_node(state);
    const uint32_t at = series_index(state) + position;
    if (at >= series::cell_count(node)) return nullptr;
    return series::cells_of(node) + at;
}

// The changed-field mask of the face's state block.
uint32_t change_mask(const Cell* face) {
    const Cell* mask = state_value(face, 1);
    return mask && cell::type_of(mask) == TYPE_INTEGER ? static_cast<uint32_t>(integer_value(mask)) : 0;
}

void set_change_mask(const Cell* face, uint32_t bits) {
    Cell* mask = state_value(face, 1);
    if (mask && cell::type_of(mask) == TYPE_INTEGER) integer_value(mask) = static_cast<int32_t>(bits);
}

void no_update(Widget*) {}
void no_draw(Widget*, int, int) {}
void no_event(Widget*, uint32_t, const WidgetEvent&) {}

DispatchFn dispatch = nullptr;

// The widget flags a face's flags facet gives (raises for a word that is
// no face flag).
uint32_t flags_of_face(const Cell* face) {
    const uint32_t face_flags = get_flags(face_field(face, facet::FLAGS));
    uint32_t flags = 0;
    if (face_flags & face_flag::ALL_OVER) flags |= widget_flag::ALL_OVER;
    if (face_flags & face_flag::FOCUSABLE) flags |= widget_flag::FOCUSABLE;
    if (face_flags & face_flag::PASSWORD) flags |= widget_flag::PASSWORD;
    if (face_flags & face_flag::FULLSCREEN) flags |= widget_flag::FULL_SCREEN;
    return flags;
}

// The two components of a pair! or point2D!; false for anything else.
bool xy_of(const Cell* value, float& x, float& y) {
    if (cell::type_of(value) == TYPE_PAIR) {
        x = static_cast<float>(pair_x(value));
        y = static_cast<float>(pair_y(value));
        return true;
    }
    if (cell::type_of(value) == TYPE_POINT2D) {
        x = point_coord(value, 0);
        y = point_coord(value, 1);
        return true;
    }
    return false;
}

// The focus moves without a word to anyone: window activation and the
// first focusable widget of a window being made.
void move_focus(Widget* w) {
    Screen& s = screen();
    if (s.focused && s.focused != w) s.focused->flags &= ~widget_flag::FOCUSED;
    s.focused = w;
    if (w) w->flags |= widget_flag::FOCUSED;
}

// A window widget's Window record, appended to the list as the newest.
void create_window(Widget* w) {
    Screen& s = screen();
    if (w->flags & widget_flag::FULL_SCREEN) {
        s.full_screen = true;
        set_full_screen(true);
    }
    if (s.focused == nullptr) move_focus(w);
    auto* window = new Window;
    window->left = w->left;
    window->top = w->top;
    window->right = w->right;
    window->bottom = w->bottom;
    window->widget = w;
    w->window = window;
    s.windows.push_back(window);
    w->draw = no_draw;
}

// The set-up of the widget's kind; every other type of face keeps the
// default functions.
void set_up_kind(Widget* w, Kind kind) {
    switch (kind) {
        case Kind::Window:
            create_window(w);
            break;
        case Kind::RichText:
            set_up_rich_text(w);
            break;
        case Kind::Field:
            set_up_field(w);
            break;
        case Kind::Button:
            set_up_button(w);
            break;
        case Kind::Base:
            set_up_base(w);
            break;
        case Kind::Progress:
            set_up_progress(w);
            break;
        case Kind::GroupBox:
            set_up_group_box(w);
            break;
        case Kind::Check:
            set_up_check(w);
            break;
        case Kind::Radio:
            set_up_radio(w);
            break;
        case Kind::TextList:
            set_up_text_list(w);
            break;
        case Kind::Other:
            break;
    }
}

// A window leaves the list; the last one left, if any, becomes current.
void close_window(Widget* w) {
    Screen& s = screen();
    Window* window = w->window;
    w->window = nullptr;
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), window), s.windows.end());
    if (s.current == window) s.current = nullptr;
    delete window;
    if (!s.windows.empty()) activate_window(s.windows.back());
}

// Nothing keeps the widget after this: its timers stop, and its window,
// the focus, the pointer records and its parent's count let go of it.
void free_widget(Widget* w) {
    Screen& s = screen();
    remove_timers(w);
    Window* own = window_of(w);
    if (w->window) {
        close_window(w);
    } else if (own && (w->flags & widget_flag::CARET) && own->caret_count > 0) {
        own->caret_count--;
    }
    for (Window* window : s.windows)
        if (window->focused == w) window->focused = nullptr;
    if (s.focused == w) s.focused = nullptr;
    if (s.hovered == w) s.hovered = nullptr;
    if (s.captured == w) s.captured = nullptr;
    s.pressed.erase(std::remove(s.pressed.begin(), s.pressed.end(), w), s.pressed.end());
    if (w->parent && w->parent->children > 0) w->parent->children--;
    unregister_widget(w);
    delete w;
}

// Removes a face (the same object) from a block read from its head, as
// the parent blocks of fonts and paras are. Answers whether the block is
// empty afterwards.
bool remove_face_from(Cell* block, const Cell* face) {
    const node_t node = series_node(block);
    const uint32_t n = series::cell_count(node);
    Cell* cells = series::cells_of(node);
    for (uint32_t i = 0; i < n; i++) {
        if (cell::type_of(cells + i) != TYPE_OBJECT || object_context(cells + i) != object_context(face)) continue;
        std::memmove(cells + i, cells + i + 1, static_cast<size_t>(n - i - 1) * sizeof(Cell));
        block::set_tail_index(block, n - 1);
        if (series_index(block) > i) series_index(block)--;
        return n == 1;
    }
    return n == 0;
}

// The face leaves the parent blocks of its font and para; a font no face
// uses any more gives up its handle state.
void unlink_font_and_para(const Cell* face) {
    Cell* font = object::value_at(face, facet::FONT);
    if (cell::type_of(font) == TYPE_OBJECT && object::field_count(font) >= font_field::COUNT) {
        Cell* parent = object::value_at(font, font_field::PARENT);
        if (cell::type_of(parent) == TYPE_BLOCK && remove_face_from(parent, face)) free_font(font);
    }
    Cell* para = object::value_at(face, facet::PARA);
    if (cell::type_of(para) == TYPE_OBJECT && object::field_count(para) >= para_field::COUNT) {
        Cell* parent = object::value_at(para, para_field::PARENT);
        if (cell::type_of(parent) == TYPE_BLOCK) remove_face_from(parent, face);
    }
}

// Destroys the widget and, first, those of the faces in its face's pane.
// Nothing here allocates or runs user code, but the face is held on the
// argument stack all the same. The handle is given up before the pane is
// walked, so a face found again below (a pane that holds an ancestor) has
// no widget any more and ends the walk.
void destroy_tree(Widget* w) {
    const stack::TopSaved saved;
    Cell* face = stack::push(&w->face);
    const uint32_t handle = w->handle;
    unlink_font_and_para(face);
    unregister_widget(w);
    Cell* pane = object::value_at(face, facet::PANE);
    if (cell::type_of(pane) == TYPE_BLOCK) {
        Cell* pane_copy = stack::push(pane);
        for (uint32_t i = series_index(pane_copy); i < series::cell_count(series_node(pane_copy)); i++) {
            Cell* child_face = series::cells_of(series_node(pane_copy)) + i;
            if (Widget* child = face_widget(child_face)) destroy_tree(child);
        }
    }
    // Widgets made under this one whose faces are no longer in its pane go
    // with it.
    while (w->children > 0) {
        Widget* child = nullptr;
        for (Slot& slot : registry().slots)
            if (slot.widget && slot.widget->parent == w) child = slot.widget;
        if (!child) break;
        destroy_tree(child);
    }
    free_widget(w);
    // The state block still names the freed widget: it goes.
    const Cell* first = state_value(face, 0);
    if (first && cell::type_of(first) == TYPE_HANDLE && handle_kind(first) == handle::WINDOW &&
        handle_value(first) == handle)
        *object::value_at(face, facet::STATE) = shared::none;
}

bool is_series_change(const Cell* action) {
    static const char* const ACTIONS[] = {"remove", "clear", "take", "inserted", "appended"};
    const uint32_t word = word_of(action);
    for (const char* name : ACTIONS)
        if (symbol_named(word, name)) return true;
    return false;
}

// A text list's data changed by an insertion or removal: its first line
// and its selected entry stay within the data.
void keep_list_within_data(Widget* w, const Cell* face, int32_t index, int32_t part) {
    const Cell* data = face_field(face, facet::DATA);
    if (!is_block_like(cell::type_of(data))) return;
    const int32_t length = std::max(0, block::length(data));
    if (auto* list = dynamic_cast<TextListData*>(w->kind_data.get())) {
        if (index <= 0 && part >= length)
            list->first_line = 0;
        else if (list->first_line > index)
            list->first_line = std::max(0, index);
    }
    Cell* selected = object::value_at(face, facet::SELECTED);
    if (cell::type_of(selected) == TYPE_INTEGER) {
        const int64_t limit = std::max<int64_t>(0, static_cast<int64_t>(length) - part);
        if (integer_value(selected) > limit) integer_value(selected) = static_cast<int32_t>(limit);
    }
}

// Sets system/view/auto-sync? to false for the lifetime of the guard and
// gives it back its value afterwards, error or not. The value is kept on
// the argument stack, where the collector sees it: the caller holds a
// TopSaved made before the guard.
class AutoSyncOff {
public:
    AutoSyncOff() {
        Cell* field = system_object::field({"view", "auto-sync?"});
        if (!field) return;
        saved_ = stack::push(field);
        *field = shared::false_value;
    }
    ~AutoSyncOff() {
        if (!saved_) return;
        // Looked up again: the update may have moved the view object's values.
        if (Cell* field = system_object::field({"view", "auto-sync?"})) *field = *saved_;
    }
    AutoSyncOff(const AutoSyncOff&) = delete;
    AutoSyncOff& operator=(const AutoSyncOff&) = delete;

private:
    Cell* saved_ = nullptr;
};

}  // namespace

void set_dispatch(DispatchFn fn) { dispatch = fn; }

bool widget_alive(const Widget* w, uint32_t handle) { return w != nullptr && widget_of_handle(handle) == w; }

bool dispatch_event(Widget* w, uint32_t type, const WidgetEvent& event) {
    if (!dispatch || cell::type_of(&w->face) != TYPE_OBJECT) return false;
    return dispatch(w, type, event);
}

bool send_to_widget(Widget* w, uint32_t type, const WidgetEvent& event) {
    if (!w || (w->flags & widget_flag::DISABLED)) return false;
    const uint32_t handle = w->handle;
    if (w->event) w->event(w, type, event);
    if (!widget_alive(w, handle)) return false;
    return dispatch_event(w, type, event);
}

Window* window_of(Widget* w) {
    while (w && !w->window) w = w->parent;
    return w ? w->window : nullptr;
}

void for_each_widget(void (*fn)(Widget* w, void* data), void* data) {
    for (Slot& slot : registry().slots)
        if (slot.widget) fn(slot.widget, data);
}

bool rate_interval(const Cell* rate, int32_t& ms) {
    switch (cell::type_of(rate)) {
        case TYPE_NONE:
            return false;
        case TYPE_INTEGER:
            if (integer_value(rate) > 0) {
                ms = 1000 / integer_value(rate);
                return true;
            }
            break;
        case TYPE_TIME: {
            const double seconds = cell::get_double(rate);
            if (seconds > 0) {  // false for a NaN too
                const double millis = seconds * 1000.0;
                ms = millis >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(millis);
                return true;
            }
            break;
        }
        default:
            break;
    }
    const Cell* value = stack::push(rate);
    err::raise(err::INVALID_FACET_TYPE, value);
}

void set_rate(Widget* w, const Cell* rate) {
    int32_t ms = 0;
    const bool on = rate_interval(rate, ms);
    remove_timer(w);
    if (on) add_timer(w, ms);
}

Widget* make_view(const Cell* face, Widget* parent, Cell* out_handle) {
    *out_handle = shared::none;
    if (cell::type_of(face) != TYPE_OBJECT || object::field_count(face) < facet::COUNT) return nullptr;
    // What may raise comes first, before anything is made.
    uint32_t flags = flags_of_face(face);
    int32_t interval = 0;
    const bool timed = rate_interval(face_field(face, facet::RATE), interval);

    const uint32_t type = word_of(face_field(face, facet::TYPE));
    const Kind kind = kind_of(type);
    Cell* offset = object::value_at(face, facet::OFFSET);
    pair_to_point(offset);
    float x = 0, y = 0;
    if (kind == Kind::Window) {
        // A window stands at the top-left corner of the terminal, and its
        // face says so.
        if (cell::type_of(offset) == TYPE_POINT2D) {
            set_point_coord(offset, 0, 0);
            set_point_coord(offset, 1, 0);
        }
    } else {
        xy_of(offset, x, y);
    }
    const Cell* size = face_field(face, facet::SIZE);
    float width = 0, height = 0;
    xy_of(size, width, height);
    if (cell::type_of(size) == TYPE_PAIR) flags |= widget_flag::SIZE_IS_PAIR;
    if (!is_true(face_field(face, facet::VISIBLE))) flags |= widget_flag::HIDDEN;
    if (!is_true(face_field(face, facet::ENABLED))) flags |= widget_flag::DISABLED;

    auto* w = new Widget;
    if (register_widget(w) == 0) {
        delete w;
        return nullptr;
    }
    w->type_symbol = type;
    w->flags = flags;
    w->left = x;
    w->top = y;
    w->right = x + width;
    w->bottom = y + height;
    w->update = no_update;
    w->draw = draw_face;
    w->event = no_event;
    w->face = *face;
    w->display = shared::none;
    w->parent = parent;
    if (parent) parent->children++;
    try {
        set_up_kind(w, kind);
    } catch (...) {
        // A set-up that raises (a rich text's bad data) leaves no widget.
        free_widget(w);
        throw;
    }

    if (parent) {
        Screen& s = screen();
        if (Window* window = window_of(w)) {
            window->left = std::min(window->left, w->left);
            window->top = std::min(window->top, w->top);
            window->right = std::max(window->right, w->right);
            window->bottom = std::max(window->bottom, w->bottom);
            if (w->flags & widget_flag::CARET) window->caret_count++;
        }
        Window* newest = s.windows.empty() ? nullptr : s.windows.back();
        if (newest && newest->focused == nullptr && (w->flags & widget_flag::FOCUSABLE)) {
            newest->focused = w;
            // The window has, or is about to get, the focus: it passes on.
            if (s.focused == nullptr || s.focused == newest->widget || s.current == newest) move_focus(w);
        }
        const Cell* image = face_field(face, facet::IMAGE);
        if (cell::type_of(image) == TYPE_IMAGE) face_image_cells(w, image);
    }
    if (timed) add_timer(w, interval);
    make_widget_handle(w, out_handle);
    return w;
}

void update_view(const Cell* face) {
    Widget* w = face_widget(face);
    if (!w) return;
    const uint32_t handle = w->handle;
    const uint32_t changes = change_mask(face);
    Screen& s = screen();

    if (changes & change_bit::RATE) set_rate(w, face_field(face, facet::RATE));
    if ((changes & change_bit::OFFSET) && !w->window) {
        float x, y;
        if (xy_of(face_field(face, facet::OFFSET), x, y)) {
            w->right = x + (w->right - w->left);
            w->bottom = y + (w->bottom - w->top);
            w->left = x;
            w->top = y;
        }
    }
    if (changes & change_bit::SIZE) {
        const Cell* size = face_field(face, facet::SIZE);
        float width, height;
        if (xy_of(size, width, height)) {
            w->right = w->left + width;
            w->bottom = w->top + height;
            if (cell::type_of(size) == TYPE_PAIR)
                w->flags |= widget_flag::SIZE_IS_PAIR;
            else
                w->flags &= ~widget_flag::SIZE_IS_PAIR;
            if (w->window) set_window_extent(w);
        }
    }
    if ((changes & change_bit::SELECTED) && w->window) {
        const Cell* selected = face_field(face, facet::SELECTED);
        const uint32_t t = cell::type_of(selected);
        if (t == TYPE_OBJECT || t == TYPE_NONE) {
            Widget* target = t == TYPE_OBJECT ? face_widget(selected) : nullptr;
            if (t == TYPE_NONE || target) {
                if (s.current == w->window) {
                    set_focus(target);  // sends events: user code runs
                    if (!widget_alive(w, handle)) return;
                } else {
                    w->window->focused = target;
                }
            }
        }
    }
    if (changes & (change_bit::ENABLED | change_bit::VISIBLE)) {
        w->flags &= ~(widget_flag::DISABLED | widget_flag::HIDDEN);
        if (!is_true(face_field(face, facet::ENABLED))) w->flags |= widget_flag::DISABLED;
        if (!is_true(face_field(face, facet::VISIBLE))) w->flags |= widget_flag::HIDDEN;
    }
    if (changes & change_bit::FLAGS) {
        const uint32_t flags = flags_of_face(face);
        constexpr uint32_t FOLLOWED = widget_flag::ALL_OVER | widget_flag::PASSWORD;
        w->flags = (w->flags & ~FOLLOWED) | (flags & FOLLOWED);
    }
    if (changes & change_bit::IMAGE) face_image_cells(w, face_field(face, facet::IMAGE));
    // The data bit needs nothing here: the kind's update function reads
    // the data.
    {
        const stack::TopSaved saved;
        const AutoSyncOff quiet;
        if (w->update) w->update(w);
    }
    if (!widget_alive(w, handle)) return;
    invalidate(w);
    set_change_mask(face, 0);
}

void update_facet(const Cell* face, const Cell* word, const Cell* action, const Cell* new_value, int32_t index,
                  int32_t part) {
    Widget* w = face_widget(face);
    if (!w) return;
    const uint32_t field = word_of(word);
    if (symbol_named(field, "pane")) return;
    if (symbol_named(field, "data")) {
        if (symbol_named(w->type_symbol, "text-list")) {
            if (is_series_change(action)) keep_list_within_data(w, face, index, part);
        } else if ((symbol_named(w->type_symbol, "drop-list") || symbol_named(w->type_symbol, "drop-down")) && part == 0) {
            return;
        }
    }
    update_view(face);
}

void destroy_view(const Cell* face) {
    if (Widget* w = face_widget(face)) destroy_widget(w);
}

void destroy_widget(Widget* w) {
    destroy_tree(w);
    Screen& s = screen();
    if (!s.windows.empty() && s.current) invalidate(s.current->widget);
}

void update_para(const Cell* face) {
    if (!face_widget(face)) return;
    set_change_mask(face, change_mask(face) | change_bit::PARA);
}

void free_font(const Cell* font) {
    if (cell::type_of(font) != TYPE_OBJECT || object::field_count(font) < font_field::COUNT) return;
    *object::value_at(font, font_field::STATE) = shared::none;
}

void set_focus(Widget* w) {
    Screen& s = screen();
    const uint32_t handle = w ? w->handle : 0;
    if (Widget* old = s.focused) {
        old->flags &= ~widget_flag::FOCUSED;
        s.focused = nullptr;
        send_to_widget(old, static_cast<uint32_t>(event::Type::Unfocus), WidgetEvent{old, 0, 0, 0});
        // The handler may have destroyed the widget that was to get the focus.
        if (w && !widget_alive(w, handle)) w = nullptr;
    }
    if (s.current) s.current->focused = w;
    s.focused = w;
    if (!w) return;
    w->flags |= widget_flag::FOCUSED;
    send_to_widget(w, static_cast<uint32_t>(event::Type::Focus), WidgetEvent{w, 0, 0, 0});
}

void activate_window(Window* window) {
    Screen& s = screen();
    s.current = window;
    move_focus(window->focused ? window->focused : window->widget);
    if (window->caret_count == 0 && gui_active()) hide_cursor();
    s.hovered = nullptr;
    s.captured = nullptr;
    s.pressed.clear();
}

void show_window(const Cell* face) {
    Widget* w = face_widget(face);
    if (!w || !w->window) return;
    activate_window(w->window);
    invalidate(w);
}

void redraw(const Cell* face) {
    if (Widget* w = face_widget(face)) invalidate(w);
}

const std::vector<Window*>& windows() { return screen().windows; }
Window* current_window() { return screen().current; }
Widget* focused_widget() { return screen().focused; }

void invalidate(Widget* w) {
    Screen& s = screen();
    if (!w) w = s.focused;
    if (!w) return;
    Window* window = window_of(w);
    if (window && window == s.current) s.dirty = true;
}

bool symbol_named(uint32_t canonical_symbol, const char* name) {
    if (canonical_symbol == 0) return false;
    const size_t length = std::strlen(name);
    const int32_t id = symbol::find(name, length);
    if (id != 0) return static_cast<int32_t>(canonical_symbol) == symbol::canonical(id);
    // Never spelled exactly so: the symbol's own spelling may still differ
    // from the name in letter case alone.
    const node_t spelling = symbol_name_node(symbol::cell(static_cast<int32_t>(canonical_symbol)));
    const SeriesBuffer* b = series::buffer_of(spelling);
    if (b->tail - b->head != length) return false;
    const uint8_t* bytes = series::data(const_cast<SeriesBuffer*>(b)) + b->head;
    for (size_t i = 0; i < length; i++)
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace qel::tui
