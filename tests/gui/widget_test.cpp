// Widgets and windows of the text-mode back end: faces made in the
// language get widgets through the back end's own operations, and their
// flags, rectangles, windows, focus, timers and image cells are read back;
// the screen's frame goes out in one write, and what reset keeps.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "datatypes/handle.hpp"
#include "datatypes/object.hpp"
#include "platform/console.hpp"
#include "runtime/collector.hpp"
#include "runtime/error_codes.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"
#include "gui_support.hpp"

namespace qel {
namespace {

using namespace tui;

// Each test builds faces in the language, makes their widgets and checks widgets, windows, the
// screen state or the bytes written.
class Widgets : public guitest::GuiRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        clear_screen();
        // Direct colour by default, so image cells keep their RGB values unless a test switches
        // the mode.
        set_color_mode(LEVEL_DIRECT);
        // The tests play the framework's part themselves: the faces' change
        // handlers only record what changed.
        eval("system/view/auto-sync?: false");
    }

    void TearDown() override {
        clear_screen();
        LibraryRuntime::TearDown();
    }

    // The stack top is saved and restored around the lookup, so the face value needs no popping by
    // the caller.
    static Widget* widget_of(const char* name) {
        const stack::TopSaved saved;
        return face_widget(value(name));
    }

    // Destroys the named face's view inside a saved stack top, like widget_of.
    static void destroy(const char* name) {
        const stack::TopSaved saved;
        destroy_view(value(name));
    }

    // Copies buffer_length units from the head of the molded string's buffer as bytes, which is
    // enough for the ASCII results compared here.
    static std::string molded(const char* expression) {
        const Cell s = eval((std::string("mold ") + expression).c_str());
        if (cell::type_of(&s) != TYPE_STRING) return "(error)";
        return std::string(reinterpret_cast<const char*>(series::head_ptr(series::buffer_of(series_node(s)))),
                           series::buffer_length(series_node(s)));
    }
};

