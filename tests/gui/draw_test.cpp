// The draw dialect in text mode: draw blocks made by language source,
// evaluated into the cell buffer (directly, for an image, and through a
// face painted by the renderer), the cells read back; the errors of
// malformed blocks and of a block drawn from inside itself, and the quiet
// end of both while system/view/silent? is true.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/draw.hpp"
#include "view/terminal/render.hpp"
#include "gui_support.hpp"

namespace qel::tui {
namespace {

// Builds the colour code a cell holds for palette entry i, with the palette kind, so it compares
// directly with the foreground and background fields.
constexpr uint32_t palette(uint32_t i) { return color_kind::make(color_kind::PALETTE, i); }
constexpr uint32_t RED = 196;  // 255.0.0 on the palette

class Draw : public guitest::HandWidgets {
protected:
    // The base setup runs first. Then draw_block_hook is set to draw_face_block, so that faces
    // painted by paint_tree run their draw blocks through the draw dialect, as the face test below
    // checks.
    void SetUp() override {
        HandWidgets::SetUp();
        draw_block_hook = &draw::draw_face_block;
    }

    // The cell colour of a tuple written in the language.
    static uint32_t color_of(const char* tuple) {
        // The tuple goes through tuple_color and then rgb_to_256, so the answer carries the
        // palette kind bit, as the cell colours in these tests do.
        const Cell value = eval(tuple);
        return rgb_to_256(tuple_color(&value));
    }

    // A context over the whole buffer, origin at its top-left corner.
    static draw::Context whole_buffer() {
        // Only the clip is set; every other field keeps the Context defaults.
        draw::Context c;
        c.clip = ClipRect{0, 0, screen().width, screen().height};
        return c;
    }

    // Evaluates the block the source makes; answers the error code raised
    // (0: none).
    static int draw_in(draw::Context& c, const std::string& source) {
        // The source may be any expression whose last value is a block, as in the recursion cases
        // that build b and end with b. testutil::raised runs the evaluation and answers the error
        // code.
        const Cell block = eval(source.c_str());
        EXPECT_EQ(cell::type_of(&block), static_cast<uint32_t>(TYPE_BLOCK)) << source;
        return testutil::raised([&] { draw::evaluate(c, &block); });
    }
    static int draw(const std::string& source) {
        // Each call gets a fresh context, so pen, fill and font state set by one block never
        // reaches the next call.
        draw::Context c = whole_buffer();
        return draw_in(c, source);
    }

    // A field of the error last raised, molded.
    static std::string error_field(err::Field f) {
        // The field is bound to test-value so the language can mold it. mold/flat keeps the block
        // on one line, to compare with the expected text.
        const Cell value = err::field(&stack::error_in_flight, f);
        word::set(word::make_from_cstr("test-value"), &value);
        const Cell text = eval("mold/flat test-value");
        return string_of(text);
    }
    // The error last raised as the console shows it.
    static std::string error_text() {
        // form gives the error's console text, in which the tests search for the DRAW message
        // prefixes.
        word::set(word::make_from_cstr("test-error"), &stack::error_in_flight);
        return string_of(eval("form test-error"));
    }
    // Rebuilds the string as UTF-8. Each character is picked by its 1-based index as an integer
    // code point and encoded, so box glyphs compare with the UTF-8 literals in the tests.
    static std::string string_of(const Cell& text) {
        word::set(word::make_from_cstr("test-text"), &text);
        std::string out;
        const Cell n = eval("length? test-text");
        for (int32_t i = 1; i <= integer_value(n); i++) {
            const Cell ch = eval(("to integer! pick test-text " + std::to_string(i)).c_str());
            uint8_t bytes[4];
            const uint32_t k = unicode::encode_utf8(static_cast<uint32_t>(integer_value(ch)), bytes);
            out.append(reinterpret_cast<const char*>(bytes), k);
        }
        return out;
    }

    // A cell never written shows as ".".
    static std::string row_text(int y) { return HandWidgets::row_text(y, '.'); }
    // Gives one string per buffer row, used to compare two drawings cell for cell.
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int y = 0; y < screen().height; y++) out.push_back(row_text(y));
        return out;
    }
    // True only when every cell has its code point, both colours and its style at zero, the state
    // of a cleared buffer.
    static bool untouched() {
        for (const TuiCell& c : screen().cells)
            if (c.code_point != 0 || c.background != 0 || c.foreground != 0 || c.style != 0) return false;
        return true;
    }

};

