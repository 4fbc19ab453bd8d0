// The face-tree renderer: paints the current window's widgets into the
// cell buffer.
//
// Every widget's draw function is called with its absolute position; most
// call the common face painter, which fills the face's rectangle with its
// background, lays out its text, image cells or rich-text cells inside it
// (aligned by its para), clips to the direct parent and to the buffer,
// understands SGR escape sequences embedded in text, and runs the face's
// draw block.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cell.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui {

// Render flags given to the face painter; DIM, INVERSE and MASK are also
// cell style bits and are copied into every character cell written.
namespace render_flag {
constexpr uint32_t DIM = style::DIM;          // set by the painter for a hint text
constexpr uint32_t INVERSE = style::INVERSE;  // focused buttons, check boxes, radio buttons
constexpr uint32_t MASK = style::MASK;        // password fields
constexpr uint32_t ESCAPES = 0x1000;          // interpret ESC sequences in the text
constexpr uint32_t NO_TEXT = 0x2000;          // do not paint the face's own text
}  // namespace render_flag

// Paragraph bits (from a para! object).
namespace para_bit {
constexpr uint32_t RIGHT = 0x1;
constexpr uint32_t CENTER = 0x2;
constexpr uint32_t MIDDLE = 0x4;
constexpr uint32_t BOTTOM = 0x8;
constexpr uint32_t WRAP = 0x20;
}  // namespace para_bit

// What the text painter is given.
struct TextStyle {
    uint32_t flags = 0;       // render flags, written into each character cell's style
    uint32_t paragraph = 0;   // para_bit
    uint32_t foreground = 0;  // colour of the characters
    uint32_t background = 0;  // colour the rectangle is filled with
    const std::vector<TuiCell>* cells = nullptr;  // prepared cells that replace the text
};

// Left, top, right (exclusive), bottom (exclusive), in buffer cells.
struct ClipRect {
    int left, top, right, bottom;
    bool empty() const { return right - left < 1 || bottom - top < 1; }
};

// A style under construction by escape sequences. A reset (SGR 0, or an
// SGR sequence with no parameter) returns it to the reset values: the
// painter sets them to the face's own colours and render flags, so that a
// reset inside a password field still masks and a reset inside a hint
// stays dim. A background of 0 leaves the cell's background as painted.
struct SgrState {
    uint32_t background = 0;
    uint32_t foreground = 0;
    uint32_t style = 0;
    uint32_t reset_background = 0;
    uint32_t reset_foreground = 0;
    uint32_t reset_style = 0;
};

// The cell style bits that render flags and escape sequences carry into a
// character cell.
constexpr uint32_t CELL_STYLE_BITS = style::BLINK | style::BOLD | style::DIM | style::INVERSE | style::UNDERLINE |
                                     style::STRIKE | style::ITALIC | style::HIDDEN | style::MASK;

// Runs a face's draw block: called by the face painter, when the face's
// draw is a non-empty block, with the widget, its absolute position and
// its clip rectangle. Null while no draw dialect is installed.
using DrawBlockHook = void (*)(Widget* w, int column, int row, const ClipRect& clip);
extern DrawBlockHook draw_block_hook;

// tui/paint-tree: the widget and, depth first, the widgets of its pane.
void paint_tree(Widget* w);
// tui/render-face: the common face painter, at an absolute position.
void render_face(int column, int row, Widget* w, uint32_t flags);
// The default draw function: render_face with ESCAPES.
void draw_face(Widget* w, int column, int row);
// tui/clip-rect.
ClipRect clip_rect(int column, int row, Widget* w);
// tui/fill-rect: code point 32 and the background; foreground and style
// stay, but for the skip bit (a wide character cut in two by the
// rectangle gives up its other half as a space).
void fill_rect(int left, int top, int width, int height, uint32_t background);
// tui/paint-text: writes a string (from its position) or the style's
// prepared cells, starting at (column, row), inside the clip.
void paint_text(const qel::Cell* text, int column, int row, ClipRect clip, const TextStyle& text_style);
// tui/apply-csi: one escape sequence starting at text position pos (the
// ESC); answers the count of characters it consumed (0: not a CSI).
int apply_csi(const qel::Cell* text, uint32_t pos, SgrState& state);
// tui/apply-sgr.
void apply_sgr(SgrState& state, int32_t n);
// tui/align-text: the column and row offsets of the text aligned inside
// width x height by the paragraph bits; with escapes, escape sequences
// take no room.
void align_text(const qel::Cell* text, int width, int height, uint32_t paragraph, bool escapes, int& column,
                int& row);
// tui/hit-test: the topmost visible child widget under the point
// (relative to w), or null.
Widget* hit_test(Widget* w, float column, float row);
// tui/widget-size, tui/widget-origin.
void widget_size(const Widget* w, int& width, int& height);
void widget_origin(const Widget* w, int& column, int& row);

}  // namespace qel::tui