// Console output into a socket that keeps each write a message of its own.
class Writes {
public:
    // A sequenced-packet socket keeps message boundaries, so each write the console makes arrives
    // as one message and tests can count writes, not only bytes.
    Writes() {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) ADD_FAILURE() << "socketpair";
        console::set_output_fd(fds_[0]);
    }
    ~Writes() {
        // Hands the console back to standard output before the sockets close.
        console::set_output_fd(1);
        close(fds_[0]);
        close(fds_[1]);
    }
    // The writes made since the last call, one string each.
    std::vector<std::string> take() {
        // Flushes first so output still buffered in the console reaches the socket.
        console::flush();
        std::vector<std::string> out;
        char buf[65536];
        for (;;) {
            // Non-blocking, so the loop ends once no message is waiting instead of hanging.
            const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // All of them joined.
    std::string bytes() {
        std::string all;
        for (const std::string& w : take()) all += w;
        return all;
    }

private:
    int fds_[2] = {-1, -1};
};

// Some frames begin with this sequence; tests strip it when they compare a frame's bytes.
const std::string HIDE_CURSOR = "\x1b[?25l";

// ---- making widgets ----------------------------------------------------------------

TEST_F(Widgets, FacetsGiveFlagsAndRectangle) {
    // The window's offset of 30x10 is ignored: its widget and its face both end up at the corner.
    eval("win: make face! [type: 'window offset: 30x10 size: 40x12]");
    // The size is a point with a fractional x, so the right edge is 2 + 10.5 = 12.5 and
    // SIZE_IS_PAIR stays off.
    eval("f: make face! [type: 'text offset: 2x3 size: (10.5, 4)]");
    Widget* window = show("win");
    Widget* w = show("f", window);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(w, nullptr);
    // A window stands at the corner, and its face says so.
    EXPECT_EQ(window->left, 0);
    EXPECT_EQ(window->top, 0);
    EXPECT_EQ(window->right, 40);
    EXPECT_EQ(window->bottom, 12);
    EXPECT_EQ(molded("win/offset"), "(0, 0)");
    // The window's size was a pair, so its widget carries SIZE_IS_PAIR.
    EXPECT_TRUE(window->flags & widget_flag::SIZE_IS_PAIR);
    // The offset pair became a point in place.
    EXPECT_EQ(molded("f/offset"), "(2, 3)");
    EXPECT_EQ(w->left, 2);
    EXPECT_EQ(w->top, 3);
    EXPECT_EQ(w->right, 12.5f);
    EXPECT_EQ(w->bottom, 7);
    EXPECT_FALSE(w->flags & widget_flag::SIZE_IS_PAIR);
    EXPECT_EQ(w->parent, window);
    EXPECT_EQ(w->draw, &draw_face);
    EXPECT_EQ(window_of(w), window->window);
    EXPECT_EQ(widget_of("f"), w);
}

// Each case makes f anew with one flags facet and checks only the widget flags that can come from
// it.
TEST_F(Widgets, FlagsFacetOfOneWordOrABlock) {
    struct Case {
        const char* flags;
        uint32_t expected;
    } cases[] = {
        {"'focusable", widget_flag::FOCUSABLE},
        {"'all-over", widget_flag::ALL_OVER},
        {"'password", widget_flag::PASSWORD},
        {"[all-over password]", widget_flag::ALL_OVER | widget_flag::PASSWORD},
        {"[modal resize]", 0},  // face flags of no meaning to a widget
        {"none", 0},
    };
    // Masks out flags set for other reasons, such as SIZE_IS_PAIR, so only the bits from the flags
    // facet are compared.
    constexpr uint32_t FROM_FLAGS =
        widget_flag::FOCUSABLE | widget_flag::ALL_OVER | widget_flag::PASSWORD | widget_flag::FULL_SCREEN;
    for (const Case& c : cases) {
        eval((std::string("f: make face! [type: 'base size: 1x1 flags: ") + c.flags + "]").c_str());
        Widget* w = show("f");
        ASSERT_NE(w, nullptr) << c.flags;
        EXPECT_EQ(w->flags & FROM_FLAGS, c.expected) << c.flags;
    }
}

TEST_F(Widgets, HiddenFaceShownAgainAfterItsUpdate) {
    // The face starts hidden and disabled; the test then changes each field with and without its
    // change bit.
    eval("win: make face! [type: 'window size: 20x5]");
    eval("f: make face! [type: 'base size: 4x1 visible?: false enabled?: false]");
    Widget* window = show("win");
    Widget* w = show("f", window);
    EXPECT_TRUE(w->flags & widget_flag::HIDDEN);
    EXPECT_TRUE(w->flags & widget_flag::DISABLED);
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    // Cleared after the window is shown, so the dirty flag that follows comes from the update.
    screen().dirty = false;
    // The framework sets the field and its change bit.
    eval("f/visible?: true f/state/2: 512");
    // Bit 512 covers visible? only, so enabled? stays as the widget had it, and the update clears
    // the mask to 0.
    update("f");
    EXPECT_FALSE(w->flags & widget_flag::HIDDEN);
    EXPECT_TRUE(w->flags & widget_flag::DISABLED);  // its bit was not set
    EXPECT_TRUE(screen().dirty);                     // painted at the next frame
    EXPECT_EQ(molded("f/state/2"), "0");
    // Without its bit, a change waits.
    eval("f/visible?: false f/state/2: 0");
    update("f");
    EXPECT_FALSE(w->flags & widget_flag::HIDDEN);
    // Bit 256 is enabled?'s; once an update runs with it, the widget takes both fields from the
    // face, including the visible? of false set earlier.
    eval("f/state/2: 256 f/enabled?: true");
    update("f");
    EXPECT_FALSE(w->flags & widget_flag::DISABLED);
    EXPECT_TRUE(w->flags & widget_flag::HIDDEN);  // both follow the face once either bit is set
}

TEST_F(Widgets, HiddenFaceAppearsInTheNextFrameOnceVisible) {
    Writes writes;
    eval("win: make face! [type: 'window size: 4x1]");
    eval("f: make face! [type: 'base size: 2x1 text: \"ab\" visible?: false]");
    eval("win/pane: reduce [f]");
    Widget* window = show("win");
    show("f", window);
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    // Writes a frame and returns its bytes with any leading hide-cursor sequence removed.
    auto frame = [&] {
        emit_screen();
        std::string bytes = writes.bytes();
        if (bytes.rfind(HIDE_CURSOR, 0) == 0) bytes = bytes.substr(HIDE_CURSOR.size());
        return bytes;
    };
    // Return, erase to the end of the screen, then four blank cells: the hidden face paints
    // nothing.
    EXPECT_EQ(frame(), "\r\x1b[0J    ");
    // No mask is set by hand here; the face's change handler records the bit even with auto-sync
    // off.
    eval("f/visible?: true");  // shown: the change bit is set
    update("f");
    EXPECT_EQ(frame(), "\r\x1b[0Jab  ");
}

TEST_F(Widgets, UpdateMovesAndSizesAndFollowsFlags) {
    eval("win: make face! [type: 'window size: 20x5]");
    eval("f: make face! [type: 'base offset: 1x1 size: 4x2]");
    Widget* window = show("win");
    Widget* w = show("f", window);
    // The mask 2 + 4 + 2048 covers the three facets changed here: offset, size and flags.
    eval("f/offset: 5x2 f/size: (6, 3) f/flags: [all-over] f/state/2: 2 + 4 + 2048");
    update("f");
    EXPECT_EQ(w->left, 5);
    EXPECT_EQ(w->top, 2);
    // A pair size of 6x3 at 5x2 gives right 11 and bottom 5, with SIZE_IS_PAIR off again.
    EXPECT_EQ(w->right, 11);
    EXPECT_EQ(w->bottom, 5);
    EXPECT_FALSE(w->flags & widget_flag::SIZE_IS_PAIR);
    EXPECT_TRUE(w->flags & widget_flag::ALL_OVER);
    // A window's size is its extent's.
    eval("win/size: 30x8 win/state/2: 4");
    update("win");
    EXPECT_EQ(window->window->right, 30);
    EXPECT_EQ(window->window->bottom, 8);
}

TEST_F(Widgets, ChildrenGrowTheirWindowsExtent) {
    // A 10x3 window with a 5x4 child at 8x1: the extent grows to 8 + 5 = 13 wide and 1 + 4 = 5
    // high.
    eval("win: make face! [type: 'window size: 10x3]");
    eval("a: make face! [type: 'base offset: 8x1 size: 5x4]");
    Widget* window = show("win");
    show("a", window);
    const Window* extent = window->window;
    EXPECT_EQ(extent->left, 0);
    EXPECT_EQ(extent->top, 0);
    EXPECT_EQ(extent->right, 13);
    EXPECT_EQ(extent->bottom, 5);
}

TEST_F(Widgets, UpdateFunctionRunsWithAutoSyncOff) {
    // Replaces system/view with an object whose auto-sync? is true, to see what the update
    // function runs under.
    eval("system/view: object [auto-sync?: true platform: none]");
    eval("f: make face! [type: 'base size: 1x1]");
    Widget* w = show("f");
    // Static, because the lambda must have no captures to be stored as the widget's update
    // function.
    static std::string seen;
    seen.clear();
    w->update = [](Widget*) { seen = molded("system/view/auto-sync?"); };
    // The update function saw auto-sync? as false, and afterwards it is true again.
    update("f");
    EXPECT_EQ(seen, "false");
    EXPECT_EQ(molded("system/view/auto-sync?"), "true");
}

TEST_F(Widgets, ParaChangeMarkedAndFontStateFreed) {
    eval("f: make face! [type: 'base size: 1x1]");
    eval("fnt: make font! [state: [1]]");
    show("f");
    eval("f/state/2: 1");
    {
        const stack::TopSaved saved;
        update_para(value("f"));
        free_font(value("fnt"));
    }
    // update_para adds bit 262144 to the existing mask of 1, giving 262145.
    EXPECT_EQ(molded("f/state/2"), "262145");
    EXPECT_EQ(molded("fnt/state"), "none");
}

// ---- handles -------------------------------------------------------------------------

TEST_F(Widgets, StaleCopiedOrForgedHandlesNameNoWidget) {
    eval("f: make face! [type: 'base size: 2x2]");
    eval("g: make face! [type: 'base size: 2x2]");
    Widget* w = show("f");
    ASSERT_NE(w, nullptr);
    // The handle is kept as a plain number, to look up again once the widget is gone.
    const uint32_t value = w->handle;
    // Keeps f's state block so it can be put back after the destroy.
    eval("kept: f/state");
    // The state block copied into another face: that face has no widget.
    eval("g/state: copy f/state");
    EXPECT_EQ(widget_of("g"), nullptr);
    update("g");
    destroy("g");
    EXPECT_EQ(widget_of("f"), w);
    // Destroyed: the face's state goes, and the handle kept names nothing.
    destroy("f");
    EXPECT_EQ(molded("f/state"), "none");
    EXPECT_EQ(widget_of_handle(value), nullptr);
    // Putting the old state block back does not bring the widget back.
    eval("f/state: kept");
    EXPECT_EQ(widget_of("f"), nullptr);
    update("f");
    // A new widget may take the freed slot; the old handle still names
    // nothing.
    eval("n: make face! [type: 'base size: 1x1]");
    Widget* fresh = show("n");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(widget_of_handle(value), nullptr);
    EXPECT_EQ(widget_of("f"), nullptr);
    // Forged values: none of them names a widget.
    for (uint32_t forged : {0u, 1u, 2u, 0xFFFFFu, 0xFFFFFFFFu, value + 1, fresh->handle ^ 0x100000u}) {
        EXPECT_EQ(widget_of_handle(forged), nullptr) << forged;
    }
}

// ---- windows and the focus -----------------------------------------------------------

TEST_F(Widgets, ClosingWindowsActivatesTheLastOne) {
    // Two windows are shown, the second is made current, and they are destroyed newest first.
    eval("one: make face! [type: 'window size: 10x2]");
    eval("two: make face! [type: 'window size: 10x2]");
    Widget* first = show("one");
    Widget* second = show("two");
    ASSERT_EQ(windows().size(), 2u);
    {
        const stack::TopSaved saved;
        show_window(value("two"));
    }
    EXPECT_EQ(current_window(), second->window);
    Window* first_window = first->window;
    // Destroying the current window makes the remaining one current and gives its window widget
    // the focus.
    destroy("two");
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(current_window(), first_window);
    EXPECT_EQ(focused_widget(), first);
    destroy("one");
    // With no window left, nothing is current and nothing has the focus.
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(current_window(), nullptr);
    EXPECT_EQ(focused_widget(), nullptr);
}

TEST_F(Widgets, DestroyingATreeFreesEveryWidgetOnce) {
    eval("win: make face! [type: 'window size: 10x5]");
    eval("panel: make face! [type: 'panel size: 5x5]");
    // The rate gives a a timer, which the destroy must remove.
    eval("a: make face! [type: 'base size: 1x1 rate: 10]");
    eval("b: make face! [type: 'base size: 1x1]");
    // The panel's pane holds the panel itself and the window, so the destroy walks a cycle and
    // must still free each widget once.
    eval("win/pane: reduce [panel] panel/pane: reduce [a b panel win]");  // a pane that leads back up
    // The font lists a as its parent, so a's destroy must take it out of that list.
    eval("fnt: make font! [state: [1]] a/font: fnt fnt/parent: reduce [a]");
    Widget* window = show("win");
    Widget* panel = show("panel", window);
    show("a", panel);
    show("b", panel);
    EXPECT_EQ(timers().size(), 1u);
    destroy("win");
    for (const char* name : {"win", "panel", "a", "b"})
        EXPECT_EQ(molded((std::string(name) + "/state").c_str()), "none") << name;
    EXPECT_TRUE(timers().empty());
    EXPECT_EQ(molded("fnt/parent"), "[]");
    EXPECT_EQ(molded("fnt/state"), "none");
    EXPECT_TRUE(windows().empty());
}

TEST_F(Widgets, FirstFocusableWidgetTakesTheNewestWindowsFocus) {
    eval("win: make face! [type: 'window size: 10x5]");
    eval("a: make face! [type: 'base size: 1x1]");
    eval("b: make face! [type: 'base size: 1x1 flags: 'focusable]");
    eval("c: make face! [type: 'base size: 1x1 flags: 'focusable]");
    Widget* window = show("win");
    // Showing the first window gives its own widget the focus.
    EXPECT_EQ(focused_widget(), window);  // the first window takes it
    show("a", window);
    Widget* b = show("b", window);
    show("c", window);
    // b is the first focusable child, so it becomes the window's focused widget; c comes after and
    // does not take it.
    EXPECT_EQ(window->window->focused, b);
    // What the mouse handling kept belongs to the window shown before.
    Screen& s = screen();
    // Mouse state left over from before: showing the window must clear the hovered, captured and
    // pressed widgets.
    s.hovered = s.captured = window;
    s.pressed.push_back(window);
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    EXPECT_EQ(current_window(), window->window);
    EXPECT_EQ(s.hovered, nullptr);
    EXPECT_EQ(s.captured, nullptr);
    EXPECT_TRUE(s.pressed.empty());
    // Showing the window gives the focus to its focused widget, b, and moves the FOCUSED flag off
    // the window widget.
    EXPECT_EQ(focused_widget(), b);
    EXPECT_TRUE(b->flags & widget_flag::FOCUSED);
    EXPECT_FALSE(window->flags & widget_flag::FOCUSED);
}

struct Heard {
    Widget* widget;
    uint32_t type;
    bool dispatched;  // by the view system, not the widget's own event function
};
// Every event the two recorders below heard, in order.
std::vector<Heard> heard;

// Used as a widget's own event function; it marks its entries as not dispatched.
void record_event(Widget* w, uint32_t type, const WidgetEvent&) { heard.push_back({w, type, false}); }
// Used as the dispatch; it marks its entries as dispatched and returns false, so no event is
// answered as done.
bool record_dispatch(Widget* w, uint32_t type, const WidgetEvent&) {
    heard.push_back({w, type, true});
    return false;
}

TEST_F(Widgets, FocusEventsGoOnlyToWidgetsNotDisabled) {
    constexpr auto FOCUS = static_cast<uint32_t>(event::Type::Focus);
    constexpr auto UNFOCUS = static_cast<uint32_t>(event::Type::Unfocus);
    eval("win: make face! [type: 'window size: 10x5]");
    eval("a: make face! [type: 'base size: 1x1]");
    eval("b: make face! [type: 'base size: 1x1 enabled?: false]");
    Widget* window = show("win");
    Widget* a = show("a", window);
    Widget* b = show("b", window);
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    // Both recorders are installed after the window is shown, so only the focus changes below are
    // heard.
    a->event = b->event = window->event = &record_event;
    set_dispatch(&record_dispatch);
    heard.clear();
    // Four events: the window's unfocus to its own function, then dispatched, then a's focus to
    // its own function, then dispatched.
    set_focus(a);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].widget, window);
    EXPECT_EQ(heard[0].type, UNFOCUS);
    EXPECT_FALSE(heard[0].dispatched);
    EXPECT_TRUE(heard[1].dispatched);
    EXPECT_EQ(heard[2].widget, a);
    EXPECT_EQ(heard[2].type, FOCUS);
    EXPECT_TRUE(heard[3].dispatched);
    EXPECT_TRUE(a->flags & widget_flag::FOCUSED);
    EXPECT_FALSE(window->flags & widget_flag::FOCUSED);
    heard.clear();
    set_focus(b);  // a hears unfocus; the disabled b gets the focus silently
    // Only a's unfocus pair is heard; the disabled b gets nothing, yet takes the focus and the
    // flag.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].widget, a);
    EXPECT_EQ(heard[0].type, UNFOCUS);
    EXPECT_EQ(focused_widget(), b);
    EXPECT_EQ(window->window->focused, b);
    EXPECT_TRUE(b->flags & widget_flag::FOCUSED);
}