// ---- the commands ----------------------------------------------------------------

TEST_F(Draw, EveryKeywordIsAcceptedWithItsArguments) {
    // Defines a font with a colour, a 2x2 image and a colour word, used as arguments by the blocks
    // below.
    eval("test-font: make font! [color: 0.0.255]  test-image: make image! 2x2  test-red: 255.0.0");
    // Each block must evaluate with no error raised. The cases include keywords in any letter
    // case, several commands in one block, nested blocks and an empty block. They also cover
    // gradients with and without their points and spread, and transforms with and without a
    // trailing block.
    const char* blocks[] = {
        "[pen 1.2.3]",
        "[pen test-red]",
        "[pen off]",
        "[fill-pen 1.2.3]",
        "[fill-pen off]",
        "[fill-pen linear 255.0.0 0.0.255]",
        "[fill-pen radial test-red 0.0 0.0.255 1.0 5x5 10 pad]",
        "[pen diamond 1.1.1 2.2.2 0x0 4x4 reflect]",
        "[pen linear 1.1.1 2.2.2 3.3.3 repeat]",
        "[fill-pen linear 0x0 10x0 1.1.1 2.2.2]",
        "[fill-pen radial 5x5 0 10 1.1.1 0.2 2.2.2 0.8 reflect]",
        "[fill-pen pattern 4x4 [box 0x0 1x1]]",
        "[fill-pen pattern 4x4 0x0 2x2 [line 0x0 1x1]]",
        "[pen bitmap test-image]",
        "[fill-pen bitmap test-image 0x0 1x1 flip-xy]",
        "[fill-pen bitmap test-image tile]",
        "[box 0x0 3x3]",
        "[box 0x0 3x3 2]",
        "[box (0.5, 0.5) (3.9, 2.2) 1.5]",
        "[line 0x0 3x3]",
        "[line 0x0 3x3 5x0 0x0]",
        "[line-width 2]",
        "[line-width 0.5]",
        "[line-join miter] [line-join round] [line-join bevel] [line-join miter-bevel]",
        "[line-cap flat line-cap square line-cap round]",
        "[line-pattern 5 2]",
        "[line-pattern 1.2.3 5 2 1]",
        "[line-pattern off]",
        "[triangle 0x0 4x0 2x3]",
        "[polygon 0x0 4x0 2x3]",
        "[polygon 0x0 4x0 4x4 0x4 1x1]",
        "[circle 5x2 2]",
        "[circle 5x2 2.5 1]",
        "[ellipse 0x0 6x3]",
        "[anti-alias off]",
        "[anti-alias on]",
        "[anti-alias false]",
        "[font test-font]",
        "[text 0x0 \"hi\"]",
        "[arc 5x5 3x3 0 90]",
        "[arc 5x5 3x3 0 90 closed]",
        "[curve 0x0 2x2 4x0]",
        "[curve 0x0 2x2 4x0 6x2]",
        "[spline 0x0 2x2 4x0]",
        "[spline 0x0 2x2 4x0 closed]",
        "[image test-image]",
        "[image test-image 0x0]",
        "[image test-image 0x0 2x2 border]",
        "[image test-image 0x0 2x0 2x2 0x2]",
        "[image test-image 0x0 crop 0x0 1x1]",
        "[shadow off]",
        "[shadow 2x2]",
        "[shadow 2x2 3 1 0.0.0 inset]",
        "[clip 0x0 4x4]",
        "[clip 0x0 4x4 intersect]",
        "[clip 0x0 4x4 replace [box 0x0 1x1]]",
        "[clip [move 0x0 line 4x0 4x4 close] xor]",
        "[shape [move 0x0 line 4x0 4x4 'hline 3 vline 2 arc 5x5 2 2 0 sweep large curve 1x1 2x2 3x3 curv 1x1 2x2 "
        "qcurve 1x1 2x2 qcurv 3x3 close]]",
        "[rotate 30]",
        "[rotate 30 5x5 [box 0x0 1x1]]",
        "[rotate 'pen 30]",
        "[scale 2 2]",
        "[scale 'fill-pen 2 0.5 [box 0x0 1x1]]",
        "[translate 2x2]",
        "[translate 2x2 [box 0x0 1x1]]",
        "[skew 10]",
        "[skew 10 20 [box 0x0 1x1]]",
        "[transform 30 1 1 2x2]",
        "[transform 5x5 30 1 1 2x2 [box 0x0 1x1]]",
        "[push [pen 1.1.1 box 0x0 1x1]]",
        "[matrix [1 0 0 1 0 0]]",
        "[matrix 'pen [1 0 0 1 0.5 0.5]]",
        "[reset-matrix]",
        "[invert-matrix]",
        "[BOX 0x0 1x1 Fill-Pen 1.1.1]",
        "[[box 0x0 1x1] [[line 0x0 1x1]]]",
        "[]",
    };
    for (const char* source : blocks) {
        // Each block starts from a cleared buffer.
        clear_cells(screen());
        EXPECT_EQ(draw(source), 0) << source;
    }
}

