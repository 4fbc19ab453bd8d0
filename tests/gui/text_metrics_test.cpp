// Text metrics and rich text of the text-mode back end: the text-box
// queries of faces made in the language (caret and offset mapping, line
// height, size and line count with wrapping), the text size, font handles,
// and rich-text faces whose data styles their cells, read back from the
// widget and from the painted cell buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_codes.hpp"
#include "runtime/stack.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/text_metrics.hpp"
#include "view/terminal/widget.hpp"
#include "gui_support.hpp"

namespace qel {
namespace {

using namespace tui;

class TextMetrics : public guitest::GuiRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        clear_widgets();
        // The tests play the framework's part themselves: the faces' change
        // handlers only record what changed.
        eval("system/view/auto-sync?: false");
    }
    void TearDown() override {
        clear_widgets();
        LibraryRuntime::TearDown();
    }

    // Timers, dispatch and the printed flag are left as they are.
    static void clear_widgets() {
        drop_widgets();
        screen().full_screen = false;
    }

    static std::string formed(const char* expression) {
        const Cell s = eval((std::string("form ") + expression).c_str());
        if (cell::type_of(&s) != TYPE_STRING) return "(error)";
        return std::string(reinterpret_cast<const char*>(series::head_ptr(series::buffer_of(series_node(s)))),
                           series::buffer_length(series_node(s)));
    }

    // The message of the error last raised.
    static std::string raised_message() {
        word::set(word::make_from_cstr("e"), &stack::error_in_flight);
        return formed("e");
    }

    // A result of text_box_metrics as text: "x,y" for a point2D!, the
    // number for an integer!, "f" and the number for a float!.
    static std::string shown(const Cell& c) {
        switch (cell::type_of(&c)) {
            case TYPE_POINT2D:
                return std::to_string(static_cast<int>(point_coord(&c, 0))) + "," +
                       std::to_string(static_cast<int>(point_coord(&c, 1)));
            case TYPE_INTEGER:
                return std::to_string(integer_value(&c));
            case TYPE_FLOAT:
                return "f" + std::to_string(cell::get_double(&c));
            default:
                return "type " + std::to_string(cell::type_of(&c));
        }
    }

    // text_box_metrics on the face f with the value of an expression.
    static std::string metrics(const char* argument, int32_t code, int* error = nullptr) {
        const stack::TopSaved saved;
        Cell* face = value("f");
        Cell* arg = value(argument);
        Cell* out = stack::push(&shared::none);
        const int raised = testutil::raised([&] { text_box_metrics(face, arg, code, out); });
        if (error) *error = raised;
        return raised ? "raised" : shown(*out);
    }

    // A rich-text widget's cells, one word each: the character ("_" for
    // the filler of a character above U+FFFF), then B, I, U, S for the
    // style bits, then the foreground and background palette indexes when
    // not 0.
    static std::string describe(const Widget* w) {
        const std::vector<TuiCell>* cells = rich_text_cells(w);
        if (!cells) return "(none)";
        std::string out;
        for (const TuiCell& c : *cells) {
            if (!out.empty()) out += ' ';
            if (c.code_point == 0) out += '_';
            else if (c.code_point < 0x80) out += static_cast<char>(c.code_point);
            else out += '*';
            if (c.style & style::BOLD) out += 'B';
            if (c.style & style::ITALIC) out += 'I';
            if (c.style & style::UNDERLINE) out += 'U';
            if (c.style & style::STRIKE) out += 'S';
            if (c.foreground) out += "/f" + std::to_string(c.foreground & 0xFF);
            if (c.background) out += "/b" + std::to_string(c.background & 0xFF);
        }
        return out;
    }
};

// ---- text box metrics ---------------------------------------------------------------

