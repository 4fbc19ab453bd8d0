// The terminal I/O layer of the text-mode GUI (see tui_io.hpp).
#include "view/terminal/tui_io.hpp"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "datatypes/block.hpp"
#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "runtime/cell.hpp"
#include "runtime/print_hooks.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/input_buffer.hpp"

namespace qel::tui {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 24;
constexpr int MOUSE_MODES[] = {1000, 1003, 1015, 1006};
constexpr int CURSOR_MODE = 25;
constexpr int ALTERNATE_SCREEN_MODE = 1049;

// Input is read in chunks of this size, and at most this many chunks a
// call: a flood of input (a large paste) is taken over several frames
// rather than holding one frame up.
constexpr size_t CHUNK = 4096;
constexpr int MAX_CHUNKS = 64;

bool active = false;       // the terminal is in the GUI's mode
bool report_awaited = false;  // a cursor report was asked for and not yet read
// How long leaving GUI mode waits for an awaited cursor report.
constexpr int REPORT_WAIT_MS = 200;
bool input_closed = false; // standard input reached its end or hung up
bool modes_set = false;    // set_console_modes holds raw mode
bool cursor_hidden = false;
bool mouse_on = false;
bool alternate_on = false;
bool full_screen_on = false;
int columns = DEFAULT_COLUMNS;
int rows = DEFAULT_ROWS;
RendererHooks renderer;
InputSink sink = nullptr;

void write_text(const std::string& text) { write(text.data(), text.size()); }

std::string private_mode(int n, char final) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "\x1b[?%d%c", n, final);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Hands platform/terminal what puts the screen back on every way out, and
// what takes it again after a stop, for the state of this moment.
void publish_screen_bytes() {
    if (!active) {
        terminal::clear_screen_bytes();
        return;
    }
    std::string leave, enter;
    if (alternate_on) enter += private_mode(ALTERNATE_SCREEN_MODE, 'h') + "\x1b[2J";
    if (mouse_on) {
        for (int mode : MOUSE_MODES) {
            leave += private_mode(mode, 'l');
            enter += private_mode(mode, 'h');
        }
    }
    if (cursor_hidden) {
        leave += private_mode(CURSOR_MODE, 'h');
        enter += private_mode(CURSOR_MODE, 'l');
    }
    if (alternate_on) leave += private_mode(ALTERNATE_SCREEN_MODE, 'l');
    terminal::set_screen_bytes(leave.data(), leave.size(), enter.data(), enter.size());
}

// The size field of the first face of system/view/screens, when both
// exist.
void set_screen_face_size(int cols, int rows_now) {
    Cell* screens = system_object::field({"view", "screens"});
    if (!screens || cell::type_of(screens) != TYPE_BLOCK || block::length(screens) <= 0) return;
    Cell* face = block::cell_at(screens, series_index(screens));
    if (cell::type_of(face) != TYPE_OBJECT) return;
    const Cell word{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr("size")), UINT32_MAX};
    const int32_t at = object::field_index(face, &word);
    if (at < 0) return;
    Cell pair{TYPE_PAIR, 0, 0, 0};
    pair_x(pair) = cols;
    pair_y(pair) = rows_now;
    *object::value_at(face, static_cast<uint32_t>(at)) = pair;
}

void install_print_hooks() {
    print_hooks::before_print = before_print;
    print_hooks::after_print = after_print;
}

}  // namespace

// ---- output ---------------------------------------------------------------------

void write(const void* bytes, size_t length) { console::write_bytes(static_cast<const char*>(bytes), length); }

void set_private_mode(int n) { write_text(private_mode(n, 'h')); }

void reset_private_mode(int n) { write_text(private_mode(n, 'l')); }

void request_cursor_position() {
    write("\x1b[6n", 4);
    report_awaited = true;
}

void cursor_report_seen() { report_awaited = false; }

void enter_alternate_screen() {
    set_private_mode(ALTERNATE_SCREEN_MODE);
    write("\x1b[2J", 4);
    alternate_on = true;
    publish_screen_bytes();
}

void leave_alternate_screen() {
    reset_private_mode(ALTERNATE_SCREEN_MODE);
    alternate_on = false;
    publish_screen_bytes();
}

void mouse_reporting_on() {
    for (int mode : MOUSE_MODES) set_private_mode(mode);
    mouse_on = true;
    publish_screen_bytes();
}

void mouse_reporting_off() {
    for (int mode : MOUSE_MODES) reset_private_mode(mode);
    mouse_on = false;
    publish_screen_bytes();
}

void hide_cursor() {
    if (cursor_hidden) return;
    reset_private_mode(CURSOR_MODE);
    cursor_hidden = true;
    publish_screen_bytes();
}

