// The face-tree renderer: face trees made in the language, given widgets
// by hand, painted into the cell buffer and read back cell by cell (and,
// for two frames, as the bytes the writer makes of them); hit-testing; the
// text measurer and the para and font readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/unicode.hpp"
#include "runtime/words.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/text_metrics.hpp"
#include "gui_support.hpp"

namespace qel::tui {
namespace {

// Colour words are tagged with their kind by color_kind::make; the face colour 255.0.0 is expected
// as palette(196) and 0.0.255 as palette(21).
constexpr uint32_t basic(uint32_t i) { return color_kind::make(color_kind::BASIC, i); }
constexpr uint32_t palette(uint32_t i) { return color_kind::make(color_kind::PALETTE, i); }

class Renderer : public guitest::HandWidgets {
protected:
    // A window of the buffer's size whose pane holds one face made from
    // the spec, painted; answers the face's widget.
    Widget* paint_one(const std::string& spec, float width = 10, float height = 3, float left = 0, float top = 0,
                      uint32_t flags = 0) {
        // win and f are global words because widget() reads each face back by its name; the pane
        // block makes f the window's child in the language as well.
        eval(("win: make face! [type: 'window] f: make face! [" + spec + "] win/pane: reduce [f]").c_str());
        // The window covers the whole 20x6 buffer, so only f's own rectangle cuts its text.
        Widget* win = widget("win", nullptr, 0, 0, 20, 6);
        Widget* f = widget("f", win, left, top, width, height);
        if (flags != 0) {
            f->flags = flags;
        }
        // The tree is painted from the window; tests that repaint f alone clear the cells and call
        // render_face with their own flags.
        paint_tree(win);
        return f;
    }

};

// ---- the tree -----------------------------------------------------------------

TEST_F(Renderer, ChildIsCutAtItsParentsEdgeAndGrandchildOnlyByItsOwnParent) {
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        child: make face! [type: 'text text: "abcdefghij"]
        grandchild: make face! [type: 'text text: "0123456789"]
        win/pane: reduce [panel]
        panel/pane: reduce [child]
        child/pane: reduce [grandchild]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* panel = widget("panel", win, 1, 1, 5, 3);
    Widget* child = widget("child", panel, 2, 0, 10, 2);
    // Row 1 inside the child, which sits at row 0 of the panel at row 1, lands on screen row 2.
    widget("grandchild", child, 0, 1, 10, 1);
    paint_tree(win);
    // The child starts at column 3 and its parent ends at column 6.
    EXPECT_EQ(row_text(1), "   abc              ");
    // The grandchild is cut by the child (columns 3-12), not by the panel.
    EXPECT_EQ(row_text(2), "   0123456789       ");
}

TEST_F(Renderer, PositionsAreSummedUpToTheWindowAndTruncatedAtTheEnd) {
    eval(R"qel(
        win: make face! [type: 'window]
        outer: make face! [type: 'panel]
        inner: make face! [type: 'text text: "x"]
        win/pane: reduce [outer]
        outer/pane: reduce [inner]
    )qel");
    // The window's own position is not counted.
    Widget* win = widget("win", nullptr, 7, 4, 20, 6);
    Widget* outer = widget("outer", win, 1.5f, 0.5f, 10, 4);
    Widget* inner = widget("inner", outer, 1.5f, 0.75f, 2, 2);
    int column = 0, row = 0;
    // Offsets are summed before truncation: columns 1.5 + 1.5 = 3, rows 0.5 + 0.75 = 1.25, which
    // becomes 1; the window's 7,4 is left out.
    widget_origin(inner, column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 1);
    paint_tree(win);
    EXPECT_EQ(cell_at(3, 1).code_point, static_cast<uint32_t>('x'));
}

TEST_F(Renderer, HiddenSubtreeIsNotPaintedAndLaterFacesPaintOverEarlierOnes) {
    eval(R"qel(
        win: make face! [type: 'window]
        hidden: make face! [type: 'panel text: "hid"]
        inside: make face! [type: 'text text: "in"]
        face-1: make face! [type: 'text text: "aaaa"]
        face-2: make face! [type: 'text text: "bb"]
        win/pane: reduce [hidden face-1 42 "not a face" make face! [] face-2]
        hidden/pane: reduce [inside]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* hidden = widget("hidden", win, 0, 0, 5, 2);
    // A hidden face paints neither its own text nor its child inside, so rows 0 and 1 stay blank.
    hidden->flags |= widget_flag::HIDDEN;
    widget("inside", hidden, 0, 1, 5, 1);
    widget("face-1", win, 0, 3, 4, 1);
    widget("face-2", win, 1, 3, 2, 1);
    // The pane also holds 42, a string and a face with no widget; painting passes over them to
    // reach face-2.
    paint_tree(win);
    EXPECT_EQ(row_text(0), std::string(20, ' '));
    EXPECT_EQ(row_text(1), std::string(20, ' '));
    // face-1 writes "aaaa" at columns 0-3, then face-2 writes "bb" at columns 1-2.
    EXPECT_EQ(row_text(3), "abba                ");
}

TEST_F(Renderer, FaceColourFillsItsRectangleAndFontColourColoursItsText) {
    // The face colour fills all of the face's 3x2 cells, and the font colour goes to the
    // characters it writes.
    paint_one("text: \"ab\" color: 255.0.0 font: make font! [color: 0.0.255]", 3, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(cell_at(x, y).background, palette(196)) << x << "," << y;
    // Column 3 lies outside the face, so its background keeps 0.
    EXPECT_EQ(cell_at(3, 0).background, 0u);
    EXPECT_EQ(cell_at(0, 0).foreground, palette(21));
    EXPECT_EQ(cell_at(1, 0).foreground, palette(21));
}

TEST_F(Renderer, FontWithoutATupleColourLeavesTheDefaultForeground) {
    // A colour given as a word, not a tuple, leaves the foreground at 0.
    paint_one("text: \"ab\" font: make font! [color: 'red]", 3, 1);
    EXPECT_EQ(cell_at(0, 0).foreground, 0u);
}

// ---- text ----------------------------------------------------------------------

struct HintCase {
    const char* what;
    const char* spec;
    const char* row;
    uint32_t style;
};

// The hint shows, dimmed, only when the text is empty or none and the hint is a string; otherwise
// the first cell has no style.
TEST_F(Renderer, HintShowsDimmedOnlyWithoutText) {
    const HintCase cases[] = {
        {"empty text shows the hint", R"(text: "" options: [hint "type"])", "type      ", style::DIM},
        {"no text shows the hint", R"(options: [hint "type"])", "type      ", style::DIM},
        {"a text hides the hint", R"(text: "abc" options: [hint "type"])", "abc       ", 0},
        {"a hint that is no string", R"(text: "" options: [hint 5])", "          ", 0},
        {"no options", R"(text: "")", "          ", 0},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so every case starts from empty cells.
        clear_cells(screen());
        paint_one(c.spec, 10, 1);
        EXPECT_EQ(row_text(0).substr(0, 10), c.row);
        EXPECT_EQ(cell_at(0, 0).style, c.style);
    }
}

struct CellCase {
    const char* what;
    const char* text;  // the face's text, in the language's string syntax
    const char* row;   // the first columns of row 0
    int column;        // the cell checked
    uint32_t foreground, background, style;
};

// The face's background 255.0.0 (palette 196) lies under every case, so a cell keeps palette(196)
// unless a sequence sets a background. Parameters are taken modulo 65535, so 65536 becomes 1,
// which is bold.
TEST_F(Renderer, EscapeSequencesStyleTheCharactersAfterThem) {
    const CellCase cases[] = {
        {"bold and a basic colour", "^(1B)[1;31mX", "X   ", 0, basic(1), palette(196), style::BOLD},
        {"a palette foreground", "^(1B)[38;5;196mX", "X   ", 0, palette(196), palette(196), 0},
        {"a palette background", "^(1B)[48;5;21mX", "X   ", 0, 0, palette(21), 0},
        {"bright colours", "^(1B)[92;101mX", "X   ", 0, basic(12), basic(11), 0},
        {"default colour pair", "^(1B)[31;39mX", "X   ", 0, basic(9), palette(196), 0},
        {"no parameter resets", "^(1B)[1;31mA^(1B)[mB", "AB  ", 1, 0, palette(196), 0},
        {"0 resets", "^(1B)[1;4;31mA^(1B)[0mB", "AB  ", 1, 0, palette(196), 0},
        {"22 clears bold and dim", "^(1B)[1;2mA^(1B)[22mB", "AB  ", 1, 0, palette(196), 0},
        {"24 clears underline only", "^(1B)[1;4mA^(1B)[24mB", "AB  ", 1, 0, palette(196), style::BOLD},
        {"more than three parameters all apply", "^(1B)[0;1;4;31mX", "X   ", 0, basic(1), palette(196),
         style::BOLD | style::UNDERLINE},
        {"a colour after other parameters", "^(1B)[1;38;5;196mX", "X   ", 0, palette(196), palette(196),
         style::BOLD},
        {"cursor and erase commands do nothing", "^(1B)[2J^(1B)[3;4HX", "X   ", 0, 0, palette(196), 0},
        {"an unexpected character ends the sequence", "^(1B)[1xY", "xY  ", 0, 0, palette(196), 0},
        {"ESC without [ is no sequence", "^(1B)Z", "Z   ", 0, 0, palette(196), 0},
        {"parameters count modulo 65535", "^(1B)[65536mX", "X   ", 0, 0, palette(196), style::BOLD},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        clear_cells(screen());
        // The text sits inside a string of the language, where ^(1B) is the escape byte.
        paint_one(std::string("color: 255.0.0 text: \"") + c.text + "\"", 4, 1);
        EXPECT_EQ(row_text(0).substr(0, 4), c.row);
        const TuiCell& cell = cell_at(c.column, 0);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
        EXPECT_EQ(cell.style, c.style);
    }
}

TEST_F(Renderer, ResetKeepsTheFacesOwnColourAndMask) {
    // The text is a, ESC [1m, b, ESC [0m, c, with a blue font colour.
    Widget* f = paint_one("text: \"a^(1B)[1mb^(1B)[0mc\" font: make font! [color: 0.0.255]", 4, 1);
    clear_cells(screen());
    // Repainted with MASK: the reset after 'b' goes back to the face's own colour and mask, not to
    // a bare cell, so all three cells stay masked and blue.
    render_face(0, 0, f, render_flag::ESCAPES | render_flag::MASK);
    for (int x = 0; x < 3; x++) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(cell_at(x, 0).style & style::MASK);
        EXPECT_EQ(cell_at(x, 0).foreground, palette(21));
    }
    EXPECT_TRUE(cell_at(1, 0).style & style::BOLD);
    EXPECT_FALSE(cell_at(2, 0).style & style::BOLD);
}

TEST_F(Renderer, WithoutTheEscapesFlagAnEscapeIsNoSequence) {
    Widget* f = paint_one("text: \"^(1B)[1mX\"", 6, 1);
    clear_cells(screen());
    // Flags 0 leave out ESCAPES, so "[1m" is text and not a sequence.
    render_face(0, 0, f, 0);
    // The ESC takes no column; the rest shows as written.
    EXPECT_EQ(row_text(0).substr(0, 6), "[1mX  ");
    // Column 3 holds 'X', with no bold, because no sequence was read.
    EXPECT_EQ(cell_at(3, 0).style, 0u);
}

struct AlignCase {
    const char* what;
    const char* para;
    const char* text;
    int column, row;  // where the first character lands
};

// The room is the face's size minus the text's size. In the 10x5 face, "abcd" centred starts at
// (10 - 4) / 2 = 3 and right-aligned at 6; middle is (5 - 1) / 2 = 2. For two lines the widest
// line sets the room, so "ab^/cdef" right-aligned starts 'a' at 6. A text wider than the face
// starts at 0.
TEST_F(Renderer, ParaAlignsTheTextInsideTheFace) {
    const AlignCase cases[] = {
        {"no para: the top-left corner", "", "abcd", 0, 0},
        {"center", "align: 'center", "abcd", 3, 0},
        {"right", "align: 'right", "abcd", 6, 0},
        {"middle", "v-align: 'middle", "abcd", 0, 2},
        {"bottom", "v-align: 'bottom", "abcd", 0, 4},
        {"center and middle", "align: 'center v-align: 'middle", "abcd", 3, 2},
        {"right and bottom of two lines", "align: 'right v-align: 'bottom", "ab^/cdef", 6, 3},
        {"an odd room is divided down", "align: 'center", "abc", 3, 0},
        {"a wrapped text counts its rows", "v-align: 'bottom wrap?: true", "abcdefghijkl", 0, 3},
        {"a text that does not wrap keeps one row", "v-align: 'middle", "abcdefghijkl", 0, 2},
        {"a text wider than the face", "align: 'right", "abcdefghijkl", 0, 0},
        {"escapes take no room", "align: 'right", "^(1B)[1mabcd", 6, 0},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.what);
        clear_cells(screen());
        paint_one(std::string("text: \"") + c.text + "\" para: make para! [" + c.para + "]", 10, 5);
        int found_column = -1, found_row = -1;
        // Scans row by row for the first 'a' to find where the text begins.
        for (int y = 0; y < 5 && found_row < 0; y++)
            for (int x = 0; x < 10; x++)
                if (cell_at(x, y).code_point == 'a') {
                    found_column = x;
                    found_row = y;
                    break;
                }
        EXPECT_EQ(found_column, c.column);
        EXPECT_EQ(found_row, c.row);
    }
}

TEST_F(Renderer, LinesStartAtTheTextsColumnAndWrapOrCutAtTheRightEdge) {
    // With wrap, "abcdefg" breaks at the 4-column edge into "abcd" and "efg", and "hi" follows the
    // line break.
    paint_one(R"(text: "abcdefg^/hi" para: make para! [wrap?: true])", 4, 4);
    EXPECT_EQ(row_text(0).substr(0, 5), "abcd ");
    EXPECT_EQ(row_text(1).substr(0, 5), "efg  ");
    EXPECT_EQ(row_text(2).substr(0, 5), "hi   ");
    clear_cells(screen());
    // Without wrap, the first line is cut at column 4 and "hi" moves up to row 1.
    paint_one(R"(text: "abcdefg^/hi")", 4, 4);
    EXPECT_EQ(row_text(0).substr(0, 5), "abcd ");
    EXPECT_EQ(row_text(1).substr(0, 5), "hi   ");
}

TEST_F(Renderer, WideCharacterThatDoesNotFitAtTheRightEdgeIsNotWritten) {
    // Only one column is left after "ab" in the 3-wide face, so the wide character is not written,
    // and the 'c' after it is cut with the rest of the line.
    paint_one("text: \"ab^(4E2D)c^/x\"", 3, 2);
    EXPECT_EQ(row_text(0).substr(0, 4), "ab  ");
    EXPECT_EQ(cell_at(2, 0).code_point, static_cast<uint32_t>(' '));
    EXPECT_EQ(row_text(1).substr(0, 4), "x   ");
    clear_cells(screen());
    // With wrap, the wide character moves to row 1 and takes columns 0-1; its second column is
    // marked SKIP and 'c' lands on column 2.
    paint_one("text: \"ab^(4E2D)c\" para: make para! [wrap?: true]", 3, 2);
    EXPECT_EQ(cell_at(2, 0).code_point, static_cast<uint32_t>(' '));
    EXPECT_EQ(cell_at(0, 1).code_point, 0x4E2Du);
    EXPECT_EQ(cell_at(1, 1).style, style::SKIP);
    EXPECT_EQ(cell_at(2, 1).code_point, static_cast<uint32_t>('c'));
}

TEST_F(Renderer, WideCharacterAcrossTheLeftEdgeIsNotWritten) {
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        child: make face! [type: 'text text: "^(4E2D)xy"]
        win/pane: reduce [panel]
        panel/pane: reduce [child]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* panel = widget("panel", win, 2, 0, 6, 1);
    // Offset -1 in the panel at column 2 puts the child's first column outside the panel's clip.
    widget("child", panel, -1, 0, 6, 1);
    paint_tree(win);
    // The character takes columns 1-2; the panel starts at 2.
    EXPECT_EQ(cell_at(2, 0).code_point, static_cast<uint32_t>(' '));
    // No half of the wide character is left behind: the cell at column 2 has no style.
    EXPECT_EQ(cell_at(2, 0).style, 0u);
    EXPECT_EQ(cell_at(3, 0).code_point, static_cast<uint32_t>('x'));
    EXPECT_EQ(cell_at(4, 0).code_point, static_cast<uint32_t>('y'));
}

TEST_F(Renderer, RowsAboveTheClipAreSkipped) {
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        text-lines: make face! [type: 'text text: "^(1B)[1ml0^/l1^/l2^/l3"]
        wrapped: make face! [type: 'text text: "abcdefgh" para: make para! [wrap?: true]]
        win/pane: reduce [panel]
        panel/pane: reduce [text-lines wrapped]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    // The panel clips rows 1-2. text-lines at -2 puts l0 on row -1 and l1 on row 0, both cut, then
    // l2 and l3 on rows 1 and 2. wrapped at -1 puts "abcd" on row 0 and "efgh" on row 1.
    Widget* panel = widget("panel", win, 0, 1, 10, 2);
    widget("text-lines", panel, 0, -2, 4, 4);
    widget("wrapped", panel, 5, -1, 4, 2);
    paint_tree(win);
    EXPECT_EQ(row_text(0), std::string(20, ' '));
    EXPECT_EQ(row_text(1).substr(0, 10), "l2   efgh ");
    EXPECT_EQ(row_text(2).substr(0, 10), "l3        ");
    // A sequence in a skipped row still takes effect.
    EXPECT_EQ(cell_at(0, 1).style, style::BOLD);
}

TEST_F(Renderer, CharactersOfNoWidthTakeNoColumn) {
    // The three characters between the letters take no column, so the letters sit in columns 0-3.
    paint_one("text: \"a^(0301)b^-c^(200B)d\"", 6, 1);
    EXPECT_EQ(row_text(0).substr(0, 6), "abcd  ");
}

TEST_F(Renderer, MaskedWideCharacterShowsOneStarPerColumn) {
    Widget* f = paint_one("text: \"^(4E2D)x\"", 4, 1);
    clear_cells(screen());
    // The wide character masks both of its columns and 'x' masks one; each of the three cells has
    // MASK alone, so neither column is left as SKIP.
    render_face(0, 0, f, render_flag::ESCAPES | render_flag::MASK);
    for (int x = 0; x < 3; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(cell_at(x, 0).style, style::MASK);
    }
}

TEST_F(Renderer, PaintingOverHalfAWideCharacterClearsTheOtherHalf) {
    eval(R"qel(
        win: make face! [type: 'window]
        wide: make face! [type: 'text text: "^(4E2D)^(4E2D)"]
        over: make face! [type: 'text text: "o"]
        win/pane: reduce [wide over]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    widget("wide", win, 0, 0, 4, 1);
    widget("over", win, 1, 0, 2, 1);
    // wide fills columns 0-3 with two wide characters; over covers columns 1-2 and writes 'o' at
    // column 1.
    paint_tree(win);
    // Columns 1 and 2 hold the second half of one character and the first
    // half of the other: both lose their other halves.
    EXPECT_EQ(row_text(0).substr(0, 5), " o   ");
    // No SKIP mark is left in any of the five columns.
    for (int x = 0; x < 5; x++) EXPECT_EQ(cell_at(x, 0).style & style::SKIP, 0u) << x;
}

// ---- what a widget brings ---------------------------------------------------------

TEST_F(Renderer, ImageCellsKeepTheWidgetsGridWhenTheParentCutsThem) {
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        picture: make face! [type: 'base]
        win/pane: reduce [panel]
        panel/pane: reduce [picture]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* panel = widget("panel", win, 0, 0, 2, 3);
    // The 3x2 picture gets the six image cells, row by row: ABC, then DEF. The 2-wide panel cuts
    // column 2, but row 1 still starts at D, so each row keeps a stride of 3.
    Widget* picture = widget("picture", panel, 0, 0, 3, 2);
    for (char ch : std::string("ABCDEF"))
        picture->image_cells.push_back(TuiCell{static_cast<uint32_t>(ch), palette(1), palette(2), 0});
    paint_tree(win);
    EXPECT_EQ(row_text(0).substr(0, 3), "AB ");
    EXPECT_EQ(row_text(1).substr(0, 3), "DE ");
    EXPECT_EQ(cell_at(0, 1).background, palette(1));
    EXPECT_EQ(cell_at(0, 1).foreground, palette(2));
}

TEST_F(Renderer, DisplayStringIsPaintedInsteadOfTheText) {
    Widget* f = paint_one("text: \"own\"", 8, 1);
    clear_cells(screen());
    Cell display = eval("copy \"[x] on\"");
    f->display = display;
    // NO_TEXT with a display string set paints that string in place of "own", with the INVERSE
    // style.
    render_face(0, 0, f, render_flag::ESCAPES | render_flag::NO_TEXT | render_flag::INVERSE);
    EXPECT_EQ(row_text(0).substr(0, 8), "[x] on  ");
    EXPECT_EQ(cell_at(0, 0).style, style::INVERSE);
    // The display is set back to none before the test ends.
    f->display = shared::none;
}

// Holds the last call of the draw hook and how many calls there were.
struct DrawCall {
    int calls = 0;
    Widget* widget = nullptr;
    int column = 0, row = 0;
    ClipRect clip{};
};
DrawCall draw_call;

TEST_F(Renderer, DrawBlockIsHandedToTheHookWithOriginAndClip) {
    draw_call = DrawCall{};
    draw_block_hook = [](Widget* w, int column, int row, const ClipRect& clip) {
        draw_call.calls++;
        draw_call.widget = w;
        draw_call.column = column;
        draw_call.row = row;
        draw_call.clip = clip;
    };
    // The face is 30x2 at column 3, row 1. Its clip stops at column 20, the window's edge, and at
    // row 3 = 1 + 2.
    Widget* f = paint_one("draw: [line 0x0 2x2]", 30, 2, 3, 1);
    EXPECT_EQ(draw_call.calls, 1);
    EXPECT_EQ(draw_call.widget, f);
    EXPECT_EQ(draw_call.column, 3);
    EXPECT_EQ(draw_call.row, 1);
    EXPECT_EQ(draw_call.clip.left, 3);
    EXPECT_EQ(draw_call.clip.top, 1);
    EXPECT_EQ(draw_call.clip.right, 20);
    EXPECT_EQ(draw_call.clip.bottom, 3);
    draw_call = DrawCall{};
    // An empty draw block does not call the hook.
    paint_one("draw: []");
    EXPECT_EQ(draw_call.calls, 0);
}

// ---- bytes of a painted frame ----------------------------------------------------------

TEST_F(Renderer, PaintedFrameIsWrittenAsItsCells) {
    Screen& s = screen();
    // The buffer is narrowed to 4x1, so the whole frame is this one row.
    size_buffer(s, 4, 1, 200, 100);
    clear_cells(s);
    paint_one("color: 255.0.0 text: \"^(1B)[1ma^(1B)[22mb\"", 4, 1);
    s.output.clear();
    write_frame(s, false);
    // Bold before 'a', the face background before it, and 22 ending bold before 'b'. The two
    // unwritten columns come out as spaces, and the background is ended last.
    EXPECT_EQ(s.output, "\r\x1b[0J\x1b[1m\x1b[48;5;196ma\x1b[22mb  \x1b[49m");

    // Reset, then sized again to 5 columns for a second frame.
    reset(s);
    size_buffer(s, 5, 1, 200, 100);
    clear_cells(s);
    paint_one("text: \"\" options: [hint \"^(4E2D)x\"]", 5, 1);
    s.output.clear();
    write_frame(s, false);
    // The dimmed hint is written as the wide character's three UTF-8 bytes, which take two
    // columns, then 'x'; two spaces fill the row, and no background code is written because the
    // face has no colour.
    EXPECT_EQ(s.output, "\r\x1b[0J\x1b[2m\xe4\xb8\xadx\x1b[22m  ");
}

// ---- hit test ------------------------------------------------------------------------

TEST_F(Renderer, HitTestAnswersTheTopmostVisibleChild) {
    eval(R"qel(
        win: make face! [type: 'window]
        panel: make face! [type: 'panel]
        a: make face! []
        b: make face! []
        c: make face! []
        win/pane: reduce [panel]
        panel/pane: reduce [a b 42 c "x" make face! [offset: 0x0 size: 10x10]]
    )qel");
    Widget* win = widget("win", nullptr, 0, 0, 20, 6);
    Widget* panel = widget("panel", win, 5, 1, 10, 4);
    Widget* a = widget("a", panel, 1, 0, 4, 2);
    Widget* b = widget("b", panel, 3, 1, 5, 2);
    Widget* c = widget("c", panel, 4, 1, 2, 1);
    c->flags |= widget_flag::HIDDEN;
    // Points are in the panel's coordinates. a covers columns 1-5 and rows 0-2, b covers 3-8 and
    // 1-3, and c is hidden. The face with no widget covers 0,0 and 9,9, yet those points answer
    // null.
    struct Case {
        float column, row;
        Widget* expected;
    } cases[] = {
        {4.5f, 1.5f, b},  // under a, b and the hidden c
        {2, 0.5f, a},     // under a only
        {3, 1, b},        // corners are inside
        {4.9f, 0, a},
        {5, 0, nullptr},  // right and bottom are outside
        {8, 1, nullptr},
        {0, 0, nullptr},
        {9, 9, nullptr},
    };
    // Where faces overlap, the later one in the pane wins; a's right edge at 5 and b's right edge
    // at 8 are outside.
    for (const Case& k : cases) EXPECT_EQ(hit_test(panel, k.column, k.row), k.expected) << k.column << "," << k.row;
    c->flags &= ~widget_flag::HIDDEN;
    // Once shown, c comes after b in the pane and is answered at the same point.
    EXPECT_EQ(hit_test(panel, 4.5f, 1.5f), c);
    // Point 6,2 in the window lies inside the panel, which starts at 5,1.
    EXPECT_EQ(hit_test(win, 6, 2), panel);
    EXPECT_EQ(hit_test(a, 1, 1), nullptr);  // a pane of none
}

// ---- metrics ----------------------------------------------------------------------------

TEST_F(Renderer, MeasuredTextGivesItsWidestLineAndItsLines) {
    struct Case {
        const char* text;
        int32_t max_width;
        bool escapes;
        int32_t width, lines;
    } cases[] = {
        {"", 0, false, 0, 1},
        {"abc", 0, false, 3, 1},
        {"ab^/cde^/", 0, false, 3, 3},
        {"abcdef", 4, false, 4, 2},
        {"abcd", 4, false, 4, 1},
        {"^(4E2D)^(4E2D)", 3, false, 2, 2},
        {"a^(4E2D)", 2, false, 2, 2},
        {"^(4E2D)", 1, false, 0, 2},  // no line holds it: the count stops
        {"a^(0301)b", 0, false, 2, 1},
        {"^(1B)[1mab", 0, true, 2, 1},
        {"^(1B)[1mab", 0, false, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Cell s = eval((std::string("\"") + c.text + "\"").c_str());
        // "ab^/cde^/" counts 3 lines, because the line break at the end opens an empty line. With
        // a bound of 3, each wide character needs its own line. Without escapes, ESC [1mab is 5
        // wide, since the ESC takes no column.
        const TextSize size = measure_text(&s, c.max_width, c.escapes);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.lines, c.lines);
    }
    // From the string's position.
    const Cell s = eval("next next \"ab^/c\"");
    EXPECT_EQ(measure_text(&s, 0).lines, 2);
    EXPECT_EQ(measure_text(&s, 0).width, 1);
}

TEST_F(Renderer, ParaBitsAndFontColourAreReadFromTheirObjects) {
    struct Case {
        const char* spec;
        uint32_t bits;
    } cases[] = {
        {"", 0},
        {"align: 'left v-align: 'top", 0},
        {"align: 'right", para_bit::RIGHT},
        {"align: 'CENTER", para_bit::CENTER},
        {"v-align: 'middle", para_bit::MIDDLE},
        {"v-align: 'bottom wrap?: true", para_bit::BOTTOM | para_bit::WRAP},
        {"align: \"right\" wrap?: 'yes", 0},
    };
    // The cases show the word match ignores case ('CENTER). A string "right" or the word 'yes sets
    // no bit, and left and top are 0.
    for (const auto& c : cases) {
        const Cell para = eval((std::string("make para! [") + c.spec + "]").c_str());
        EXPECT_EQ(para_bits(&para), c.bits) << c.spec;
    }
    const Cell not_para = eval("make object! [a: 1]");
    // An object that is not a para gives 0.
    EXPECT_EQ(para_bits(&not_para), 0u);
    const Cell red = eval("make font! [color: 255.0.0]");
    EXPECT_EQ(font_color(&red), palette(196));
    const Cell transparent = eval("make font! [color: 255.0.0.255]");
    // With a fourth tuple component of 255, the font colour is read as 0, as with no colour.
    EXPECT_EQ(font_color(&transparent), 0u);
    const Cell none = eval("make font! []");
    EXPECT_EQ(font_color(&none), 0u);
}

}  // namespace
}  // namespace qel::tui
