// The terminal under the console: whether standard input is one, its size,
// its title, the raw mode of a line edit, keys, and the buffered reading of
// a standard input that is not a terminal (a pipe or a file).
//
// Raw mode lasts while a line is edited or a text-mode GUI is shown. It is
// undone on every way out: leave_raw, the process's end and its faults
// (restore_now, safe in a signal handler), every signal whose default
// action ends the process (restored, then the signal's own action, so the
// exit status names it), SIGTSTP (restored while stopped, raw again on
// SIGCONT, and the line drawn again). Whoever takes the screen over (mouse
// reports, the alternate screen, a hidden cursor) leaves with it: the
// bytes given to set_screen_bytes are written on each of those ways out.
//
// Ctrl-C while code runs (the terminal cooked, so the key is SIGINT) may
// instead ask the code to stop: see arm_interrupt.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qel::terminal {

// Decides once whether fd 0 is a terminal.
void init();
// Decides again, for a process that has put something else on fd 0 since
// (a forked child given a terminal of its own).
void decide_again();
bool stdin_is_terminal();

// Sets the window title (an OSC sequence) when standard output is a
// terminal.
void set_title(const char* utf8);

// Columns and rows of the terminal on fd 1 (else fd 0); false when neither
// is a terminal or the size is unknown.
bool size(int& cols, int& rows);
// The visible window of the terminal on fd 1 alone; false when fd 1 is not
// a terminal or the size is unknown.
bool output_size(int& cols, int& rows);

// Raw mode is counted: an enter_raw inside another (a line edited while a
// GUI holds the terminal) changes nothing, and its leave_raw keeps the
// terminal raw; only the outermost leave_raw restores it.
bool enter_raw();
void leave_raw();
// As enter_raw, for a hidden line read whole from the terminal when no line
// editor can draw it (the output goes elsewhere): lines as the terminal
// gives them, without echo. Left with leave_raw, restored on every way
// out as raw mode is.
bool enter_unechoed();
void restore_now();
bool raw_active();

// While raw: whether a line feed written goes out as CR LF, as the
// terminal had it before (true), or as a bare line feed (false). The
// choice is kept across a stop. False when the terminal is not raw.
bool raw_output(bool translate_newlines);

// While raw: whether Ctrl-C and Ctrl-\ raise SIGINT and SIGQUIT (true), as
// the GUI's mode wants, so that code that runs long in a handler can still
// be stopped, or come in as keys (false), as a line edit wants. Ctrl-Z
// stays a key either way. The choice is kept across a stop and lasts until
// the outermost leave_raw. False when the terminal is not raw.
bool raw_signals(bool keys_signal);

// What puts the screen back (leave) and takes it again after a stop
// (enter); at most SCREEN_BYTES each, longer ones are refused (false).
// While the terminal is raw, leave is written before the mode is restored
// on every way out, and enter after SIGCONT. The bytes are copied; a
// signal during the call sees the old ones or the new, never a mix.
constexpr size_t SCREEN_BYTES = 128;
bool set_screen_bytes(const char* leave, size_t leave_count, const char* enter, size_t enter_count);
void clear_screen_bytes();

// Whether the window was resized (or the process continued after a stop)
// since the last call; clears the mark. Seen only while raw.
bool take_window_change();

// Set by SIGINT while armed; read with one relaxed load wherever code may
// run for long, so that looking costs next to nothing.
inline std::atomic<bool> interrupt_flag{false};

// From arm_interrupt to disarm_interrupt, the first SIGINT sets the flag
// instead of ending the process. A second one that comes before the flag
// was taken ends it (code that never looks can still be stopped), and so
// does one while the terminal is raw, unless raw_signals made Ctrl-C a
// signal there. Both clear the flag.
void arm_interrupt();
void disarm_interrupt();
bool interrupt_armed();
inline bool interrupt_requested() { return interrupt_flag.load(std::memory_order_relaxed); }
// Clears the flag; answers whether it was set.
bool take_interrupt();

// The key code of a window size change (or of a return from a stop) that
// read_key gives the editor, which then reads the size and draws again.
constexpr int RESIZE = -100;

// The next key (key_decoder.hpp codes), waiting for it; -1 at end of input
// or on failure. A lone Esc is told from a sequence by a short wait. A
// Ctrl-C that came as a signal (raw_signals) while waiting is taken and
// given as the key Ctrl-C (3).
int read_key();

// Whether a key is already there for read_key (decoded, or bytes of fd 0
// waiting to be read), without waiting.
bool more_input();

// The terminal cursor's 0-based column, asked of the terminal (ESC [ 6 n)
// and waited for a short time; false when no answer came. Keys typed
// meanwhile are kept for read_key.
bool cursor_column(int& col);

// Standard input through a buffer, for input that is not a terminal. A
// byte (0-255), or -1 at the end of input or on failure. A wait for input
// that an interrupt (arm_interrupt) cuts short is a failure.
int stdin_byte();
// Up to count bytes; the number read, 0 at the end, -1 on failure.
long stdin_read(uint8_t* into, size_t count);

}  // namespace qel::terminal
