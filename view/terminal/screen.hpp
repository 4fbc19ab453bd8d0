// The cell buffer of the text-mode GUI and the writer that turns it into
// terminal bytes.
//
// Every frame, the current window's faces are painted into a grid of
// cells, which is then written in one write: inline below the console's
// last line (each frame moves back up over the previous one and clears
// downwards) or, for a full-screen window, from the top-left corner of
// the alternate screen. Cells are not compared with the previous frame;
// only the attributes of neighbouring cells are, so that a style or
// colour sequence is written only where it changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::stack {
struct Marker;
}

namespace qel::tui {

struct Widget;
struct Window;

// Style bits of a cell.
namespace style {
constexpr uint32_t BLINK = 0x1;       // kept, never written
constexpr uint32_t BOLD = 0x2;
constexpr uint32_t DIM = 0x4;
constexpr uint32_t INVERSE = 0x8;
constexpr uint32_t UNDERLINE = 0x10;
constexpr uint32_t STRIKE = 0x40;
constexpr uint32_t ITALIC = 0x100;
constexpr uint32_t HIDDEN = 0x200;    // kept, never written
constexpr uint32_t SKIP = 0x400;      // not written at all: the right half of a wide character
constexpr uint32_t MASK = 0x800;      // written as "*" (a password field)
}  // namespace style

// A colour of a cell: the kind in the top byte, its value below.
namespace color_kind {
constexpr uint32_t DEFAULT = 0;  // the terminal's own colour
constexpr uint32_t BASIC = 1;    // an index into the 18 basic pairs in the low five bits
constexpr uint32_t PALETTE = 2;  // a 256-colour palette index in bits 0-7
constexpr uint32_t RGB = 4;      // R in bits 16-23, G in 8-15, B in 0-7
constexpr uint32_t SHIFT = 24;
constexpr uint32_t of(uint32_t color) { return color >> SHIFT; }
constexpr uint32_t make(uint32_t kind, uint32_t value) { return (kind << SHIFT) | (value & 0xFFFFFF); }
}  // namespace color_kind

struct TuiCell {
    uint32_t code_point;  // 0 shows as a space
    uint32_t background;
    uint32_t foreground;
    uint32_t style;
};
static_assert(sizeof(TuiCell) == 16, "a cell is four 32-bit words");

// The SGR sequence that sets a colour as foreground or background.
void append_color(std::string& out, uint32_t color, bool foreground);
// The sequences that change the terminal's attributes from those of one
// cell to those of the next, in a fixed order: dim, inverse, bold,
// italic, strike-through, underline, foreground, background.
void append_transition(std::string& out, const TuiCell& from, const TuiCell& to);

// The screen: the cell buffer, the frame being written and what the
// terminal shows of the last one.
struct Screen {
    std::vector<TuiCell> cells;  // width x height, row-major
    int width = 0;
    int height = 0;
    std::string output;       // one frame's bytes, written at once
    bool full_screen = false;  // the GUI owns the alternate screen (kept by reset)
    bool alternate = false;    // the alternate screen is entered
    bool dirty = false;        // something visible changed: paint at the next frame
    bool printed = false;      // a frame stands on the terminal (kept by reset)
    int lines_above = 0;       // inline: lines from the frame's first to the cursor
    int caret_column = -1;
    int caret_row = -1;
    int inline_origin = 0;     // inline: the terminal row of the frame's first line

    std::vector<Window*> windows;  // the open windows, in opening order: the last is the newest
    Window* current = nullptr;     // the window painted
    Widget* focused = nullptr;     // has the keyboard focus
    // What the mouse handling keeps between reports: the widgets under the
    // pointer when a button went down, the widget last under the pointer
    // and where, and the widget that holds the pointer while a button is
    // down. Cleared whenever another window becomes current.
    std::vector<Widget*> pressed;
    Widget* hovered = nullptr;
    Widget* captured = nullptr;
    float pointer_x = 0;
    float pointer_y = 0;

    TuiCell* row(int y) { return cells.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    TuiCell& at(int x, int y) { return row(y)[x]; }
};

Screen& screen();

// Sets the buffer's size to columns x rows, each cut to the terminal's
// size (columns x rows of the terminal given). The buffer's storage only
// ever grows.
void size_buffer(Screen& s, int columns, int rows, int terminal_columns, int terminal_rows);
// Clears every cell to zero: a space in default colours.
void clear_cells(Screen& s);
// In inline mode, moves the frame up when it would run past the
// terminal's last row.
void place_inline(Screen& s, int terminal_rows);
// Writes the frame into s.output: from the top-left corner, or over the
// previous inline frame; the cells row by row; the terminal left in
// default attributes; the cursor at the caret when caret is true and the
// caret position is set, else on the frame's last line.
void write_frame(Screen& s, bool caret);
// Inline mode: the bytes that remove the last frame (nothing unless one
// was printed): back to its first line and clear downwards.
void append_erase(Screen& s, std::string& out);
// The bytes that end the inline frame: the cursor moved below its last
// line, then CR LF, so that console output goes on after it.
void append_leave(Screen& s, std::string& out);
// Everything back to its first state but the full-screen and printed
// flags.
void reset(Screen& s);

// ---- the screen of the process -------------------------------------------------
// The operations below work on screen(), the terminal's size as the
// terminal layer last measured it, and the widgets and windows of
// widget.hpp.

// Room for 4 windows, the 16 pressed widgets and a frame of 2000 bytes.
void screen_init();
// Destroys every window's widget tree, then everything back to its first
// state but the full-screen and printed flags (the lists keep their room).
void screen_reset();
// The buffer takes the window's extent, cut to the terminal's size.
void size_buffer(Window* window);
// The window widget's rectangle becomes its window's extent; the buffer
// follows.
void set_window_extent(Widget* window_widget);
// One frame, when something visible changed: the current window painted
// into the cleared buffer and written to the terminal in one write, after
// every buffered output; the terminal cursor shown only at a caret.
void emit_screen();
// Removes the frame last written, when one stands on the terminal: from
// its first line downwards, whichever line the cursor is on.
void erase_inline_frame();
// Ends an inline frame: the cursor goes below its last line, then CR LF.
void leave_inline_frame();
// The alternate screen, for a full-screen GUI: entered once, left only
// when it was entered.
void enter_full_screen();
void leave_full_screen();
// The terminal changed its size: every window hears of it, in opening
// order; in the alternate screen a frame is painted at once.
void terminal_resized();
// For the collector: what the widgets hold.
void mark_screen(const stack::Marker& m);

}  // namespace qel::tui
