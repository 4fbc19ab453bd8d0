// The event loop of the text-mode GUI, its mouse events and its dispatch
// to the view system (see event_loop.hpp).
//
// Handlers run user code at every event, and user code may destroy any
// widget, window or timer. The walks below therefore find their widgets
// before the first event is sent and keep each with its handle: a widget
// whose handle names it no more is passed over. What the screen keeps
// between reports (hovered and captured widget, pressed list) is cleared
// by the widget registry when a widget goes.
#include "view/terminal/event_loop.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "evaluator/interp.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/trace.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/input_decoder.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui {

namespace {

using event::Type;

constexpr int FRAME_MS = 33;
// The double-click window, and where the counter stops, in milliseconds.
constexpr int32_t DOUBLE_CLICK_MS = 500;
constexpr int32_t CLICK_COUNT_LIMIT = 800;

constexpr uint32_t code(Type t) { return static_cast<uint32_t>(t); }

// The click state: idle, a click just happened, a double click just
// happened.
namespace click_state {
constexpr int32_t IDLE = 0;
constexpr int32_t CLICKED = 2;
constexpr int32_t DOUBLE_CLICKED = 10;
}  // namespace click_state

int level = 0;        // blocking loops not yet asked to end
int running = 0;      // blocking loops on the way, asked to end or not
bool mouse_reporting = false;
int32_t clicks = click_state::IDLE;
int32_t click_count = 0;

LoopClock real_clock;
LoopClock* clock = &real_clock;

// ---- leaving a region on an error or a throw ------------------------------------------

// Tracing is off while the view system handles an event: event handlers
// are not traced.
class TracingOff {
public:
    TracingOff() : saved_(trace::active) { trace::active = false; }
    ~TracingOff() { trace::active = saved_; }
    TracingOff(const TracingOff&) = delete;
    TracingOff& operator=(const TracingOff&) = delete;

private:
    bool saved_;
};

// Runs body inside a region that takes every exit: errors stop at its
// try-all frame, and throws and loop or function exits that meet that
// frame become errors. An error that ends the body is printed as the
// console prints errors; the stacks come back as they were. Answers
// whether an exit ended the body.
template <class Body>
bool run_caught(Body&& body) {
    stack::Saved saved;
    stack::mark_try_all(nullptr);
    try {
        body();
    } catch (const NonLocalExit& e) {
        const Cell error = e.code == catch_code::ERROR ? stack::error_in_flight : shared::none;
        sys.thrown_code = 0;
        pending_exit = 0;
        stack::error_in_flight = Cell{TYPE_UNSET, 0, 0, 0};
        saved.restore();
        if (cell::type_of(&error) == TYPE_ERROR) {
            const stack::TopSaved top;
            err::print(stack::push(&error));
        }
        return true;
    }
    // An exit that found no target has raised its error already; none may
    // leak out of here.
    if (exit_pending()) {
        pending_exit = 0;
        sys.thrown_code = 0;
        return true;
    }
    return false;
}

// ---- the pieces of a walk ----------------------------------------------------------------

// One widget under the pointer, the point relative to it, and its handle
// as it was when the walk began.
struct Step {
    Widget* widget;
    uint32_t handle;
    float x;
    float y;
    bool alive() const { return widget_alive(widget, handle); }
    EventRecord record(int32_t key = 0, float wheel = 0) const { return EventRecord{widget, x, y, key, wheel}; }
};

// The widgets under the point, from the current window down to the
// deepest.
std::vector<Step> path_under(float x, float y) {
    std::vector<Step> path;
    const Screen& s = screen();
    if (!s.current || !s.current->widget) return path;
    Widget* w = s.current->widget;
    path.push_back(Step{w, w->handle, x, y});
    while (Widget* child = hit_test(w, x, y)) {
        x -= child->left;
        y -= child->top;
        path.push_back(Step{child, child->handle, x, y});
        w = child;
    }
    return path;
}

// From the deepest widget up, each alive one gets the event until one
// answers done.
bool bubble(const std::vector<Step>& path, uint32_t type, uint32_t flags, float wheel = 0) {
    for (size_t i = path.size(); i-- > 0;) {
        if (!path[i].alive()) continue;
        if (send_to_face(type, path[i].record(0, wheel), flags)) return true;
    }
    return false;
}

bool is_ancestor(const Widget* ancestor, const Widget* w) {
    for (const Widget* p = w->parent; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

// The captured widget, when the pointer has left it, also gets the final
// up and (when it asks for all motion) the motion, at the point in its
// own coordinates.
void offer_to_captured(uint32_t type, uint32_t flags, float x, float y) {
    Widget* c = screen().captured;
    if (!c || !(c->flags & widget_flag::LEFT_BY_POINTER)) return;
    if (type == code(Type::Over) && !(c->flags & widget_flag::ALL_OVER)) return;
    for (const Widget* p = c; p && !p->window; p = p->parent) {
        x -= p->left;
        y -= p->top;
    }
    send_to_face(type, EventRecord{c, x, y, 0, 0}, flags);
}

bool in_pressed(const Widget* w) {
    const std::vector<Widget*>& pressed = screen().pressed;
    return std::find(pressed.begin(), pressed.end(), w) != pressed.end();
}

// After an up: going up from the deepest widget, each pressed one gets a
// click (and a double click when one below got one, or when the last
// click is recent), until one answers done. The deepest widget, when it
// can take the focus, takes it after its click.
void give_clicks(const std::vector<Step>& path, uint32_t flags) {
    bool double_below = false;
    for (size_t i = path.size(); i-- > 0;) {
        const Step& step = path[i];
        if (!step.alive() || !in_pressed(step.widget)) continue;
        bool done = false;
        if (double_below || (clicks == click_state::CLICKED && click_count < DOUBLE_CLICK_MS)) {
            done = send_to_face(code(Type::Click), step.record(), flags);
            clicks = click_state::DOUBLE_CLICKED;
            if (step.alive()) done = send_to_face(code(Type::DblClick), step.record(), flags) || done;
            double_below = true;
        } else {
            done = send_to_face(code(Type::Click), step.record(), flags);
        }
        const bool deepest = i + 1 == path.size();
        if (deepest && step.alive()) {
            constexpr uint32_t FOCUS_BITS = widget_flag::FOCUSABLE | widget_flag::FOCUSED;
            if ((step.widget->flags & FOCUS_BITS) == widget_flag::FOCUSABLE) {
                set_focus(step.widget);
                invalidate(nullptr);
            }
        }
        if (done) return;
    }
}

// ---- the hooks the loop gives the layers around it --------------------------------------------

void send_time(Widget* w) { send_to_face(code(Type::Time), EventRecord{w, 0, 0, 0, 0}, 0); }

bool widget_dispatch(Widget* w, uint32_t type, const WidgetEvent& e) {
    return dispatch_event(type, EventRecord{w, e.x, e.y, e.key, 0}, 0);
}

Widget* hook_focused() { return screen().focused; }
bool hook_disabled(Widget* w) { return (w->flags & widget_flag::DISABLED) != 0; }
bool hook_dispatch(Widget* w, InputEvent type, uint32_t flags, int32_t key) {
    return dispatch_event(static_cast<uint32_t>(type), EventRecord{w, 0, 0, key, 0}, flags);
}
void hook_widget_key(Widget* w, InputEvent type, uint32_t, int32_t key) {
    if (w->event) w->event(w, static_cast<uint32_t>(type), WidgetEvent{w, 0, 0, key});
}
uint32_t hook_mark(Widget* w) { return w->handle; }
bool hook_alive(Widget* w, uint32_t mark) { return widget_alive(w, mark); }

// The decoder counts mouse rows from the row the terminal last reported
// for the cursor; the frame may since have been moved up to fit the
// terminal: rows are counted from where it stands.
float frame_row(float y) {
    const Screen& s = screen();
    const int origin = s.full_screen ? 0 : s.inline_origin;
    return y + static_cast<float>(input_decoder().origin_row() - origin);
}
void hook_button(InputEvent type, uint32_t flags, float x, float y) {
    mouse_button(static_cast<int32_t>(type), flags, x, frame_row(y));
}
void hook_motion(uint32_t flags, float x, float y) { mouse_motion(flags, x, frame_row(y)); }
void hook_wheel(int amount, uint32_t flags, float x, float y) { mouse_wheel(amount, flags, x, frame_row(y)); }
void hook_cursor(int row, int) { screen().inline_origin = row; }

// system/view/platform/mouse-event?, false while there is no platform
// object.
bool mouse_event_requested() {
    const Cell* platform = system_object::field({"view", "platform"});
    if (!platform || cell::type_of(platform) != TYPE_OBJECT) return false;
    const Cell* wanted = system_object::field({"view", "platform", "mouse-event?"});
    return wanted && cell::type_of(wanted) == TYPE_LOGIC && logic_value(wanted) != 0;
}

int32_t whole_ms(double ms) {
    if (!(ms > 0)) return 0;
    return ms >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ms);
}

// One frame. read tells whether it read input, go_on whether a no-wait
// pass went on past the reading; both are set before anything that may
// end the pass.
void one_pass(bool no_wait, int32_t& elapsed, bool& read, bool& go_on) {
    read = read_console_input(true) > 0;
    go_on = read || !no_wait;
    if (!go_on) return;
    int32_t frame = elapsed;
    if (elapsed <= FRAME_MS) {
        clock->wait_input(FRAME_MS - elapsed);
        frame = FRAME_MS;
    }
    ClockMark mark;
    clock_start(mark);
    timers_advance(frame);
    emit_screen();
    decode_input();
    if (clicks == click_state::CLICKED && click_count < CLICK_COUNT_LIMIT) click_count += FRAME_MS;
    elapsed = whole_ms(clock_ms(mark));
}

// Leaves running down by one however the loop is left.
struct Running {
    bool counted;
    explicit Running(bool blocking) : counted(blocking) {
        if (counted) running++;
    }
    ~Running() {
        if (counted) running--;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace

// ---- the clock ------------------------------------------------------------------------------

double LoopClock::now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool LoopClock::wait_input(int ms) { return tui::wait_input(ms); }

void set_loop_clock(LoopClock* c) { clock = c ? c : &real_clock; }

void clock_start(ClockMark& mark) { mark.start = clock->now_ms(); }
double clock_ms(const ClockMark& mark) { return clock->now_ms() - mark.start; }

// ---- events -----------------------------------------------------------------------------------

bool dispatch_event(uint32_t type, const EventRecord& record, uint32_t flags) {
    Widget* w = record.widget;
    if (!w || cell::type_of(&w->face) != TYPE_OBJECT) return false;
    const Cell name{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr("awake")), UINT32_MAX};
    const stack::TopSaved top;
    const TracingOff quiet;
    Cell* face = stack::push(&w->face);
    Cell* event_value = stack::push(&shared::none);
    event::make_backend(event_value, type, flags, face, record.x, record.y, record.key, record.wheel);
    // Looked up after the allocation above, and held where the collector
    // sees it.
    const Cell* awake = system_object::field({"view", "awake"});
    if (!awake || cell::type_of(awake) != TYPE_FUNCTION) return false;
    const Cell* fn = stack::push(awake);
    bool done = false;
    run_caught([&] {
        const Cell answer = object::call_with_values(*fn, &name, event_value, 1);
        done = cell::type_of(&answer) == TYPE_WORD &&
               symbol_named(static_cast<uint32_t>(symbol::canonical(word_symbol(answer))), "done");
    });
    return done;
}

bool send_to_face(uint32_t type, const EventRecord& record, uint32_t flags) {
    Widget* w = record.widget;
    if (!w || (w->flags & widget_flag::DISABLED)) return false;
    const uint32_t handle = w->handle;
    if (w->event) w->event(w, type, WidgetEvent{w, record.x, record.y, record.key});
    if (!widget_alive(w, handle)) return false;
    return dispatch_event(type, record, flags);
}

// ---- the mouse ---------------------------------------------------------------------------------

void mouse_button(int32_t type, uint32_t flags, float x, float y) {
    Screen& s = screen();
    const auto t = static_cast<uint32_t>(type);
    if (t == code(Type::Down)) s.captured = s.hovered;
    const std::vector<Step> path = path_under(x, y);
    bubble(path, t, flags);
    if (t == code(Type::Down)) {
        for (const Step& step : path)
            if (step.alive() && !in_pressed(step.widget)) s.pressed.push_back(step.widget);
        return;
    }
    if (t != code(Type::Up)) return;
    give_clicks(path, flags);
    offer_to_captured(t, flags, x, y);
    s.captured = nullptr;
    s.pressed.clear();
    clicks = clicks == click_state::DOUBLE_CLICKED ? click_state::IDLE : click_state::CLICKED;
    click_count = 0;
}

void mouse_motion(uint32_t flags, float x, float y) {
    Screen& s = screen();
    const uint32_t over = code(Type::Over);
    const std::vector<Step> path = path_under(x, y);
    if (path.empty()) return;
    // Whether each widget of the path got its over already: none gets two
    // for one report.
    std::vector<bool> got(path.size(), false);
    bool answer = false;
    Widget* const hovered = s.hovered;
    const uint32_t hovered_handle = hovered ? hovered->handle : 0;
    if (!hovered) {
        // The first motion: every widget on the way down hears of it.
        for (size_t i = 0; i < path.size(); i++) {
            if (!path[i].alive()) continue;
            answer = send_to_face(over, path[i].record(), flags);
            got[i] = true;
        }
    }
    const Step& deepest = path.back();
    if (deepest.alive() && deepest.widget != hovered) {
        Widget* f = deepest.widget;
        const bool had_hovered = hovered && widget_alive(hovered, hovered_handle);
        // The pointer left the widget it was over, unless it went into one
        // of that widget's children; the widget it came to hears of it
        // unless it came back out of one of its own children.
        const bool into_child = had_hovered && is_ancestor(hovered, f);
        const bool out_of_child = had_hovered && is_ancestor(f, hovered);
        if (had_hovered && !into_child) {
            if (hovered == s.captured) hovered->flags |= widget_flag::LEFT_BY_POINTER;
            send_to_face(over, EventRecord{hovered, s.pointer_x, s.pointer_y, 0, 0}, flags | event::flag::AWAY);
        }
        if (deepest.alive()) {
            f->flags &= ~widget_flag::LEFT_BY_POINTER;
            if (!got.back() && !out_of_child) {
                answer = send_to_face(over, deepest.record(), flags);
                got.back() = true;
            }
        }
        s.hovered = deepest.alive() ? f : nullptr;
    }
    s.pointer_x = deepest.x;
    s.pointer_y = deepest.y;
    // On the way back up, the widgets that ask for every motion.
    for (size_t i = path.size(); i-- > 0;) {
        if (answer || got[i] || !path[i].alive()) continue;
        if (path[i].widget->flags & widget_flag::ALL_OVER) answer = send_to_face(over, path[i].record(), flags);
    }
    offer_to_captured(over, flags, x, y);
}

void mouse_wheel(int amount, uint32_t flags, float x, float y) {
    bubble(path_under(x, y), code(Type::Wheel), flags, static_cast<float>(amount));
}

// ---- the loop ------------------------------------------------------------------------------------

bool do_events(bool no_wait) {
    const bool nested = no_wait || running > 0;
    const int saved_level = level;
    if (!no_wait) level++;
    const Running counted(!no_wait);
    if (nested) {
        if (!no_wait) input_decoder().clear();
    } else {
        enter_gui_mode();
        enter_full_screen();
        const bool wanted = mouse_event_requested();
        if (wanted != mouse_reporting) {
            mouse_reporting = wanted;
            if (wanted)
                mouse_reporting_on();
            else
                mouse_reporting_off();
        }
    }
    int32_t elapsed = 0;
    bool read = false;
    // Ctrl-C (a signal while the GUI holds the terminal) that no handler
    // took ends the loop, which then halts the code that started it, once
    // the terminal is the console's again. A poll leaves it to its caller.
    bool interrupted = false;
    for (;;) {
        bool go_on = true;
        if (run_caught([&] { one_pass(no_wait, elapsed, read, go_on); })) post_quit_msg();
        if (!no_wait && terminal::interrupt_requested()) {
            interrupted = true;
            level = saved_level;
            break;
        }
        if (!go_on || no_wait || saved_level >= level) break;
    }
    if (nested) {
        // A modal loop's keys stay its own. A poll keeps what it has not
        // read yet for the next pass.
        if (!no_wait) {
            read_console_input(false);
            input_decoder().clear();
        }
    } else {
        leave_full_screen();
        if (mouse_reporting) {
            mouse_reporting_off();
            mouse_reporting = false;
        }
        leave_inline_frame();
        show_cursor();
        // Leaving drops what the terminal sent meanwhile, before the
        // console's own mode comes back.
        leave_gui_mode();
        input_decoder().reset();
        screen_reset();
        clicks = click_state::IDLE;
        click_count = 0;
    }
    if (interrupted) interp::check_interrupt();
    return read;
}

void post_quit_msg() {
    // With no loop running there is nothing to leave.
    if (level > 0) level--;
}

void poll_events() {
    if (gui_active()) do_events(true);
}

int loop_level() { return level; }

// ---- set-up -------------------------------------------------------------------------------------

void event_loop_init() {
    set_dispatch(&widget_dispatch);
    InputHooks hooks;
    hooks.focused_widget = &hook_focused;
    hooks.widget_disabled = &hook_disabled;
    hooks.dispatch = &hook_dispatch;
    hooks.widget_key = &hook_widget_key;
    hooks.mouse_button = &hook_button;
    hooks.mouse_motion = &hook_motion;
    hooks.mouse_wheel = &hook_wheel;
    hooks.cursor_report = &hook_cursor;
    hooks.widget_mark = &hook_mark;
    hooks.widget_alive = &hook_alive;
    set_input_hooks(hooks);
    set_timer_callback(&send_time);
    natives::set_wait_poll_hook(&poll_events);
}

}  // namespace qel::tui
