// The terminal under the console: whether standard input is one, its size,
// its title, the raw mode of a line edit, keys, and the buffered reading of
// a standard input that is not a terminal (a pipe or a file).
//
// Raw mode lasts only while a line is edited. It is undone on every way
// out: leave_raw, the process's end and its faults (restore_now, safe in a
// signal handler), every signal whose default action ends the process
// (restored, then the signal's own action, so the exit status names it),
// SIGTSTP (restored while stopped, raw again on SIGCONT, and the line
// drawn again).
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
bool stdin_is_terminal();

// Sets the window title (an OSC sequence) when standard output is a
// terminal; answers false when the sequence could not be written.
bool set_title(const char* utf8);

// Columns and rows of the terminal on fd 1 (else fd 0); false when neither
// is a terminal or the size is unknown.
bool size(int& cols, int& rows);

bool enter_raw();
void leave_raw();
void restore_now();
bool raw_active();

// Set by SIGINT while armed; read with one relaxed load wherever code may
// run for long, so that looking costs next to nothing.
inline std::atomic<bool> interrupt_flag{false};

// From arm_interrupt to disarm_interrupt, the first SIGINT sets the flag
// instead of ending the process. A second one that comes before the flag
// was taken ends it (code that never looks can still be stopped), and so
// does one while the terminal is raw. Both clear the flag.
void arm_interrupt();
void disarm_interrupt();
inline bool interrupt_requested() { return interrupt_flag.load(std::memory_order_relaxed); }
// Clears the flag; answers whether it was set.
bool take_interrupt();

// The key code of a window size change (or of a return from a stop) that
// read_key gives the editor, which then reads the size and draws again.
constexpr int RESIZE = -100;

// The next key (key_decoder.hpp codes), waiting for it; -1 at end of input
// or on failure. A lone Esc is told from a sequence by a short wait.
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
