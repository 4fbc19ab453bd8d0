// The cell buffer's writer: the bytes of a frame, the attribute
// transitions between cells, erasing and leaving an inline frame.
#include <gtest/gtest.h>

#include <string>

#include "view/terminal/screen.hpp"

using namespace qel::tui;

namespace {

// Each helper packs a colour kind and a value with color_kind::make; rgb puts red in bits 16 to
// 23, green in 8 to 15 and blue in 0 to 7, so rgb(255, 0, 128) carries 0xFF0080.
constexpr uint32_t basic(uint32_t i) { return color_kind::make(color_kind::BASIC, i); }
constexpr uint32_t palette(uint32_t i) { return color_kind::make(color_kind::PALETTE, i); }
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return color_kind::make(color_kind::RGB, (r << 16) | (g << 8) | b);
}

// A screen of the given size whose rows show the given texts in default
// attributes.
Screen screen_of(int w, int h, std::initializer_list<const char*> rows) {
    Screen s;
    // The last two arguments are the terminal's size, and size_buffer cuts the request to it, so a
    // screen larger than 80x24 would come back smaller than asked.
    size_buffer(s, w, h, 80, 24);
    // Clearing first leaves every cell past the end of a row's text as a default cell.
    clear_cells(s);
    int y = 0;
    for (const char* text : rows) {
        // The cast to uint8_t keeps a byte above 0x7F from turning negative; a row's text stops at
        // its terminating zero or at the width, whichever comes first.
        for (int x = 0; text[x] && x < w; ++x) s.at(x, y).code_point = static_cast<uint8_t>(text[x]);
        ++y;
    }
    return s;
}

std::string frame(Screen& s, bool caret = false) {
    // Clearing the output first makes the returned string hold only the bytes of this frame.
    s.output.clear();
    write_frame(s, caret);
    return s.output;
}

std::string transition(const TuiCell& from, const TuiCell& to) {
    std::string out;
    append_transition(out, from, to);
    return out;
}

}  // namespace

TEST(ScreenWriter, InlineFrameOfDefaultCellsWritesNoAttributes) {
    Screen s = screen_of(3, 2, {"abc", "def"});
    // An inline frame begins with a carriage return and an erase to the end of the screen, and
    // each row break is preceded by a background reset. The cursor ends on the second of the two
    // rows, so lines_above is 1.
    EXPECT_EQ(frame(s), "\r\x1b[0Jabc\x1b[49m\r\ndef");
    EXPECT_EQ(s.lines_above, 1);
    // The next frame goes back up over this one.
    EXPECT_EQ(frame(s).substr(0, 9), "\r\x1b[1A\x1b[0J");
}

TEST(ScreenWriter, FullScreenFrameStartsAtTheCorner) {
    Screen s = screen_of(2, 1, {"ab"});
    s.full_screen = true;
    // A full-screen frame homes the cursor instead of erasing, and it writes no row breaks for a
    // single row.
    EXPECT_EQ(frame(s), "\x1b[Hab");
}

TEST(ScreenWriter, CellsWrittenAsTheirCharacters) {
    Screen s = screen_of(5, 1, {""});
    s.at(0, 0).code_point = 0x4E2D;          // a wide character
    s.at(1, 0).style = style::SKIP;           // its right half
    s.at(1, 0).code_point = 'x';
    s.at(2, 0).code_point = 0;                // a space
    s.at(3, 0).code_point = 'p';
    s.at(3, 0).style = style::MASK;           // a password field
    s.at(4, 0).code_point = 0x1F600;
    // The expected bytes hold U+4E2D as three UTF-8 bytes. The SKIP cell writes nothing despite
    // its 'x', code point 0 writes a space, MASK turns 'p' into '*', and U+1F600 is four bytes.
    EXPECT_EQ(frame(s), "\r\x1b[0J\xe4\xb8\xad *\xf0\x9f\x98\x80");
}