TEST_F(TextMetrics, TextBoxQueries) {
    using namespace metrics_query;
    struct Case {
        const char* face;      // the spec of f
        const char* argument;  // the value given
        int32_t code;
        const char* expected;
    } cases[] = {
        {"text: \"abc\" size: 10x3", "none", LINE_HEIGHT, "f1.000000"},
        {"text: \"\" size: 10x3", "none", LINE_HEIGHT, "f1.000000"},
        // The caret before character p.
        {"text: \"abc\" size: 10x3", "1", CARET_TO_OFFSET, "0,0"},
        {"text: \"abc\" size: 10x3", "3", CARET_TO_OFFSET, "2,0"},
        {"text: \"abc\" size: 10x3", "0", CARET_TO_OFFSET, "0,0"},
        {"text: \"abc\" size: 10x3", "4", CARET_TO_OFFSET, "3,0"},           // after the text
        {"text: \"abc\" size: 10x3", "2147483647", CARET_TO_OFFSET, "3,0"},
        {"text: \"abc\" size: 10x3", "1", CARET_TO_OFFSET_LOWER, "0,1"},
        {"text: \"abc\" size: 10x3", "3", CARET_TO_OFFSET_LOWER, "2,1"},
        {"text: \"ab^/cd\" size: 10x3", "3", CARET_TO_OFFSET, "2,0"},        // the line feed ends line 0
        {"text: \"ab^/cd\" size: 10x3", "4", CARET_TO_OFFSET, "0,1"},
        {"text: \"abcdef\" size: 4x3", "5", CARET_TO_OFFSET, "0,1"},         // wrapped at the width
        {"text: \"abcdef\" size: 4x3", "5", CARET_TO_OFFSET_LOWER, "0,2"},
        {"text: \"abcdef\" size: (4.0, 3.0)", "6", CARET_TO_OFFSET, "1,1"},  // a point2D! size
        {"text: \"abcdef\" size: 0x3", "6", CARET_TO_OFFSET, "5,0"},         // no width: no wrapping
        {"text: \"a中b\" size: 2x5", "2", CARET_TO_OFFSET, "0,1"},           // a wide character moves on
        {"text: \"a中b\" size: 2x5", "3", CARET_TO_OFFSET, "0,2"},
        {"text: \"a中b\" size: 1x5", "3", CARET_TO_OFFSET, "0,1"},           // one no line holds ends the text
        {"text: next \"xabc\" size: 10x3", "2", CARET_TO_OFFSET, "1,0"},     // from the text's position
        {"text: none size: 10x3", "3", CARET_TO_OFFSET, "0,0"},
        // Points to caret indexes.
        {"text: \"abc\" size: 10x3", "0x0", OFFSET_TO_CARET, "1"},
        {"text: \"abc\" size: 10x3", "1x0", OFFSET_TO_CARET, "2"},
        {"text: \"abc\" size: 10x3", "(1.5, 0.0)", OFFSET_TO_CARET, "3"},
        {"text: \"abc\" size: 10x3", "10x0", OFFSET_TO_CARET, "4"},
        {"text: \"ab^/cd\" size: 10x3", "10x0", OFFSET_TO_CARET, "3"},     // before the line feed
        {"text: \"ab^/cd\" size: 10x3", "1x1", OFFSET_TO_CARET, "5"},
        {"text: \"ab^/cd\" size: 10x3", "(1.0, 1.75)", OFFSET_TO_CARET, "5"},
        {"text: \"abcdef\" size: 4x3", "1x1", OFFSET_TO_CARET, "6"},       // line 1 starts at the wrap
        {"text: \"abcdef\" size: 4x3", "9x0", OFFSET_TO_CARET, "5"},
        {"text: \"a中b\" size: 2x5", "0x2", OFFSET_TO_CARET, "3"},
        // Points to character indexes: past the end of the text, the last.
        {"text: \"abc\" size: 10x3", "1x0", OFFSET_TO_CHAR, "2"},
        {"text: \"abc\" size: 10x3", "2x0", OFFSET_TO_CHAR, "3"},
        {"text: \"abc\" size: 10x3", "3x0", OFFSET_TO_CHAR, "3"},
        {"text: \"abc\" size: 10x3", "10x5", OFFSET_TO_CHAR, "3"},
        {"text: \"ab^/cd\" size: 10x3", "10x0", OFFSET_TO_CHAR, "3"},
        {"text: \"ab^/cd\" size: 10x3", "10x1", OFFSET_TO_CHAR, "5"},
        {"text: \"ab^/cd\" size: 10x3", "0x7", OFFSET_TO_CHAR, "5"},
        // Size and line count, wrapped at the width.
        {"text: \"abcdef\" size: 4x3", "none", SIZE_TEXT, "4,2"},
        {"text: \"abcdef\" size: 4x3", "none", LINE_COUNT, "2"},
        {"text: \"abcdef\" size: 6x3", "none", LINE_COUNT, "1"},
        {"text: \"ab^/cdefgh\" size: 4x3", "none", LINE_COUNT, "3"},
        {"text: \"abcdef\" size: none", "none", SIZE_TEXT, "6,1"},
        // A character wider than the width at the start of a line stops
        // the count: "cd" after it adds no line.
        {"text: \"abcde\" size: 1x1", "none", LINE_COUNT, "5"},
        {"text: \"ab中cd\" size: 1x1", "none", LINE_COUNT, "4"},
    };
    for (const Case& c : cases) {
        eval((std::string("f: make face! [type: 'rich-text ") + c.face + "]").c_str());
        EXPECT_EQ(metrics(c.argument, c.code), c.expected) << c.face << " / " << c.argument << " / " << c.code;
    }
}