TEST_F(Draw, MalformedInputIsRefusedAtTheFirstOffendingValue) {
    // A face and an image exist so that cases can pass the wrong kind of value where a font or a
    // text is wanted.
    eval("test-face: make face! [type: 'text text: \"x\"]  test-image: make image! 2x2");
    struct Case {
        const char* block;
        int position;  // of the offending value, from 0
    };
    const Case cases[] = {
        {"[blur]", 0},
        {"[box 0x0 1x1 blur 1]", 3},
        {"[line 0x0]", 2},
        {"[polygon 0x0 1x1]", 3},
        {"[polygon 0x0 1x1 box 0x0 1x1]", 3},
        {"[box 0x0]", 2},
        {"[box 0x0 \"x\"]", 2},
        {"[5]", 0},
        {"[box 0x0 1x1 \"x\"]", 3},
        {"[box: 0x0]", 0},
        {"['box 0x0 1x1]", 0},
        {"[pen]", 1},
        {"[pen 5]", 1},
        {"[pen no-such-colour-word]", 1},
        {"[pen box]", 1},
        {"[fill-pen linear 1.1.1]", 3},
        {"[fill-pen linear 1.1.1 0.5 box 0x0 1x1]", 4},
        {"[fill-pen radial 5x5 10 box 0x0 1x1]", 4},
        {"[fill-pen pattern 4x4 0x0]", 4},
        {"[fill-pen bitmap 5]", 2},
        {"[line-width]", 1},
        {"[line-join sideways]", 1},
        {"[line-cap miter]", 1},
        {"[line-pattern]", 1},
        {"[triangle 0x0 1x1]", 3},
        {"[circle 0x0]", 2},
        {"[circle 0x0 1x1]", 2},
        {"[ellipse 0x0 \"x\"]", 2},
        {"[anti-alias 5]", 1},
        {"[anti-alias box 0x0 1x1]", 1},
        {"[font 5]", 1},
        {"[font test-face]", 1},
        {"[text 0x0]", 2},
        {"[text 0x0 5]", 2},
        {"[text \"x\" 0x0]", 1},
        {"[text 0x0 test-face]", 2},
        {"[arc 0x0 1x1 0]", 4},
        {"[curve 0x0 1x1]", 3},
        {"[spline 0x0]", 2},
        {"[image 0x0]", 1},
        {"[image test-image 0x0 1x1 2x2]", 5},
        {"[shadow \"x\"]", 1},
        {"[clip 0x0]", 2},
        {"[clip 5]", 1},
        {"[shape 0x0]", 1},
        {"[rotate]", 1},
        {"[rotate 'pen]", 2},
        {"[scale 2]", 2},
        {"[translate 5]", 1},
        {"[skew]", 1},
        {"[transform 30 1 1]", 4},
        {"[push]", 1},
        {"[push 5]", 1},
        {"[matrix 5]", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.block), err::DRAW_INVALID) << c.block;
        // The error shows the block from the offending value on.
        const Cell arg = err::field(&stack::error_in_flight, err::F_ARG1);
        EXPECT_EQ(cell::type_of(&arg), static_cast<uint32_t>(TYPE_BLOCK)) << c.block;
        if (cell::type_of(&arg) == TYPE_BLOCK) {
            EXPECT_EQ(static_cast<int>(series_index(arg)), c.position) << c.block;
        }
    }
    EXPECT_EQ(draw("[line 0x0]"), err::DRAW_INVALID);
    // The formed error contains the invalid-input message the console shows.
    EXPECT_EQ(error_text().find("DRAW - invalid input at:") != std::string::npos, true) << error_text();
}