TEST(ScreenWriter, FrameEndsInDefaultAttributes) {
    Screen s = screen_of(2, 1, {"ab"});
    s.at(1, 0).style = style::BOLD;
    s.at(1, 0).foreground = palette(196);
    // Bold goes on before the colour; after the last cell both are turned off again (22, then 39).
    EXPECT_EQ(frame(s), "\r\x1b[0Ja\x1b[1m\x1b[38;5;196mb\x1b[22m\x1b[39m");
}

TEST(ScreenWriter, BackgroundEndsAtEveryRow) {
    Screen s = screen_of(1, 2, {"a", "b"});
    s.at(0, 0).background = palette(21);
    s.at(0, 1).background = palette(21);
    // The row's end turns the background off; the next row turns it on again.
    EXPECT_EQ(frame(s), "\r\x1b[0J\x1b[48;5;21ma\x1b[49m\r\n\x1b[48;5;21mb\x1b[49m");
}

TEST(ScreenWriter, CaretPlacesTheCursor) {
    Screen s = screen_of(4, 3, {"a", "b", "c"});
    s.caret_column = 2;
    s.caret_row = 1;
    // Rows are padded to the width of 4. After the last row the cursor returns to column 0, moves
    // up 1 (row 2 to caret row 1) and right 2, so lines_above becomes the caret row.
    EXPECT_EQ(frame(s, true), "\r\x1b[0Ja   \x1b[49m\r\nb   \x1b[49m\r\nc   \r\x1b[1A\x1b[2C");
    EXPECT_EQ(s.lines_above, 1);
    // Without a caret the cursor stays on the last line.
    frame(s, false);
    // With no caret, lines_above is the height minus one: 3 - 1 = 2.
    EXPECT_EQ(s.lines_above, 2);
}

TEST(ScreenWriter, EmptyBufferWritesNothing) {
    Screen s;
    // A default Screen has no cells, so not even the carriage return is written.
    EXPECT_EQ(frame(s), "");
}

TEST(ScreenBuffer, CutToTheTerminalAndGrownOnly) {
    Screen s;
    size_buffer(s, 100, 40, 80, 24);
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.height, 24);
    const TuiCell* storage = s.cells.data();
    size_buffer(s, 10, 5, 80, 24);
    // The shrunk buffer reuses the earlier allocation, so the cell pointer is unchanged.
    EXPECT_EQ(s.cells.data(), storage);  // shrinking keeps the storage
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 5);
}

TEST(ScreenBuffer, InlineFrameMovedUpToFit) {
    Screen s;
    size_buffer(s, 10, 5, 80, 24);
    s.inline_origin = 22;
    // Origin 22 plus a height of 5 would pass row 24, so the frame moves up to 24 - 5 = 19. In
    // full screen the origin is always row 0.
    place_inline(s, 24);
    EXPECT_EQ(s.inline_origin, 19);
    s.full_screen = true;
    place_inline(s, 24);
    EXPECT_EQ(s.inline_origin, 0);
}

TEST(ScreenColors, SequencesOfEveryKind) {
    struct Case {
        uint32_t color;
        bool foreground;
        const char* text;
    } cases[] = {
        {0, true, "\x1b[39m"},
        {0, false, "\x1b[49m"},
        {basic(1), true, "\x1b[31m"},
        {basic(1), false, "\x1b[41m"},
        {basic(8), true, "\x1b[0m"},
        {basic(9), true, "\x1b[39m"},
        {basic(9), false, "\x1b[49m"},
        {basic(17), true, "\x1b[97m"},
        {basic(16), false, "\x1b[106m"},
        {basic(0x21), true, "\x1b[31m"},  // the low five bits
        {palette(196), false, "\x1b[48;5;196m"},
        {palette(16), true, "\x1b[38;5;16m"},
        {rgb(1, 2, 3), true, "\x1b[38;2;1;2;3m"},
        {rgb(255, 0, 128), false, "\x1b[48;2;255;0;128m"},
        {color_kind::make(3, 5), true, "\x1b[0m"},
        {color_kind::make(255, 0), false, "\x1b[0m"},
    };
    // The table traces the mapping. Value 0 and basic 9 give the default colour (39 or 49), basic
    // 1 gives 31 or 41, and basic 8 gives a full reset. Basic 17 gives 97 in the foreground and
    // basic 16 gives 106 in the background. Only the low five bits of a basic index count, so 0x21
    // acts as 1. Unknown kinds 3 and 255 give a reset.
    for (const Case& c : cases) {
        std::string out;
        append_color(out, c.color, c.foreground);
        EXPECT_EQ(out, c.text) << std::hex << c.color;
    }
}