TEST_F(TextMetrics, BadQueryArgumentsRaiseInvalidArg) {
    using namespace metrics_query;
    eval("f: make face! [type: 'rich-text text: \"abc\" size: 10x3]");
    struct Case {
        const char* argument;
        int32_t code;
    } cases[] = {
        {"1x1", CARET_TO_OFFSET}, {"none", CARET_TO_OFFSET_LOWER}, {"1", OFFSET_TO_CARET},
        {"\"a\"", OFFSET_TO_CHAR}, {"1", 7}, {"1", -1},
    };
    for (const Case& c : cases) {
        int error = 0;
        metrics(c.argument, c.code, &error);
        EXPECT_EQ(error, err::INVALID_ARG) << c.argument << " / " << c.code;
    }
}

TEST_F(TextMetrics, TextSizeHasNoWidthLimit) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"\"ab^/cde\"", "3,2"}, {"\"中a\"", "3,1"}, {"\"\"", "0,1"}, {"next next \"abcd\"", "2,1"}};
    for (const Case& c : cases) {
        const stack::TopSaved saved;
        Cell* out = stack::push(&shared::none);
        get_text_size(value(c.text), out);
        EXPECT_EQ(shown(*out), c.expected) << c.text;
    }
}

TEST_F(TextMetrics, FontHandlesAreZeroAndFreedByChangesThatNeedANewOne) {
    const stack::TopSaved saved;
    EXPECT_EQ(make_font_handle(value("make font! []")), 0);
    // name, size, style, angle, color, anti-alias, shadow
    const bool freed[] = {true, true, true, true, false, true, false};
    for (int32_t kind = 0; kind < 7; kind++) {
        eval("fnt: make font! [state: [1]]");
        update_font(value("fnt"), kind);
        EXPECT_EQ(formed("type? fnt/state"), freed[kind] ? "none" : "block") << kind;
    }
}

// ---- rich text ---------------------------------------------------------------------

TEST_F(TextMetrics, RichDataStylesItsRanges) {
    eval("shade: 0.255.0 not-a-colour: \"green\"");
    struct Case {
        const char* face;  // the spec of f
        const char* expected;
    } cases[] = {
        {"text: \"abcde\" data: [1x3 bold 2x2 255.0.0]", "aB bB/f196 cB/f196 d e"},
        {"text: \"abcde\" data: [1x100 italic]", "aI bI cI dI eI"},
        {"text: \"abcde\" data: [0x2 bold]", "aB b c d e"},  // cut at the first character
        {"text: \"abcde\" data: [-5x3 bold 3x0 bold 3x-2 bold 9x2 bold]", "a b c d e"},
        {"text: \"abcde\" data: [2147483647x2147483647 bold -2147483648x2147483647 bold]", "a b c d e"},
        {"text: \"abcde\" data: [-2147483648x-2147483648 italic 5x2147483647 bold]", "a b c d eB"},
        {"text: \"abcde\" data: [bold 255.0.0]", "a b c d e"},  // no range yet
        {"text: \"abcde\" data: [2x2 underline 0.0.255 'wavy italic]", "a bIU cIU d e"},
        {"text: \"abcde\" data: [1x1 strike 'dash bold]", "aBS b c d e"},
        {"text: \"abcde\" data: [1x2 underline strike]", "aUS bUS c d e"},
        {"text: \"abcde\" data: [1x2 border 255.0.0 'x bold]", "aB bB c d e"},
        {"text: \"abcde\" data: [1x5 \"Mono\" 12 9.5 bold]", "aB bB cB dB eB"},
        {"text: \"abcde\" data: [2x1 backdrop 0.0.255]", "a b/b21 c d e"},
        {"text: \"abcde\" data: [1x1 backdrop shade]", "a/b46 b c d e"},
        {"text: \"abc\" color: 255.0.0 data: [2x1 bold]", "a/b196 bB/b196 c/b196"},
        {"text: \"abc\" color: 255.0.0.255 data: []", "a b c"},
        {"text: \"abc\" color: 255.0.0.254 data: []", "a/b196 b/b196 c/b196"},
        {"text: \"abc\" color: 255.0.0.0.0 data: []", "a b c"},
        // A character above U+FFFF takes two cells: ranges move on by those
        // before them and grow by those inside.
        {"text: \"😀ab😀c\" data: [2x1 bold 3x2 italic 5x1 255.0.0]", "* _ aB bI *I _I c/f196"},
        {"text: \"😀ab\" data: [1x100 bold]", "*B _B aB bB"},
        {"text: next \"xabc\" data: [1x1 bold]", "aB b c"},
        {"text: \"abc\" data: next [blink 1x1 bold]", "aB b c"},
        // Nothing to style: no cells, the plain text is painted.
        {"text: \"abc\" data: none", "(none)"},
        {"text: \"\" data: [1x1 bold]", "(none)"},
        {"text: none data: [1x1 bold]", "(none)"},
    };
    for (const Case& c : cases) {
        eval((std::string("f: make face! [type: 'rich-text size: 10x1 ") + c.face + "]").c_str());
        Widget* w = show("f");
        ASSERT_NE(w, nullptr) << c.face;
        EXPECT_EQ(describe(w), c.expected) << c.face;
        destroy_widget(w);
    }
}

