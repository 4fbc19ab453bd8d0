// The text-mode GUI's event loop with the library booted: frame pacing and
// timers on a clock of the test's own, mouse reports typed into the input
// decoder becoming down, up, click, dbl-click, over and wheel events for
// faces made in the language, focus after a click, errors and throws out
// of the view system, nested loops, widgets destroyed by the handlers of
// the very events that reach them, and `wait` on a pseudo-terminal with
// and without a GUI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "runtime/errors.hpp"
#include "runtime/error_codes.hpp"
#include "runtime/words.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/event_loop.hpp"
#include "view/terminal/input_decoder.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"
#include "gui_support.hpp"

namespace qel {
namespace {

using namespace tui;

// Time as the test says: each wait for input moves it on by the time
// waited, and runs what the test put at that frame (the nth wait is in
// the nth frame that waits).
struct FakeClock : LoopClock {
    double now = 0;
    std::vector<int> waits;
    std::function<void(int)> at_wait;
    double now_ms() override { return now; }
    bool wait_input(int ms) override {
        waits.push_back(ms);
        now += ms;
        if (at_wait) at_wait(static_cast<int>(waits.size()));
        return false;
    }
};

FakeClock* the_clock = nullptr;

// Console output into a socket, so that frames and printed errors can be
// read back.
class Output {
public:
    Output() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) ADD_FAILURE() << "socketpair";
        int size = 1 << 20;
        setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        console::set_output_fd(fds_[0]);
    }
    ~Output() {
        console::set_output_fd(1);
        close(fds_[0]);
        close(fds_[1]);
    }
    std::string take() {
        console::flush();
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

class EventLoop : public guitest::GuiRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        // No terminal: the loop must not take the one the tests run in.
        saved_stdin_ = dup(0);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        terminal::decide_again();
        clear_screen();
        event_loop_init();
        input_decoder().reset();
        clock_ = FakeClock{};
        output_ = std::make_unique<Output>();
        the_clock = &clock_;
        set_loop_clock(&clock_);
        eval("log: copy []");
        // Every event the view system gets, as face:type.
        eval("insert system/view/handlers reduce ['rec func [f e] [append log rejoin [f/extra {:} e/type] none]]");
    }

    void TearDown() override {
        output_.reset();
        set_loop_clock(nullptr);
        the_clock = nullptr;
        clear_screen();
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
        terminal::decide_again();
        LibraryRuntime::TearDown();
    }

    // The dispatch event_loop_init puts in place is left as it is.
    static void clear_screen() { GuiRuntime::clear_screen(Dispatch::Keep); }

    // A window of 30x10 named win, with a panel p at 2x2 (10x6) holding a
    // button-like face b at 1x1 (4x2); each face's extra is its name.
    // extra_b and extra_p are more of the face's spec.
    struct Tree {
        Widget* win;
        Widget* p;
        Widget* b;
    };
    static Tree make_tree(const std::string& extra_b = "", const std::string& extra_p = "") {
        eval("win: make face! [type: 'window size: 30x10 extra: {win}]");
        eval(("p: make face! [type: 'base offset: 2x2 size: 10x6 extra: {p} " + extra_p + "]").c_str());
        eval(("b: make face! [type: 'base offset: 1x1 size: 4x2 extra: {b} " + extra_b + "]").c_str());
        eval("win/pane: reduce [p]  p/pane: reduce [b]  p/parent: win  b/parent: p");
        Tree t{};
        t.win = show("win");
        t.p = show("p", t.win);
        t.b = show("b", t.p);
        activate_window(t.win->window);
        return t;
    }

    // The loop for the given count of frames, with bytes typed in the
    // frames given (1-based).
    void run_frames(int frames, const std::vector<std::pair<int, std::string>>& typed = {}) {
        clock_.waits.clear();
        clock_.at_wait = [frames, typed](int n) {
            for (const auto& [frame, bytes] : typed)
                if (frame == n) input_decoder().append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (n >= frames) post_quit_msg();
        };
        do_events(false);
    }

    static std::string logged() {
        const Cell s = eval("form log");
        return std::string(reinterpret_cast<const char*>(series::head_ptr(series::buffer_of(series_node(s)))),
                           series::buffer_length(series_node(s)));
    }

