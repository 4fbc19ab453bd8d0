// Colours and cell metrics of the text-mode back end: the palette, the
// nearest palette entry, tuple colours, pair and point conversion, cell
// widths, text extent, face flags and attaching a face to a pane.
#include <gtest/gtest.h>

#include <string>

#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "../unit/library_support.hpp"

namespace qel {
namespace {

using tui::palette;

// Each row gives a palette index, the basic colour (0–15) it falls back to, and its RGB. The cube
// rows follow 16 + 36r + 6g + b, so entry 102 = 16 + 72 + 12 + 2 has level 2 (135) on each
// channel. The grey rows rise by 10 from 8 at 232, so entry 244 is 8 + 12·10 = 128.
TEST(Palette, FixedRows) {
    struct Row {
        int entry;
        uint8_t basic, r, g, b;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},        {1, 1, 128, 0, 0},      {7, 7, 192, 192, 192}, {8, 8, 128, 128, 128},
        {9, 9, 255, 0, 0},      {15, 15, 255, 255, 255}, {16, 0, 0, 0, 0},      {17, 4, 0, 0, 95},
        {21, 12, 0, 0, 255},    {196, 9, 255, 0, 0},    {102, 8, 135, 135, 135}, {231, 15, 255, 255, 255},
        {232, 0, 8, 8, 8},      {240, 8, 88, 88, 88},   {244, 8, 128, 128, 128}, {250, 7, 188, 188, 188},
        {254, 15, 228, 228, 228}, {255, 15, 238, 238, 238},
    };
    for (const Row& w : rows) {
        const tui::PaletteEntry& e = palette[w.entry];
        EXPECT_EQ(e.basic, w.basic) << "entry " << w.entry;
        EXPECT_EQ(e.r, w.r) << "entry " << w.entry;
        EXPECT_EQ(e.g, w.g) << "entry " << w.entry;
        EXPECT_EQ(e.b, w.b) << "entry " << w.entry;
    }
    // Every one of the 256 entries, not only those in the table, must map to one of the 16 basic
    // colours.
    for (int i = 0; i < 256; i++) EXPECT_LT(palette[i].basic, 16) << "entry " << i;
}

// Each case sits on the edge of a cube level. A component takes the nearer of the levels 0, 95,
// 135 and so on. 0 and 95 meet at 47.5, so 47 stays at level 0 and 48 goes to level 1. 95 and 135
// meet at 115.
TEST(Palette, ColorLevel) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {47, 0}, {48, 1}, {114, 1}, {115, 2}, {154, 2}, {155, 3}, {194, 3}, {195, 4}, {234, 4},
        {235, 5}, {255, 5},
    };
    for (const auto& [component, level] : cases) EXPECT_EQ(tui::color_level(component), level) << component;
}

// Packs a colour as the library's colours are compared here: red in the low byte, then green and
// blue, and alpha in the high byte. For example, rgb(1, 2, 3) is 0x030201.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) { return r | g << 8 | b << 16 | a << 24; }

TEST(Palette, NearestEntry) {
    struct Case {
        const char* what;
        uint32_t color;
        uint32_t entry;  // without the kind
    };
    const Case cases[] = {
        {"pure red is a cube corner", rgb(255, 0, 0), 196},
        {"a grey at distance 0 wins over the cube", rgb(128, 128, 128), 244},
        {"black is the cube's first entry", rgb(0, 0, 0), 16},
        {"white is the cube's last entry", rgb(255, 255, 255), 231},
        {"a light grey above 238 takes the last grey", rgb(240, 240, 240), 255},
        {"a dark grey below 13 takes the first grey", rgb(10, 10, 10), 232},
        {"a colour between cube levels", rgb(100, 150, 200), 16 + 36 * 1 + 6 * 2 + 4},
        {"a tie goes to the grey", rgb(4, 4, 4), 232},
    };
    // The expected index is ORed with KIND_PALETTE because rgb_to_256 answers with the kind bit.
    // For 100.150.200 the levels are 1 (48–114), 2 (115–154) and 4 (195–234), which gives 16 + 36
    // + 12 + 4 = 68. For 4.4.4, cube black (0) and grey 232 (8) are both 4 away on each channel.
    for (const Case& c : cases) EXPECT_EQ(tui::rgb_to_256(c.color), c.entry | tui::KIND_PALETTE) << c.what;
    // Alpha 255 answers a plain 0 with no kind bit; any other alpha plays no part in the match.
    EXPECT_EQ(tui::rgb_to_256(rgb(10, 20, 30, 255)), 0u) << "alpha 255 is the default colour";
    EXPECT_EQ(tui::rgb_to_256(rgb(255, 0, 0, 254)), 196u | tui::KIND_PALETTE) << "only alpha 255 is special";
}

