// The cell buffer of the text-mode GUI and its writer (see screen.hpp).
#include "view/terminal/screen.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/console.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui {

namespace {

// The basic colours: background text, then foreground text. 0-7 the
// normal colours, 8 a reset, 9 the defaults, 10-17 the bright colours.
struct BasicPair {
    const char* background;
    const char* foreground;
};
constexpr BasicPair BASIC_PAIRS[18] = {
    {"40", "30"},  {"41", "31"},  {"42", "32"},  {"43", "33"},  {"44", "34"},  {"45", "35"},
    {"46", "36"},  {"47", "37"},  {"0", "0"},    {"49", "39"},  {"100", "90"}, {"101", "91"},
    {"102", "92"}, {"103", "93"}, {"104", "94"}, {"105", "95"}, {"106", "96"}, {"107", "97"},
};
constexpr uint32_t BASIC_INDEX_MASK = 0x1F;

void append_csi(std::string& out, const char* text) {
    out += "\x1b[";
    out += text;
}

void append_count(std::string& out, int n, char letter) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, letter);
    out += buf;
}

void append_char(std::string& out, uint32_t cp) {
    uint8_t buf[4];
    const uint32_t n = unicode::encode_utf8(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), n);
}

// One attribute turned on or off between two cells: its sequence.
void switch_style(std::string& out, uint32_t& shown, uint32_t wanted, uint32_t bit, const char* on, const char* off) {
    if ((wanted & bit) && !(shown & bit)) {
        append_csi(out, on);
        shown |= bit;
    } else if (!(wanted & bit) && (shown & bit)) {
        append_csi(out, off);
        shown &= ~bit;
    }
}

}  // namespace

void append_color(std::string& out, uint32_t color, bool foreground) {
    char buf[32];
    const uint32_t value = color & 0xFFFFFF;
    switch (color_kind::of(color)) {
        case color_kind::DEFAULT:
            append_csi(out, foreground ? "39m" : "49m");
            return;
        case color_kind::BASIC: {
            const uint32_t index = value & BASIC_INDEX_MASK;
            // Indices past the table have no colour of their own: the default.
            const BasicPair& pair = BASIC_PAIRS[index < 18 ? index : 9];
            out += "\x1b[";
            out += foreground ? pair.foreground : pair.background;
            out += 'm';
            return;
        }
        case color_kind::PALETTE:
            std::snprintf(buf, sizeof buf, "\x1b[%s;5;%um", foreground ? "38" : "48", value & 0xFF);
            out += buf;
            return;
        case color_kind::RGB:
            std::snprintf(buf, sizeof buf, "\x1b[%s;2;%u;%u;%um", foreground ? "38" : "48", (value >> 16) & 0xFF,
                          (value >> 8) & 0xFF, value & 0xFF);
            out += buf;
            return;
        default:
            append_csi(out, "0m");
            return;
    }
}

void append_transition(std::string& out, const TuiCell& from, const TuiCell& to) {
    // What the terminal shows, changed as each sequence is written. Bold
    // and dim share one off sequence (22), which ends both: one that
    // stays on is written again after it.
    uint32_t shown = from.style;
    const uint32_t wanted = to.style;
    if ((wanted & style::DIM) && !(shown & style::DIM)) {
        append_csi(out, "2m");
        shown |= style::DIM;
    } else if (!(wanted & style::DIM) && (shown & style::DIM)) {
        append_csi(out, "22m");
        shown &= ~(style::DIM | style::BOLD);
    }
    switch_style(out, shown, wanted, style::INVERSE, "7m", "27m");
    if ((wanted & style::BOLD) && !(shown & style::BOLD)) {
        append_csi(out, "1m");
        shown |= style::BOLD;
    } else if (!(wanted & style::BOLD) && (shown & style::BOLD)) {
        append_csi(out, "22m");
        shown &= ~(style::DIM | style::BOLD);
        if (wanted & style::DIM) {
            append_csi(out, "2m");
            shown |= style::DIM;
        }
    }
    switch_style(out, shown, wanted, style::ITALIC, "3m", "23m");
    switch_style(out, shown, wanted, style::STRIKE, "9m", "29m");
    switch_style(out, shown, wanted, style::UNDERLINE, "4m", "24m");
    if (from.foreground != to.foreground) append_color(out, to.foreground, true);
    if (from.background != to.background) append_color(out, to.background, false);
}