    static Timer* timer_of(Widget* w) {
        for (Timer& t : timers())
            if (t.widget == w) return &t;
        return nullptr;
    }

    FakeClock clock_;
    // What the loop writes: its frames, the errors it prints.
    std::unique_ptr<Output> output_;

private:
    int saved_stdin_ = -1;
};

// Mouse reports as the terminal sends them, at a cell of the window.
std::string sgr(int cb, int x, int y, char final) {
    return "\x1b[<" + std::to_string(cb) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + final;
}
std::string press(int x, int y) { return sgr(0, x, y, 'M'); }
std::string release(int x, int y) { return sgr(0, x, y, 'm'); }
std::string click_at(int x, int y) { return press(x, y) + release(x, y); }
std::string move_to(int x, int y) { return sgr(35, x, y, 'M'); }

// b lies at 3x3 .. 7x5 of the window, p at 2x2 .. 12x8.
constexpr int BX = 4, BY = 3;
constexpr int PX = 9, PY = 6;

// ---- frames and timers --------------------------------------------------------------------

int fired_in_frame[16];
int fired_count = 0;

TEST_F(EventLoop, AFrameOfLongWorkIsFollowedWithoutAWaitAndTimersAdvanceByItsLength) {
    eval("busy: make face! [type: 'base size: 1x1 rate: 30]");   // 33 ms: fires every frame
    eval("other: make face! [type: 'base size: 1x1 rate: 1]");   // 1000 ms: only counts
    Widget* busy = show("busy");
    Widget* other = show("other");
    // The first time it fires, the frame's work takes 50 ms.
    timer_of(busy)->callback = [](Widget*) {
        if (fired_count++ == 0) the_clock->now += 50;
    };
    fired_count = 0;
    int32_t other_elapsed = -1;
    clock_.at_wait = [&](int n) {
        if (n == 2) {
            other_elapsed = timer_of(other)->elapsed;
            post_quit_msg();
        }
    };
    do_events(false);
    // Frame 1 waited 33; frame 2 followed at once and counted 50; frame 3
    // waited again.
    EXPECT_EQ(clock_.waits, (std::vector<int>{33, 33}));
    EXPECT_EQ(other_elapsed, 33 + 50);
    EXPECT_EQ(fired_count, 3);
}

TEST_F(EventLoop, ATimerOf100msFiresEveryFourthFrameAndSendsTimeToItsFace) {
    eval("t: make face! [type: 'base size: 1x1 rate: 10 extra: {t}]");
    eval("counted: make face! [type: 'base size: 1x1 rate: 10]");
    show("t");
    Widget* counted = show("counted");
    timer_of(counted)->callback = [](Widget*) { fired_in_frame[fired_count++] = static_cast<int>(the_clock->waits.size()); };
    fired_count = 0;
    run_frames(13);
    ASSERT_EQ(fired_count, 3);
    EXPECT_EQ(fired_in_frame[0], 4);
    EXPECT_EQ(fired_in_frame[1], 8);
    EXPECT_EQ(fired_in_frame[2], 12);
    EXPECT_EQ(logged(), "t:time t:time t:time");
}

TEST_F(EventLoop, NoWaitWithoutInputNeitherWaitsNorAdvancesTimersNorPaints) {
    Output& out = *output_;
    out.take();
    Tree t = make_tree("rate: 10");
    screen().dirty = true;
    EXPECT_FALSE(do_events(true));
    EXPECT_TRUE(clock_.waits.empty());
    EXPECT_EQ(timer_of(t.b)->elapsed, 0);
    EXPECT_TRUE(screen().dirty);
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(loop_level(), 0);
}

// ---- clicks -----------------------------------------------------------------------------------

