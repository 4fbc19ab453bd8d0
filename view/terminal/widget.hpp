// Widgets: the back end's own record of every shown face, and its windows.
//
// A face that is shown gets a widget: its kind (the face's type word), its
// rectangle in cells relative to its parent widget, its flags, what the
// renderer paints for it (image cells, a display string, kind data) and the
// three functions that give it behaviour (update, draw, event). The face's
// state block holds, first, a handle! naming the widget. A handle is a
// checked id into the registry's slot table, never an address: a handle
// that is stale (its widget was destroyed), copied into another face, or
// made up names no widget.
//
// A window face gets a widget and a Window record: its extent (the union of
// its widgets' rectangles), its focused widget and how many of its widgets
// show a caret. The screen keeps the open windows in opening order; the
// current window is the one painted.
//
// Faces are read by field position; the field orders of face!, font! and
// para! are fixed (facet below).
//
// Layer: view/ (the text-mode back end); reaches down to datatypes/ and
// runtime/, and up to nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/cell.hpp"
#include "view/terminal/screen.hpp"

namespace qel::tui {

// Field positions (zero-based) of a face! object.
namespace facet {
constexpr uint32_t TYPE = 0, OFFSET = 1, SIZE = 2, TEXT = 3, IMAGE = 4, COLOR = 5, MENU = 6, DATA = 7,
                   ENABLED = 8, VISIBLE = 9, SELECTED = 10, FLAGS = 11, OPTIONS = 12, PARENT = 13, PANE = 14,
                   STATE = 15, RATE = 16, EDGE = 17, PARA = 18, FONT = 19, ACTORS = 20, EXTRA = 21, DRAW = 22,
                   ON_CHANGE = 23, ON_DEEP_CHANGE = 24;
constexpr uint32_t COUNT = 25;
}  // namespace facet

// Field positions of a font! object.
namespace font_field {
constexpr uint32_t NAME = 0, SIZE = 1, STYLE = 2, ANGLE = 3, COLOR = 4, ANTI_ALIAS = 5, SHADOW = 6, STATE = 7,
                   PARENT = 8, ON_CHANGE = 9, ON_DEEP_CHANGE = 10;
constexpr uint32_t COUNT = 11;
}  // namespace font_field

// Field positions of a para! object.
namespace para_field {
constexpr uint32_t ORIGIN = 0, PADDING = 1, SCROLL = 2, ALIGN = 3, V_ALIGN = 4, WRAP = 5, PARENT = 6,
                   ON_CHANGE = 7;
constexpr uint32_t COUNT = 8;
}  // namespace para_field

// Bits of a widget's flags word (apart from the face flag bits of a face's
// flags facet).
namespace widget_flag {
constexpr uint32_t SIZE_IS_PAIR = 0x10000;     // the face's size was a pair!
constexpr uint32_t HIDDEN = 0x20000;           // neither painted nor hit
constexpr uint32_t DISABLED = 0x40000;         // receives no events
constexpr uint32_t ALL_OVER = 0x100000;        // face flag all-over
constexpr uint32_t CARET = 0x200000;           // shows a caret
constexpr uint32_t FOCUSABLE = 0x400000;       // face flag focusable
constexpr uint32_t LEFT_BY_POINTER = 0x1000000;  // the pointer left it while it held the capture
constexpr uint32_t FOCUSED = 0x2000000;        // has the keyboard focus
constexpr uint32_t PASSWORD = 0x10000000;      // characters show as "*"
constexpr uint32_t FULL_SCREEN = 0x40000000;   // a full-screen window
constexpr uint32_t CARET_OPTION = 0x80000000;  // a base face with a caret option
}  // namespace widget_flag

// Bits of the changed-field mask (the second value of a face's state
// block) that the widget update reads: 1 << the field's position.
namespace change_bit {
constexpr uint32_t OFFSET = 1u << facet::OFFSET;      // 0x2
constexpr uint32_t SIZE = 1u << facet::SIZE;          // 0x4
constexpr uint32_t IMAGE = 1u << facet::IMAGE;        // 0x10
constexpr uint32_t DATA = 1u << facet::DATA;          // 0x80
constexpr uint32_t ENABLED = 1u << facet::ENABLED;    // 0x100
constexpr uint32_t VISIBLE = 1u << facet::VISIBLE;    // 0x200
constexpr uint32_t SELECTED = 1u << facet::SELECTED;  // 0x400
constexpr uint32_t FLAGS = 1u << facet::FLAGS;        // 0x800
constexpr uint32_t RATE = 1u << facet::RATE;          // 0x10000
constexpr uint32_t PARA = 1u << facet::PARA;          // 0x40000
}  // namespace change_bit

struct Widget;
struct Window;

// What a widget's event function receives: the point relative to the
// widget, in cells, and a key code.
struct WidgetEvent {
    Widget* widget;
    float x;
    float y;
    int32_t key;
};

// Per-kind data a widget owns (the kinds derive from it).
struct KindData {
    virtual ~KindData() = default;
};

// A text list's own data: the first entry shown.
struct TextListData : KindData {
    int32_t first_line = 0;
};

using UpdateFn = void (*)(Widget* w);
using DrawFn = void (*)(Widget* w, int column, int row);
using EventFn = void (*)(Widget* w, uint32_t type, const WidgetEvent& event);

struct Widget {
    uint32_t type_symbol = 0;  // the symbol of the face's type word
    uint32_t flags = 0;
    float left = 0, top = 0, right = 0, bottom = 0;  // relative to the parent widget
    Widget* parent = nullptr;                        // none for a window
    std::vector<TuiCell> image_cells;                // made from the face's image; empty for none
    qel::Cell display{};                             // a string shown instead of the text, or none
    std::unique_ptr<KindData> kind_data;
    Window* window = nullptr;                        // set on a window widget only
    UpdateFn update = nullptr;
    DrawFn draw = nullptr;
    EventFn event = nullptr;
    qel::Cell face{};  // the face object (marked for the collector)
    uint32_t handle = 0;  // the id its face's state block holds
    uint32_t children = 0;  // widgets made with this one as their parent, still alive
};

struct Window {
    float left = 0, top = 0, right = 0, bottom = 0;  // the extent
    Widget* widget = nullptr;
    Widget* focused = nullptr;
    int caret_count = 0;
};

// ---- the registry ------------------------------------------------------------------
// Gives the widget a slot and its handle value (w->handle); 0 when the
// table is full.
uint32_t register_widget(Widget* w);
// Frees the widget's slot: its handle names nothing from now on.
void unregister_widget(Widget* w);
// The live widget a handle value names, or null.
Widget* widget_of_handle(uint32_t value);
// The widget's handle as a handle! value.
void make_widget_handle(const Widget* w, qel::Cell* out);
// The widget of a face: its state block's first value names a live widget
// whose face is this very object; otherwise null.
Widget* face_widget(const qel::Cell* face);
// Whether a canonical symbol is the one of the name, in any letter case.
// Allocates nothing.
bool symbol_named(uint32_t canonical_symbol, const char* name);
// The face's field at a position, or none (&shared::none) when the value
// is not an object of that many fields.
const qel::Cell* face_field(const qel::Cell* face, uint32_t position);

// gui/OS-make-view: makes the face's widget under the parent widget (null
// for a window or the screen) and stores its handle into out (none when
// no widget could be made). Raises for a bad flags or rate facet before
// anything is made. The face and out must not move (the argument stack).
Widget* make_view(const qel::Cell* face, Widget* parent, qel::Cell* out_handle);
// gui/OS-update-view: brings the widget up to date after face changes.
void update_view(const qel::Cell* face);
// gui/OS-update-facet: a deep change of one of the face's fields.
void update_facet(const qel::Cell* face, const qel::Cell* word, const qel::Cell* action, const qel::Cell* new_value,
                  int32_t index, int32_t part);
// gui/OS-destroy-view: destroys the face's widget tree, depth first.
void destroy_view(const qel::Cell* face);
// The same for a widget, whatever its face's state says.
void destroy_widget(Widget* w);
// gui/update-para: marks the para as changed in the face's state.
void update_para(const qel::Cell* face);
// tui/free-font: the font's state becomes none.
void free_font(const qel::Cell* font);
// tui/set-focus.
void set_focus(Widget* w);
// gui/OS-show-window: the window becomes current, then it is invalidated.
void show_window(const qel::Cell* face);
// gui/OS-redraw, gui/OS-refresh-window.
void redraw(const qel::Cell* face);
// tui/face-image-cells.
void face_image_cells(Widget* w, const qel::Cell* image);
// tui/set-rate: raises "VIEW - invalid rate value:" for a bad rate.
void set_rate(Widget* w, const qel::Cell* rate);
// Whether a rate asks for a timer (false for none), and its interval in
// milliseconds; raises "VIEW - invalid rate value:" for anything but none,
// an integer above 0 or a time above 0.
bool rate_interval(const qel::Cell* rate, int32_t& ms);

// What the event loop gives the widgets: the dispatch of an event for a
// widget's face to the view system (answering whether it was done). Null
// until it is set: nothing is dispatched.
using DispatchFn = bool (*)(Widget* w, uint32_t type, const WidgetEvent& event);
void set_dispatch(DispatchFn fn);
// The event for the widget's face to the view system, when the widget
// holds a face and the dispatch is set; answers whether it was done.
bool dispatch_event(Widget* w, uint32_t type, const WidgetEvent& event);
// An event for a widget that is not disabled: its own event function, then,
// when it holds a face, the view system. Answers what the view system
// answered (false when nothing was dispatched).
bool send_to_widget(Widget* w, uint32_t type, const WidgetEvent& event);
// Whether w is still the live widget that had this handle value.
bool widget_alive(const Widget* w, uint32_t handle);
// The window a widget belongs to: its own, or its nearest ancestor's; null
// for none.
Window* window_of(Widget* w);
// tui/activate-window: the window becomes current and takes the focus.
void activate_window(Window* window);
// Calls fn for every live widget.
void for_each_widget(void (*fn)(Widget* w, void* data), void* data);

// ---- windows and the screen ------------------------------------------------------
const std::vector<Window*>& windows();
Window* current_window();
Widget* focused_widget();
// tui/invalidate: the dirty flag, when the widget (null: the focused one)
// is in the current window.
void invalidate(Widget* w);

}  // namespace qel::tui