Screen& screen() {
    static Screen s;
    return s;
}

void size_buffer(Screen& s, int columns, int rows, int terminal_columns, int terminal_rows) {
    if (columns > terminal_columns) columns = terminal_columns;
    if (rows > terminal_rows) rows = terminal_rows;
    if (columns < 0) columns = 0;
    if (rows < 0) rows = 0;
    if (columns == s.width && rows == s.height) return;
    s.width = columns;
    s.height = rows;
    // resize keeps the storage when the buffer shrinks.
    s.cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
}

void clear_cells(Screen& s) {
    for (TuiCell& c : s.cells) c = TuiCell{};
}

void place_inline(Screen& s, int terminal_rows) {
    if (s.full_screen) {
        s.inline_origin = 0;
        return;
    }
    if (terminal_rows < s.inline_origin + s.height) s.inline_origin = terminal_rows - s.height;
    if (s.inline_origin < 0) s.inline_origin = 0;
}

void write_frame(Screen& s, bool caret) {
    if (s.width < 1 || s.height < 1) return;
    std::string& out = s.output;
    if (s.full_screen) {
        out += "\x1b[H";
    } else {
        out += '\r';
        if (s.lines_above > 0) append_count(out, s.lines_above, 'A');
        out += "\x1b[0J";
    }
    TuiCell running{};
    for (int y = 0; y < s.height; ++y) {
        const TuiCell* row = s.row(y);
        for (int x = 0; x < s.width; ++x) {
            const TuiCell& c = row[x];
            if (c.style & style::SKIP) continue;
            append_transition(out, running, c);
            running = c;
            if (c.style & style::MASK) {
                out += '*';
            } else if (c.code_point == 0) {
                out += ' ';
            } else {
                append_char(out, c.code_point);
            }
        }
        if (y + 1 < s.height) {
            out += "\x1b[49m\r\n";
            running.background = 0;
        }
    }
    append_transition(out, running, TuiCell{});
    if (caret && s.caret_column >= 0 && s.caret_row >= 0) {
        out += '\r';
        const int up = s.height - s.caret_row - 1;
        if (up > 0) append_count(out, up, 'A');
        if (s.caret_column > 0) append_count(out, s.caret_column, 'C');
        s.lines_above = s.caret_row;
    } else {
        s.lines_above = s.height - 1;
    }
}

void append_erase(Screen& s, std::string& out) {
    if (!s.printed) return;
    out += '\r';
    if (s.lines_above > 0) append_count(out, s.lines_above, 'A');
    // Clear downwards whatever the line: a one-line frame stands on the
    // cursor's own line.
    out += "\x1b[0J";
    s.lines_above = 0;
}

void append_leave(Screen& s, std::string& out) {
    // Below the frame's last line wherever the caret left the cursor.
    const int down = s.height - 1 - s.lines_above;
    if (down > 0) append_count(out, down, 'B');
    out += "\r\n";
}

void reset(Screen& s) {
    const bool full = s.full_screen;
    const bool printed = s.printed;
    s = Screen{};
    s.full_screen = full;
    s.printed = printed;
}

// ---- the screen of the process -------------------------------------------------

namespace {

constexpr size_t WINDOW_ROOM = 4;
constexpr size_t PRESSED_ROOM = 16;
constexpr size_t OUTPUT_ROOM = 2000;

void make_room(Screen& s) {
    s.windows.reserve(WINDOW_ROOM);
    s.pressed.reserve(PRESSED_ROOM);
    s.output.reserve(OUTPUT_ROOM);
}

// Everything written so far by anyone goes out before the frame.
void flush_output() {
    std::fflush(nullptr);
    console::flush();
}

bool focused_shows_caret(const Screen& s) { return s.focused && (s.focused->flags & widget_flag::CARET); }

void mark_widget(Widget* w, void* data) {
    const auto& m = *static_cast<const stack::Marker*>(data);
    // A cell of type 0 is one not yet filled in.
    if (cell::type_of(&w->face) != 0) m.cells(&w->face, &w->face + 1);
    if (cell::type_of(&w->display) != 0) m.cells(&w->display, &w->display + 1);
}

}  // namespace