TEST_F(EventLoop, ClicksCloseInTimeMakeADoubleClickAndAThirdIsSingleAgain) {
    struct Case {
        const char* name;
        int gap;  // frames between clicks: 33 ms each
        const char* expected;
    } cases[] = {
        {"300 ms apart", 9,
         "b:down b:up b:click b:down b:up b:click b:dbl-click b:down b:up b:click"},
        {"600 ms apart", 18, "b:down b:up b:click b:down b:up b:click b:down b:up b:click"},
        {"15 frames apart: still double", 15, "b:down b:up b:click b:down b:up b:click b:dbl-click b:down b:up b:click"},
        {"16 frames apart: single", 16, "b:down b:up b:click b:down b:up b:click b:down b:up b:click"},
    };
    for (const Case& c : cases) {
        clear_screen();
        eval("clear log");
        // Only b answers: its parents' own events would fill the log.
        make_tree("actors: object [on-click: func [f e] ['done] on-up: func [f e] ['done] on-down: func [f e] ['done]]");
        run_frames(1 + 2 * c.gap + 1,
                   {{1, click_at(BX, BY)}, {1 + c.gap, click_at(BX, BY)}, {1 + 2 * c.gap, click_at(BX, BY)}});
        EXPECT_EQ(logged(), c.expected) << c.name;
    }
}

TEST_F(EventLoop, AClickBubblesUpThePressedFacesUntilOneAnswersDone) {
    struct Case {
        const char* name;
        std::string actors_b;
        std::string actors_p;
        const char* expected;
    } cases[] = {
        {"nobody answers done", "", "",
         "b:down p:down win:down b:up p:up win:up b:click p:click win:click"},
        {"b's click is done", "actors: object [on-click: func [f e] ['done]]", "",
         "b:down p:down win:down b:up p:up win:up b:click"},
        {"p's click is done", "", "actors: object [on-click: func [f e] ['done]]",
         "b:down p:down win:down b:up p:up win:up b:click p:click"},
        {"b's down is done", "actors: object [on-down: func [f e] ['done]]", "",
         "b:down b:up p:up win:up b:click p:click win:click"},
    };
    for (const Case& c : cases) {
        clear_screen();
        eval("clear log");
        make_tree(c.actors_b, c.actors_p);
        run_frames(1, {{1, click_at(BX, BY)}});
        EXPECT_EQ(logged(), c.expected) << c.name;
    }
}

TEST_F(EventLoop, AClickOutsideTheFacePressedGivesNoClick) {
    make_tree();
    run_frames(1, {{1, press(BX, BY) + release(PX, PY)}});
    // p and win were pressed too: they get the click.
    EXPECT_EQ(logged(), "b:down p:down win:down p:up win:up p:click win:click");
}

