// The timers of the text-mode GUI: one repeating timer per face whose
// `rate` is set, named by the face's widget. The event loop advances them
// by whole frame times; each due timer's callback sends its face a `time`
// event.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>
#include <vector>

namespace qel::tui {

struct Widget;

// What a due timer calls, with its widget.
using TimerCallback = void (*)(Widget* w);

struct Timer {
    bool one_shot = false;  // the back end makes repeating timers only
    bool done = false;
    int32_t elapsed = 0;    // milliseconds since it last fired
    int32_t interval = 0;   // milliseconds
    Widget* widget = nullptr;  // whose face the timer is for, and its identity
    TimerCallback callback = nullptr;
};

// The list, in the order the timers were added.
std::vector<Timer>& timers();
// Room for the first timers.
void timers_init();
// The callback every timer added from now on gets (the event loop's, which
// sends the face a `time` event); until it is set, timers fire nothing.
void set_timer_callback(TimerCallback callback);
// tui/timer-add: a repeating timer of the widget, every ms milliseconds.
void add_timer(Widget* w, int32_t ms);
// tui/timer-remove: removes the widget's last-added timer; nothing when it
// has none.
void remove_timer(Widget* w);
// Removes every timer of the widget (it is being freed).
void remove_timers(Widget* w);
// tui/timers-advance: every timer's elapsed time grows by ms; each that is
// due (not done, elapsed at least its interval) starts counting again and
// its callback runs, in list order. A repeating timer fires at most once a
// call, whatever time it is late by.
//
// Callbacks run user code, which may add and remove timers and destroy
// widgets: the due timers are all found first, and each callback runs
// only while its widget is alive and still has a timer, so a timer
// removed by an earlier callback does not fire and a timer added by one
// starts counting at the next call.
void timers_advance(int32_t ms);

}  // namespace qel::tui
