// Text metrics of the text-mode back end: in a terminal every character
// is one or two cells wide and every line one cell high, so measuring a
// text is counting display widths and line feeds, with wrapping at a
// width. Beside the measurer: the paragraph bits of a para! object, the
// cell colour of a font! object, and the prepared cells of a rich-text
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

// The rich-text cells of a widget (one per character of its text), or
// null when it holds none.
const std::vector<TuiCell>* rich_text_cells(const Widget* w);

}  // namespace qel::tui