TEST_F(Widgets, TerminalResizedTellsEveryWindow) {
    constexpr auto RESIZE = static_cast<uint32_t>(event::Type::Resize);
    // The first window is disabled, yet it is told of the resize like the second.
    eval("one: make face! [type: 'window size: 10x2 enabled?: false]");
    eval("two: make face! [type: 'window size: 10x2]");
    Widget* first = show("one");
    Widget* second = show("two");
    first->event = second->event = &record_event;
    set_dispatch(&record_dispatch);
    heard.clear();
    terminal_resized();
    // Each window, in the order they were shown, hears the resize in its own event function before
    // the dispatch.
    ASSERT_EQ(heard.size(), 4u);
    const Heard expected[] = {{first, RESIZE, false}, {first, RESIZE, true}, {second, RESIZE, false},
                              {second, RESIZE, true}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(heard[i].widget, expected[i].widget) << i;
        EXPECT_EQ(heard[i].type, expected[i].type) << i;
        EXPECT_EQ(heard[i].dispatched, expected[i].dispatched) << i;
    }
}

TEST_F(Widgets, WindowClosedByAResizeHandlerIsNotTold) {
    eval("one: make face! [type: 'window size: 10x2]");
    eval("two: make face! [type: 'window size: 10x2]");
    Widget* first = show("one");
    Widget* second = show("two");
    second->event = &record_event;
    // The first window's handler destroys the second window while the resize is still being told.
    first->event = [](Widget* w, uint32_t type, const WidgetEvent& e) {
        record_event(w, type, e);
        destroy("two");
    };
    heard.clear();
    terminal_resized();
    // Only the first window heard the resize, and one window is left.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].widget, first);
    EXPECT_EQ(windows().size(), 1u);
}

