// The event loop of the text-mode GUI: frames of 33 ms that read the
// terminal's input, wait out the rest of the frame, advance the timers,
// paint what changed and decode the input into events; the mouse reports
// made into down, up, click, dbl-click, over and wheel events, with hover
// tracking and press capture; and the dispatch of every event to
// system/view/awake.
//
// Loops nest: the outermost blocking loop takes the terminal (GUI mode,
// mouse reports, the screen) and gives it back when it ends; a loop run
// while one is already running (a modal window opened by an actor) and
// the one-pass polls of `wait` leave the terminal as they find it.
//
// Nothing a handler runs can break the loop: each dispatch to the view
// system runs under a region that takes every error and throw (the error
// is printed, the answer is false), and each pass under a second one (a
// throw that reaches it ends the pass and leaves one loop level). A
// handler may destroy any widget, window or timer: nothing destroyed is
// touched later in that pass.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace qel::tui {

struct Widget;

// ---- the loop -----------------------------------------------------------------------
// gui/do-events: runs the loop until the level it raised is left (by
// post_quit_msg, a window's destruction or a throw out of a pass); with
// no_wait, one pass at most, and none when no input is pending. Answers
// whether the last pass read input.
bool do_events(bool no_wait);
// gui/post-quit-msg: the innermost blocking loop ends after its pass.
void post_quit_msg();
// tui/poll-events: one no-wait pass while the GUI is active; nothing
// otherwise (the terminal is not touched). wait runs it after sleeping.
void poll_events();
// The count of blocking loops not yet asked to end.
int loop_level();

// ---- events ---------------------------------------------------------------------------
// The back end's event record: the widget whose face the event is for, the
// point relative to the widget in cells, a key code (or a picked value),
// and a wheel amount.
struct EventRecord {
    Widget* widget = nullptr;
    float x = 0;
    float y = 0;
    int32_t key = 0;
    float wheel = 0;
};

// tui/dispatch-event: an event! of the type for the record's widget's
// face, handed to system/view/awake with tracing off; true only when
// awake answers the word done. An error or throw out of awake is printed
// and answers false.
bool dispatch_event(uint32_t type, const EventRecord& record, uint32_t flags);
// tui/send-to-face: nothing for a disabled widget (false); else the
// widget's own event function, then, when the widget is still alive and
// holds a face, dispatch_event. For mouse and time events.
bool send_to_face(uint32_t type, const EventRecord& record, uint32_t flags);

// ---- what the mouse does -----------------------------------------------------------------
// The mouse reports of the input decoder, x and y relative to the current
// window: a button (InputEvent Down ... AltUp), motion (over), a wheel
// step of +1 or -1.
void mouse_button(int32_t type, uint32_t flags, float x, float y);
void mouse_motion(uint32_t flags, float x, float y);
void mouse_wheel(int amount, uint32_t flags, float x, float y);

// ---- the clock -------------------------------------------------------------------------
// What the loop asks of time: the clock, and the wait for input at the end
// of a frame. Tests give the loop one of their own.
struct LoopClock {
    virtual ~LoopClock() = default;
    // Milliseconds on a monotonic clock.
    virtual double now_ms();
    // Waits at most ms milliseconds for terminal input; true when some came.
    virtual bool wait_input(int ms);
};
// The loop's clock from now on; null gives the real one back.
void set_loop_clock(LoopClock* clock);

// tui/clock-start, tui/clock-ms: a mark set to now, and the milliseconds
// since it.
struct ClockMark {
    double start = 0;
};
void clock_start(ClockMark& mark);
double clock_ms(const ClockMark& mark);

// ---- set-up ----------------------------------------------------------------------------
// Gives the widgets, the input decoder, the timers and wait their way into
// the loop and the view system. Run at start-up; may run again.
void event_loop_init();

}  // namespace qel::tui
