// The widget kinds: faces made in the language get their widgets through
// make_view, keys and clicks go through the widgets' event functions, and
// the cells are read back after the window is painted. The events the
// kinds raise to the view system are recorded by a dispatch of our own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/text.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"
#include "view/terminal/widget_kinds.hpp"
#include "gui_support.hpp"

namespace qel {
namespace {

using namespace tui;

// Event types cast to the unsigned form that send_to_widget, the event functions and the dispatch
// take as their type argument.
constexpr uint32_t KEY = static_cast<uint32_t>(event::Type::Key);
constexpr uint32_t CLICK = static_cast<uint32_t>(event::Type::Click);
constexpr uint32_t SELECT = static_cast<uint32_t>(event::Type::Select);
constexpr uint32_t CHANGE = static_cast<uint32_t>(event::Type::Change);
// Special keys cast to the signed form of a WidgetEvent's key field, so they can sit beside plain
// character codes in key() and in the case tables.
constexpr int32_t UP = static_cast<int32_t>(event::SpecialKey::Up);
constexpr int32_t DOWN = static_cast<int32_t>(event::SpecialKey::Down);
constexpr int32_t LEFT = static_cast<int32_t>(event::SpecialKey::Left);
constexpr int32_t RIGHT = static_cast<int32_t>(event::SpecialKey::Right);

// What the kinds dispatched to the view system: the event type and the
// key (the index, for select and change).
struct Sent {
    uint32_t type;
    int32_t key;
    bool operator==(const Sent& o) const { return type == o.type && key == o.key; }
};
// Every event the kinds dispatched, in order; SetUp clears it, and tests clear it again to drop
// events raised while a face was set up or focused.
std::vector<Sent> sent;
bool select_done = false;  // the view system answers a select with done

// The dispatch SetUp installs: it records each event's type and key, and answers true only for a
// select while select_done is set, which is how a test makes a select end without its change.
bool record(Widget*, uint32_t type, const WidgetEvent& event) {
    sent.push_back({type, event.key});
    return type == SELECT && select_done;
}

// The events sent but the key events themselves (which send_to_widget
// dispatches after the widget's own handling).
std::vector<Sent> raised() {
    // Keeps the order of sent, dropping only the KEY entries, so an expectation lists just the
    // select, change and click events a kind raised.
    std::vector<Sent> out;
    for (const Sent& s : sent)
        if (s.type != KEY) out.push_back(s);
    return out;
}

// Each test builds faces in the language, pokes their widgets and reads back face values or
// painted cells.
class Kinds : public guitest::GuiRuntime {
protected:
    // Starts every test from a cleared screen in palette colour mode with the recorder as
    // dispatch, and resets both globals because they outlive each test.
    void SetUp() override {
        LibraryRuntime::SetUp();
        clear_screen();
        set_color_mode(LEVEL_PALETTE);
        set_dispatch(record);
        sent.clear();
        select_done = false;
    }

    // Clearing the screen here keeps the windows made by one test from becoming current in the
    // next.
    void TearDown() override {
        clear_screen();
        LibraryRuntime::TearDown();
    }

    // A window `win` of 20x6 cells whose pane holds the face `f` made from
    // the spec; answers f's widget, the window current.
    static Widget* one_face(const std::string& spec) {
        // The field spec is pasted into the face block, so it may hold any facets, including ones
        // evaluated such as a word naming a string.
        eval(("win: make face! [type: 'window size: 20x6] f: make face! [" + spec + "] win/pane: reduce [f]")
                 .c_str());
        // The window gets its widget first, with no parent, so that f's widget can be made as its
        // child.
        Widget* window = show("win");
        Widget* w = show("f", window);
        // Making the window current is what lets paint() find a widget tree to draw.
        activate_window(window->window);
        return w;
    }

    // The current window painted into a cleared 20x6 buffer.
    static void paint() {
        Screen& s = screen();
        size_buffer(s, 20, 6, 200, 100);
        clear_cells(s);
        // Both caret values start at -1, so a test can tell whether painting placed the caret at
        // all.
        s.caret_column = s.caret_row = -1;
        // Paints from the current window's widget, so a window must have been activated first, as
        // one_face does.
        paint_tree(s.current->widget);
    }