TEST_F(TextMetrics, BadRichDataRaisesTheDrawError) {
    eval("not-a-colour: \"green\"");
    struct Case {
        const char* data;
        const char* shown;  // the value the message names
    } cases[] = {
        {"[1x1 blink]", "blink"},
        {"[1x1 bold backdrop]", "backdrop"},
        {"[1x1 backdrop 12]", "12"},
        {"[1x1 backdrop not-a-colour]", "not-a-colour"},
        {"[1x1 backdrop unbound-colour]", "unbound-colour"},
        {"[1x1 'bold]", "'bold"},
        {"[1x1 bold: 2]", "bold"},
        {"[1x1 #tag]", "#tag"},
        {"[1x1 [bold]]", "[bold]"},
    };
    eval("f: make face! [type: 'rich-text size: 10x1 text: \"abc\" data: [1x1 bold]]");
    Widget* w = show("f");
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        eval((std::string("f/data: ") + c.data).c_str());
        EXPECT_EQ(testutil::raised([] { update("f"); }), err::DRAW_INVALID) << c.data;
        const std::string message = raised_message();
        EXPECT_NE(message.find(std::string("DRAW - invalid input at: ") + c.shown), std::string::npos)
            << c.data << ": " << message;
    }
    // Raised by the set-up, the error leaves no widget behind.
    eval("g: make face! [type: 'rich-text size: 10x1 text: \"abc\" data: [1x1 blink]]");
    const size_t before = widget_count();
    Widget* made = nullptr;
    EXPECT_EQ(testutil::raised([&] { made = show("g"); }), err::DRAW_INVALID);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(widget_count(), before);
}

TEST_F(TextMetrics, CellsFollowChangesOfTextAndData) {
    eval("f: make face! [type: 'rich-text size: 10x1 text: \"abcdef\" data: [1x6 bold]]");
    Widget* w = show("f");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(describe(w), "aB bB cB dB eB fB");
    struct Step {
        const char* change;
        const char* expected;
    } steps[] = {
        {"f/text: \"xy\"", "xB yB"},                      // shorter: no cell of the old text is left
        {"f/data: [2x1 italic]", "x yI"},
        {"append f/data [1x1 255.0.0]", "x/f196 yI"},     // data that grew
        {"f/text: \"abcdefghij\"", "a/f196 bI c d e f g h i j"},  // longer
        {"clear f/data", "a b c d e f g h i j"},
        {"f/data: none", "(none)"},
        {"f/data: [1x1 bold] f/text: \"\"", "(none)"},
        {"f/text: \"ok\"", "oB k"},
    };
    for (const Step& s : steps) {
        eval(s.change);
        update("f");
        EXPECT_EQ(describe(w), s.expected) << s.change;
    }
}

TEST_F(TextMetrics, PainterShowsTheRichCells) {
    eval("win: make face! [type: 'window size: 10x2]");
    eval("f: make face! [type: 'rich-text size: 10x2 text: \"a😀bc\" data: [2x2 bold 4x1 255.0.0]]");
    eval("win/pane: reduce [f]");
    Widget* window = show("win");
    ASSERT_NE(show("f", window), nullptr);
    Screen& s = screen();
    size_buffer(s, 10, 2, 200, 100);
    clear_cells(s);
    paint_tree(window);
    ASSERT_EQ(char_width(0x1F600), 2);
    struct Expected {
        uint32_t code_point;
        uint32_t style;
        uint32_t foreground;
    } row[] = {
        {'a', 0, 0},
        {0x1F600, style::BOLD, 0},
        {' ', style::SKIP, 0},  // the right half of the wide character
        {'b', style::BOLD, 0},
        {'c', 0, color_kind::make(color_kind::PALETTE, 196)},
        {' ', 0, 0},
    };
    for (int x = 0; x < 6; x++) {
        const TuiCell& c = s.at(x, 0);
        EXPECT_EQ(c.code_point, row[x].code_point) << x;
        EXPECT_EQ(c.style & (style::BOLD | style::SKIP), row[x].style) << x;
        EXPECT_EQ(c.foreground, row[x].foreground) << x;
    }
}

}  // namespace
}  // namespace qel