void show_cursor() {
    if (!cursor_hidden) return;
    set_private_mode(CURSOR_MODE);
    cursor_hidden = false;
    publish_screen_bytes();
}

void cursor_down(int n) {
    if (n < 1) return;
    char text[24];
    const int length = std::snprintf(text, sizeof text, "\x1b[%dB", n);
    if (length > 0) write(text, static_cast<size_t>(length));
}

// ---- the terminal ---------------------------------------------------------------

int get_screen_size() {
    columns = DEFAULT_COLUMNS;
    rows = DEFAULT_ROWS;
    int cols = 0, rows_now = 0;
    if (!terminal::output_size(cols, rows_now) || cols <= 0 || rows_now <= 0) return -1;
    columns = cols;
    rows = rows_now;
    return 0;
}

int screen_columns() { return columns; }
int screen_rows() { return rows; }

bool stdin_is_console() {
    terminal::init();
    return terminal::stdin_is_terminal();
}

// Ctrl-C and Ctrl-\ stay signals while the GUI holds the terminal: a
// handler that runs for ever can still be halted, and the process ended.
void set_console_modes() {
    if (modes_set || !terminal::enter_raw()) return;
    modes_set = true;
    set_output_mode();
    terminal::raw_signals(true);
}

void restore_console_modes() {
    if (!modes_set) return;
    modes_set = false;
    terminal::raw_signals(false);
    restore_output_mode();
    terminal::leave_raw();
}

void restore_output_mode() { terminal::raw_output(true); }

void set_output_mode() { terminal::raw_output(false); }

void enter_gui_mode() {
    if (!active && stdin_is_console()) {
        input_closed = false;
        install_print_hooks();
        set_console_modes();
        if (modes_set) {
            size_change();
            active = true;
            publish_screen_bytes();
        }
    }
    // The answer comes back on standard input: without the GUI's mode there
    // is no one to read it.
    if (active && !full_screen_on) request_cursor_position();
}

int leave_gui_mode() {
    if (!active) return 0;
    // Normally the event loop has switched these back already; whatever it
    // left on goes off here, before the modes it depends on.
    if (mouse_on) mouse_reporting_off();
    show_cursor();
    if (alternate_on) leave_alternate_screen();
    // Keys typed and reports sent meanwhile are not for the console. A
    // cursor report asked for and not yet read is waited for a moment, so
    // that it does not arrive after the drain and reach the console or the
    // shell as typed text.
    if (report_awaited) wait_input(REPORT_WAIT_MS);
    report_awaited = false;
    read_console_input(false);
    active = false;
    publish_screen_bytes();
    restore_console_modes();
    return 0;
}

bool gui_active() { return active; }

// ---- input ----------------------------------------------------------------------

int read_console_input(bool process) {
    if (!stdin_is_console()) return 0;
    int count = 0;
    if (process && terminal::take_window_change()) {
        size_change();
        count++;
    }
    uint8_t chunk[CHUNK];
    for (int chunks = 0; chunks < MAX_CHUNKS;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) input_closed = true;
        if (n <= 0) break;
        chunks++;
        count += static_cast<int>(n);
        if (!process) continue;
        if (sink)
            sink(chunk, static_cast<size_t>(n));
        else
            input_append_bytes(chunk, static_cast<size_t>(n));
    }
    return count;
}

bool wait_input(int ms) {
    if (ms < 0) ms = 0;
    if (input_closed) {
        // Nothing more can come: wait the time out rather than answer at
        // once, so that a loop polling for input does not spin.
        poll(nullptr, 0, ms);
        return false;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    return ready > 0 && (p.revents & (POLLIN | POLLHUP));
}

bool input_ended() { return input_closed; }

void size_change() {
    get_screen_size();
    set_screen_face_size(columns, rows);
    if (active && renderer.resize) renderer.resize(columns, rows);
}

// ---- console output beside an inline GUI ----------------------------------------

void before_print() {
    if (!active) return;
    if (renderer.erase) renderer.erase();
    std::fflush(nullptr);
    restore_output_mode();
}

void after_print() {
    if (!active) return;
    set_output_mode();
    if (renderer.mark_dirty) renderer.mark_dirty();
    request_cursor_position();
}

// ---- what the renderer gives this layer -----------------------------------------

void set_renderer_hooks(const RendererHooks& hooks) { renderer = hooks; }
void set_full_screen(bool on) { full_screen_on = on; }
bool full_screen() { return full_screen_on; }
void set_input_sink(InputSink s) { sink = s; }

}  // namespace qel::tui