TEST_F(Widgets, TerminalResizedRepaintsOnlyInTheAlternateScreen) {
    Writes writes;
    eval("win: make face! [type: 'window size: 2x1]");
    show("win");
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    // Cleared so the inline resize shows that it writes nothing.
    screen().dirty = false;
    terminal_resized();
    EXPECT_EQ(writes.bytes(), "");
    // In full-screen mode on the alternate screen the resize repaints at once: cursor home, then
    // the window's two blank cells.
    screen().full_screen = screen().alternate = true;
    terminal_resized();
    std::string frame = writes.bytes();
    if (frame.rfind(HIDE_CURSOR, 0) == 0) frame = frame.substr(HIDE_CURSOR.size());
    EXPECT_EQ(frame, "\x1b[H  ");
}

// ---- timers --------------------------------------------------------------------------

TEST_F(Widgets, RateStartsReplacesAndStopsTheTimer) {
    eval("f: make face! [type: 'base size: 1x1 rate: 4]");
    Widget* w = show("f");
    ASSERT_EQ(timers().size(), 1u);
    // A rate of 4 gives an interval of 1000 / 4 = 250 milliseconds, and the timer names the
    // widget.
    EXPECT_EQ(timers()[0].interval, 250);
    EXPECT_EQ(timers()[0].widget, w);
    // Bit 65536 marks the rate; a time of two seconds replaces the timer with one of 2000
    // milliseconds.
    eval("f/rate: 0:00:02 f/state/2: 65536");
    update("f");
    ASSERT_EQ(timers().size(), 1u);
    EXPECT_EQ(timers()[0].interval, 2000);
    // A rate of none stops the timer.
    eval("f/rate: none f/state/2: 65536");
    update("f");
    EXPECT_TRUE(timers().empty());
}