// C0 controls, DEL, C1 controls (0x80–0x9F) and the combining mark U+0301 take no cell. Printable
// Latin text takes one cell, and CJK and emoji take two.
TEST(CellWidth, ControlsTakeNoCell) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 0}, {9, 0}, {10, 0}, {31, 0}, {32, 1}, {'a', 1}, {126, 1}, {127, 0}, {0x85, 0}, {159, 0},
        {160, 1}, {0xE9, 1}, {0x4E2D, 2}, {0x1F600, 2}, {0x301, 0},
    };
    for (const auto& [cp, width] : cases) EXPECT_EQ(tui::char_width(cp), width) << "U+" << std::hex << cp;
}

class Metrics : public testutil::LibraryRuntime {};

// Tuple bytes fill red, green, blue and then alpha, as rgb packs them. A fifth byte is dropped, as
// 1.2.3.4.5 shows.
TEST_F(Metrics, TupleColor) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"1.2.3", rgb(1, 2, 3)},
        {"255.0.0", rgb(255, 0, 0)},
        {"10.20.30.40", rgb(10, 20, 30, 40)},
        {"10.20.30.255", rgb(10, 20, 30, 255)},
        {"1.2.3.4.5", rgb(1, 2, 3, 4)},
    };
    for (const auto& [text, color] : cases) {
        const Cell t = eval(text);
        EXPECT_EQ(tui::tuple_color(&t), color) << text;
    }
}

TEST_F(Metrics, PairAndPointConversion) {
    // pair_to_point changes the cell in place, from a pair to a point with float coordinates.
    Cell v = eval("3x-4");
    tui::pair_to_point(&v);
    ASSERT_EQ(cell::type_of(&v), TYPE_POINT2D);
    EXPECT_EQ(point_coord(&v, 0), 3.0f);
    EXPECT_EQ(point_coord(&v, 1), -4.0f);
    // point_to_pair truncates toward zero, so 2.9 and -2.9 become 2 and -2. Values beyond the
    // int32 range are clamped to INT32_MAX and INT32_MIN.
    const std::pair<const char*, std::pair<int32_t, int32_t>> cases[] = {
        {"(2.9, -2.9)", {2, -2}},
        {"(0.5, 7)", {0, 7}},
        {"(1e20, -1e20)", {INT32_MAX, INT32_MIN}},
    };
    for (const auto& [text, xy] : cases) {
        Cell p = eval(text);
        tui::point_to_pair(&p);
        ASSERT_EQ(cell::type_of(&p), TYPE_PAIR) << text;
        EXPECT_EQ(pair_x(p), xy.first) << text;
        EXPECT_EQ(pair_y(p), xy.second) << text;
    }
    // A value that is neither a pair nor a point passes through both conversions unchanged.
    Cell i = eval("5");
    tui::point_to_pair(&i);
    tui::pair_to_point(&i);
    EXPECT_EQ(cell::type_of(&i), TYPE_INTEGER);
}

// An Extent holds the widest line in cells, the characters read and the line count. In the first
// case, "ab", the line feed and "cde" make 6 characters over 2 lines, and the widest line is 3
// cells. An empty string still counts as one line.
TEST_F(Metrics, TextExtent) {
    struct Case {
        const char* what;
        const char* source;
        int32_t max_width;
        tui::Extent expected;
    };
    const Case cases[] = {
        {"two lines without limit", "rejoin [\"ab\" newline \"cde\"]", tui::NO_LIMIT, {3, 6, 2}},
        {"empty text", "\"\"", tui::NO_LIMIT, {0, 0, 1}},
        {"from the string's position", "next \"abcd\"", tui::NO_LIMIT, {3, 3, 1}},
        {"stops when the line reaches the limit", "\"abcdef\"", 4, {4, 4, 1}},
        {"a wide character past the limit is given back", "\"ab^(4E2D)\"", 3, {2, 2, 1}},
        {"wide characters count two cells", "\"^(4E2D)^(6587)\"", tui::NO_LIMIT, {4, 2, 1}},
        {"controls take no cell", "\"a^-b\"", tui::NO_LIMIT, {2, 3, 1}},
        {"a trailing line feed", "rejoin [\"abc\" newline]", tui::NO_LIMIT, {3, 4, 2}},
    };
    for (const Case& c : cases) {
        const stack::Saved saved;
        // text_extent reads from a cell pointer, so the evaluated source is first stored in a
        // pushed stack slot.
        Cell* s = stack::push(&shared::none);
        *s = eval(c.source);
        // With a limit of 3, "ab" plus a two-cell character would need 4 cells, so the wide
        // character is left out and both width and chars stay at 2.
        const tui::Extent e = tui::text_extent(s, c.max_width);
        EXPECT_EQ(e.width, c.expected.width) << c.what;
        EXPECT_EQ(e.chars, c.expected.chars) << c.what;
        EXPECT_EQ(e.lines, c.expected.lines) << c.what;
    }
}

