// What Ctrl-C at the console leaves, for tests of code that waits: the
// interrupt flag set and a signal that cuts a blocked call short, here a
// rain of them (SIGALRM every 2 ms) on this thread while the value lives.
#pragma once
#include <signal.h>
#include <sys/time.h>

#include <atomic>

#include "platform/terminal.hpp"

namespace ctrl_c_support {

// The signals that came since the last CtrlC was made.
inline std::atomic<int> knocks{0};
inline void on_knock(int) { knocks++; }

struct CtrlC {
    struct sigaction old{};
    CtrlC() {
        knocks = 0;
        qel::terminal::interrupt_flag = true;
        struct sigaction sa{};
        sa.sa_handler = on_knock;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, &old);
        const itimerval t{{0, 2000}, {0, 2000}};
        ::setitimer(ITIMER_REAL, &t, nullptr);
    }
    ~CtrlC() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &old, nullptr);
        qel::terminal::interrupt_flag = false;
    }
};

}  // namespace ctrl_c_support