TEST_F(Widgets, InvalidRateRaisesBeforeAnythingIsMade) {
    struct Case {
        const char* rate;
        const char* shown;
    } cases[] = {
        {"0", "0"}, {"-5", "-5"}, {"0:00:00", "0:00:00"}, {"-0:00:01", "-0:00:01"}, {"\"fast\"", "\"fast\""},
    };
    for (const Case& c : cases) {
        eval((std::string("f: make face! [type: 'base size: 1x1 rate: ") + c.rate + "]").c_str());
        // Counts the widgets before the show, to prove the failed show made none.
        const size_t widgets_before = [] {
            size_t n = 0;
            for_each_widget([](Widget*, void* data) { ++*static_cast<size_t*>(data); }, &n);
            return n;
        }();
        Widget* made = nullptr;
        // The show raises, and nothing is returned to the test.
        const int code = testutil::raised([&] { made = show("f"); });
        EXPECT_EQ(code, err::INVALID_FACET_TYPE) << c.rate;
        EXPECT_EQ(made, nullptr);
        // Binds the error in flight to a word so the language can form its message.
        word::set(word::make_from_cstr("e"), &stack::error_in_flight);
        const std::string text = molded("form e");
        EXPECT_NE(text.find(std::string("VIEW - invalid rate value: ") + c.shown), std::string::npos)
            << c.rate << ": " << text;
        size_t widgets_after = 0;
        for_each_widget([](Widget*, void* data) { ++*static_cast<size_t*>(data); }, &widgets_after);
        EXPECT_EQ(widgets_after, widgets_before) << c.rate;
        EXPECT_TRUE(timers().empty());
    }
    // The same check when the rate changes later.
    eval("f: make face! [type: 'base size: 1x1 rate: 2]");
    show("f");
    eval("f/rate: 0 f/state/2: 65536");
    EXPECT_EQ(testutil::raised([] { update("f"); }), err::INVALID_FACET_TYPE);
    // The update raised, and the timer of the earlier rate is still running.
    ASSERT_EQ(timers().size(), 1u);  // the old timer stays
}

// ---- image cells ---------------------------------------------------------------------

