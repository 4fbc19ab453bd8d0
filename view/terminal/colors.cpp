// Colours and cell metrics of the text-mode back end: the palette, the
// nearest palette entry, value conversions, text extent and face flags.
#include "view/terminal/colors.hpp"

#include <array>
#include <cmath>

#include "datatypes/block.hpp"
#include "datatypes/object.hpp"
#include "datatypes/point.hpp"
#include "datatypes/string.hpp"
#include "platform/char_width.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"

namespace qel::tui {

namespace {

// Builds a 256-entry palette at compile time (16 basic colours, a 6×6×6 cube and a 24-step grey
// ramp), with each entry tagged by its nearest basic colour, and maps packed 32-bit colours onto
// it by weighing the nearest cube entry against the nearest grey. The file also packs tuples into
// colours, converts between pairs and 2D points, measures text in terminal cells under a width
// limit, turns face flag words into bits, and adds a face to a parent's pane block at most once.
constexpr uint8_t BASIC[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
constexpr uint8_t CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

// Squared distance, which is enough because results are only compared. The largest value, 3 × 255²
// = 195075, fits in int32.
constexpr int32_t distance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// The basic colour nearest to r, g, b (the lowest index on a tie).
constexpr uint8_t nearest_basic(int32_t r, int32_t g, int32_t b) {
    uint8_t best = 0;
    int32_t best_d = INT32_MAX;
    for (uint8_t i = 0; i < 16; i++) {
        const int32_t d = distance(r, g, b, BASIC[i][0], BASIC[i][1], BASIC[i][2]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Cube entry 16+i takes r from i/36, g from i/6%6 and b from i%6, so i = 215 gives 255,255,255.
// Grey entry 232+i is 8+10i, running from 8 to 238. Each entry's first field is the basic index
// used where only 16 colours exist.
constexpr std::array<PaletteEntry, 256> make_palette() {
    std::array<PaletteEntry, 256> p{};
    for (uint8_t i = 0; i < 16; i++) p[i] = {i, BASIC[i][0], BASIC[i][1], BASIC[i][2]};
    for (int i = 0; i < 216; i++) {
        const uint8_t r = CUBE_LEVELS[i / 36], g = CUBE_LEVELS[i / 6 % 6], b = CUBE_LEVELS[i % 6];
        p[16 + i] = {nearest_basic(r, g, b), r, g, b};
    }
    for (int i = 0; i < 24; i++) {
        const auto v = static_cast<uint8_t>(8 + 10 * i);
        p[232 + i] = {nearest_basic(v, v, v), v, v, v};
    }
    return p;
}

constexpr std::array<PaletteEntry, 256> PALETTE = make_palette();

// The face flag words and their bits.
struct FlagName {
    const char* name;
    uint32_t bit;
};
constexpr FlagName FACE_FLAGS[] = {
    {"all-over", face_flag::ALL_OVER},     {"focusable", face_flag::FOCUSABLE}, {"resize", face_flag::RESIZE},
    {"modal", face_flag::MODAL},           {"popup", face_flag::POPUP},         {"no-title", face_flag::NO_TITLE},
    {"no-border", face_flag::NO_BORDER},   {"no-min", face_flag::NO_MIN},       {"no-max", face_flag::NO_MAX},
    {"no-buttons", face_flag::NO_BUTTONS}, {"tri-state", face_flag::TRI_STATE}, {"scrollable", face_flag::SCROLLABLE},
    {"password", face_flag::PASSWORD},     {"no-sync", face_flag::NO_SYNC},     {"fullscreen", face_flag::FULLSCREEN},
};
constexpr size_t FACE_FLAG_COUNT = sizeof FACE_FLAGS / sizeof FACE_FLAGS[0];

// The canonical symbols of the face flag words. Looked up at each call,
// not kept: a symbol number lasts only as long as the runtime that made it.
struct FaceFlagSymbols {
    int32_t symbols[FACE_FLAG_COUNT];
    FaceFlagSymbols() {
        for (size_t i = 0; i < FACE_FLAG_COUNT; i++) symbols[i] = symbol::intern_any_case(FACE_FLAGS[i].name);
    }
};

// Canonical symbols make the match ignore letter case. An unknown word raises INVALID_ARG naming
// the word.
uint32_t flag_of_word(const Cell* word, const int32_t* symbols) {
    const int32_t sym = symbol::canonical(word_symbol(word));
    for (size_t i = 0; i < FACE_FLAG_COUNT; i++)
        if (symbols[i] == sym) return FACE_FLAGS[i].bit;
    err::raise(err::INVALID_ARG, word);
}

}  // namespace

// Copies the constexpr table out entry by entry: 4 × 64 = 256 elements, so the exported array gets
// a constant initialiser.
const PaletteEntry palette[256] = {
#define E(i) PALETTE[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192),
#undef E64
#undef E8
#undef E
};

// Maps a component 0–255 to a cube level 0–5, splitting at the midpoints between CUBE_LEVELS.
// Values below 48 give 0 and below 115 give 1. Above that, (c−35)/40 applies: 155 gives 3 and 255
// gives 5.
uint32_t color_level(uint32_t component) {
    if (component < 48) return 0;
    if (component < 115) return 1;
    return (component - 35) / 40;
}

// A colour whose top byte is 255 answers 0 with no lookup. Red is the low byte and blue is byte 2.
// Ties go to the grey because the comparison is strict. Example: 128,128,128 gives cube 102 (135
// on each axis, distance 147) and grey 244 (value 128, distance 0), so the result is 244 |
// KIND_PALETTE.
uint32_t rgb_to_256(uint32_t color) {
    if ((color >> 24) == 255) return 0;
    const int32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    const uint32_t cube = 16 + 36 * color_level(r) + 6 * color_level(g) + color_level(b);
    const int32_t avg = (r + g + b) / 3;
    // Averages above 238 take the last grey. Otherwise (avg−3)/10 rounds toward zero, so an
    // average of 0 gives 232 and 13 gives 233, the midpoint between 8 and 18.
    const uint32_t grey = 232 + static_cast<uint32_t>(avg > 238 ? 23 : (avg - 3) / 10);
    const PaletteEntry& c = palette[cube];
    const PaletteEntry& s = palette[grey];
    const bool cube_closer = distance(r, g, b, c.r, c.g, c.b) < distance(r, g, b, s.r, s.g, s.b);
    return (cube_closer ? cube : grey) | KIND_PALETTE;
}

// Byte i lands at bits 8i, and bytes past the fourth are ignored. A 3-byte tuple leaves the top
// byte, which rgb_to_256 tests, at 0.
uint32_t tuple_color(const Cell* tuple) {
    const uint32_t n = tuple_length(tuple) < 4 ? tuple_length(tuple) : 4;
    uint32_t color = 0;
    for (uint32_t i = 0; i < n; i++) color |= static_cast<uint32_t>(tuple_byte(tuple, i)) << (8 * i);
    return color;
}

// Saturates at the int32 limits, maps NaN to 0 and truncates toward zero, so −1.7 gives −1.
int32_t truncate_coordinate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

// Values of other types are left untouched, as in point_to_pair.
void pair_to_point(Cell* value) {
    if (cell::type_of(value) != TYPE_PAIR) return;
    const int32_t x = pair_x(value), y = pair_y(value);
    *value = Cell{TYPE_POINT2D, 0, 0, 0};
    point::make2_at(value, x, y);
}

void point_to_pair(Cell* value) {
    if (cell::type_of(value) != TYPE_POINT2D) return;
    const int32_t x = truncate_coordinate(point_coord(value, 0)), y = truncate_coordinate(point_coord(value, 1));
    *value = Cell{TYPE_PAIR, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

// C0 controls, DEL and C1 controls take no cells.
int32_t char_width(uint32_t cp) {
    if (cp < 32 || (cp >= 127 && cp < 160)) return 0;
    return text::char_width(cp);
}

Extent text_extent(const Cell* string, int32_t max_width) {
    Extent e{0, 0, 1};
    const uint32_t head = series_index(string);
    const uint32_t end = head + string::length(string);
    int32_t line = 0, last = 0;
    for (uint32_t i = head; i < end && line < max_width; i++) {
        const uint32_t cp = string::char_at(string, i);
        e.chars++;
        if (cp == '\n') {
            if (line > e.width) e.width = line;
            e.lines++;
            line = 0;
            last = 0;
            continue;
        }
        last = char_width(cp);
        line += last;
    }
    if (line > max_width && e.chars > 0) {
        e.chars--;
        line -= last;
    }
    if (line > e.width) e.width = line;
    return e;
}

// A word gives its own bit. A block ORs the bits of its words from its index onward, skipping
// non-words. Any other type answers 0.
uint32_t get_flags(const Cell* facet) {
    const FaceFlagSymbols words;
    const int32_t* symbols = words.symbols;
    const uint32_t t = cell::type_of(facet);
    if (t == TYPE_WORD) return flag_of_word(facet, symbols);
    if (t != TYPE_BLOCK) return 0;
    uint32_t flags = 0;
    const int32_t n = series::length_of(facet);
    for (int32_t i = 0; i < n; i++) {
        const Cell w = series::cells_of(series_node(facet))[series_index(facet) + static_cast<uint32_t>(i)];
        if (cell::type_of(&w) == TYPE_WORD) flags |= flag_of_word(&w, symbols);
    }
    return flags;
}

// Does nothing unless both values are objects and the parent has a pane field with a slot. A slot
// that is not a block is replaced by a new one.
void attach_to_pane(Cell* parent, Cell* face) {
    if (cell::type_of(parent) != TYPE_OBJECT || cell::type_of(face) != TYPE_OBJECT) return;
    const int32_t pane_symbol = symbol::intern_any_case("pane");
    const node_t ctx = object_context(parent);
    const int32_t at = context::find_field(ctx, pane_symbol);
    if (at < 0 || !context::slot_at(ctx, static_cast<uint32_t>(at))) return;
    const stack::Saved saved;
    // The context's values are read again after each allocation: making
    // the block or growing it may move them.
    auto slot = [&] { return context::slot_at(ctx, static_cast<uint32_t>(at)); };
    Cell* pane = cell::type_of(slot()) == TYPE_BLOCK ? stack::push(slot()) : block::push_new(4);
    // The whole block is scanned from its start, not from the stored index.
    series_index(pane) = 0;
    bool present = false;
    const uint32_t n = series::cell_count(series_node(pane));
    for (uint32_t i = 0; i < n && !present; i++) {
        const Cell& c = series::cells_of(series_node(pane))[i];
        // Faces are matched by context, so the same object is never appended twice.
        present = cell::type_of(&c) == TYPE_OBJECT && object_context(c) == object_context(face);
    }
    if (!present) block::append_copy(pane, face);
    *slot() = *pane;
}

}  // namespace qel::tui