// An error inside a nested block, a shape path, a clip path or a matrix shows that inner block
// from the offending value on. A molded "[]" means the values ran out. A matrix takes six numbers,
// so five give "[]" and seven leave the extra "[0]".
TEST_F(Draw, ErrorsInsideTheSubDialectsPointIntoTheirBlocks) {
    struct Case {
        const char* block;
        const char* shown;  // the block the error shows, molded
    };
    const Case cases[] = {
        {"[box 0x0 1x1 [box 0x0 1x1 blur]]", "[blur]"},
        {"[shape [move]]", "[]"},
        {"[shape [move 0x0 sweep]]", "[sweep]"},
        {"[shape [arc 1x1 2 2]]", "[]"},
        {"[shape [move 0x0 line]]", "[]"},
        {"[clip [hline \"x\"]]", "[\"x\"]"},
        {"[matrix [1 0 0 1 0]]", "[]"},
        {"[matrix [1 0 0 1 0 0 0]]", "[0]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.block), err::DRAW_INVALID) << c.block;
        // error_field molds the block in F_ARG1, so the shown text starts at the offending value.
        EXPECT_EQ(error_field(err::F_ARG1), c.shown) << c.block;
    }
}

// Each source appends a block into itself, either directly or through an inner push block, and
// then ends with that block. The block drawn therefore contains itself after a box, a rotate or a
// clip command.
TEST_F(Draw, BlockDrawnFromInsideItselfIsInfiniteRecursion) {
    const char* blocks[] = {
        "b: copy [box 0x0 1x1] append/only b b b",
        "b: copy [] inner: copy [push] append/only inner b append b inner b",
        "b: copy [rotate 30] append/only b b b",
        "b: copy [clip 0x0 2x2] append/only b b b",
    };
    for (const char* source : blocks) {
        EXPECT_EQ(draw(source), err::DRAW_INFINITE) << source;
        // The formed error names the recursion.
        EXPECT_EQ(error_text().find("DRAW - infinite recursion at:") != std::string::npos, true) << error_text();
    }
    // The first box was drawn before the block met itself.
    EXPECT_EQ(draw("b: copy [box 0x0 1x1] append/only b b b"), err::DRAW_INFINITE);
    // Two glyphs, ┌┐, are six bytes of UTF-8, so the substring is exactly the box's top row.
    EXPECT_EQ(row_text(0).substr(0, 6), "┌┐");
    // One block drawn twice, side by side, is no recursion.
    EXPECT_EQ(draw("inner: [box 0x0 1x1] compose/only [(inner) (inner) push (inner)]"), 0);
}

TEST_F(Draw, SilentViewEndsTheDrawingQuietly) {
    // While silent? is true, an error stops the drawing but raises nothing, and draw answers 0.
    eval("system/view/silent?: true");
    EXPECT_EQ(draw("[box 0x0 1x1 blur box 3x0 4x1]"), 0);
    // What was drawn before the error stays; nothing after it is drawn.
    EXPECT_EQ(row_text(0), "┌┐..................");
    // The recursive line block draws row 3, columns 0 to 3, before it meets itself, and it still
    // answers 0.
    EXPECT_EQ(draw("b: copy [line 0x3 3x3] append/only b b b"), 0);
    EXPECT_EQ(row_text(3), "████................");
    // With silent? false again, the same kind of input raises DRAW_INVALID.
    eval("system/view/silent?: false");
    EXPECT_EQ(draw("[blur]"), err::DRAW_INVALID);
}

// ---- boxes -------------------------------------------------------------------------

TEST_F(Draw, FilledBoxWithThePenOffIsSpacesOnTheFillColour) {
    // Both corners are inclusive, so 0x0 to 4x2 covers columns 0–4 of rows 0–2: fifteen cells,
    // each a space on entry 196. The loop also checks that every cell outside stays unwritten.
    EXPECT_EQ(draw("[pen off fill-pen 255.0.0 box 0x0 4x2]"), 0);
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 20; x++) {
            const TuiCell& c = cell_at(x, y);
            if (x <= 4 && y <= 2) {
                EXPECT_EQ(c.code_point, static_cast<uint32_t>(' ')) << x << "," << y;
                EXPECT_EQ(c.background, palette(RED)) << x << "," << y;
            } else {
                EXPECT_EQ(c.code_point, 0u) << x << "," << y;
                EXPECT_EQ(c.background, 0u) << x << "," << y;
            }
        }
    }
}