TEST_F(Widgets, ImageCellsTwoPixelRowsPerCell) {
    // 2 x 4 pixels into 2 x 2 cells: column 0 opaque red over blue, then
    // a transparent upper pixel; column 1 green over white.
    eval("img: make image! 2x4");
    // Pixels are poked in rows of two: red and green, then blue and white.
    eval("poke img 1 255.0.0 poke img 2 0.255.0 poke img 3 0.0.255 poke img 4 255.255.255");
    // Row 2 holds a pixel with alpha 255, which the cells treat as transparent, beside green; row
    // 3 repeats blue and white.
    eval("poke img 5 0.0.0.255 poke img 6 0.255.0 poke img 7 0.0.255 poke img 8 255.255.255");
    eval("win: make face! [type: 'window size: 10x5]");
    eval("f: make face! [type: 'base size: 2x2 image: img]");
    Widget* window = show("win");
    Widget* w = show("f", window);
    // The RGB colour kind sits in the high bits above a 24-bit colour value.
    const uint32_t RGB = color_kind::RGB << color_kind::SHIFT;
    ASSERT_EQ(w->image_cells.size(), 4u);
    // U+2584 is the lower half block: the background shows the upper pixel (red) and the
    // foreground the lower one (blue).
    EXPECT_EQ(w->image_cells[0].code_point, 0x2584u);
    EXPECT_EQ(w->image_cells[0].background, RGB | 0xFF0000);
    EXPECT_EQ(w->image_cells[0].foreground, RGB | 0x0000FF);
    EXPECT_EQ(w->image_cells[1].background, RGB | 0x00FF00);
    EXPECT_EQ(w->image_cells[1].foreground, RGB | 0xFFFFFF);
    // Transparent above: a space in the default colours.
    EXPECT_EQ(w->image_cells[2].code_point, static_cast<uint32_t>(' '));
    EXPECT_EQ(w->image_cells[2].background, 0u);
    EXPECT_EQ(w->image_cells[2].foreground, 0u);
    EXPECT_EQ(w->image_cells[3].code_point, 0x2584u);
    for (const TuiCell& c : w->image_cells) EXPECT_EQ(c.style, 0u);

    // Without direct colour: the palette entries (red 196, blue 21).
    set_color_mode(LEVEL_PALETTE);
    {
        const stack::TopSaved saved;
        face_image_cells(w, value("img"));
    }
    ASSERT_EQ(w->image_cells.size(), 4u);
    EXPECT_EQ(w->image_cells[0].background, color_kind::make(color_kind::PALETTE, 196));
    EXPECT_EQ(w->image_cells[0].foreground, color_kind::make(color_kind::PALETTE, 21));
    for (const TuiCell& c : w->image_cells) EXPECT_NE(color_kind::of(c.background), color_kind::RGB);

    // Resampled to the widget: 1 x 4 pixels into 3 x 1 cells.
    eval("tall: make image! 1x4 poke tall 1 255.0.0 poke tall 2 0.0.255 poke tall 3 0.0.0.255 poke tall 4 0.0.0");
    eval("g: make face! [type: 'base size: 3x1 image: tall]");
    set_color_mode(LEVEL_DIRECT);
    Widget* g = show("g", window);
    ASSERT_EQ(g->image_cells.size(), 3u);
    for (const TuiCell& c : g->image_cells) {
        EXPECT_EQ(c.background, RGB | 0xFF0000);  // rows 0 and 2 of 4: red, transparent
        EXPECT_EQ(c.foreground, RGB | 0x000000);
    }
    // Not an image any more: no cells.
    eval("g/image: none g/state/2: 16");
    update("g");
    EXPECT_TRUE(g->image_cells.empty());
}

TEST_F(Widgets, ImageCellsReachTheFrame) {
    Writes writes;
    // Column 0 is red over blue; column 1 has a transparent upper pixel over white.
    eval("img: make image! 2x2 poke img 1 255.0.0 poke img 2 0.0.0.255 poke img 3 0.0.255 poke img 4 255.255.255");
    eval("win: make face! [type: 'window size: 2x1]");
    eval("f: make face! [type: 'base size: 2x1 image: img]");
    eval("win/pane: reduce [f]");
    struct Case {
        uint32_t mode;
        const char* frame;
    } cases[] = {
        {LEVEL_DIRECT, "\r\x1b[0J\x1b[38;2;0;0;255m\x1b[48;2;255;0;0m\u2584\x1b[39m\x1b[49m "},
        {LEVEL_PALETTE, "\r\x1b[0J\x1b[38;5;21m\x1b[48;5;196m\u2584\x1b[39m\x1b[49m "},
    };
    for (const Case& c : cases) {
        set_color_mode(c.mode);
        // Each mode starts from a cleared screen and makes the widgets again, so the image cells
        // follow the new mode.
        clear_screen();
        Widget* window = show("win");
        show("f", window);
        {
            const stack::TopSaved saved;
            show_window(value("win"));
        }
        // Drops the output of showing the window, so only the frame is compared.
        writes.take();
        emit_screen();
        std::string bytes = writes.bytes();
        if (bytes.rfind(HIDE_CURSOR, 0) == 0) bytes = bytes.substr(HIDE_CURSOR.size());
        EXPECT_EQ(bytes, c.frame) << c.mode;
    }
}

// ---- deep changes ----------------------------------------------------------------------

TEST_F(Widgets, TextListDataChangesKeepItsLinesWithinTheData) {
    eval("l: make face! [type: 'text-list size: 5x3 data: [\"a\" \"b\" \"c\" \"d\" \"e\"] selected: 5]");
    Widget* w = show("l");
    // The widget takes ownership of a new TextListData through reset, so the test can set the
    // first line it starts from.
    auto* list = new TextListData;
    w->kind_data.reset(list);
    struct Case {
        const char* action;
        int32_t index, part;
        int32_t first_line_before, first_line_after;
        int32_t selected_after;
    } cases[] = {
        {"remove", 2, 2, 4, 2, 3},   // two of five about to go: at most 3 selected
        {"take", 1, 1, 0, 0, 4},
        {"appended", 5, 1, 3, 3, 4},
        {"clear", 0, 5, 4, 0, 0},    // all of it: back to the first line
        {"sort", 0, 5, 4, 4, 5},     // not an insertion or removal
    };
    for (const Case& c : cases) {
        // Each case starts from the fifth item selected and its own first line.
        eval("l/selected: 5");
        list->first_line = c.first_line_before;
        const stack::TopSaved saved;
        const Cell* face = value("l");
        const Cell* word = value("'data");
        const Cell* action = value((std::string("'") + c.action).c_str());
        // Tells the list that its data facet is changing by the action at the index, over part
        // items.
        update_facet(face, word, action, &shared::none, c.index, c.part);
        EXPECT_EQ(list->first_line, c.first_line_after) << c.action;
        EXPECT_EQ(molded("l/selected"), std::to_string(c.selected_after)) << c.action;
    }
}

