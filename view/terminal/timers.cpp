// The timer list of the text-mode GUI (see timers.hpp).
#include "view/terminal/timers.hpp"

#include <algorithm>

namespace qel::tui {

namespace {
constexpr size_t INITIAL_TIMERS = 8;
}

std::vector<Timer>& timers() {
    static std::vector<Timer> list;
    return list;
}

void timers_init() { timers().reserve(INITIAL_TIMERS); }

void add_timer(Widget* w, int32_t ms) {
    Timer t;
    t.interval = ms;
    t.widget = w;
    timers().push_back(t);
}

void remove_timer(Widget* w) {
    std::vector<Timer>& list = timers();
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].widget != w) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void remove_timers(Widget* w) {
    std::vector<Timer>& list = timers();
    list.erase(std::remove_if(list.begin(), list.end(), [w](const Timer& t) { return t.widget == w; }), list.end());
}

}  // namespace qel::tui
