// Colours and cell metrics of the text-mode back end: how many colours the
// terminal shows, the 256-colour palette and the nearest entry of it for a
// 24-bit colour, conversions between the language's tuple, pair and point
// values and the back end's own, the width of text in cells, and the
// widget flag word of a face's flags facet.
//
// A colour word: its top byte is the colour kind (KIND_PALETTE: bits 0-7
// a palette index; KIND_DIRECT: 24-bit colour), below it R in bits 0-7, G
// in 8-15 and B in 16-23. A colour taken from a four-byte tuple carries
// the alpha byte in bits 24-31 instead: 255 there means the default colour.
//
// Layer: view/ (the text-mode back end); reaches down to datatypes/,
// runtime/ and platform/ only.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace qel::tui {

// Colour support levels, the same numbers as the colour kinds.
constexpr uint32_t LEVEL_PALETTE = 2;  // the 256-colour palette
constexpr uint32_t LEVEL_DIRECT = 4;   // direct 24-bit colour
constexpr uint32_t KIND_PALETTE = LEVEL_PALETTE << 24;

// One palette entry: a basic colour index 0-15 close to it, then R, G, B.
struct PaletteEntry {
    uint8_t basic;
    uint8_t r, g, b;
};
// Entries 0-15 the basic colours, 16-231 the 6 x 6 x 6 cube, 232-255 the
// greys 8 + 10i.
extern const PaletteEntry palette[256];

// Cube level 0-5 of a colour component 0-255.
uint32_t color_level(uint32_t component);

// The palette entry nearest to a colour word (cube or grey, whichever is
// closer, the grey on a tie) as a colour word of KIND_PALETTE; 0, the
// default colour, when the top byte is 255.
uint32_t rgb_to_256(uint32_t color);

// The bytes of a tuple as a colour word: the first four bytes, a
// three-byte tuple with 0 in bits 24-31.
uint32_t tuple_color(const Cell* tuple);

// A coordinate in cells as an integer: truncated toward zero, stopping at
// the integer range's ends (a NaN gives 0).
int32_t truncate_coordinate(double v);

// In place: a pair! becomes a point2D! (integers to floats); a point2D!
// becomes a pair! (through truncate_coordinate). Any other value is left
// as it is.
void pair_to_point(Cell* value);
void point_to_pair(Cell* value);

// Cells the character takes: 0 for the controls (0-31, 127-159) and
// zero-width characters, 2 for wide ones, 1 otherwise.
int32_t char_width(uint32_t cp);

// The extent of a text in cells.
struct Extent {
    int32_t width;  // the widest line
    int32_t chars;  // characters consumed, line feeds included
    int32_t lines;  // at least 1
};
constexpr int32_t NO_LIMIT = INT32_MAX;
// Walks the string from its position, a line feed ending a line, until
// its tail or until the current line reaches max_width cells; a last
// character that takes a line past max_width is given back.
Extent text_extent(const Cell* string, int32_t max_width);

// Face flag bits.
namespace face_flag {
constexpr uint32_t ALL_OVER = 0x1;
constexpr uint32_t FOCUSABLE = 0x2;
constexpr uint32_t TRI_STATE = 0x20000;
constexpr uint32_t SCROLLABLE = 0x40000;
constexpr uint32_t PASSWORD = 0x80000;
constexpr uint32_t NO_SYNC = 0x100000;
constexpr uint32_t FULLSCREEN = 0x200000;
constexpr uint32_t POPUP = 0x1000000;
constexpr uint32_t MODAL = 0x2000000;
constexpr uint32_t RESIZE = 0x4000000;
constexpr uint32_t NO_BUTTONS = 0x8000000;
constexpr uint32_t NO_MAX = 0x10000000;
constexpr uint32_t NO_MIN = 0x20000000;
constexpr uint32_t NO_TITLE = 0x40000000;
constexpr uint32_t NO_BORDER = 0x80000000;
}  // namespace face_flag

// The widget flag word of a face's flags facet: a word, or a block of
// words, each setting its bit; any other facet gives 0. A word that is
// not a face flag raises invalid-arg.
uint32_t get_flags(const Cell* facet);

// Puts face into the pane of parent (both objects; otherwise nothing
// happens): a pane that is not a block becomes a new one; a face already
// in it (the same object) is not added again. Both cells must not move
// (the argument stack).
void attach_to_pane(Cell* parent, Cell* face);

}  // namespace qel::tui