TEST_F(EventLoop, AClickGivesTheFocusToTheDeepestFocusableFace) {
    Tree t = make_tree("flags: [focusable]", "flags: [focusable]");
    // p, made focusable first, took the focus when it was made.
    ASSERT_EQ(screen().focused, t.p);
    bool b_focused = false;
    clock_.at_wait = [&](int n) {
        if (n == 1) {
            const std::string bytes = click_at(BX, BY);
            input_decoder().append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        if (n == 2) {
            b_focused = screen().focused == t.b && (t.b->flags & widget_flag::FOCUSED) && !(t.p->flags & widget_flag::FOCUSED);
            post_quit_msg();
        }
    };
    do_events(false);
    EXPECT_TRUE(b_focused);
    // The focus moves right after b's click, before its parents' clicks.
    EXPECT_EQ(logged(), "b:down p:down win:down b:up p:up win:up b:click p:unfocus b:focus p:click win:click");
}

TEST_F(EventLoop, AClickOnAPanelBesideItsChildTakesTheFocusFromTheChild) {
    Tree t = make_tree("flags: [focusable]", "flags: [focusable]");
    set_focus(t.b);
    eval("clear log");
    Widget* focused = nullptr;
    clock_.at_wait = [&](int n) {
        if (n == 1) {
            // p is the deepest face here, focusable and not focused: it
            // takes the focus.
            const std::string bytes = click_at(PX, PY);
            input_decoder().append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        if (n == 2) {
            focused = screen().focused;
            post_quit_msg();
        }
    };
    do_events(false);
    EXPECT_EQ(focused, t.p);
}

// ---- hover and wheel ------------------------------------------------------------------------

TEST_F(EventLoop, MovingInAndOutOfFacesGivesOverAndAway) {
    make_tree();
    // Faces report away? with their over events.
    eval("clear system/view/handlers");
    eval("insert system/view/handlers reduce ['rec func [f e] [append log rejoin [f/extra {:} e/type either e/away? [{-away}] [{}]] none]]");
    run_frames(5, {{1, move_to(0, 0)}, {2, move_to(BX, BY)}, {3, move_to(BX + 1, BY)}, {4, move_to(PX, PY)},
                   {5, move_to(20, 9)}});
    // First motion: every face on the way down. Into b: b. Within b:
    // nothing. Back into p: b is left. Out to the window: p is left.
    EXPECT_EQ(logged(), "win:over b:over b:over-away p:over-away");
}

TEST_F(EventLoop, AFaceAskingForAllMotionGetsEveryMove) {
    make_tree("flags: [all-over]");
    run_frames(3, {{1, move_to(BX, BY)}, {2, move_to(BX + 1, BY)}, {3, move_to(BX + 2, BY)}});
    EXPECT_EQ(logged(), "win:over p:over b:over b:over b:over");
}

TEST_F(EventLoop, TheWheelGoesToTheDeepestFaceWithTheAmountAsPicked) {
    make_tree("actors: object [on-wheel: func [f e] [append log e/picked 'done]]");
    run_frames(1, {{1, sgr(64, BX, BY, 'M') + sgr(65, BX, BY, 'M')}});
    EXPECT_EQ(logged(), "b:wheel 1.0 b:wheel -1.0");
}

TEST_F(EventLoop, TheCapturedFaceLeftByThePointerGetsTheUpInItsOwnCoordinates) {
    make_tree("actors: object [on-up: func [f e] [append log e/offset 'done]]");
    // Over b, press, drag out to the window's corner, release there.
    run_frames(4, {{1, move_to(BX, BY)}, {2, press(BX, BY)}, {3, sgr(32, 0, 0, 'M')}, {4, release(0, 0)}});
    // Leaving b, the pointer went straight to the window: only b hears
    // of it. The window, pressed too, gets its click; b, left, gets the up
    // after all, where it stands in its own coordinates (b is at 3x3).
    EXPECT_EQ(logged(), "win:over p:over b:over b:down p:down win:down b:over win:up win:click b:up -3x-3");
}

// ---- errors and throws --------------------------------------------------------------------

TEST_F(EventLoop, AnErrorOutOfTheViewSystemIsPrintedAndTheLoopGoesOn) {
    Output& out = *output_;
    make_tree();
    eval("system/view/awake: func [e] [append log e/type  if e/type = 'click [1 / 0]  none]");
    run_frames(2, {{1, click_at(BX, BY)}, {2, click_at(BX, BY)}});
    EXPECT_EQ(logged(), "down down down up up up click click click down down down up up up click dbl-click click dbl-click click dbl-click");
    const std::string printed = out.take();
    EXPECT_NE(printed.find("*** Math Error: attempt to divide by zero"), std::string::npos) << printed;
    EXPECT_EQ(stack::arg_top, stack::arg_base) << "the argument stack is back where it was";
}

TEST_F(EventLoop, AThrowOutOfTheViewSystemIsPrintedAndAnswersFalse) {
    Output& out = *output_;
    make_tree();
    eval("system/view/awake: func [e] [append log e/type  throw 'away]");
    run_frames(1, {{1, press(BX, BY)}});
    EXPECT_EQ(logged(), "down down down");
    EXPECT_NE(out.take().find("no catch for throw"), std::string::npos);
}

TEST_F(EventLoop, AThrowInAnActorIsPrintedAndTheLoopGoesOn) {
    Output& out = *output_;
    make_tree("actors: object [on-down: func [f e] [throw 'oops] on-click: func [f e] ['done]]");
    run_frames(2, {{1, press(BX, BY)}, {2, release(BX, BY)}});
    EXPECT_EQ(logged(), "b:down p:down win:down b:up p:up win:up b:click");
    EXPECT_NE(out.take().find("no catch for throw: oops"), std::string::npos);
    EXPECT_EQ(loop_level(), 0);
}

TEST_F(EventLoop, AnErrorThatReachesThePassEndsItAndLeavesOneLevel) {
    Output& out = *output_;
    eval("t: make face! [type: 'base size: 1x1 rate: 30]");
    Widget* w = show("t");
    timer_of(w)->callback = [](Widget*) {
        const Cell v = Cell{TYPE_INTEGER, 0, 7, 0};
        err::raise(err::INVALID_ARG, &v);
    };
    // No quit is asked for: the error leaves the loop.
    clock_.at_wait = [](int n) {
        if (n > 3) post_quit_msg();
    };
    do_events(false);
    EXPECT_EQ(clock_.waits.size(), 1u);
    EXPECT_EQ(loop_level(), 0);
    EXPECT_NE(out.take().find("*** Script Error"), std::string::npos);
}

// ---- nested loops ---------------------------------------------------------------------------

TEST_F(EventLoop, ANestedLoopLeavesTheScreenAndTheOuterLoopAlone) {
    Output& out = *output_;
    Tree t = make_tree();
    const uint32_t window_handle = t.win->handle;
    bool window_alive_after_inner = false;
    int level_after_inner = -1;
    std::string written_by_inner = "x";
    clock_.at_wait = [&](int n) {
        if (n == 2) {
            out.take();
            do_events(false);  // a modal loop: ends at wait 4
            written_by_inner = out.take();
            window_alive_after_inner = widget_alive(t.win, window_handle) && screen().current == t.win->window;
            level_after_inner = loop_level();
        }
        if (n == 4 || n == 6) post_quit_msg();
    };
    do_events(false);
    EXPECT_TRUE(window_alive_after_inner);
    EXPECT_EQ(level_after_inner, 1);
    EXPECT_EQ(written_by_inner, "") << "the inner loop writes no tear-down";
    EXPECT_EQ(clock_.waits.size(), 6u);
    // The outermost loop's end gives the screen up.
    EXPECT_TRUE(screen().windows.empty());
    EXPECT_EQ(loop_level(), 0);
}

TEST_F(EventLoop, WithTwoWindowsOpenTheOutermostLoopStillTakesAndGivesUpTheScreen) {
    Output& out = *output_;
    eval("w1: make face! [type: 'window size: 10x3 flags: [fullscreen]]");
    eval("w2: make face! [type: 'window size: 10x3]");
    show("w1");
    Widget* w2 = show("w2");
    activate_window(w2->window);
    out.take();
    run_frames(1);
    const std::string written = out.take();
    EXPECT_EQ(written.rfind("\x1b[?1049h\x1b[2J", 0), 0u) << "the alternate screen entered first";
    EXPECT_NE(written.find("\x1b[?1049l"), std::string::npos) << "and left at the end";
    EXPECT_TRUE(screen().windows.empty());
}

// ---- handlers that destroy what the event is for --------------------------------------------

Widget* doomed = nullptr;
std::vector<Widget*> doomed_list;
int kept_firing = 0;

TEST_F(EventLoop, ATimerCallbackThatDestroysWidgetsAndRemovesTimersStopsTheirTimers) {
    eval("a: make face! [type: 'base size: 1x1 rate: 30]");
    eval("b2: make face! [type: 'base size: 1x1 rate: 30]");
    eval("c: make face! [type: 'base size: 1x1 rate: 30]");
    Widget* a = show("a");
    Widget* b2 = show("b2");
    Widget* c = show("c");
    doomed_list = {b2, c};
    kept_firing = 0;
    // a goes first: it destroys b2 and removes c's timer.
    timer_of(a)->callback = [](Widget* self) {
        destroy_widget(doomed_list[0]);
        remove_timer(doomed_list[1]);
        remove_timer(self);
    };
    timer_of(b2)->callback = [](Widget*) { kept_firing++; };
    timer_of(c)->callback = [](Widget*) { kept_firing++; };
    timers_advance(33);
    EXPECT_EQ(kept_firing, 0);
    EXPECT_TRUE(timers().empty());
}

TEST_F(EventLoop, ATimerAddedByACallbackStartsCountingAtTheNextAdvance) {
    eval("a: make face! [type: 'base size: 1x1 rate: 30]");
    eval("late: make face! [type: 'base size: 1x1]");
    Widget* a = show("a");
    doomed = show("late");
    kept_firing = 0;
    timer_of(a)->callback = [](Widget*) {
        if (!timer_of(doomed)) {
            add_timer(doomed, 10);
            timer_of(doomed)->callback = [](Widget*) { kept_firing++; };
        }
    };
    timers_advance(33);
    EXPECT_EQ(kept_firing, 0);
    EXPECT_EQ(timer_of(doomed)->elapsed, 0);
    timers_advance(33);
    EXPECT_EQ(kept_firing, 1);
}

// Widget event functions run before the view system hears of an event:
// these destroy the window, or the widget itself, at a chosen event type.
uint32_t doom_at = 0;
void destroy_window_at(Widget*, uint32_t type, const WidgetEvent&) {
    if (type == doom_at && doomed) {
        Widget* window = doomed;
        doomed = nullptr;
        destroy_widget(window);
    }
}

TEST_F(EventLoop, AHandlerThatDestroysTheWindowEndsTheWalkWithoutTouchingIt) {
    struct Case {
        const char* name;
        event::Type at;
        const char* expected;  // the whole log: nothing after the window went
    } cases[] = {
        {"at over", event::Type::Over, "win:over p:over"},
        {"at down", event::Type::Down, "win:over p:over b:over"},
        {"at up", event::Type::Up, "win:over p:over b:over b:down p:down win:down"},
        {"at click", event::Type::Click, "win:over p:over b:over b:down p:down win:down b:up p:up win:up"},
    };
    for (const Case& c : cases) {
        clear_screen();
        eval("clear log");
        Tree t = make_tree("flags: [focusable all-over]");
        doomed = t.win;
        doom_at = static_cast<uint32_t>(c.at);
        t.b->event = destroy_window_at;
        // Over b, two quick clicks (the second a double click), then away.
        run_frames(3, {{1, move_to(BX, BY)}, {2, click_at(BX, BY) + click_at(BX, BY)}, {3, move_to(0, 0)}});
        EXPECT_TRUE(screen().windows.empty()) << c.name;
        EXPECT_EQ(screen().captured, nullptr) << c.name;
        EXPECT_TRUE(screen().pressed.empty()) << c.name;
        EXPECT_EQ(logged(), c.expected) << c.name;
    }
}

TEST_F(EventLoop, AHandlerThatDestroysTheHoveredFaceLeavesNoHover) {
    Tree t = make_tree();
    doomed = t.b;
    doom_at = static_cast<uint32_t>(event::Type::Over);
    t.b->event = [](Widget* w, uint32_t type, const WidgetEvent&) {
        if (type == doom_at && doomed == w) {
            doomed = nullptr;
            destroy_widget(w);
        }
    };
    Widget* hovered = reinterpret_cast<Widget*>(1);
    clock_.at_wait = [&](int n) {
        const std::string bytes = n == 1 ? move_to(0, 0) : n == 2 ? move_to(BX, BY) : move_to(PX, PY);
        if (n <= 3) input_decoder().append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (n == 4) {
            hovered = screen().hovered;
            post_quit_msg();
        }
    };
    do_events(false);
    // b went while it was being entered; p was found under the pointer
    // next and is hovered now.
    EXPECT_EQ(hovered, t.p);
}

// What send_key does when a key-down handler destroys the focused widget.
int widget_keys = 0;
TEST_F(EventLoop, AKeyDownHandlerThatDestroysTheWidgetKeepsTheKeyFromIt) {
    Tree t = make_tree("flags: [focusable]");
    doomed = t.b;
    widget_keys = 0;
    InputHooks hooks;
    hooks.focused_widget = [] { return doomed; };
    hooks.dispatch = [](Widget* w, InputEvent type, uint32_t, int32_t) {
        if (type == InputEvent::KeyDown) destroy_widget(w);
        return false;
    };
    hooks.widget_key = [](Widget*, InputEvent, uint32_t, int32_t) { widget_keys++; };
    hooks.widget_mark = [](Widget* w) { return w->handle; };
    hooks.widget_alive = [](Widget* w, uint32_t mark) { return widget_alive(w, mark); };
    send_key(hooks, nullptr, 'a', 0);
    EXPECT_EQ(widget_keys, 0);
}

TEST_F(EventLoop, KeysReachTheFocusedFaceThroughTheLoop) {
    Tree t = make_tree("flags: [focusable] actors: object [on-key: func [f e] [append log e/key]]");
    ASSERT_EQ(screen().focused, t.b);
    run_frames(1, {{1, "a\x1b[A"}});
    EXPECT_EQ(logged(), "b:key-down b:key a b:key-down b:key up");
}

// ---- wait on a terminal --------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;
    int report = -1;
};

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string hear(int fd) {
    std::string line;
    char ch;
    while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

int report_fd = -1;
void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(report_fd, text.data(), text.size());
}

Child spawn(const std::function<void()>& body) {
    Child c;
    winsize size{24, 80, 0, 0};
    if (openpty(&c.master, &c.slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    int up[2];
    if (pipe(up) != 0) ADD_FAILURE() << "pipe";
    c.pid = fork();
    if (c.pid == 0) {
        report_fd = up[1];
        close(up[0]);
        close(c.master);
        dup2(c.slave, 0);
        dup2(c.slave, 1);
        console::set_output_fd(1);
        terminal::decide_again();
        console::probe();
        body();
        console::flush();
        _exit(0);
    }
    close(up[1]);
    c.report = up[0];
    fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) | O_NONBLOCK);
    return c;
}

void finish(Child& c) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(c.master);
    close(c.slave);
    close(c.report);
}