TEST(ScreenTransitions, InTheirFixedOrder) {
    const TuiCell plain{};
    TuiCell all{};
    all.style = style::DIM | style::INVERSE | style::BOLD | style::ITALIC | style::STRIKE | style::UNDERLINE;
    all.foreground = basic(1);
    all.background = basic(2);
    // Styles go on in the order dim, inverse, bold, italic, strike, underline, followed by the
    // foreground and then the background. Going off, a single 22 covers both dim and bold.
    EXPECT_EQ(transition(plain, all), "\x1b[2m\x1b[7m\x1b[1m\x1b[3m\x1b[9m\x1b[4m\x1b[31m\x1b[42m");
    EXPECT_EQ(transition(all, plain), "\x1b[22m\x1b[27m\x1b[23m\x1b[29m\x1b[24m\x1b[39m\x1b[49m");
}

TEST(ScreenTransitions, BlinkAndHiddenNeverWritten) {
    TuiCell c{};
    c.style = style::BLINK | style::HIDDEN;
    EXPECT_EQ(transition(TuiCell{}, c), "");
    EXPECT_EQ(transition(c, TuiCell{}), "");
}

TEST(ScreenTransitions, BoldAndDimShareTheirOffSequence) {
    TuiCell bold_dim{}, dim{}, bold{};
    bold_dim.style = style::BOLD | style::DIM;
    dim.style = style::DIM;
    bold.style = style::BOLD;
    // 22 ends both: the one that stays is written again.
    EXPECT_EQ(transition(bold_dim, dim), "\x1b[22m\x1b[2m");
    EXPECT_EQ(transition(bold_dim, bold), "\x1b[22m\x1b[1m");
    EXPECT_EQ(transition(bold_dim, TuiCell{}), "\x1b[22m");
    // Dim goes on first; 22 then ends bold and dim together, so dim must be written again.
    EXPECT_EQ(transition(bold, dim), "\x1b[2m\x1b[22m\x1b[2m");
}

TEST(ScreenInline, EraseAndLeave) {
    Screen s = screen_of(3, 3, {"a", "b", "c"});
    std::string out;
    // While printed is false, append_erase writes nothing.
    append_erase(s, out);
    EXPECT_EQ(out, "");  // nothing printed yet
    frame(s);
    s.printed = true;
    append_erase(s, out);
    // The three-row frame left lines_above at 2, so the erase moves up 2 before clearing and then
    // resets lines_above to 0.
    EXPECT_EQ(out, "\r\x1b[2A\x1b[0J");
    EXPECT_EQ(s.lines_above, 0);
    // A frame whose cursor stands on its first line is cleared too.
    out.clear();
    append_erase(s, out);
    EXPECT_EQ(out, "\r\x1b[0J");

    // Leaving goes below the last line wherever the cursor stands.
    for (int above : {0, 1, 2}) {
        s.lines_above = above;
        out.clear();
        append_leave(s, out);
        // The step count is height minus one minus lines_above. Above 0 writes "\x1b[2B" followed
        // by a line break; above 2 writes only the line break.
        const int down = 2 - above;
        EXPECT_EQ(out, (down > 0 ? "\x1b[" + std::to_string(down) + "B" : std::string()) + "\r\n") << above;
    }
}

TEST(ScreenReset, KeepsFullScreenAndPrinted) {
    Screen s = screen_of(3, 1, {"abc"});
    s.full_screen = true;
    s.printed = true;
    s.dirty = true;
    s.lines_above = 2;
    s.caret_column = 1;
    // reset clears the size, dirty, lines_above and the caret (set to -1) but keeps full_screen
    // and printed.
    reset(s);
    EXPECT_TRUE(s.full_screen);
    EXPECT_TRUE(s.printed);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.lines_above, 0);
    EXPECT_EQ(s.caret_column, -1);
}
