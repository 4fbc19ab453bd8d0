// Text metrics of the text-mode back end: in a terminal every character
// is one or two cells wide and every line one cell high, so measuring a
// text is counting display widths and line feeds, with wrapping at a
// width. Beside the measurer: the text-box queries of the GUI words
// (caret and offset mapping, line height, size and line count), the
// paragraph bits of a para! object, the cell colour of a font! object,
// font handles (there are none), and the prepared cells of a rich-text
// widget.
//
// Layer: view/ (the text-mode back end); reaches down to datatypes/ and
// runtime/.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cell.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui {

// The size of a measured text: its widest line in cells and its lines.
struct TextSize {
    int32_t width;
    int32_t lines;
};

// tui/measure-text: the string from its position, a line feed ending a
// line; a line that would grow past max_width (0: no limit) ends before
// the character that does not fit, which starts the next line. A
// character wider than max_width at the start of a line ends the
// measuring. With escapes, the escape sequences the painter interprets
// take no room.
TextSize measure_text(const qel::Cell* string, int32_t max_width, bool escapes = false);

// tui/para-bits: the paragraph bits (para_bit of render.hpp) of a para!
// object: align right or center, v-align middle or bottom, wrap? true.
// Anything that is not such an object gives 0.
uint32_t para_bits(const qel::Cell* para);

// tui/font-color: the cell colour of a font!'s color: its tuple mapped
// to the 256-colour palette, or 0 (the terminal's default) when the
// value is not a font or its color is not a tuple.
uint32_t font_color(const qel::Cell* font);

// gui/get-text-size: the string's size (from its position) with no width
// limit, as a point2D! in out: its widest line in cells, its lines.
void get_text_size(const qel::Cell* string, qel::Cell* out);

// Query codes of text_box_metrics.
namespace metrics_query {
constexpr int32_t CARET_TO_OFFSET = 0;        // value: position p; point2D! where character p starts
constexpr int32_t OFFSET_TO_CARET = 1;        // value: a point; integer caret index
constexpr int32_t LINE_HEIGHT = 2;            // float 1.0: every line is one cell high
constexpr int32_t SIZE_TEXT = 3;              // point2D!: width and lines, wrapped at the face's width
constexpr int32_t LINE_COUNT = 4;             // integer: lines, wrapped at the face's width
constexpr int32_t OFFSET_TO_CHAR = 5;         // value: a point; integer character index
constexpr int32_t CARET_TO_OFFSET_LOWER = 6;  // as CARET_TO_OFFSET, one line lower
}  // namespace metrics_query

// gui/OS-text-box-metrics: a query about the face's text laid out as the
// painter wraps it at the face's width (its size, a pair! or point2D!;
// no limit when the size is neither or its width is not above 0): a
// character that would take a line past the width starts the next line,
// and one wider than the width ends the layout there. A face whose text
// is not a string has no characters. The result goes into out.
//
// Positions and indexes count characters from 1, from the text's
// position. A caret index is where the caret stands before that
// character (one past the last: after the text); a point's line is
// truncated to an integer, its column compared as it is, so that a
// character is counted when it starts left of the point. A point right
// of the end of a line gives the caret before its line feed; for
// OFFSET_TO_CHAR a point past the whole text gives the last character.
//
// Raises invalid-arg for a value of the wrong type (an integer for the
// caret codes, a pair! or point2D! for the offset codes) and for an
// unknown code. Reads the face and its text only: nothing else is
// allocated.
void text_box_metrics(const qel::Cell* face, const qel::Cell* value, int32_t code, qel::Cell* out);

// Font handles: a terminal has no fonts to make, so a font's handle is
// always 0 (make-font); freeing one is tui/free-font (widget.hpp).
int32_t make_font_handle(const qel::Cell* font);
// gui/update-font: a change of the font's field of the given position
// (name, size, style, angle, anti-alias: kinds 0-3 and 5) frees its
// handle; a change of colour keeps it.
void update_font(const qel::Cell* font, int32_t kind);

// ---- rich text ---------------------------------------------------------------
//
// A rich-text face shows its text through prepared cells: its data block
// styles ranges of the text (pair! start x length, 1-based, in
// characters), and the cells carry each character's colours and style.
// The cells are counted in 16-bit units: a character above U+FFFF takes
// two, itself and then a filler of code point 0, which the painter skips
// as it takes no room. A range is shifted by the characters above U+FFFF
// before it and grows by those inside it, so that it lands on its own
// characters.

// The rich-text kind's set-up: its update is build_rich_cells, run once
// now, and its faces are painted without escape sequences.
void set_up_rich_text(Widget* w);

// tui/build-rich-cells, the update of a rich-text widget: when the face's
// text is a non-empty string and its data a block, the cells become one
// per unit of the text (from its position), each with the face's colour
// (a tuple of three bytes, or four with an alpha below 255, on the
// 256-colour palette; else 0) as background, then the data is applied;
// otherwise the widget holds no cells and the painter shows the plain
// text. Raises what apply_rich_data raises; the cells applied so far stay.
void build_rich_cells(Widget* w);

// tui/apply-rich-data: the values of data (from its position) in turn
// act on a current range, at first empty:
//   pair!      the range (cut at the end of the cells)
//   tuple!     the foreground of the range, on the palette
//   backdrop   then a tuple, or a word whose value is one: the background
//   bold, italic
//              style bits
//   underline, strike
//              style bits; a tuple and then a lit-word after them are
//              skipped (either may be missing)
//   border     nothing but the same skipping
//   string!, integer!, float!
//              font names and sizes: nothing
// Any other value, and backdrop at the end of the block or without a
// tuple, raise "DRAW - invalid input at:" with the value (backdrop at
// the end: the word itself). Styles touch only cells inside the array.
void apply_rich_data(std::vector<TuiCell>& cells, const qel::Cell* data, const qel::Cell* text);

// The rich-text cells of a widget, or null when it holds none.
const std::vector<TuiCell>* rich_text_cells(const Widget* w);

}  // namespace qel::tui