TEST_F(Draw, BoxOutlines) {
    struct Case {
        const char* block;
        std::vector<std::string> rows;  // the first rows of the buffer
    };
    // Corners are inclusive and may come in either order. A box one cell high is only its top
    // edge, and one cell wide is only its left edge. A single cell is its top-left corner. Only
    // the part on the buffer is drawn: from -5x-2 to 2x1, just the right edge at column 2 and the
    // bottom edge on row 1 remain.
    const Case cases[] = {
        {"[box 2x2 2x2]", {"....................", "....................", "..┌................."}},
        {"[box 1x0 4x2]", {".┌──┐...............", ".│..│...............", ".└──┘..............."}},
        {"[box 4x2 1x0]", {".┌──┐...............", ".│..│...............", ".└──┘..............."}},
        {"[box 0x0 3x0]", {"┌──┐................"}},
        {"[box 0x0 0x2]", {"┌...................", "│...................", "└..................."}},
        // Cut by the buffer's edges; a box wholly off the buffer draws nothing.
        {"[box 17x4 25x9]", {"....................", "....................", "....................",
                             "....................", ".................┌──", ".................│.."}},
        {"[box -5x-5 -1x-1 box 30x0 40x2]", {"...................."}},
        {"[box -5x-2 2x1]", {"..│.................", "──┘................."}},
        {"[box 0x0 2000000000x2000000000]", {"┌───────────────────", "│..................."}},
    };
    for (const Case& c : cases) {
        // Each case starts from a cleared buffer, so the listed rows hold only what that block
        // drew.
        clear_cells(screen());
        EXPECT_EQ(draw(c.block), 0) << c.block;
        for (size_t y = 0; y < c.rows.size(); y++) EXPECT_EQ(row_text(static_cast<int>(y)), c.rows[y]) << c.block;
    }
}

TEST_F(Draw, BoxTakesThePenColourAndKeepsItsInteriorWithoutFill) {
    eval("test-red: 255.0.0");
    // Row 1 is first given entry 7 as its foreground, to show that the box leaves its interior
    // unwritten when there is no fill.
    for (int x = 0; x < 20; x++) screen().at(x, 1).foreground = palette(7);
    EXPECT_EQ(draw("[pen test-red box 0x0 3x2]"), 0);
    EXPECT_EQ(cell_at(0, 0).foreground, palette(RED));
    EXPECT_EQ(cell_at(3, 1).foreground, palette(RED));
    EXPECT_EQ(cell_at(1, 1).foreground, palette(7));
    EXPECT_EQ(cell_at(1, 1).code_point, 0u);
    // With fill, the interior becomes spaces on the fill colour and the
    // outline keeps its glyphs.
    EXPECT_EQ(draw("[pen 255.0.0 fill-pen 0.0.255 box 0x0 3x2]"), 0);
    // The four cells are │, two spaces and │, which is 3 + 1 + 1 + 3 = 8 bytes of UTF-8.
    EXPECT_EQ(row_text(1).substr(0, 8), "│  │");
    EXPECT_EQ(cell_at(1, 1).background, color_of("0.0.255"));
    // The outline cell at column 0 gets the fill background as well.
    EXPECT_EQ(cell_at(0, 1).background, color_of("0.0.255"));
}

// ---- lines, triangles, ellipses ----------------------------------------------------------