    // Goes through send_to_widget, so the widget handles the key first and a KEY entry is then
    // dispatched; the position is always 0, 0.
    static void key(Widget* w, int32_t k) { send_to_widget(w, KEY, WidgetEvent{w, 0, 0, k}); }
    // Each code point becomes a key event of its own, in order.
    static void keys(Widget* w, const std::u32string& text) {
        for (char32_t c : text) key(w, static_cast<int32_t>(c));
    }
    // Straight to the widget's event function: the click itself is not
    // dispatched, only what the widget raises.
    static void click(Widget* w, float x, float y) { w->event(w, CLICK, WidgetEvent{w, x, y, 0}); }

    // Any result that is not a string turns into "(error)", so a failed evaluation fails the
    // comparison instead of being read as text.
    static std::string molded(const char* expression) {
        const Cell s = eval((std::string("mold ") + expression).c_str());
        if (cell::type_of(&s) != TYPE_STRING) return "(error)";
        return text::to_utf8(series_node(s));
    }


    // Reads the caret from the widget's kind data as FieldData, so it is only meaningful for field
    // widgets.
    static int32_t caret_index(Widget* w) { return static_cast<FieldData*>(w->kind_data.get())->caret_index; }
};

// ---- field ---------------------------------------------------------------------------

TEST_F(Kinds, FieldTakesCharactersAtTheCaretAndBackspace) {
    Widget* w = one_face("type: 'field offset: 2x1 size: 10x1 text: \"abc\"");
    ASSERT_NE(w, nullptr);
    // A field asks for the caret as soon as its widget is made.
    EXPECT_TRUE(w->flags & widget_flag::CARET);
    EXPECT_EQ(caret_index(w), 3);  // after the text that fits
    keys(w, U"de");
    EXPECT_EQ(molded("f/text"), "\"abcde\"");
    // Key 127 removes the character before the caret, like Backspace: "abcde" with the caret at 5
    // becomes "abcd".
    key(w, 127);
    EXPECT_EQ(molded("f/text"), "\"abcd\"");
    key(w, LEFT);
    key(w, 8);  // Backspace as Ctrl-H: the character before the caret
    EXPECT_EQ(molded("f/text"), "\"abd\"");
    // After Left and Ctrl-H the caret stands at index 2, so the X goes between b and d.
    key(w, 'X');
    EXPECT_EQ(molded("f/text"), "\"abXd\"");
    set_focus(w);
    paint();
    EXPECT_EQ(row_text(1), "  abXd              ");
    // The caret stands after the X, on the field's row.
    EXPECT_EQ(screen().caret_column, 2 + 3);
    EXPECT_EQ(screen().caret_row, 1);
}

// The cases run in order on one field, each starting where the last left the caret; keys 2 and 6
// move it like Left and Right, and the rest of the keys leave text, caret and the dirty flag as
// they were.
TEST_F(Kinds, FieldKeysMoveTheCaretOrAreIgnored) {
    struct Case {
        int32_t key;
        const char* text;    // the text after the key, with the caret as |
        bool redraw;
    } cases[] = {
        {LEFT, "ab|c", true},  {2, "a|bc", true},   {2, "|abc", true},   {LEFT, "|abc", true},  // at 0: redraw
        {RIGHT, "a|bc", true}, {6, "ab|c", true},   {6, "abc|", true},   {RIGHT, "abc|", true},
        {0, "abc|", false},    {9, "abc|", false},  {13, "abc|", false}, {10, "abc|", false},
        {27, "abc|", false},   {-24, "abc|", false}, {0x85, "abc|", false},
    };
    Widget* w = one_face("type: 'field size: 10x1 text: \"abc\"");
    for (const Case& c : cases) {
        // Cleared per case so the dirty flag shows only what this key did.
        screen().dirty = false;
        key(w, c.key);
        const std::string text = molded("f/text");
        // Strips the quotes that mold adds; the text is ASCII, so the caret index is also a byte
        // index for the insert.
        std::string shown = text.substr(1, text.size() - 2);
        shown.insert(static_cast<size_t>(caret_index(w)), "|");
        EXPECT_EQ(shown, c.text) << "key " << c.key;
        EXPECT_EQ(screen().dirty, c.redraw) << "key " << c.key;
    }
}

TEST_F(Kinds, FullFieldRefusesCharactersButTakesBackspace) {
    // A 4-cell field holding "abc" has one free cell, too few for a two-cell character but enough
    // for 'd'.
    Widget* w = one_face("type: 'field size: 4x1 text: \"abc\"");
    key(w, U'中');  // two cells wide: one cell is left
    EXPECT_EQ(molded("f/text"), "\"abc\"");
    // 'd' fills the last cell, so 'e' is refused.
    key(w, 'd');
    key(w, 'e');
    EXPECT_EQ(molded("f/text"), "\"abcd\"");
    // Two deletions leave "ab" and two free cells, so the wide character now fits.
    key(w, 127);
    key(w, 127);
    EXPECT_EQ(molded("f/text"), "\"ab\"");
    key(w, U'中');
    EXPECT_EQ(molded("f/text"), "\"ab中\"");
    paint();
    EXPECT_EQ(row_text(0), "ab中                ");
}

TEST_F(Kinds, FieldClickPutsTheCaretAtTheColumn) {
    // The cells run a, 中 over columns 1 and 2, b at 3, c at 4; a click maps a column to the index
    // of the character there.
    Widget* w = one_face("type: 'field size: 10x1 text: \"a中bc\"");
    click(w, 2, 0);  // inside the wide character: before it
    EXPECT_EQ(caret_index(w), 1);
    // Column 3 holds b, whose index is 2.
    click(w, 3, 0);
    EXPECT_EQ(caret_index(w), 2);
    click(w, 9, 0);  // past the end
    // A click past the text puts the caret at its length, 4, so 'Z' is appended.
    EXPECT_EQ(caret_index(w), 4);
    key(w, 'Z');
    EXPECT_EQ(molded("f/text"), "\"a中bcZ\"");
}

TEST_F(Kinds, FieldWhoseTextTheProgramReplacedIsEditedAsItIsNow) {
    // Each step swaps f/text behind the widget's back, and the field edits whatever string the
    // face holds at the time of the key or click.
    Widget* w = one_face("type: 'field size: 10x1 text: \"abcdef\"");
    eval("f/text: none");
    key(w, 'x');  // a new string
    EXPECT_EQ(molded("f/text"), "\"x\"");
    eval("f/text: copy \"abcdef\"");
    // The caret was at 1 after the x; Right moves it to 2, and the deletion removes b at index 1.
    key(w, RIGHT);
    key(w, 127);  // the caret stood after the x
    EXPECT_EQ(molded("f/text"), "\"acdef\"");
    eval("f/text: copy \"q\"");
    // The caret stood after index 1, so deleting from "q" empties the string.
    key(w, 127);
    EXPECT_EQ(molded("f/text"), "\"\"");
    eval("f/text: 12");
    // With a non-string text, a click leaves the face holding an empty string.
    click(w, 4, 0);
    EXPECT_EQ(molded("f/text"), "\"\"");
}

TEST_F(Kinds, FieldWithAHugeTextIsFullAndPaintsInsideItself) {
    // A string of 100000 w's, far wider than the field.
    eval("big: append/dup copy \"\" #\"w\" 100000");
    Widget* w = one_face("type: 'field offset: 3x2 size: 5x1 text: big");
    // The caret stops after the five characters that fit in the 5-cell field.
    EXPECT_EQ(caret_index(w), 5);
    // The field is already full, so the x is refused and the length stays 100000.
    key(w, 'x');
    EXPECT_EQ(molded("length? f/text"), "100000");
    // The deletion still works on the whole string: one w before the caret goes.
    key(w, 127);
    EXPECT_EQ(molded("length? f/text"), "99999");
    set_focus(w);
    paint();
    // Only the five cells at offset 3 on row 2 are painted; the next row stays empty.
    EXPECT_EQ(row_text(2), "   wwwww            ");
    EXPECT_EQ(row_text(3), "                    ");
    // After the deletion the caret index is 4, so its column is offset 3 plus 4.
    EXPECT_EQ(screen().caret_column, 3 + 4);
}

TEST_F(Kinds, PasswordFieldShowsStars) {
    // The password flag in the face's flags becomes a widget flag.
    Widget* w = one_face("type: 'field size: 6x1 text: \"abc\" flags: [password]");
    EXPECT_TRUE(w->flags & widget_flag::PASSWORD);
    paint();
    // The painted cells still hold the text but carry the mask style, so the frame writer shows
    // them as stars.
    for (int x = 0; x < 3; x++) EXPECT_TRUE(cell_at(x, 0).style & style::MASK) << x;
    Screen& s = screen();
    // Cleared so the searches see only this frame's bytes.
    s.output.clear();
    write_frame(s, false);
    EXPECT_NE(s.output.find("***"), std::string::npos);
    EXPECT_EQ(s.output.find("abc"), std::string::npos);
    s.output.clear();
}

TEST_F(Kinds, DisabledFieldTakesNoKeys) {
    // Keys, a deletion and a click all leave the text of a disabled field unchanged.
    Widget* w = one_face("type: 'field size: 6x1 text: \"abc\" enabled?: false");
    key(w, 'd');
    key(w, 127);
    click(w, 0, 0);
    EXPECT_EQ(molded("f/text"), "\"abc\"");
    // Called directly, the event function refuses too.
    w->event(w, KEY, WidgetEvent{w, 0, 0, 'd'});
    EXPECT_EQ(molded("f/text"), "\"abc\"");
}

// ---- base with a caret ----------------------------------------------------------------

TEST_F(Kinds, BaseWithACaretOptionPlacesTheCaretAndIsNotPainted) {
    // The caret option is set after g's widget exists and before b's is made, so b's widget can
    // name g.
    eval(R"qel(
        win: make face! [type: 'window size: 20x6]
        g: make face! [type: 'text offset: 0x0 size: 4x1 text: "gggg"]
        b: make face! [type: 'base offset: 6x2 size: 3x1 text: "bbb" color: 200.0.0]
        win/pane: reduce [g b]
    )qel");
    Widget* window = show("win");
    Widget* g = show("g", window);
    eval("b/options: reduce ['caret g]");
    Widget* b = show("b", window);
    activate_window(window->window);
    // The option marks the base, while the caret flag stays with g; the base takes none itself.
    EXPECT_TRUE(b->flags & widget_flag::CARET_OPTION);
    EXPECT_TRUE(g->flags & widget_flag::CARET);
    EXPECT_FALSE(b->flags & widget_flag::CARET);
    set_focus(g);
    paint();
    // The base with a caret option paints nothing, not even its red background, yet the caret goes
    // to its offset 6x2 while g has the focus.
    EXPECT_EQ(row_text(2), "                    ");
    EXPECT_EQ(cell_at(6, 2).background, 0u);
    EXPECT_EQ(screen().caret_column, 6);
    EXPECT_EQ(screen().caret_row, 2);
    // An odd options block is no caret option: the base is painted.
    eval("b/options: reduce ['caret g 'x]");
    paint();
    EXPECT_EQ(row_text(2), "      bbb           ");
}

// ---- button ---------------------------------------------------------------------------

TEST_F(Kinds, FocusedButtonIsInverseAndSpaceClicksIt) {
    // A 4-cell button at offset 1; its first cell is read before and after it takes the focus.
    Widget* w = one_face("type: 'button offset: 1x0 size: 4x1 text: \"OK\"");
    paint();
    EXPECT_FALSE(cell_at(1, 0).style & style::INVERSE);
    set_focus(w);
    paint();
    EXPECT_TRUE(cell_at(1, 0).style & style::INVERSE);
    EXPECT_EQ(row_text(0), " OK                 ");
    // Drops the events of the focus change, so only the keys' effects are compared.
    sent.clear();
    key(w, ' ');
    key(w, 'a');
    // Space raises one click; 'a' raises nothing.
    EXPECT_EQ(raised(), (std::vector<Sent>{{CLICK, 0}}));
}

// ---- check and radio ------------------------------------------------------------------

TEST_F(Kinds, CheckToggledBySpaceAndClick) {
    // With data none the box is drawn empty.
    Widget* w = one_face("type: 'check size: 10x1 text: \"go\" data: none");
    paint();
    EXPECT_EQ(row_text(0), "☐ go                ");
    // Space turns none into true and raises one change.
    key(w, ' ');
    EXPECT_EQ(molded("f/data"), "true");
    EXPECT_EQ(raised(), (std::vector<Sent>{{CHANGE, 0}}));
    set_focus(w);
    paint();
    EXPECT_EQ(row_text(0), "🞕 go                ");
    EXPECT_TRUE(cell_at(0, 0).style & style::INVERSE);
    // A click toggles too, true back to false.
    click(w, 0, 0);
    EXPECT_EQ(molded("f/data"), "false");
    // With a data of 5, space leaves false; a key other than space changes nothing.
    eval("f/data: 5");
    key(w, ' ');
    EXPECT_EQ(molded("f/data"), "false");
    key(w, 'x');
    EXPECT_EQ(molded("f/data"), "false");
}

TEST_F(Kinds, RadioSetByClickClearsItsSiblings) {
    // The parents are set by hand because a radio finds its siblings through its parent's pane.
    eval(R"qel(
        win: make face! [type: 'window size: 20x6]
        r1: make face! [type: 'radio offset: 0x0 size: 8x1 text: "one" data: true]
        r2: make face! [type: 'radio offset: 0x1 size: 8x1 text: "two" data: false]
        win/pane: reduce [r1 r2]
        r1/parent: win r2/parent: win
    )qel");
    Widget* window = show("win");
    show("r1", window);
    Widget* r2 = show("r2", window);
    activate_window(window->window);
    paint();
    EXPECT_EQ(row_text(0), "◉ one               ");
    EXPECT_EQ(row_text(1), "○ two               ");
    // Clicking r2 sets it, clears r1 and raises a single change.
    click(r2, 1, 0);
    EXPECT_EQ(molded("reduce [r1/data r2/data]"), "[false true]");
    EXPECT_EQ(raised(), (std::vector<Sent>{{CHANGE, 0}}));
    paint();
    EXPECT_EQ(row_text(1), "◉ two               ");
    // Space on a set radio does not clear it.
    key(r2, ' ');  // set stays set
    EXPECT_EQ(molded("r2/data"), "true");
}

// ---- text list ------------------------------------------------------------------------

TEST_F(Kinds, TextListDownAtTheLastItemStaysAndSendsNothing) {
    // Item 3 is the last of three, so Down has nowhere to go and raises nothing.
    Widget* w = one_face("type: 'text-list size: 8x3 data: [\"a\" \"b\" \"c\"] selected: 3");
    key(w, DOWN);
    EXPECT_EQ(molded("f/selected"), "3");
    EXPECT_TRUE(raised().empty());
    // Up moves to 2 and raises a select, then a change, each carrying the new index in the key
    // field.
    key(w, UP);
    EXPECT_EQ(molded("f/selected"), "2");
    EXPECT_EQ(raised(), (std::vector<Sent>{{SELECT, 2}, {CHANGE, 2}}));
}

TEST_F(Kinds, TextListClickSelectsTheRowThenChanges) {
    // With nothing selected, a click at row 1 selects the item on that row, which is item 2 in the
    // face's 1-based count.
    Widget* w = one_face("type: 'text-list size: 8x3 data: [\"a\" \"b\" \"c\"] selected: none");
    set_focus(w);
    sent.clear();
    click(w, 3, 1);
    EXPECT_EQ(molded("f/selected"), "2");
    EXPECT_EQ(raised(), (std::vector<Sent>{{SELECT, 2}, {CHANGE, 2}}));
    paint();
    EXPECT_EQ(row_text(0), "a                   ");
    EXPECT_TRUE(cell_at(0, 1).style & style::INVERSE);
    EXPECT_FALSE(cell_at(0, 0).style & style::INVERSE);
    // A select answered done: no change.
    sent.clear();
    // The recorder now answers the select with done, so the selection still moves to 3 but no
    // change follows.
    select_done = true;
    click(w, 0, 2);
    EXPECT_EQ(molded("f/selected"), "3");
    EXPECT_EQ(raised(), (std::vector<Sent>{{SELECT, 3}}));
    // Below the last item: nothing.
    sent.clear();
    // Row 5 is past the three items, so the click selects nothing and raises nothing.
    click(w, 0, 5);
    EXPECT_EQ(molded("f/selected"), "3");
    EXPECT_TRUE(raised().empty());
}

TEST_F(Kinds, TextListScrollsWithTheSelection) {
    // Two rows show four items; moving the selection from 1 to 3 scrolls the list so the selected
    // item stays visible.
    Widget* w = one_face("type: 'text-list size: 8x2 data: [\"a\" \"b\" \"c\" \"d\"] selected: 1");
    set_focus(w);
    key(w, DOWN);
    key(w, DOWN);
    EXPECT_EQ(molded("f/selected"), "3");
    // Item 3 is on row 1 once the first visible line is 1, so the rows show b and c.
    EXPECT_EQ(static_cast<TextListData*>(w->kind_data.get())->first_line, 1);
    paint();
    EXPECT_EQ(row_text(0), "b                   ");
    EXPECT_EQ(row_text(1), "c                   ");
    key(w, UP);
    key(w, UP);
    // Moving back up to item 1 scrolls the first line back to 0.
    EXPECT_EQ(static_cast<TextListData*>(w->kind_data.get())->first_line, 0);
}

TEST_F(Kinds, TextListWhoseDataShrankUnderItsSelection) {
    Widget* w = one_face("type: 'text-list size: 8x2 data: [\"a\" \"b\" \"c\" \"d\" \"e\"] selected: 5");
    set_focus(w);
    static_cast<TextListData*>(w->kind_data.get())->first_line = 3;
    // The data shrinks to two items, and mask bit 128 tells update_view that the data changed.
    eval("f/data: [\"x\" \"y\"] f/state/2: 128");
    {
        // The saved stack top drops the pushed face once the block ends.
        const stack::TopSaved saved;
        Cell* face = stack::push(&shared::none);
        *face = eval("f");
        update_view(face);
    }
    // With two items in two rows, the first line goes back to 0.
    EXPECT_EQ(static_cast<TextListData*>(w->kind_data.get())->first_line, 0);
    sent.clear();
    // The selection of 5 is past the shrunk data; Up lands on item 1 and raises select and change
    // for it.
    key(w, UP);
    EXPECT_EQ(molded("f/selected"), "1");
    EXPECT_EQ(raised(), (std::vector<Sent>{{SELECT, 1}, {CHANGE, 1}}));
    paint();
    EXPECT_EQ(row_text(0), "x                   ");
}

// ---- group box and progress -----------------------------------------------------------

TEST_F(Kinds, GroupBoxDrawsItsCornersAndTitle) {
    // Each case names the options block and the top and bottom rows expected for a 6x3 box at
    // offset 1x1.
    struct Case {
        const char* options;
        const char* top;
        const char* bottom;
    } cases[] = {
        {"none", "┌box─┐", "└────┘"},
        {"[border-corners: round]", "╭box─╮", "╰────╯"},
        {"[border-corners: square]", "┌box─┐", "└────┘"},
    };
    for (const Case& c : cases) {
        // Each case starts from a cleared screen, and the recorder is installed again after the
        // clear.
        clear_screen();
        set_dispatch(record);
        one_face(std::string("type: 'group-box offset: 1x1 size: 6x3 text: \"box\" options: ") + c.options);
        paint();
        // The title is written into the top border right after its corner.
        EXPECT_EQ(row_text(1), std::string(" ") + c.top + "             ") << c.options;
        EXPECT_EQ(row_text(2), " │    │             ") << c.options;
        EXPECT_EQ(row_text(3), std::string(" ") + c.bottom + "             ") << c.options;
    }
}

TEST_F(Kinds, GroupBoxBorderColourAndClip) {
    // The panel is 4 cells wide, but the group box inside it spans columns 1 to 5.
    eval(R"qel(
        win: make face! [type: 'window size: 20x6]
        p: make face! [type: 'panel offset: 0x0 size: 4x6]
        g: make face! [type: 'group-box offset: 1x0 size: 5x2 options: [border-color: 255.0.0]
            font: make font! [color: 0.0.255] text: "title"]
        win/pane: reduce [p]
        p/pane: reduce [g]
    )qel");
    Widget* window = show("win");
    Widget* p = show("p", window);
    show("g", p);
    activate_window(window->window);
    paint();
    // Cut at the panel's right edge: no right side, the title cut too.
    EXPECT_EQ(row_text(0), " ┌ti" + std::string(16, ' '));
    EXPECT_EQ(row_text(1), " └──" + std::string(16, ' '));
    const Cell red = eval("255.0.0");
    const Cell blue = eval("0.0.255");
    // The border takes the options' border colour and the title the font's colour, both mapped to
    // the palette because SetUp chose palette mode.
    EXPECT_EQ(cell_at(1, 0).foreground, rgb_to_256(tuple_color(&red)));
    EXPECT_EQ(cell_at(1, 1).foreground, rgb_to_256(tuple_color(&red)));
    EXPECT_EQ(cell_at(2, 0).foreground, rgb_to_256(tuple_color(&blue)));
    // Column 4 is past the panel's edge, so nothing was painted there.
    EXPECT_EQ(cell_at(4, 0).code_point, 0u);
}

TEST_F(Kinds, ProgressShowsItsBar) {
    // A 12-cell bar is two brackets round ten cells, filled in proportion to the data: 0.5 gives
    // five #s, a tiny value none, and 2.0 no more than all ten.
    struct Case {
        const char* data;
        const char* row;
    } cases[] = {
        {"0.5", "[#####     ]        "},
        {"1e-20", "[          ]        "},
        {"2.0", "[##########]        "},
    };
    for (const Case& c : cases) {
        clear_screen();
        set_dispatch(record);
        one_face(std::string("type: 'progress size: 12x1 data: ") + c.data);
        paint();
        EXPECT_EQ(row_text(0), c.row) << c.data;
    }
}

}  // namespace
}  // namespace qel