TEST_F(EventLoop, WaitWithoutAGuiLeavesTheTerminalAlone) {
    set_loop_clock(nullptr);
    Child child = spawn([] {
        termios before{};
        tcgetattr(0, &before);
        say("ready");
        // A line typed ahead for the console: wait must leave it there.
        pollfd p{0, POLLIN, 0};
        poll(&p, 1, 5000);
        eval("wait 0.05");
        termios after{};
        tcgetattr(0, &after);
        const bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                          before.c_oflag == after.c_oflag && before.c_cc[VMIN] == after.c_cc[VMIN];
        char line[64] = {};
        pollfd again{0, POLLIN, 0};
        const ssize_t n = poll(&again, 1, 1000) > 0 ? read(0, line, sizeof line - 1) : 0;
        say(std::string(same ? "same " : "changed ") + std::string(line, n > 0 ? static_cast<size_t>(n - 1) : 0));
    });
    ASSERT_EQ(hear(child.report), "ready");
    [[maybe_unused]] ssize_t n = ::write(child.master, "hello\n", 6);
    EXPECT_EQ(hear(child.report), "same hello");
    EXPECT_EQ(drain(child.master), "hello\r\n") << "nothing written but the terminal's own echo";
    finish(child);
}

TEST_F(EventLoop, WaitWithTheGuiShownRunsOnePassOverTheKeysTyped) {
    set_loop_clock(nullptr);
    Tree t = make_tree("flags: [focusable] actors: object [on-key: func [f e] [append log e/key  'done]]");
    ASSERT_EQ(screen().focused, t.b);
    Child child = spawn([] {
        enter_gui_mode();
        say("ready");
        wait_input(5000);
        eval("wait 0.01");
        const bool no_wait_after = !do_events(true);
        say(logged() + (no_wait_after ? " |then nothing" : " |more"));
        leave_gui_mode();
    });
    ASSERT_EQ(hear(child.report), "ready");
    [[maybe_unused]] ssize_t n = ::write(child.master, "xy", 2);
    EXPECT_EQ(hear(child.report), "b:key-down b:key x b:key-down b:key y |then nothing");
    drain(child.master);
    finish(child);
}

TEST_F(EventLoop, ASequenceSplitBetweenTwoPollsStillGivesItsKey) {
    set_loop_clock(nullptr);
    Tree t = make_tree("flags: [focusable] actors: object [on-key: func [f e] [append log e/key  'done]]");
    ASSERT_EQ(screen().focused, t.b);
    Child child = spawn([] {
        enter_gui_mode();
        say("ready");
        wait_input(5000);
        poll_events();
        say("half");
        wait_input(5000);
        poll_events();
        say(logged());
        leave_gui_mode();
    });
    ASSERT_EQ(hear(child.report), "ready");
    [[maybe_unused]] ssize_t n = ::write(child.master, "\x1b[", 2);
    ASSERT_EQ(hear(child.report), "half");
    n = ::write(child.master, "A", 1);
    EXPECT_EQ(hear(child.report), "b:key-down b:key up");
    drain(child.master);
    finish(child);
}

}  // namespace
}  // namespace qel
