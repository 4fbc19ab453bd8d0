// The timer list of the text-mode GUI (see timers.hpp).
#include "view/terminal/timers.hpp"

#include <algorithm>

#include "view/terminal/widget.hpp"

namespace qel::tui {

namespace {
constexpr size_t INITIAL_TIMERS = 8;
TimerCallback new_timer_callback = nullptr;

bool has_timer(const Widget* w) {
    const std::vector<Timer>& list = timers();
    return std::any_of(list.begin(), list.end(), [w](const Timer& t) { return t.widget == w; });
}
}  // namespace

std::vector<Timer>& timers() {
    static std::vector<Timer> list;
    return list;
}

void timers_init() { timers().reserve(INITIAL_TIMERS); }

void set_timer_callback(TimerCallback callback) { new_timer_callback = callback; }

void add_timer(Widget* w, int32_t ms) {
    Timer t;
    t.interval = ms;
    t.widget = w;
    t.callback = new_timer_callback;
    timers().push_back(t);
}

void remove_timer(Widget* w) {
    std::vector<Timer>& list = timers();
    // Scanning from the back removes only the widget's last-added timer and stops there; earlier
    // timers of the same widget stay.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].widget != w) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void remove_timers(Widget* w) {
    std::vector<Timer>& list = timers();
    // Erase-remove drops every timer of the widget in one pass and keeps the others in their
    // order.
    list.erase(std::remove_if(list.begin(), list.end(), [w](const Timer& t) { return t.widget == w; }), list.end());
}

void timers_advance(int32_t ms) {
    struct Due {
        Widget* widget;
        uint32_t handle;
        TimerCallback callback;
    };
    std::vector<Due> due;
    for (Timer& t : timers()) {
        // Saturating add: an elapsed of INT32_MAX - 5 plus 10 stays at INT32_MAX instead of
        // overflowing.
        t.elapsed = t.elapsed > INT32_MAX - ms ? INT32_MAX : t.elapsed + ms;
        if (t.done || t.elapsed < t.interval) continue;
        // Counted again before the callback runs: the callback may take
        // the record away.
        t.done = t.one_shot;
        // Reset to 0 rather than to elapsed minus interval, so lateness is dropped and a timer
        // fires at most once per call.
        t.elapsed = 0;
        // The handle is taken now so widget_alive can compare the widget against what it was when
        // found due.
        due.push_back(Due{t.widget, t.widget ? t.widget->handle : 0, t.callback});
    }
    for (const Due& d : due) {
        if (!d.callback || !widget_alive(d.widget, d.handle) || !has_timer(d.widget)) continue;
        d.callback(d.widget);
    }
}

}  // namespace qel::tui
