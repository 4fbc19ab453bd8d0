// The routines of system/view/platform: the GUI framework's way into the
// back end. Each checks its arguments and hands over to one operation of
// the widgets, the renderer, the text metrics, the draw dialect or the
// event loop. They are named by their field's path, so start-up sets them
// as the platform object's fields once the library has built it.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include "evaluator/routines.hpp"

namespace qel::platform_routines {

// Every routine shares one shape, an array of argument cells in and a cell out, so each fits the
// table's function pointer slot below; make_null_handle's spec takes no argument and declares a
// handle! result.
const Cell* make_null_handle(Cell* const* args);
// Its spec string is empty, so the entry declares neither arguments nor a return type.
const Cell* fetch_all_screens(Cell* const* args);
// The spec takes an integer! screen id and declares a pair! result.
const Cell* get_screen_size(Cell* const* args);
const Cell* size_text(Cell* const* args);
// This routine has the longest spec in the table, seven arguments from owner to part, so args
// reaches further here than in any other routine.
const Cell* on_change_facet(Cell* const* args);
const Cell* update_text(Cell* const* args);
const Cell* update_font(Cell* const* args);
const Cell* update_para(Cell* const* args);
// Besides the face, the spec passes a logic! named empty? to choose between variants of the
// teardown.
const Cell* destroy_view(Cell* const* args);
const Cell* detach_image(Cell* const* args);
const Cell* update_view(Cell* const* args);
const Cell* refresh_window(Cell* const* args);
const Cell* redraw(Cell* const* args);
const Cell* show_window(Cell* const* args);
// The spec takes the face and its parent's handle! and declares a handle! result, the same type
// refresh_window and show_window take.
const Cell* make_view(Cell* const* args);
const Cell* draw_image(Cell* const* args);
const Cell* draw_face(Cell* const* args);
// The spec takes a logic! named no-wait? and declares a logic! result.
const Cell* do_event_loop(Cell* const* args);
// Like fetch_all_screens and toggle_gpu, its spec string is empty.
const Cell* exit_event_loop(Cell* const* args);
const Cell* request_font(Cell* const* args);
const Cell* request_file(Cell* const* args);
const Cell* request_dir(Cell* const* args);
// The spec's third argument is an integer! named type, and arg0 takes any type.
const Cell* text_box_metrics(Cell* const* args);
const Cell* update_scroller(Cell* const* args);
// set_dark_mode takes a face and a logic!; support_dark_mode, declared next, takes nothing and
// declares a logic! result.
const Cell* set_dark_mode(Cell* const* args);
const Cell* support_dark_mode(Cell* const* args);
// Its field path is spelled toggle-GPU, and support_dark_mode's is support-dark-mode?, so the C++
// name is not the field name: entries are matched by path.
const Cell* toggle_gpu(Cell* const* args);

// The platform's start, once the library has run: the back end's own
// set-up, then system/view/platform/init.
void start();

// The macro relies on adjacent string literals joining, so its argument must be a literal; for
// example, QEL_PLATFORM_FIELD("redraw") becomes "system/view/platform/redraw". It is undefined
// after the table so it does not leak into files that include this header.
#define QEL_PLATFORM_FIELD(name) "system/view/platform/" name
// As an inline constexpr array, the table has a single definition however many files include it.
// Its 27 entries follow the declaration order above, and each gives a field path, a spec string,
// the WRITES_RESULT flag, a null slot and the routine. A routine added above needs a matching
// entry here.
inline constexpr routines::Entry platform_routines[] = {
    {QEL_PLATFORM_FIELD("make-null-handle"), "return: [handle!]", routines::WRITES_RESULT, nullptr,
     &make_null_handle},
    {QEL_PLATFORM_FIELD("fetch-all-screens"), "", routines::WRITES_RESULT, nullptr, &fetch_all_screens},
    {QEL_PLATFORM_FIELD("get-screen-size"), "id [integer!] return: [pair!]", routines::WRITES_RESULT, nullptr,
     &get_screen_size},
    {QEL_PLATFORM_FIELD("size-text"), "face [object!] value [any-type!]", routines::WRITES_RESULT, nullptr,
     &size_text},
    {QEL_PLATFORM_FIELD("on-change-facet"),
     "owner [object!] word [any-word!] value [any-type!] action [word!] new [any-type!] index [integer!] "
     "part [integer!]",
     routines::WRITES_RESULT, nullptr, &on_change_facet},
    {QEL_PLATFORM_FIELD("update-text"), "face [object!]", routines::WRITES_RESULT, nullptr, &update_text},
    {QEL_PLATFORM_FIELD("update-font"), "font [object!] flags [integer!]", routines::WRITES_RESULT, nullptr,
     &update_font},
    {QEL_PLATFORM_FIELD("update-para"), "face [object!] flags [integer!]", routines::WRITES_RESULT, nullptr,
     &update_para},
    {QEL_PLATFORM_FIELD("destroy-view"), "face [object!] empty? [logic!]", routines::WRITES_RESULT, nullptr,
     &destroy_view},
    {QEL_PLATFORM_FIELD("detach-image"), "img [image!]", routines::WRITES_RESULT, nullptr, &detach_image},
    {QEL_PLATFORM_FIELD("update-view"), "face [any-type!]", routines::WRITES_RESULT, nullptr, &update_view},
    {QEL_PLATFORM_FIELD("refresh-window"), "h [handle!]", routines::WRITES_RESULT, nullptr, &refresh_window},
    {QEL_PLATFORM_FIELD("redraw"), "face [object!]", routines::WRITES_RESULT, nullptr, &redraw},
    {QEL_PLATFORM_FIELD("show-window"), "id [handle!]", routines::WRITES_RESULT, nullptr, &show_window},
    {QEL_PLATFORM_FIELD("make-view"), "face [object!] parent [handle!] return: [handle!]",
     routines::WRITES_RESULT, nullptr, &make_view},
    {QEL_PLATFORM_FIELD("draw-image"), "image [image!] cmds [block!]", routines::WRITES_RESULT, nullptr,
     &draw_image},
    {QEL_PLATFORM_FIELD("draw-face"), "face [object!] cmds [block!]", routines::WRITES_RESULT, nullptr,
     &draw_face},
    {QEL_PLATFORM_FIELD("do-event-loop"), "no-wait? [logic!] return: [logic!]", routines::WRITES_RESULT,
     nullptr, &do_event_loop},
    {QEL_PLATFORM_FIELD("exit-event-loop"), "", routines::WRITES_RESULT, nullptr, &exit_event_loop},
    {QEL_PLATFORM_FIELD("request-font"), "font [object!] selected [any-type!] mono? [logic!]",
     routines::WRITES_RESULT, nullptr, &request_font},
    {QEL_PLATFORM_FIELD("request-file"),
     "title [any-type!] name [any-type!] filter [any-type!] save? [logic!] multi? [logic!]",
     routines::WRITES_RESULT, nullptr, &request_file},
    {QEL_PLATFORM_FIELD("request-dir"),
     "title [any-type!] dir [any-type!] filter [any-type!] keep? [logic!] multi? [logic!]",
     routines::WRITES_RESULT, nullptr, &request_dir},
    {QEL_PLATFORM_FIELD("text-box-metrics"), "box [object!] arg0 [any-type!] type [integer!]",
     routines::WRITES_RESULT, nullptr, &text_box_metrics},
    {QEL_PLATFORM_FIELD("update-scroller"), "scroller [object!] flags [integer!]", routines::WRITES_RESULT,
     nullptr, &update_scroller},
    {QEL_PLATFORM_FIELD("set-dark-mode"), "face [object!] dark? [logic!]", routines::WRITES_RESULT, nullptr,
     &set_dark_mode},
    {QEL_PLATFORM_FIELD("support-dark-mode?"), "return: [logic!]", routines::WRITES_RESULT, nullptr,
     &support_dark_mode},
    {QEL_PLATFORM_FIELD("toggle-GPU"), "", routines::WRITES_RESULT, nullptr, &toggle_gpu},
};
#undef QEL_PLATFORM_FIELD

}  // namespace qel::platform_routines