TEST_F(Widgets, DeepChangesThatNeedNoUpdate) {
    // One drop list and one panel, each given mask 128 before an update of one facet.
    eval("d: make face! [type: 'drop-list size: 5x1 data: [\"a\"]]");
    eval("p: make face! [type: 'panel size: 5x1]");
    show("d");
    show("p");
    struct Case {
        const char* face;
        const char* word;
        int32_t part;
        const char* mask_after;
    } cases[] = {
        {"d", "'data", 0, "128"},  // a drop list's data with nothing changed
        {"d", "'data", 1, "0"},    // updated: the mask is cleared
        {"p", "'pane", 1, "128"},
        {"p", "'text", 1, "0"},
    };
    for (const Case& c : cases) {
        eval((std::string(c.face) + "/state/2: 128").c_str());
        const stack::TopSaved saved;
        // Each case reports an append to the named facet over part items.
        update_facet(value(c.face), value(c.word), value("'appended"), &shared::none, 0, c.part);
        EXPECT_EQ(molded((std::string(c.face) + "/state/2").c_str()), c.mask_after) << c.face << " " << c.word;
    }
}

// ---- the screen ------------------------------------------------------------------------

TEST_F(Widgets, EmitScreenWritesAFrameInOneWriteOnlyWhenDirty) {
    Writes writes;
    eval("win: make face! [type: 'window size: 3x2]");
    show("win");
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    // Showing the window marks the screen dirty, so the next emit writes a frame.
    EXPECT_TRUE(screen().dirty);
    writes.take();
    // The frame is one write, apart from a hide-cursor write: erase, row 0, reset the background,
    // new line, row 1.
    emit_screen();
    std::vector<std::string> frame;
    for (const std::string& w : writes.take())
        if (w != HIDE_CURSOR) frame.push_back(w);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0], "\r\x1b[0J   \x1b[49m\r\n   ");
    EXPECT_TRUE(screen().printed);
    EXPECT_FALSE(screen().dirty);
    // The cursor is left on the last row, one line below the frame's top.
    EXPECT_EQ(screen().lines_above, 1);
    // Nothing changed: nothing written.
    emit_screen();
    EXPECT_TRUE(writes.take().empty());
    // The next frame goes back over this one.
    invalidate(nullptr);
    emit_screen();
    frame = writes.take();
    ASSERT_EQ(frame.size(), 1u);
    // The first nine bytes return, go up the one line above and erase from there.
    EXPECT_EQ(frame[0].substr(0, 9), "\r\x1b[1A\x1b[0J");
}

TEST_F(Widgets, InlineFrameErasedAndLeft) {
    Writes writes;
    Screen& s = screen();
    // Height 3, so the frame has three rows to leave.
    s.height = 3;
    // Nothing printed: nothing to erase.
    erase_inline_frame();
    EXPECT_EQ(writes.bytes(), "");
    struct Case {
        int lines_above;
        const char* erase;
    } cases[] = {{2, "\r\x1b[2A\x1b[0J"}, {0, "\r\x1b[0J"}};
    // Each case sets how many lines the frame has above the cursor, then erases twice.
    for (const Case& c : cases) {
        s.printed = true;
        s.lines_above = c.lines_above;
        erase_inline_frame();
        // Return, go up lines_above lines when there are any, then erase to the end of the screen.
        EXPECT_EQ(writes.bytes(), c.erase) << c.lines_above;
        EXPECT_FALSE(s.printed);
        erase_inline_frame();  // once only
        EXPECT_EQ(writes.bytes(), "");
    }
    // Leaving goes below the frame's last line wherever the cursor is.
    s.printed = true;
    s.caret_row = 0;
    s.lines_above = 0;
    // With caret_row 0 and lines_above 0, leaving first moves down two rows to the frame's last
    // line.
    leave_inline_frame();
    EXPECT_EQ(writes.bytes(), "\x1b[2B\r\n");
    s.lines_above = 2;
    leave_inline_frame();
    // With lines_above 2, leaving needs no move down before the new line.
    EXPECT_EQ(writes.bytes(), "\r\n");
}

TEST_F(Widgets, AlternateScreenEnteredOnceOnlyWhenFullScreen) {
    Writes writes;
    // Without a full-screen window, entering and leaving write nothing.
    enter_full_screen();
    leave_full_screen();
    EXPECT_EQ(writes.bytes(), "");
    eval("win: make face! [type: 'window size: 3x2 flags: 'fullscreen]");
    Widget* w = show("win");
    EXPECT_TRUE(w->flags & widget_flag::FULL_SCREEN);
    EXPECT_TRUE(screen().full_screen);
    EXPECT_TRUE(full_screen());
    enter_full_screen();
    enter_full_screen();
    // The second enter writes nothing more: one switch to the alternate screen and one clear.
    EXPECT_EQ(writes.bytes(), "\x1b[?1049h\x1b[2J");
    EXPECT_TRUE(screen().alternate);
    leave_full_screen();
    leave_full_screen();
    // The second leave likewise writes nothing more: one switch back.
    EXPECT_EQ(writes.bytes(), "\x1b[?1049l");
    EXPECT_FALSE(screen().alternate);
}

