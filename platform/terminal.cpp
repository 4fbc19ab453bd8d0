// The terminal under the console and the GUI: raw mode and its restore on
// every way out, size, title, keys, and standard input read through a
// buffer (see terminal.hpp).
#include "platform/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/key_decoder.hpp"

namespace qel::terminal {

namespace {

bool stdin_tty = false;
bool decided = false;

termios saved_mode{};
termios raw_mode{};
volatile sig_atomic_t raw_on = 0;
volatile sig_atomic_t redraw_due = 0;
volatile sig_atomic_t window_changed = 0;
// Ctrl-C and Ctrl-\ raise their signals while raw (raw_signals).
volatile sig_atomic_t keys_signal = 0;
// How many enter_raw calls wait for their leave_raw.
int raw_depth = 0;

// The screen bytes in two slots: a new pair is written into the slot not
// in use, then made current with one store, so a signal handler reads
// either pair whole. -1: none.
struct ScreenBytes {
    char leave[SCREEN_BYTES];
    char enter[SCREEN_BYTES];
    size_t leave_count;
    size_t enter_count;
};
ScreenBytes screen_slots[2];
volatile sig_atomic_t screen_slot = -1;

// Every byte to fd 1, whatever signal cuts a write short; safe in a signal
// handler. A failing terminal drops the rest.
void write_fd1(const char* bytes, size_t count) {
    const int saved_errno = errno;
    while (count > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    errno = saved_errno;
}

void write_screen_leave() {
    const int slot = screen_slot;
    if (slot >= 0) write_fd1(screen_slots[slot].leave, screen_slots[slot].leave_count);
}

void write_screen_enter() {
    const int slot = screen_slot;
    if (slot >= 0) write_fd1(screen_slots[slot].enter, screen_slots[slot].enter_count);
}

keys::Decoder decoder;

// How long an Esc waits for the rest of a sequence, and a cursor report
// for its answer.
constexpr int ESC_WAIT_MS = 50;
constexpr int REPORT_WAIT_MS = 200;

uint8_t in_buf[65536];
size_t in_at = 0, in_end = 0;

// Signals whose default action ends the process. While the terminal is
// raw each of them restores it first (the faults have the runtime's own
// handlers, which do the same); one the process ignores or handles itself
// is left alone.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
                                  SIGSTKFLT,
#endif
};

struct sigaction old_ending[NSIG]{};
bool replaced[NSIG]{};
struct sigaction old_tstp{}, old_cont{}, old_winch{}, old_int{};
bool interrupt_installed = false;

// Ends the process by the signal's own action, the terminal restored.
void end_by(int sig) {
    restore_now();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Raised on this thread, where the handler keeps it blocked: let
    // through, it ends the process at once.
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void on_end_signal(int sig) { end_by(sig); }

// Ctrl-C while code runs: the first asks the code to stop; another one
// before the first was taken, or any while a line is edited (where Ctrl-C
// is a key, so the signal came from elsewhere), ends the process as if
// there were no handler.
void on_interrupt(int sig) {
    if ((!raw_on || keys_signal) && !interrupt_flag.exchange(true, std::memory_order_relaxed)) return;
    end_by(sig);
}

void on_stop(int) {
    const int was_raw = raw_on;
    restore_now();
    struct sigaction dfl{}, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    // Raised while this handler keeps it blocked: let through, it stops
    // the process here until SIGCONT. Left pending, it would come back to
    // this handler once it returned, and again, without end.
    raise(SIGTSTP);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    if (was_raw) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
        raw_on = 1;
        write_screen_enter();
    }
    redraw_due = 1;
    window_changed = 1;
}

void on_continue(int) {
    // After a stop that could not be caught: raw again, drawn again.
    if (raw_on) tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
    redraw_due = 1;
    window_changed = 1;
}

void on_winch(int) {
    redraw_due = 1;
    window_changed = 1;
}

void install(int sig, void (*fn)(int), struct sigaction* old) {
    struct sigaction sa{};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked read returns to notice it
    sigaction(sig, &sa, old);
}

// Whether the signal's action is now the given plain one (SIG_DFL, SIG_IGN).
bool action_is(int sig, void (*action)(int)) {
    struct sigaction now{};
    return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == action;
}

template <class Each>
void each_ending_signal(Each each) {
    for (int sig : ENDING_SIGNALS) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) each(sig);
}

void take_ending_signals() {
    each_ending_signal([](int sig) {
        if (sig <= 0 || sig >= NSIG || !action_is(sig, SIG_DFL)) return;
        install(sig, on_end_signal, &old_ending[sig]);
        replaced[sig] = true;
    });
}

void give_back_ending_signals() {
    each_ending_signal([](int sig) {
        if (sig <= 0 || sig >= NSIG || !replaced[sig]) return;
        replaced[sig] = false;
        sigaction(sig, &old_ending[sig], nullptr);
    });
}

// Waits up to ms (forever when negative) for a byte of fd 0; 1 with the
// byte, 0 on timeout or an interrupting signal, -1 at end or on failure.
int wait_byte(int ms, uint8_t& byte) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = poll(&p, 1, ms);
    if (r == 0) return 0;
    if (r < 0) return errno == EINTR ? 0 : -1;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;
}

}  // namespace