TEST_F(Draw, LinesAndShapes) {
    struct Case {
        const char* block;
        std::vector<std::string> rows;
    };
    // Line points are inclusive, so 0x0 to 3x0 is four cells, and each further point continues
    // from the last one. With a far end point, the line is drawn only while it stays on the
    // buffer. From 0x5 toward the upper right, it climbs one row per column up to 5x0. A radius of
    // 0 or less, or an ellipse with a zero or negative size, draws nothing.
    const Case cases[] = {
        {"[line 0x0 3x0]", {"████................"}},
        {"[line 0x0 2x2]", {"█...................", ".█..................", "..█................."}},
        {"[line 0x0 2x0 2x2]", {"███.................", "..█.................", "..█................."}},
        // Written even with the pen off.
        {"[pen off line 0x1 1x1]", {"....................", "██.................."}},
        // A line stops at its first point outside the buffer.
        {"[line -3x0 3x0]", {"...................."}},
        {"[line 0x0 2000000000x0]", {"████████████████████"}},
        {"[line 0x5 2000000000x-2000000000]", {".....█..............", "....█...............",
                                                "...█................", "..█.................",
                                                ".█..................", "█..................."}},
        {"[triangle 0x0 4x0 0x4]", {"█████...............", "█..█................", "█.█.................",
                                    "██..................", "█..................."}},
        {"[pen off fill-pen 255.0.0 triangle 0x0 4x0 0x4]",
         {"     ...............", "    ................", "   .................", "  ..................",
          "...................."}},
        {"[circle 5x2 1]", {"....................", "....███.............", "...█...█............",
                            "....███............."}},
        {"[circle 10x5 0]", {"....................", "....................", "....................",
                             "....................", "....................", "...................."}},
        {"[circle 10x3 -4]", {"....................", "....................", "....................",
                              "...................."}},
        {"[circle 10x3 5 0.5]", {"....................", "....................", "....................",
                                 "...................."}},
        {"[ellipse 2x1 1x1]", {"....................", "..█................."}},
        {"[ellipse 2x1 0x3 ellipse 2x1 3x0 ellipse 2x1 -4x-4]", {"....................", "...................."}},
        {"[pen off fill-pen 255.0.0 circle 10x3 1000000000]",
         {"                    ", "                    ", "                    ", "                    ",
          "                    ", "                    "}},
        // Its top row, flat over the whole buffer.
        {"[circle 10x1000000000 1000000000]", {"████████████████████", "...................."}},
        {"[fill-pen 255.0.0 triangle 0x0 2000000000x1000000000 -2000000000x2000000000]",
         {"█...................", " ██................."}},
        {"[ellipse -2147483648x-2147483648 2147483647x2147483647]",
         {"....................", "...................."}},
    };
    for (const Case& c : cases) {
        clear_cells(screen());
        EXPECT_EQ(draw(c.block), 0) << c.block;
        for (size_t y = 0; y < c.rows.size(); y++) EXPECT_EQ(row_text(static_cast<int>(y)), c.rows[y]) << c.block;
    }
}

TEST_F(Draw, CircleIsAnEllipseTwiceAsWideAsHighAndSymmetric) {
    // Radius 2 reaches two rows up and down and four columns either side. 0x2588 is the full block
    // glyph.
    EXPECT_EQ(draw("[circle 10x3 2]"), 0);
    // Radii 4 and 2 around column 10, row 3.
    EXPECT_EQ(cell_at(6, 3).code_point, 0x2588u);
    EXPECT_EQ(cell_at(14, 3).code_point, 0x2588u);
    EXPECT_EQ(cell_at(10, 1).code_point, 0x2588u);
    EXPECT_EQ(cell_at(10, 5).code_point, 0x2588u);
    EXPECT_EQ(cell_at(5, 3).code_point, 0u);
    EXPECT_EQ(cell_at(15, 3).code_point, 0u);
    EXPECT_EQ(row_text(0), "....................");
    // The drawing must mirror left to right about column 10, and rows 2 and 4 must match as its
    // mirror about row 3.
    for (int y = 0; y < 6; y++)
        for (int d = 0; d <= 6; d++)
            EXPECT_EQ(cell_at(10 - d, y).code_point, cell_at(10 + d, y).code_point) << d << "," << y;
    for (int x = 0; x < 20; x++) EXPECT_EQ(cell_at(x, 2).code_point, cell_at(x, 4).code_point) << x;
    // The last radius given is the one drawn.
    clear_cells(screen());
    EXPECT_EQ(draw("[circle 10x3 9 2]"), 0);
    // The whole buffer is kept and compared, so the radius of 9 must leave no trace.
    const std::vector<std::string> once = rows();
    clear_cells(screen());
    EXPECT_EQ(draw("[circle 10x3 2]"), 0);
    EXPECT_EQ(rows(), once);
}