TEST_F(Widgets, ResetDestroysWindowsAndKeepsTheFullScreenAndPrintedFlags) {
    eval("win: make face! [type: 'window size: 3x2 flags: 'fullscreen]");
    // A rate of 1 gives f a timer for the reset to remove.
    eval("f: make face! [type: 'base size: 1x1 rate: 1]");
    Widget* window = show("win");
    show("f", window);
    {
        const stack::TopSaved saved;
        show_window(value("win"));
    }
    Screen& s = screen();
    s.printed = true;
    s.lines_above = 2;
    s.caret_column = s.caret_row = 1;
    s.inline_origin = 7;
    s.hovered = window;
    // Reset keeps the full-screen and printed flags and clears the rest of the screen state, its
    // windows, the focus, the mouse state and the timers.
    screen_reset();
    EXPECT_TRUE(s.full_screen);
    EXPECT_TRUE(s.printed);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.lines_above, 0);
    EXPECT_EQ(s.inline_origin, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_TRUE(s.windows.empty());
    EXPECT_EQ(s.current, nullptr);
    EXPECT_EQ(s.focused, nullptr);
    EXPECT_EQ(s.hovered, nullptr);
    EXPECT_TRUE(timers().empty());
    // The faces' states are gone as well.
    EXPECT_EQ(molded("reduce [win/state f/state]"), "[none none]");
}

// ---- start-up ----------------------------------------------------------------------------

TEST_F(Widgets, InitSetsThePlatformFieldsAndTheColourMode) {
    struct Case {
        const char* colorterm;  // null: unset
        const char* term;
        uint32_t mode;
    } cases[] = {
        {"truecolor", "xterm-256color", LEVEL_DIRECT},
        {nullptr, "xterm-256color", LEVEL_PALETTE},
        {nullptr, nullptr, LEVEL_DIRECT},
    };
    // The old values are copied into strings because setenv and unsetenv may invalidate the
    // pointers getenv returned.
    const char* saved_colorterm = getenv("COLORTERM");
    const char* saved_term = getenv("TERM");
    const std::string colorterm_was = saved_colorterm ? saved_colorterm : "";
    const std::string term_was = saved_term ? saved_term : "";
    // Without a platform object nothing is set, and nothing fails.
    gui_init();
    eval("system/view: object [auto-sync?: true platform: object [version: none build: none product: none]]");
    for (const Case& c : cases) {
        if (c.colorterm) setenv("COLORTERM", c.colorterm, 1); else unsetenv("COLORTERM");
        if (c.term) setenv("TERM", c.term, 1); else unsetenv("TERM");
        // Mode 0 first, so the mode checked afterwards was set by gui_init.
        set_color_mode(0);
        gui_init();
        EXPECT_EQ(color_mode(), c.mode) << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
    }
    // Restores the environment before checking the platform fields, so a failing check does not
    // leave it changed.
    if (saved_colorterm) setenv("COLORTERM", colorterm_was.c_str(), 1); else unsetenv("COLORTERM");
    if (saved_term) setenv("TERM", term_was.c_str(), 1); else unsetenv("TERM");
    EXPECT_EQ(molded("system/view/platform/version"), "10.10.10");
    EXPECT_EQ(molded("system/view/platform/build"), "1000");
    EXPECT_EQ(molded("system/view/platform/product"), "0");
    {
        const stack::TopSaved saved;
        // get_screen_size writes into a pushed cell, which the saved stack top drops afterwards.
        Cell* size = stack::push(&shared::none);
        get_screen_size(size);
        EXPECT_EQ(cell::type_of(size), TYPE_PAIR);
        EXPECT_GT(pair_x(size), 0);
        EXPECT_GT(pair_y(size), 0);
    }
}

TEST_F(Widgets, CollectorKeepsWhatOnlyWidgetsHold) {
    gui_init();
    Widget* w;
    {
        const stack::TopSaved saved;
        Cell* face = stack::push(&shared::none);
        *face = eval("make face! [type: 'base size: 1x1 text: \"kept\"]");
        Cell* handle = stack::push(&shared::none);
        // make_view gets no parent, so after the block only the widget holds the face.
        w = make_view(face, nullptr, handle);
        // The display string is built by append, so only the widget holds it.
        w->display = eval("append copy \"sho\" \"wn\"");
    }
    // Three rounds of garbage and collection, so freed memory would be reused by other series.
    for (int round = 0; round < 3; round++) {
        eval("loop 200 [make block! 8 make string! 40]");
        collector::collect();
        eval("garbage: collect [loop 200 [keep/only reduce [1 2 3 4 5 6 7]]]");
    }
    // Binds words to the widget's cells so the language can read what survived.
    word::set(word::make_from_cstr("kept-face"), &w->face);
    word::set(word::make_from_cstr("shown"), &w->display);
    EXPECT_EQ(molded("kept-face/text"), "\"kept\"");
    EXPECT_EQ(molded("shown"), "\"shown\"");
}

}  // namespace
}  // namespace qel
