// The terminal I/O layer of the text-mode GUI: the switch of the terminal
// into the GUI's mode (raw keys, line feeds as they are, escape sequences)
// and back, every byte the back end writes, the private modes it sets (the
// alternate screen, mouse reports, the cursor), the terminal's size, the
// reading of input bytes for the input decoder, and the print hooks that
// let console output pass a GUI drawn inline below the prompt.
//
// Built on platform/terminal: its counted raw mode, its signal handlers
// and restore_now, which writes this layer's restore bytes (mouse reports
// off, cursor shown, main screen) on every way the process ends or stops
// while the GUI holds the terminal.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::tui {

// ---- output ---------------------------------------------------------------------
// All the bytes to standard output, nothing buffered here; a failing
// terminal drops them.
void write(const void* bytes, size_t length);
void set_private_mode(int n);    // ESC [ ? n h
void reset_private_mode(int n);  // ESC [ ? n l
void request_cursor_position();  // ESC [ 6 n; the answer reaches the input decoder
// The input decoder met a cursor report: no answer is awaited any more.
void cursor_report_seen();
void enter_alternate_screen();   // mode 1049 set, then ESC [ 2 J
void leave_alternate_screen();
// Modes 1000, 1003, 1015, 1006, in this order.
void mouse_reporting_on();
void mouse_reporting_off();
// Each writes only when the cursor's state changes.
void hide_cursor();
void show_cursor();
// ESC [ n B for n of at least 1; nothing for less.
void cursor_down(int n);

// ---- the terminal ---------------------------------------------------------------
// Measures the visible window of standard output into screen_columns and
// screen_rows: 0, or -1 with 80 x 24 when it cannot be known.
int get_screen_size();
int screen_columns();
int screen_rows();
bool stdin_is_console();

// The GUI's mode: raw input, and line feeds written as they are.
void set_console_modes();
void restore_console_modes();
// Only the output half: line feeds as the console had them, or bare.
void restore_output_mode();
void set_output_mode();

// The outermost event loop's entry and exit. Entry switches the modes
// only when standard input is a terminal, and asks for the cursor's
// position (where an inline GUI starts) on each entry unless the GUI is
// full-screen. Leaving puts the screen back, drops pending input and
// restores the modes; it does nothing when the GUI was never entered.
void enter_gui_mode();
int leave_gui_mode();
bool gui_active();

// ---- input ----------------------------------------------------------------------
// Reads every pending input byte, in chunks, and hands them to the input
// buffer when process is true, else drops them; a window size change seen
// since the last call is handled first. Answers the count of bytes read,
// plus one for a size change; 0 when there was nothing.
int read_console_input(bool process);
// Waits at most ms milliseconds for input; true when some is there. A
// signal cuts the wait short (answering false) so that the loop sees it.
bool wait_input(int ms);
// Whether standard input has reached its end or hung up (the terminal is
// gone): from then on wait_input only waits, answering false.
bool input_ended();
// Measures the terminal, sets the size of the screen face when
// system/view/screens holds one, and resizes the renderer's cell buffer.
void size_change();

// ---- console output beside an inline GUI ----------------------------------------
// Act only while the GUI is active: before, the GUI's lines are erased and
// the console's own line handling comes back; after, the GUI's mode comes
// back and the whole GUI is drawn again below the printed text.
void before_print();
void after_print();

// ---- what the renderer gives this layer -----------------------------------------
struct RendererHooks {
    void (*erase)() = nullptr;                     // removes the inline GUI's lines
    void (*mark_dirty)() = nullptr;                // the whole screen is to be drawn again
    void (*resize)(int cols, int rows) = nullptr;  // the cell buffer takes the new size
};
void set_renderer_hooks(const RendererHooks& hooks);
// Set by the renderer while the GUI occupies the alternate screen.
void set_full_screen(bool on);
bool full_screen();

// Where read bytes go: the input buffer unless a test points them
// elsewhere (null gives the input buffer back).
using InputSink = void (*)(const uint8_t* bytes, size_t count);
void set_input_sink(InputSink sink);

}  // namespace qel::tui