void screen_init() { make_room(screen()); }

void screen_reset() {
    Screen& s = screen();
    // Each window's tree, newest first; closing one activates another,
    // which the reset below undoes.
    while (!s.windows.empty()) destroy_widget(s.windows.back()->widget);
    reset(s);
    make_room(s);
}

void size_buffer(Window* window) {
    const int columns = truncate_coordinate(static_cast<double>(window->right) - window->left);
    const int rows = truncate_coordinate(static_cast<double>(window->bottom) - window->top);
    size_buffer(screen(), columns, rows, screen_columns(), screen_rows());
}

void set_window_extent(Widget* window_widget) {
    Window* window = window_widget->window;
    if (!window) return;
    window->left = window_widget->left;
    window->top = window_widget->top;
    window->right = window_widget->right;
    window->bottom = window_widget->bottom;
    size_buffer(window);
}

void emit_screen() {
    Screen& s = screen();
    place_inline(s, screen_rows());
    if (!s.dirty) return;
    if (!s.current) {
        s.dirty = false;
        return;
    }
    size_buffer(s.current);
    clear_cells(s);
    paint_tree(s.current->widget);
    // Painting may run draw blocks, and they may close the window.
    const bool caret = focused_shows_caret(s);
    if (!caret) hide_cursor();
    flush_output();
    s.output.clear();
    write_frame(s, caret);
    if (!s.output.empty()) {
        write(s.output.data(), s.output.size());
        s.output.clear();
        s.printed = true;
    }
    s.dirty = false;
    if (caret) show_cursor();
    flush_output();
}

void erase_inline_frame() {
    Screen& s = screen();
    if (!s.printed) return;
    std::string out;
    append_erase(s, out);
    write(out.data(), out.size());
    // The frame is gone from the terminal: nothing to erase before the next
    // print until a frame is written again.
    s.printed = false;
}

void leave_inline_frame() {
    Screen& s = screen();
    if (s.full_screen) return;
    std::string out;
    if (s.printed) {
        append_leave(s, out);
    } else {
        out = "\r\n";
    }
    write(out.data(), out.size());
}

void enter_full_screen() {
    Screen& s = screen();
    if (!s.full_screen || s.alternate) return;
    enter_alternate_screen();
    s.alternate = true;
}

void leave_full_screen() {
    Screen& s = screen();
    if (!s.alternate) return;
    leave_alternate_screen();
    s.alternate = false;
}

void terminal_resized() {
    Screen& s = screen();
    constexpr auto RESIZE = static_cast<uint32_t>(event::Type::Resize);
    // Handlers may open and close windows: each time, the first window of
    // the list not yet told is told next, so every window open all along
    // is told once and no closed one is. Windows are known by their
    // widgets' handles: a window opened by a handler may take the address
    // of one closed before it.
    std::vector<uint32_t> told;
    for (;;) {
        auto next = std::find_if(s.windows.begin(), s.windows.end(), [&](Window* window) {
            return std::find(told.begin(), told.end(), window->widget->handle) == told.end();
        });
        if (next == s.windows.end()) break;
        Widget* w = (*next)->widget;
        const uint32_t handle = w->handle;
        told.push_back(handle);
        const WidgetEvent event{w, 0, 0, 0};
        if (w->event) w->event(w, RESIZE, event);
        if (widget_alive(w, handle)) dispatch_event(w, RESIZE, event);
    }
    if (s.alternate) {
        s.dirty = true;
        emit_screen();
    }
}

void mark_screen(const stack::Marker& m) {
    for_each_widget(&mark_widget, const_cast<stack::Marker*>(&m));
}

}  // namespace qel::tui
