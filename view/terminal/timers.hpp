// The timers of the text-mode GUI: one repeating timer per face whose
// `rate` is set, named by the face's widget. The event loop advances them
// by whole frame times and sends each due timer's face a `time` event;
// this file keeps only the list.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>
#include <vector>

namespace qel::tui {

struct Widget;

struct Timer {
    bool one_shot = false;  // the back end makes repeating timers only
    bool done = false;
    int32_t elapsed = 0;    // milliseconds since it last fired
    int32_t interval = 0;   // milliseconds
    Widget* widget = nullptr;  // whose face the timer is for, and its identity
};

// The list, in the order the timers were added.
std::vector<Timer>& timers();
// Room for the first timers.
void timers_init();
// A repeating timer of the widget, every ms milliseconds.
void add_timer(Widget* w, int32_t ms);
// Removes the widget's last-added timer; nothing when it has none.
void remove_timer(Widget* w);
// Removes every timer of the widget (it is being freed).
void remove_timers(Widget* w);

}  // namespace qel::tui