void init() {
    if (decided) return;
    decided = true;
    stdin_tty = isatty(STDIN_FILENO) == 1;
}

void decide_again() {
    decided = false;
    init();
}

bool stdin_is_terminal() { return stdin_tty; }

void set_title(const char* utf8) {
    if (!console::is_terminal()) return;
    console::write_cstr("\x1b]0;");
    console::write_cstr(utf8);
    console::write_cstr("\x07");
    console::flush();
}

bool size(int& cols, int& rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

bool output_size(int& cols, int& rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

namespace {

bool enter_mode(bool lines) {
    if (!stdin_tty) return false;
    if (raw_on) {
        raw_depth++;
        return true;
    }
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
    raw_mode = saved_mode;
    if (lines) {
        // The terminal's own line input, only not shown; the line feed
        // that ends it still is.
        raw_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        raw_mode.c_lflag |= ECHONL;
    } else {
        // Keys as bytes: no echo, no line buffering, no signals from
        // Ctrl-C or Ctrl-Z, no CR/LF translation or flow control on input.
        raw_mode.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw_mode.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
        raw_mode.c_cflag |= CS8;
        raw_mode.c_cc[VMIN] = 1;
        raw_mode.c_cc[VTIME] = 0;
    }
    take_ending_signals();
    install(SIGTSTP, on_stop, &old_tstp);
    install(SIGCONT, on_continue, &old_cont);
    install(SIGWINCH, on_winch, &old_winch);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode) != 0) {
        raw_depth = 1;
        leave_raw();
        return false;
    }
    raw_on = 1;
    raw_depth = 1;
    // Ctrl-C of a line read whole is a signal: while armed it stops the
    // code that asked, as it would with echo on.
    keys_signal = lines ? 1 : 0;
    redraw_due = 0;
    window_changed = 0;
    return true;
}

}  // namespace

bool enter_raw() { return enter_mode(false); }

bool enter_unechoed() { return enter_mode(true); }

void restore_now() {
    if (!raw_on) return;
    write_screen_leave();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    raw_on = 0;
}

void leave_raw() {
    // An inner leave: the outer holder still wants the terminal raw.
    if (raw_on && raw_depth > 1) {
        raw_depth--;
        return;
    }
    raw_depth = 0;
    restore_now();
    keys_signal = 0;
    give_back_ending_signals();
    sigaction(SIGTSTP, &old_tstp, nullptr);
    sigaction(SIGCONT, &old_cont, nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
}

bool raw_active() { return raw_on; }

bool raw_output(bool translate_newlines) {
    if (!raw_on) return false;
    termios wanted = raw_mode;
    wanted.c_oflag = translate_newlines ? saved_mode.c_oflag : saved_mode.c_oflag & ~static_cast<tcflag_t>(ONLCR);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &wanted) != 0) return false;
    raw_mode = wanted;  // what SIGCONT puts back
    return true;
}