// get_flags ORs the bits of the flag words in a block, or the bit of a single lit-word. A string,
// none or an empty block gives 0. A block taken past its head counts only the words from its
// position.
TEST_F(Metrics, FaceFlags) {
    namespace f = tui::face_flag;
    const std::pair<const char*, uint32_t> cases[] = {
        {"'all-over", f::ALL_OVER},  // a single word counts as well as a block
        {"[all-over focusable]", f::ALL_OVER | f::FOCUSABLE},
        {"[]", 0},
        {"\"all-over\"", 0},
        {"none", 0},
        {"[resize modal popup no-title no-border no-min no-max no-buttons]",
         f::RESIZE | f::MODAL | f::POPUP | f::NO_TITLE | f::NO_BORDER | f::NO_MIN | f::NO_MAX | f::NO_BUTTONS},
        {"[tri-state scrollable password no-sync fullscreen]",
         f::TRI_STATE | f::SCROLLABLE | f::PASSWORD | f::NO_SYNC | f::FULLSCREEN},
        {"next [all-over focusable]", f::FOCUSABLE},
    };
    for (const auto& [source, bits] : cases) {
        const stack::Saved saved;
        Cell* facet = stack::push(&shared::none);
        *facet = eval(source);
        EXPECT_EQ(tui::get_flags(facet), bits) << source;
    }
    // An unknown flag word raises INVALID_ARG, whether alone or beside a valid one.
    for (const char* source : {"'no-such-flag", "[all-over no-such-flag]"}) {
        const stack::Saved saved;
        Cell* facet = stack::push(&shared::none);
        *facet = eval(source);
        EXPECT_EQ(testutil::raised([&] { tui::get_flags(facet); }), err::INVALID_ARG) << source;
    }
}

TEST_F(Metrics, AttachToPane) {
    // Three objects are made in the language; parent starts with its pane set to none.
    eval("parent: make object! [pane: none]  child: make object! [n: 1]  other: make object! [n: 2]");
    const stack::Saved saved;
    Cell* parent = stack::push(&shared::none);
    Cell* child = stack::push(&shared::none);
    Cell* other = stack::push(&shared::none);
    *parent = eval("parent");
    *child = eval("child");
    *other = eval("other");
    // Attaching child twice and then other leaves a pane of two faces. A face already in the pane
    // is not added again, and a new face goes at the end.
    tui::attach_to_pane(parent, child);
    tui::attach_to_pane(parent, child);
    tui::attach_to_pane(parent, other);
    EXPECT_EQ(integer_value(eval("length? parent/pane")), 2);
    EXPECT_TRUE(logic_value(eval("same? first parent/pane child")));
    EXPECT_TRUE(logic_value(eval("same? second parent/pane other")));
    // A pane block already there keeps its other faces; a pane taken past
    // its head is read from its head again.
    eval("parent/pane: next reduce [other]");
    // The pane is now a block positioned past its one face. Attaching child still gives a length
    // of 2 with other first.
    tui::attach_to_pane(parent, child);
    EXPECT_EQ(integer_value(eval("length? parent/pane")), 2);
    EXPECT_TRUE(logic_value(eval("same? first parent/pane other")));
    // Anything but two objects is left alone.
    Cell* not_object = stack::push(&shared::none);
    *not_object = eval("[]");
    // A block in place of either object changes nothing, and the pane keeps its two faces.
    tui::attach_to_pane(not_object, child);
    tui::attach_to_pane(parent, not_object);
    EXPECT_EQ(integer_value(eval("length? parent/pane")), 2);
}

}  // namespace
}  // namespace qel
