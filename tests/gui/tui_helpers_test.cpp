// TUI-helpers on real widgets: focused?, widget-data and set-face-ui read
// and write the widget of the face they are given, and the makers of the
// text list, check box and radio button build their text through them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/widget.hpp"
#include "gui_support.hpp"

namespace qel {
namespace {

using namespace tui;

class TuiHelpers : public guitest::GuiRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        clear_screen();
        set_color_mode(LEVEL_DIRECT);
    }

    void TearDown() override {
        clear_screen();
        LibraryRuntime::TearDown();
    }

    // The screen's full-screen and printed flags are left as they are.
    static void clear_screen() {
        drop_widgets();
        timers().clear();
        set_dispatch(nullptr);
    }

    // The value of the expression as UTF-8 text: a string as it is,
    // anything else molded.
    static std::string text(const std::string& expression) {
        const Cell b = eval(("to binary! either string? v: (" + expression + ") [v] [mold :v]").c_str());
        if (cell::type_of(&b) != TYPE_BINARY) return "(error)";
        return std::string(reinterpret_cast<const char*>(series::head_ptr(series::buffer_of(series_node(b)))),
                           series::buffer_length(series_node(b)));
    }

    // What the widget shows in place of its face's text.
    static std::string display_of(const Widget* w) {
        word::set(word::make_from_cstr("shown"), &w->display);
        return text("shown");
    }

    // A window holding the face the global word holds.
    static Widget* show_in_window(const char* name) {
        eval("win: make face! [type: 'window size: 20x10]");
        Widget* window = show("win");
        return show(name, window);
    }
};

TEST_F(TuiHelpers, RoutinesReadAndWriteTheFacesWidget) {
    eval("win: make face! [type: 'window size: 20x10]");
    eval("a: make face! [type: 'base size: 4x1 flags: 'focusable]");
    eval("b: make face! [type: 'base size: 4x1 flags: 'focusable]");
    Widget* window = show("win");
    Widget* a = show("a", window);
    Widget* b = show("b", window);
    ASSERT_NE(b, nullptr);
    // The first focusable widget of the window took the focus.
    EXPECT_EQ(text("reduce [TUI-helpers/focused? a TUI-helpers/focused? b]"), "[true false]");
    set_focus(b);
    EXPECT_EQ(text("reduce [TUI-helpers/focused? a TUI-helpers/focused? b]"), "[false true]");

    // A widget without list data has 0; a text list its first item shown.
    EXPECT_EQ(text("TUI-helpers/widget-data a"), "0");
    auto list = std::make_unique<TextListData>();
    list->first_line = 7;
    a->kind_data = std::move(list);
    EXPECT_EQ(text("TUI-helpers/widget-data a"), "7");

    EXPECT_EQ(text("type? TUI-helpers/set-face-ui b \"shown\""), "unset!");
    EXPECT_EQ(display_of(b), "shown");
    EXPECT_EQ(display_of(a), "none");
}

TEST_F(TuiHelpers, TextListHighlightsTheSelectedItemOnlyWhenFocused) {
    eval("t: make face! [type: 'text-list size: 10x3 data: [\"a\" \"b\" \"c\"]]");
    eval("other: make face! [type: 'base size: 1x1]");
    Widget* t = show_in_window("t");
    ASSERT_NE(t, nullptr);
    t->kind_data = std::make_unique<TextListData>();
    Widget* window = t->parent;
    set_focus(window);

    const struct Case {
        bool focused;
        const char* selected;  // set before the maker runs
        int first_line;
        const char* text;
        const char* selected_after;
    } cases[] = {
        // Not focused: no highlight, and the selection is left as it is.
        {false, "none", 0, "a\nb\nc\n", "none"},
        {false, "2", 0, "a\nb\nc\n", "2"},
        // Focused without a selection: the first item is selected.
        {true, "none", 0, "\x1b[7ma\n\x1b[27mb\nc\n", "1"},
        {true, "0", 0, "\x1b[7ma\n\x1b[27mb\nc\n", "1"},
        {true, "-4", 0, "\x1b[7ma\n\x1b[27mb\nc\n", "1"},
        {true, "2", 0, "a\n\x1b[7mb\n\x1b[27mc\n", "2"},
        // Beyond the data: the last item.
        {true, "9", 0, "a\nb\n\x1b[7mc\n\x1b[27m", "3"},
        // From the first item shown on, counting from it.
        {true, "3", 1, "b\n\x1b[7mc\n\x1b[27m", "3"},
        {true, "1", 2, "c\n", "1"},
    };
    for (const Case& c : cases) {
        set_focus(c.focused ? t : window);
        static_cast<TextListData*>(t->kind_data.get())->first_line = c.first_line;
        eval((std::string("t/selected: ") + c.selected).c_str());
        eval("TUI-helpers/make-text-list-ui t");
        EXPECT_EQ(text("t/text"), c.text) << c.focused << " " << c.selected << " " << c.first_line;
        EXPECT_EQ(text("t/selected"), c.selected_after) << c.focused << " " << c.selected;
    }
}

TEST_F(TuiHelpers, CheckAndRadioTextGoesToTheirWidgets) {
    eval("c: make face! [type: 'check size: 8x1 text: \"Go\" data: true]");
    Widget* c = show_in_window("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text("TUI-helpers/make-checkbox-ui c"), "🞕 Go");
    EXPECT_EQ(display_of(c), "🞕 Go");
    eval("c/data: false TUI-helpers/make-checkbox-ui c");
    EXPECT_EQ(display_of(c), "☐ Go");

    eval("r: make face! [type: 'radio size: 8x1 text: \"On\" data: true]");
    Widget* r = show("r", c->parent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text("TUI-helpers/make-radio-ui r"), "◉ On");
    EXPECT_EQ(display_of(r), "◉ On");
    EXPECT_EQ(display_of(c), "☐ Go");
}

}  // namespace
}  // namespace qel