TEST_F(Draw, NestedAndTransformedBlocksDrawUnchanged) {
    // A plain box is the reference. Each block below wraps the same box in a transform, a push, a
    // clip or a plain nested block, and it must leave exactly the same cells.
    EXPECT_EQ(draw("[box 0x0 3x3]"), 0);
    const std::vector<std::string> plain = rows();
    const char* blocks[] = {
        "[rotate 45 [box 0x0 3x3]]",
        "[scale 2 2 [box 0x0 3x3]]",
        "[translate 5x5 [box 0x0 3x3]]",
        "[skew 10 [box 0x0 3x3]]",
        "[transform 45 2 2 5x5 [box 0x0 3x3]]",
        "[push [box 0x0 3x3]]",
        "[clip 1x1 2x2 [box 0x0 3x3]]",
        "[[box 0x0 3x3]]",
    };
    for (const char* source : blocks) {
        clear_cells(screen());
        EXPECT_EQ(draw(source), 0) << source;
        EXPECT_EQ(rows(), plain) << source;
    }
}

TEST_F(Draw, PenAndFillPersistIntoNestedBlocksAndGradientsChangeNothing) {
    eval("test-image: make image! 1x1");
    // Inside push, the pen becomes a gradient and the fill becomes a bitmap. The box after push
    // still takes the solid red pen and blue fill set first.
    EXPECT_EQ(draw("[pen 255.0.0 fill-pen 0.0.255 push [pen linear 1.1.1 2.2.2 fill-pen bitmap test-image] "
                   "box 0x0 2x2]"),
              0);
    EXPECT_EQ(cell_at(0, 0).foreground, palette(RED));
    EXPECT_EQ(cell_at(1, 1).background, color_of("0.0.255"));
}

TEST_F(Draw, LineOverHalfAWideCharacterClearsTheOtherHalf) {
    Screen& s = screen();
    s.at(0, 0).code_point = 0x4E2D;  // a wide character in columns 0 and 1
    // Column 1 is marked SKIP as the second half of that character.
    s.at(1, 0).style = style::SKIP;
    // A one-point line writes only column 1. Column 0 must then become a space, and column 1 must
    // lose SKIP, so no half character remains.
    EXPECT_EQ(draw("[line 1x0 1x0]"), 0);
    // A space and a three-byte glyph make 4 bytes.
    EXPECT_EQ(row_text(0).substr(0, 4), " █");
    EXPECT_EQ(cell_at(1, 0).style & style::SKIP, 0u);
}

// ---- text --------------------------------------------------------------------------

TEST_F(Draw, TextTakesTheFontColourElseThePenColour) {
    // One font has a colour and the other has none.
    eval("test-font: make font! [color: 0.0.255]  plain-font: make font! [color: none]");
    const uint32_t blue = color_of("0.0.255");
    struct Case {
        const char* block;
        uint32_t foreground;
    };
    // No pen, or a pen turned off, leaves the foreground at 0. The font's colour wins over the
    // pen, and a later font with no colour lets the pen's colour through again.
    const Case cases[] = {
        {"[text 1x1 \"hi\"]", 0},
        {"[pen 255.0.0 text 1x1 \"hi\"]", palette(RED)},
        {"[pen 255.0.0 pen off text 1x1 \"hi\"]", 0},
        {"[font test-font pen 255.0.0 text 1x1 \"hi\"]", blue},
        {"[font test-font font plain-font pen 255.0.0 text 1x1 \"hi\"]", palette(RED)},
    };
    for (const Case& c : cases) {
        clear_cells(screen());
        EXPECT_EQ(draw(c.block), 0) << c.block;
        EXPECT_EQ(row_text(1), ".hi.................") << c.block;
        EXPECT_EQ(cell_at(1, 1).foreground, c.foreground) << c.block;
    }
    // Text wraps at the clip's right edge and reads escape sequences.
    clear_cells(screen());
    // "abcde" drawn from column 17 fills columns 17–19, then wraps to column 17 of the next row,
    // not column 0. The ESC [1m sequence turns on bold and takes no cell, so B lands at column 0.
    EXPECT_EQ(draw("[text 17x0 \"abcde\" text 0x3 \"\x1b[1mB\"]"), 0);
    EXPECT_EQ(row_text(0), ".................abc");
    EXPECT_EQ(row_text(1), ".................de.");
    EXPECT_EQ(cell_at(0, 3).code_point, static_cast<uint32_t>('B'));
    EXPECT_NE(cell_at(0, 3).style & style::BOLD, 0u);
}

