// The routines of system/view/platform (see platform_routines.hpp).
#include "view/terminal/platform_routines.hpp"

#include "datatypes/handle.hpp"
#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "runtime/errors.hpp"
#include "runtime/owner.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/draw.hpp"
#include "view/terminal/event_loop.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/text_metrics.hpp"
#include "view/terminal/widget.hpp"

namespace qel::platform_routines {

namespace {

// Answers one of the two shared logic cells, so nothing is pushed on the stack.
const Cell* logic(bool v) { return v ? &shared::true_value : &shared::false_value; }

// The type word of a face is the one named.
bool face_is(const Cell* face, const char* type_name) {
    // Only a word in the TYPE facet can match; it is compared through its canonical symbol rather
    // than its own spelling.
    const Cell* type = tui::face_field(face, tui::facet::TYPE);
    return cell::type_of(type) == TYPE_WORD && tui::symbol_named(symbol::canonical(word_symbol(type)), type_name);
}

// The widget a handle! argument names, or null.
tui::Widget* handle_widget(const Cell* h) { return tui::widget_of_handle(handle_value(h)); }

}  // namespace

// The result lives on the stack: a none cell is pushed first and then overwritten with a handle of
// kind NONE and value 0.
const Cell* make_null_handle(Cell* const*) {
    Cell* out = stack::push(&shared::none);
    *out = handle::make(handle::NONE, 0);
    return out;
}

// There is no list of screens to fetch here, so the answer is none.
const Cell* fetch_all_screens(Cell* const*) { return &shared::none; }

// The out cell is pushed before the call, so get_screen_size fills a stack cell that stays put
// while it measures.
const Cell* get_screen_size(Cell* const*) {
    Cell* out = stack::push(&shared::none);
    tui::get_screen_size(out);
    return out;
}

// A string in args[1] is measured as it is, and none takes the face's TEXT facet instead. Any
// other type raises INVALID_TYPE. When the text found is not a string, for example a face without
// text, the answer is none and nothing is pushed.
const Cell* size_text(Cell* const* args) {
    const Cell* value = args[1];
    const Cell* text;
    switch (cell::type_of(value)) {
        case TYPE_STRING: text = value; break;
        case TYPE_NONE: text = tui::face_field(args[0], tui::facet::TEXT); break;
        default: err::raise_with_type(err::INVALID_TYPE, cell::type_of(value));
    }
    if (cell::type_of(text) != TYPE_STRING) return &shared::none;
    Cell* out = stack::push(&shared::none);
    tui::get_text_size(text, out);
    return out;
}

const Cell* update_font(Cell* const* args) {
    tui::update_font(args[0], integer_value(args[1]));
    return &shared::none;
}

// Only a rich-text face is accepted. Any other face raises FACE_TYPE with its type word. A box
// whose TEXT is not a string answers none.
const Cell* text_box_metrics(Cell* const* args) {
    const Cell* box = args[0];
    if (!face_is(box, "rich-text")) {
        const Cell type = *tui::face_field(box, tui::facet::TYPE);
        err::raise(err::FACE_TYPE, &type);
    }
    if (cell::type_of(tui::face_field(box, tui::facet::TEXT)) != TYPE_STRING) return &shared::none;
    Cell* out = stack::push(&shared::none);
    tui::text_box_metrics(box, args[1], integer_value(args[2]), out);
    return out;
}

// A none in args[4] reaches update_facet as null, meaning no fresh value. args[2] is not passed
// on, and args[5] and args[6] go on as integers.
const Cell* on_change_facet(Cell* const* args) {
    const Cell* fresh = cell::type_of(args[4]) == TYPE_NONE ? nullptr : args[4];
    tui::update_facet(args[0], args[1], args[3], fresh, integer_value(args[5]), integer_value(args[6]));
    return &shared::none;
}

// The index -1 goes to get_text_alt, which gui.hpp lists among the hooks with nothing to do here.
const Cell* update_text(Cell* const* args) {
    tui::get_text_alt(args[0], -1);
    return &shared::none;
}

const Cell* update_para(Cell* const* args) {
    tui::update_para(args[0]);
    return &shared::none;
}

// The window test runs before destroy_view, while the face can still be asked for its widget. The
// quit message is posted only when args[1] is true.
const Cell* destroy_view(Cell* const* args) {
    // A window whose view ran a blocking loop ends that loop as it closes.
    const bool window = face_is(args[0], "window") && tui::face_widget(args[0]) != nullptr;
    tui::destroy_view(args[0]);
    if (window && logic_value(args[1]) != 0) tui::post_quit_msg();
    return &shared::none;
}

const Cell* detach_image(Cell* const* args) {
    owner::remove_deep(args[0]);
    return &shared::none;
}

// A block is checked as a whole, then updated face by face. A single object is updated unless it
// is the screen face. Any other type raises INVALID_TYPE.
const Cell* update_view(Cell* const* args) {
    const Cell* face = args[0];
    const uint32_t t = cell::type_of(face);
    if (t == TYPE_BLOCK) {
        // Every element is checked before any face is updated.
        const uint32_t n = series::length_of(face);
        for (uint32_t i = 0; i < n; i++) {
            const Cell* e = series::cells_of(series_node(*face)) + series_index(*face) + i;
            if (cell::type_of(e) != TYPE_OBJECT) err::raise_with_type(err::INVALID_TYPE, cell::type_of(e));
        }
        const stack::TopSaved saved;
        // The length is read again on every pass because an update may shorten the block. The type
        // is checked again because an element may have been replaced.
        for (uint32_t i = 0; i < n && i < series::length_of(face); i++) {
            // Each face goes onto the stack: an update may run code that
            // moves the block's cells.
            Cell* e = stack::push(series::cells_of(series_node(*face)) + series_index(*face) + i);
            if (cell::type_of(e) == TYPE_OBJECT &&
                cell::type_of(tui::face_field(e, tui::facet::STATE)) == TYPE_BLOCK)
                tui::update_view(e);
        }
        return &shared::none;
    }
    if (t != TYPE_OBJECT) err::raise_with_type(err::INVALID_TYPE, t);
    if (!face_is(face, "screen")) tui::update_view(face);
    return &shared::none;
}

// A handle with no widget does nothing. Otherwise the widget's face is pushed, so redraw gets a
// stack cell rather than the widget's own field.
const Cell* refresh_window(Cell* const* args) {
    if (tui::Widget* w = handle_widget(args[0])) {
        const stack::TopSaved saved;
        tui::redraw(stack::push(&w->face));
    }
    return &shared::none;
}

// Only a face that has a widget is redrawn.
const Cell* redraw(Cell* const* args) {
    if (tui::face_widget(args[0])) tui::redraw(args[0]);
    return &shared::none;
}

const Cell* show_window(Cell* const* args) {
    if (tui::Widget* w = handle_widget(args[0])) {
        const stack::TopSaved saved;
        tui::show_window(stack::push(&w->face));
    }
    return &shared::none;
}

// args[1] becomes the parent widget, or null when the handle names none.
const Cell* make_view(Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    tui::make_view(args[0], handle_widget(args[1]), out);
    return out;
}

const Cell* draw_image(Cell* const* args) {
    const Cell* image = args[0];
    // An image with zero width or height is neither drawn nor reported as changed.
    if (image_width(image) == 0 || image_height(image) == 0) return &shared::none;
    tui::draw::os_do_draw(image, args[1]);
    // The whole image changed.
    owner::check_change(image, words::w_poke, &shared::none, -1, -1);
    return &shared::none;
}

const Cell* draw_face(Cell* const* args) {
    // The flags are read from the face's FLAGS facet even when the face has no widget and nothing
    // is drawn.
    const uint32_t flags = tui::get_flags(tui::face_field(args[0], tui::facet::FLAGS));
    if (tui::Widget* w = tui::face_widget(args[0])) tui::os_draw_face(w, args[1], flags);
    return &shared::none;
}

const Cell* request_font(Cell* const* args) {
    tui::request_font(args[0], args[1], logic_value(args[2]) != 0);
    // The answer is unset, unlike the none of the other hooks.
    return &shared::unset;
}

namespace {

// A requester of TUI-helpers with the routine's five arguments; none when
// the helpers have none.
const Cell* run_requester(const char* field, Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    Cell values[5];
    // The first five argument cells are copied into a local array and passed by value. When the
    // helpers object or field is missing, or the call fails, the answer stays none.
    for (int i = 0; i < 5; i++) values[i] = *args[i];
    if (!object::call_global_field("TUI-helpers", field, values, 5, out)) *out = shared::none;
    return out;
}

}  // namespace

const Cell* request_file(Cell* const* args) { return run_requester("request-file", args); }
const Cell* request_dir(Cell* const* args) { return run_requester("request-dir", args); }

const Cell* update_scroller(Cell* const* args) {
    tui::update_scroller(args[0], integer_value(args[1]));
    return &shared::none;
}

const Cell* set_dark_mode(Cell* const* args) {
    if (tui::Widget* w = tui::face_widget(args[0]))
        tui::set_dark_mode(w, logic_value(args[1]) != 0, face_is(args[0], "window"));
    return &shared::none;
}

const Cell* support_dark_mode(Cell* const*) { return logic(tui::support_dark_mode()); }

// There is no GPU path to switch, so the call just answers none.
const Cell* toggle_gpu(Cell* const*) { return &shared::none; }

// The wait flag comes from args[0], and the result of do_events comes back as a logic cell.
const Cell* do_event_loop(Cell* const* args) { return logic(tui::do_events(logic_value(args[0]) != 0)); }

const Cell* exit_event_loop(Cell* const*) {
    // Posting the quit message ends a running do_events loop, the same way a closing window does.
    tui::post_quit_msg();
    return &shared::none;
}

// gui_init always runs first. The platform's init function is then called only if
// system/view/platform/init exists and is a function. The function and a word named init are
// pushed so they stay on the stack during the call, which passes no values.
void start() {
    tui::gui_init();
    const Cell* init = system_object::field({"view", "platform", "init"});
    if (!init || cell::type_of(init) != TYPE_FUNCTION) return;
    const stack::TopSaved saved;
    const Cell* fn = stack::push(init);
    Cell* name = stack::push(&shared::none);
    *name = Cell{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr("init")), UINT32_MAX};
    object::call_with_values(*fn, name, nullptr, 0);
}

}  // namespace qel::platform_routines