bool raw_signals(bool on) {
    if (!raw_on) return false;
    termios wanted = raw_mode;
    if (on) {
        wanted.c_lflag |= ISIG;
        wanted.c_cc[VSUSP] = _POSIX_VDISABLE;
    } else {
        wanted.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        wanted.c_cc[VSUSP] = saved_mode.c_cc[VSUSP];
    }
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &wanted) != 0) return false;
    raw_mode = wanted;  // what SIGCONT puts back
    keys_signal = on ? 1 : 0;
    return true;
}

bool set_screen_bytes(const char* leave, size_t leave_count, const char* enter, size_t enter_count) {
    if (leave_count > SCREEN_BYTES || enter_count > SCREEN_BYTES) return false;
    const int slot = screen_slot == 0 ? 1 : 0;
    std::memcpy(screen_slots[slot].leave, leave, leave_count);
    std::memcpy(screen_slots[slot].enter, enter, enter_count);
    screen_slots[slot].leave_count = leave_count;
    screen_slots[slot].enter_count = enter_count;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    screen_slot = slot;
    return true;
}

void clear_screen_bytes() { screen_slot = -1; }

bool take_window_change() {
    if (!window_changed) return false;
    window_changed = 0;
    return true;
}

void arm_interrupt() {
    interrupt_flag.store(false, std::memory_order_relaxed);
    if (interrupt_installed) return;
    // A process started with Ctrl-C ignored (in the background of a shell
    // without job control) keeps ignoring it.
    if (action_is(SIGINT, SIG_IGN)) return;
    install(SIGINT, on_interrupt, &old_int);
    interrupt_installed = true;
}

void disarm_interrupt() {
    if (interrupt_installed) {
        sigaction(SIGINT, &old_int, nullptr);
        interrupt_installed = false;
    }
    interrupt_flag.store(false, std::memory_order_relaxed);
}

bool interrupt_armed() { return interrupt_installed; }

bool take_interrupt() { return interrupt_flag.exchange(false, std::memory_order_relaxed); }

int read_key() {
    for (;;) {
        int key;
        if (decoder.next(key)) return key;
        if (redraw_due) {
            redraw_due = 0;
            return RESIZE;
        }
        uint8_t byte;
        const int r = wait_byte(decoder.pending() ? ESC_WAIT_MS : -1, byte);
        if (r < 0) {
            decoder.flush();
            if (decoder.next(key)) return key;
            return keys::FAILED;
        }
        if (r == 0) {
            if (keys_signal && take_interrupt()) return 3;
            if (decoder.pending() && !redraw_due) decoder.flush();
            continue;
        }
        decoder.feed(byte);
    }
}

bool more_input() {
    if (decoder.has_keys()) return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool cursor_column(int& col) {
    if (!stdin_tty || !console::is_terminal()) return false;
    console::write_cstr("\x1b[6n");
    console::flush();
    for (int waited = 0; waited < REPORT_WAIT_MS;) {
        int row, column;
        if (decoder.take_position(row, column)) {
            col = column > 0 ? column - 1 : 0;
            return true;
        }
        uint8_t byte;
        const int r = wait_byte(10, byte);
        if (r < 0) return false;
        if (r == 0) {
            waited += 10;
            continue;
        }
        decoder.feed(byte);
    }
    return false;
}

int stdin_byte() {
    if (in_at == in_end) {
        in_at = in_end = 0;
        ssize_t n;
        do n = read(STDIN_FILENO, in_buf, sizeof in_buf);
        while (n < 0 && errno == EINTR && !interrupt_requested());
        if (n <= 0) return -1;
        in_end = static_cast<size_t>(n);
    }
    return in_buf[in_at++];
}

long stdin_read(uint8_t* into, size_t count) {
    size_t done = 0;
    if (in_at < in_end) {
        done = in_end - in_at < count ? in_end - in_at : count;
        std::memcpy(into, in_buf + in_at, done);
        in_at += done;
        if (done == count) return static_cast<long>(done);
    }
    ssize_t n;
    do n = read(STDIN_FILENO, into + done, count - done);
    while (n < 0 && errno == EINTR && !interrupt_requested());
    if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
    return static_cast<long>(done + static_cast<size_t>(n));
}

}  // namespace qel::terminal