TEST_F(Draw, RichTextFaceWithoutAWidgetIsPaintedThroughATemporaryOne) {
    // Makes a rich-text face with no widget of its own, and a window face.
    eval("test-rich: make face! [type: 'rich-text text: \"rich\" size: 10x1]  win: make face! [type: 'window]");
    // A window is shown, so that a widget destroyed in it would ask for a
    // frame.
    const stack::TopSaved saved;
    Cell* face = stack::push(&shared::none);
    *face = eval("win");
    Cell* handle = stack::push(&shared::none);
    // make_view builds the window widget and fills handle, which is put into win/state before
    // show_window is called.
    Widget* window = make_view(face, nullptr, handle);
    ASSERT_NE(window, nullptr);
    word::set(word::make_from_cstr("test-handle"), handle);
    eval("win/state: reduce [test-handle 0 none false]");
    show_window(face);
    // Showing the window marks the screen dirty. The flag is cleared so that any later change to
    // it comes from the draw.
    ASSERT_TRUE(screen().dirty);
    screen().dirty = false;
    // The count is taken before drawing. The same count afterwards shows that the temporary widget
    // is gone.
    const size_t before = widget_count();
    EXPECT_EQ(draw("[text 2x2 test-rich]"), 0);
    EXPECT_EQ(row_text(2), "..rich..............");
    EXPECT_EQ(widget_count(), before);
    // The temporary widget was never shown: its going asks for no frame.
    EXPECT_FALSE(screen().dirty);
    // The window is destroyed and the screen reset, so later tests start without the window.
    destroy_widget(window);
    screen_reset();
}

// ---- faces and images --------------------------------------------------------------

TEST_F(Draw, FacesDrawBlockIsPaintedWithinItsClip) {
    // A window holds a panel that holds face f. The draw block in f draws a 10x10 box, a long line
    // on the face's row 1 and text on its row 2.
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        f: make face! [type: 'base draw: [pen 255.0.0 box 0x0 9x9 line 0x1 30x1 text 1x2 "abcdefgh"]]
        win/pane: reduce [panel]
        panel/pane: reduce [f]
    )qel");
    // Each face is placed at an offset inside its parent, with a width and a height. The panel
    // sits at column 1 of the window and f at 1x1 inside the panel, so f starts at column 2, row
    // 1.
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* panel = widget("panel", win, 1, 0, 8, 4);
    widget("f", panel, 1, 1, 5, 6);
    paint_tree(win);
    // The face stands at column 2, row 1; its parent ends at column 9 and
    // row 4, and its own right edge is column 7.
    // The panel and the face fill their clips with spaces first.
    EXPECT_EQ(row_text(0), ".        ...........");
    // The box 0x0 9x9 is cut at the face's right edge, so row 1 shows the corner and four ─ with
    // no right corner.
    EXPECT_EQ(row_text(1), ". ┌────  ...........");
    EXPECT_EQ(row_text(2), ". █████  ...........");
    // The text starts at column 3 and shows abcd up to column 6. Nothing follows on row 4, which
    // is already outside the panel.
    EXPECT_EQ(row_text(3), ". │abcd  ...........");
    EXPECT_EQ(row_text(4), "....................");
    EXPECT_EQ(cell_at(2, 1).foreground, palette(RED));
}

TEST_F(Draw, RunForAnImageChecksAndDrawsNothing) {
    // os_do_draw and run on an image check the block as they do on the buffer, but write no cell.
    // Good commands leave the buffer untouched, a bad one still raises DRAW_INVALID, and an empty
    // block raises nothing.
    const Cell image = eval("make image! 4x4");
    const Cell good = eval("[pen 255.0.0 box 0x0 3x3 line 0x0 5x0 text 0x0 \"x\" circle 5x2 1]");
    EXPECT_EQ(testutil::raised([&] { draw::os_do_draw(&image, &good); }), 0);
    EXPECT_TRUE(untouched());
    const Cell bad = eval("[box 0x0 3x3 blur]");
    EXPECT_EQ(testutil::raised([&] { draw::run(&image, nullptr, &bad); }), err::DRAW_INVALID);
    const Cell empty = eval("[]");
    EXPECT_EQ(testutil::raised([&] { draw::run(&image, nullptr, &empty); }), 0);
    EXPECT_TRUE(untouched());
}

}  // namespace
}  // namespace qel::tui
