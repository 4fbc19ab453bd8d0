// The text-mode GUI's terminal layer on a pseudo-terminal: the bytes each
// operation writes, the size it measures, the input it reads and drains,
// the print hooks, the counted raw mode, and the screen and terminal mode
// given back on every way the process ends or stops while the GUI holds
// the terminal. Each case runs in a forked child whose standard input and
// output are the pty's slave; the test reads the master and looks at the
// slave's mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "view/terminal/install.hpp"
#include "evaluator/interp.hpp"
#include "datatypes/object.hpp"
#include "datatypes/block.hpp"
#include "datatypes/system_object.hpp"
#include "lexer/scanner.hpp"
#include "library/boot.hpp"
#include "library/boot_image.hpp"
#include "library/startup.hpp"
#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "runtime/error_codes.hpp"
#include "runtime/errors.hpp"
#include "runtime/print_hooks.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "tests/unit/source_runner.hpp"
#include "view/terminal/tui_io.hpp"

namespace qel {
namespace {

// The exact bytes each tui operation is expected to write; the tests compare the child's output
// against these, so a change in what the terminal layer emits must be made here too. MOUSE_ON is
// mouse_reporting_on's whole output and MOUSE_OFF is mouse_reporting_off's.
const std::string MOUSE_ON = "\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
const std::string MOUSE_OFF = "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l";
// Written by hide_cursor and show_cursor, but only when the cursor's state changes: a second hide,
// or a show with nothing hidden, writes nothing.
const std::string HIDE = "\x1b[?25l";
const std::string SHOW = "\x1b[?25h";
// ALT_ON is all that enter_alternate_screen writes and ALT_OFF all that leave_alternate_screen
// writes. ASK_POSITION comes from request_cursor_position, and enter_gui_mode writes it too unless
// full-screen was set.
const std::string ALT_ON = "\x1b[?1049h\x1b[2J";
const std::string ALT_OFF = "\x1b[?1049l";
const std::string ASK_POSITION = "\x1b[6n";
// What the screen needs to be given back after the setup of the exit cases.
const std::string SCREEN_BACK = MOUSE_OFF + SHOW + ALT_OFF;

// Where the child's standard input and output come from.
enum class Wiring { PTY, OUT_TO_PIPE, IN_FROM_NULL };

// One forked child and the descriptors the parent keeps for it. spawn fills it in, and finish
// closes every descriptor it holds.
struct Child {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;   // kept open here, so the master reads no end while the child lives
    int report = -1;  // what the child says, line by line
    int to_child = -1;
    // The slave's mode before the child ran. Later tests compare the mode after an end or a stop
    // against it with same_mode.
    termios before{};
};

// Writes a line to the parent.
int report_fd = -1;
// Set only in the child: to the read end of the parent-to-child pipe, as report_fd is to the write
// end of the child-to-parent pipe. In the parent both stay -1.
int from_parent_fd = -1;
// hear splits on the newline added here, so a line holding a newline of its own would reach the
// parent as two. The write's result is ignored.
void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(report_fd, text.data(), text.size());
}
// Waits for one byte from the parent.
void await_parent() {
    // Blocks until go_on sends its one byte, so the parent can act (close the pty, type more) at a
    // known point in the child's run.
    char c;
    [[maybe_unused]] ssize_t n = ::read(from_parent_fd, &c, 1);
}

// winsize lists rows before columns, so the default is 30 rows by 100 columns. The pty is opened
// before the fork, so both processes hold both of its ends.
Child spawn(const std::function<void()>& body, Wiring wiring = Wiring::PTY, winsize size = {30, 100, 0, 0}) {
    Child c;
    // A failure here only marks the test as failed; spawn goes on with whatever the descriptors
    // hold.
    if (openpty(&c.master, &c.slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    tcgetattr(c.slave, &c.before);
    int up[2], down[2], out_pipe[2];
    if (pipe(up) != 0 || pipe(down) != 0 || pipe(out_pipe) != 0) ADD_FAILURE() << "pipe";
    c.pid = fork();
    if (c.pid == 0) {
        // The child leads a process group of its own, apart from the test runner's.
        setpgid(0, 0);
        report_fd = up[1];
        from_parent_fd = down[0];
        close(up[0]);
        close(down[1]);
        // Only the parent reads the master, so the child drops its copy.
        close(c.master);
        // IN_FROM_NULL gives input that is not a terminal while output stays on the slave.
        if (wiring == Wiring::IN_FROM_NULL) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        } else {
            dup2(c.slave, 0);
        }
        // OUT_TO_PIPE sends standard output to a pipe instead of the pty, while input stays on the
        // slave.
        dup2(wiring == Wiring::OUT_TO_PIPE ? out_pipe[1] : c.slave, 1);
        // These run after the dup2 calls, so descriptors 0 and 1 already have the case's wiring
        // when they are called.
        terminal::decide_again();
        console::probe();
        body();
        // _exit runs no exit handlers, so the console's pending output is flushed by hand first.
        // _exit also keeps the forked copy of the test runner from going on with its own work.
        console::flush();
        _exit(0);
    }
    // The parent closes the ends it doesn't use. Closing up[1] lets hear's read see the end of the
    // pipe once the child exits, instead of blocking forever.
    close(up[1]);
    close(down[0]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    c.report = up[0];
    c.to_child = down[1];
    // A non-blocking master lets drain stop when nothing more is buffered. type handles the EAGAIN
    // this can give.
    fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) | O_NONBLOCK);
    return c;
}

// All that reached the master so far.
std::string drain(const Child& c) {
    // Reads until read returns 0 or fails (EAGAIN once the buffer is empty), so the result holds
    // only bytes already there, not bytes still to come.
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(c.master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The child's next line; empty when it ended without one.
std::string hear(const Child& c) {
    // Reads one byte at a time so that nothing from the child's next line is consumed. If the pipe
    // closes mid-line, the part read so far is returned.
    std::string line;
    char ch;
    while (read(c.report, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

// One byte releases exactly one await_parent in the child.
void go_on(const Child& c) { [[maybe_unused]] ssize_t n = ::write(c.to_child, "g", 1); }

// Every byte to the child's input, waiting while the pty's buffer is full.
void type(const Child& c, const std::string& bytes) {
    // The non-blocking master may take only part of the bytes. On EAGAIN or EINTR it waits up to a
    // second for room and tries again, which matters for long_input's 10000 bytes.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(c.master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{c.master, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            ADD_FAILURE() << "typing failed";
            return;
        }
    }
}

// Waits for the child's end; the status, and what it wrote.
int finish(Child& c, std::string& out) {
    // The child is waited for first, so all its output is already in the master when drain reads
    // it. The returned status is waitpid's raw status word.
    int status = 0;
    waitpid(c.pid, &status, 0);
    out = drain(c);
    close(c.master);
    close(c.slave);
    close(c.report);
    close(c.to_child);
    return status;
}

// Replaces each escape byte (27) with the letters ESC, so a failed comparison prints readably. For
// example, "\x1b[6n" becomes "ESC[6n".
std::string shown(const std::string& bytes) {
    std::string s;
    for (unsigned char ch : bytes) s += ch == 27 ? std::string("ESC") : std::string(1, static_cast<char>(ch));
    return s;
}

// Of the control characters, only VMIN and VTIME are compared; the others and the line speeds are
// not.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Raw here means both canonical input and echo are off; a mode with only one of them off counts as
// not raw.
bool is_raw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
}

// ---- the bytes each operation writes ------------------------------------------------

TEST(TuiOutput, EachOperationWritesExactlyItsBytes) {
    // Each case runs in a fresh child, so the cursor and GUI-mode state one case leaves behind
    // cannot reach the next. wiring defaults to the pty.
    struct Case {
        const char* name;
        void (*run)();
        std::string expected;
        Wiring wiring = Wiring::PTY;
    };
    // Several cases check state tracking rather than raw sequences: two hides write one, a show
    // with nothing hidden writes nothing, and cursor_down writes nothing for 0 or a negative
    // count.
    const Case cases[] = {
        {"mouse on", [] { tui::mouse_reporting_on(); }, MOUSE_ON},
        {"mouse off", [] { tui::mouse_reporting_off(); }, MOUSE_OFF},
        {"two hides write one", [] { tui::hide_cursor(), tui::hide_cursor(); }, HIDE},
        {"show when not hidden writes nothing", [] { tui::show_cursor(); }, ""},
        {"hide, show, show", [] { tui::hide_cursor(), tui::show_cursor(), tui::show_cursor(); }, HIDE + SHOW},
        {"cursor down 0", [] { tui::cursor_down(0); }, ""},
        {"cursor down -1", [] { tui::cursor_down(-1); }, ""},
        {"cursor down 3", [] { tui::cursor_down(3); }, "\x1b[3B"},
        {"alternate screen on and off", [] { tui::enter_alternate_screen(), tui::leave_alternate_screen(); },
         ALT_ON + ALT_OFF},
        {"private mode 7", [] { tui::set_private_mode(7), tui::reset_private_mode(7); }, "\x1b[?7h\x1b[?7l"},
        {"cursor position request", [] { tui::request_cursor_position(); }, ASK_POSITION},
        {"write hands every byte on", [] { tui::write("a\0b", 3); }, std::string("a\0b", 3)},
        {"entering asks where the cursor is", [] { tui::enter_gui_mode(); }, ASK_POSITION},
        {"entering again asks again", [] { tui::enter_gui_mode(), tui::enter_gui_mode(); },
         ASK_POSITION + ASK_POSITION},
        {"entering full-screen does not ask",
         [] {
             // Full-screen is set before entering, which is why the expected output is empty: no
             // position request is written.
             tui::set_full_screen(true);
             tui::enter_gui_mode();
         },
         ""},
        {"leaving an unentered GUI writes nothing", [] { tui::leave_gui_mode(); }, ""},
        {"leaving turns off what is still on",
         [] {
             // leave_gui_mode undoes only the modes still on, in the order mouse, cursor,
             // alternate screen; this matches SCREEN_BACK, which the exit tests also expect.
             tui::enter_gui_mode();
             tui::enter_alternate_screen();
             tui::mouse_reporting_on();
             tui::hide_cursor();
             tui::leave_gui_mode();
         },
         ASK_POSITION + ALT_ON + MOUSE_ON + HIDE + MOUSE_OFF + SHOW + ALT_OFF},
        {"no GUI mode when input is not a terminal", [] { tui::enter_gui_mode(), tui::leave_gui_mode(); }, "",
         Wiring::IN_FROM_NULL},
    };
    // A case fails on a crash or a nonzero exit even if the bytes match.
    for (const Case& c : cases) {
        Child child = spawn(c.run, c.wiring);
        std::string out;
        const int status = finish(child, out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        EXPECT_EQ(shown(out), shown(c.expected)) << c.name;
    }
}

// ---- the size ------------------------------------------------------------------------

TEST(TuiSize, MeasuresTheVisibleWindowOfStandardOutput) {
    struct Case {
        const char* name;
        Wiring wiring;
        winsize size;
        std::string expected;  // result, columns, rows
    };
    // A result of 0 comes with the pty's size. A result of -1 comes with 80x24 when output is not
    // a terminal or when either dimension is 0. With rows first in winsize, {45, 123} reads as
    // 123x45.
    const Case cases[] = {
        {"the pty's window", Wiring::PTY, {45, 123, 0, 0}, "0 123x45"},
        {"output not a terminal", Wiring::OUT_TO_PIPE, {45, 123, 0, 0}, "-1 80x24"},
        {"a window of 0 columns", Wiring::PTY, {45, 0, 0, 0}, "-1 80x24"},
        {"a window of 0 rows", Wiring::PTY, {0, 50, 0, 0}, "-1 80x24"},
    };
    for (const Case& c : cases) {
        Child child = spawn(
            [] {
                const int r = tui::get_screen_size();
                say(std::to_string(r) + " " + std::to_string(tui::screen_columns()) + "x" +
                    std::to_string(tui::screen_rows()));
            },
            c.wiring, c.size);
        EXPECT_EQ(hear(child), c.expected) << c.name;
        std::string out;
        finish(child, out);
    }
}

// Set by the resize hook in the child. The fork gives the child its own copies, so the parent's
// stay 0.
int resized_cols = 0, resized_rows = 0;

TEST(TuiSize, AWindowChangeReachesTheRendererAtTheNextRead) {
    Child child = spawn([] {
        // Only the third hook, which receives the new columns and rows, is given; the other two
        // are null.
        tui::set_renderer_hooks({nullptr, nullptr, [](int cols, int rows) { resized_cols = cols, resized_rows = rows; }});
        tui::enter_gui_mode();
        winsize ws{40, 90, 0, 0};
        // The window size is changed through standard input (the slave) and the signal is raised
        // by hand. The expected "1 90x40 90x40" shows the read returning 1 with nothing typed, the
        // hook getting 90 columns and 40 rows, and screen_columns and screen_rows updated as well.
        ioctl(0, TIOCSWINSZ, &ws);
        raise(SIGWINCH);
        const int count = tui::read_console_input(true);
        say(std::to_string(count) + " " + std::to_string(resized_cols) + "x" + std::to_string(resized_rows) + " " +
            std::to_string(tui::screen_columns()) + "x" + std::to_string(tui::screen_rows()));
        tui::leave_gui_mode();
    });
    EXPECT_EQ(hear(child), "1 90x40 90x40");
    std::string out;
    finish(child, out);
}

// ---- input ---------------------------------------------------------------------------

std::string received;
// The input sink: each run of bytes delivered is appended to received, in the order delivered.
void collect(const uint8_t* bytes, size_t count) { received.append(reinterpret_cast<const char*>(bytes), count); }

// Reads until want bytes came, or input stops coming.
int read_until(size_t want) {
    // Adds up read_console_input's counts. It stops when want bytes are collected, when input
    // ended, or when a 5-second wait finds nothing, so a lost byte makes it return short instead
    // of hanging.
    int count = 0;
    while (received.size() < want && !tui::input_ended() && tui::wait_input(5000))
        count += tui::read_console_input(true);
    return count;
}

TEST(TuiInput, BytesSplitAcrossReadsReachTheInputBufferInOrder) {
    Child child = spawn([] {
        tui::set_input_sink(collect);
        tui::enter_gui_mode();
        say("ready");
        const int first = read_until(2);
        say("more");
        const int second = read_until(5);
        say(std::to_string(first) + " " + std::to_string(second) + " " + received);
        tui::leave_gui_mode();
    });
    ASSERT_EQ(hear(child), "ready");
    // The counts 2 and 3 are bytes read. The first half of é reaches the sink at once, without
    // waiting for the rest of the character, and the carriage return arrives untranslated.
    type(child, "a\xc3");  // é cut in the middle
    ASSERT_EQ(hear(child), "more");
    type(child, "\xa9z\r");
    EXPECT_EQ(hear(child), "2 3 a\xc3\xa9z\r");
    std::string out;
    finish(child, out);
}

TEST(TuiInput, AHungUpTerminalEndsTheInputAndWaitingNoLongerAnswersAtOnce) {
    Child child = spawn([] {
        tui::enter_gui_mode();
        say("ready");
        await_parent();
        // The terminal is gone: a loop polling for input must find nothing
        // to read, not be told again and again that input is there.
        int told = 0;
        // Twenty polls of 10 ms each. The expected "1 ended" means the first wait answers, its
        // read finds the hangup and ends input, and every later wait answers false.
        for (int i = 0; i < 20; i++) {
            if (tui::wait_input(10)) {
                told++;
                tui::read_console_input(true);
            }
        }
        say(std::to_string(told) + (tui::input_ended() ? " ended" : " open"));
        tui::leave_gui_mode();
    });
    ASSERT_EQ(hear(child), "ready");
    // Closing both the master and the parent's copy of the slave hangs up the child's terminal.
    // They are set to -1 and cleaned up by hand here instead of through finish.
    close(child.master);
    close(child.slave);
    child.master = child.slave = -1;
    go_on(child);
    const std::string said = hear(child);
    EXPECT_EQ(said, "1 ended");
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.report);
    close(child.to_child);
}

// 10000 bytes cycling through a to z. The child builds it again to compare against what the sink
// collected.
std::string long_input() {
    std::string text;
    for (int i = 0; i < 10000; i++) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(TuiInput, InputLongerThanAChunkArrivesWholeAndInOrder) {
    Child child = spawn([] {
        tui::set_input_sink(collect);
        tui::enter_gui_mode();
        say("ready");
        const int count = read_until(10000);
        say(std::to_string(count) + (received == long_input() ? " whole" : " differs"));
        tui::leave_gui_mode();
    });
    ASSERT_EQ(hear(child), "ready");
    type(child, long_input());
    EXPECT_EQ(hear(child), "10000 whole");
    std::string out;
    finish(child, out);
}

TEST(TuiInput, WithoutProcessingBytesAreDroppedAndLeavingDrainsThem) {
    Child child = spawn([] {
        tui::set_input_sink(collect);
        tui::enter_gui_mode();
        say("ready");
        tui::wait_input(5000);
        // With processing off, the three typed bytes are counted but none reach the sink, so
        // received stays empty.
        const int dropped = tui::read_console_input(false);
        say(std::to_string(dropped) + " [" + received + "]");
        // The parent types more and then sends go_on. The child waits until that input is present,
        // so leave_gui_mode has unread bytes to drain.
        await_parent();
        tui::wait_input(5000);
        tui::leave_gui_mode();
        say("left");
        // Cooked again: the console's next line holds only what came after.
        char line[64] = {};
        const ssize_t n = read(0, line, sizeof line - 1);
        std::string got(line, n > 0 ? static_cast<size_t>(n) : 0);
        // The trailing newline becomes '|' so the line passes through say without being split in
        // two.
        if (!got.empty() && got.back() == '\n') got.back() = '|';
        say(got + "[" + received + "]");
    });
    ASSERT_EQ(hear(child), "ready");
    type(child, "abc");
    EXPECT_EQ(hear(child), "3 []");
    type(child, "typed while leaving");
    go_on(child);
    ASSERT_EQ(hear(child), "left");
    type(child, "q\n");
    EXPECT_EQ(hear(child), "q|[]");
    std::string out;
    finish(child, out);
}

TEST(TuiInput, WaitInputAnswersWhetherInputCame) {
    Child child = spawn([] {
        tui::enter_gui_mode();
        // A 0 wait answers at once. "none" is said before "ready", and the parent types only after
        // hearing "ready".
        say(tui::wait_input(0) ? "input" : "none");
        say("ready");
        say(tui::wait_input(5000) ? "input" : "none");
        tui::leave_gui_mode();
    });
    EXPECT_EQ(hear(child), "none");
    ASSERT_EQ(hear(child), "ready");
    type(child, "x");
    EXPECT_EQ(hear(child), "input");
    std::string out;
    finish(child, out);
}

// ---- modes ---------------------------------------------------------------------------

TEST(TuiModes, ALineEditInsideTheGuiKeepsTheGuiMode) {
    Child child = spawn([] {
        tui::enter_gui_mode();
        // The line editor's own pair, as an actor's ask runs it.
        const bool entered = terminal::enter_raw();
        terminal::leave_raw();
        say(std::string(entered ? "entered " : "refused ") + (is_raw(0) ? "raw" : "cooked"));
        tui::leave_gui_mode();
        say(is_raw(0) ? "raw" : "cooked");
    });
    EXPECT_EQ(hear(child), "entered raw");
    EXPECT_EQ(hear(child), "cooked");
    std::string out;
    finish(child, out);
}

// Counts calls to the second renderer hook.
int dirty_marks = 0;

TEST(TuiModes, APrintErasesTheInlineGuiAndDrawsItAgainBelow) {
    Child child = spawn([] {
        // The first hook stands for erasing the inline GUI by writing "<erase>"; the second marks
        // it for redrawing.
        tui::set_renderer_hooks({[] { tui::write("<erase>", 7); }, [] { dirty_marks++; }, nullptr});
        tui::enter_gui_mode();
        say(print_hooks::before_print == tui::before_print && print_hooks::after_print == tui::after_print
                ? "hooks set"
                : "hooks missing");
        // The expected output shows the sequence: before_print erases, the console writes
        // "printed" ending in "\r\n", after_print marks once and writes ASK_POSITION again, and
        // tui::write passes "drawn\n" through unchanged.
        print_hooks::before_print();
        console::write_cstr("printed\n");
        print_hooks::after_print();
        tui::write("drawn\n", 6);
        say(std::to_string(dirty_marks));
        tui::leave_gui_mode();
        // Not active: the hooks do nothing.
        tui::before_print();
        tui::after_print();
        say(std::to_string(dirty_marks));
    });
    EXPECT_EQ(hear(child), "hooks set");
    EXPECT_EQ(hear(child), "1");
    EXPECT_EQ(hear(child), "1");
    std::string out;
    finish(child, out);
    // The printed line ends as the console ends lines; the GUI's own output
    // has its line feeds as they are.
    EXPECT_EQ(shown(out), shown(ASK_POSITION + "<erase>printed\r\n" + ASK_POSITION + "drawn\n"));
}

TEST(TuiModes, GuiModeLeavesTheTerminalAsItFoundIt) {
    Child child = spawn([] {
        tui::enter_gui_mode();
        say(is_raw(0) ? "raw" : "cooked");
        tui::leave_gui_mode();
    });
    EXPECT_EQ(hear(child), "raw");
    const termios before = child.before;
    const int slave = child.slave;
    std::string out;
    int status = 0;
    // The mode is read after the child ends but before finish closes the slave, because tcgetattr
    // needs the parent's still-open slave.
    waitpid(child.pid, &status, 0);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    finish(child, out);
}

// ---- every way out -------------------------------------------------------------------

void (*exit_action)() = nullptr;

// Runs as the program body inside startup::run. It boots from the image, takes the terminal in
// every way the tests check, then runs exit_action, which picks the way out.
void take_the_screen() {
    boot::start(boot_image::data, boot_image::size);
    tui::enter_gui_mode();
    tui::mouse_reporting_on();
    tui::hide_cursor();
    tui::enter_alternate_screen();
    exit_action();
}

using testutil::run_source;

// Under the sanitizers a machine fault is theirs to report (they end the
// process before the runtime's handler runs): the fault case runs only in
// the plain build, as the fault-report tests do.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_SANITIZERS = true;
#else
// Fault case (skipped under AddressSanitizer).
constexpr bool UNDER_SANITIZERS = false;
#endif

// ended_as checks how the process ended. quit-return 3 exits with 3, errors exit nonzero, a fault
// exits with 1, and each signal still ends the process by that same signal after the screen is
// given back.
TEST(TuiExit, EveryWayOutGivesTheScreenAndTheModeBack) {
    struct Case {
        const char* name;
        void (*action)();
        bool (*ended_as)(int status);
    };
    const Case cases[] = {
        {"quit", [] { run_source("quit-return 3"); }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }},
        {"the body's end", [] {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
        {"an uncaught error", [] { run_source("1 / 0"); }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; }},
        {"an error raised in C++", [] { err::raise(err::ZERO_DIVIDE); },
         [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; }},
        {"a fault",
         [] {
             volatile int* p = nullptr;
             *p = 1;
         },
         [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; }},
        {"SIGTERM", [] { raise(SIGTERM); }, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }},
        {"SIGHUP", [] { raise(SIGHUP); }, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGHUP; }},
        {"SIGUSR1", [] { raise(SIGUSR1); }, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGUSR1; }},
    };
    for (const Case& c : cases) {
        if (UNDER_SANITIZERS && std::string(c.name) == "a fault") continue;
        // The action travels through a global because startup::run is given take_the_screen, which
        // captures nothing. The fork copies the global's value into the child.
        exit_action = c.action;
        Child child = spawn([] {
            char name[] = "gui_tests";
            char* argv[] = {name, nullptr};
            upper_layers::install();  // the boot image holds their specs
            startup::run(1, argv, take_the_screen);
        });
        const termios before = child.before;
        const int slave = child.slave;
        int status = 0;
        waitpid(child.pid, &status, 0);
        termios after{};
        tcgetattr(slave, &after);
        std::string out;
        finish(child, out);
        EXPECT_TRUE(c.ended_as(status)) << c.name << " status " << status;
        EXPECT_TRUE(same_mode(before, after)) << c.name;
        // The position request from enter_gui_mode, then the three modes in the order
        // take_the_screen turns them on.
        const std::string taken = ASK_POSITION + MOUSE_ON + HIDE + ALT_ON;
        const size_t at = out.find(taken);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << shown(out);
        // Given back once, and nothing taken again after it (a report may
        // follow, on the main screen).
        const std::string rest = out.substr(at + taken.size());
        EXPECT_EQ(shown(rest.substr(0, SCREEN_BACK.size())), shown(SCREEN_BACK)) << c.name;
        // After SCREEN_BACK, no further private-mode sequence (ESC [ ?) may appear anywhere in the
        // output.
        EXPECT_EQ(rest.find("\x1b[?", SCREEN_BACK.size()), std::string::npos) << c.name << ": " << shown(rest);
    }
}

TEST(TuiExit, AStopGivesTheScreenBackAndContinuingTakesItAgain) {
    Child child = spawn([] {
        tui::enter_gui_mode();
        tui::mouse_reporting_on();
        tui::hide_cursor();
        tui::enter_alternate_screen();
        say("taken");
        // The parent's waitpid with WUNTRACED sees this stop. By then the mode must equal the one
        // from before, and the output so far must be exactly what was taken followed by
        // SCREEN_BACK.
        raise(SIGTSTP);
        say(is_raw(0) ? "raw again" : "cooked");
        tui::mouse_reporting_off();
        tui::show_cursor();
        tui::leave_alternate_screen();
        tui::leave_gui_mode();
    });
    ASSERT_EQ(hear(child), "taken");
    int status = 0;
    waitpid(child.pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status));
    termios stopped{};
    tcgetattr(child.slave, &stopped);
    EXPECT_TRUE(same_mode(child.before, stopped));
    const std::string taken = ASK_POSITION + MOUSE_ON + HIDE + ALT_ON;
    // drain takes only the bytes written so far; whatever the child writes after continuing is
    // left for finish.
    EXPECT_EQ(shown(drain(child)), shown(taken + SCREEN_BACK));
    kill(child.pid, SIGCONT);
    EXPECT_EQ(hear(child), "raw again");
    std::string out;
    const termios before = child.before;
    const int slave = child.slave;
    waitpid(child.pid, &status, 0);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    finish(child, out);
    // On continuing, the screen is taken again in the order alternate screen, mouse, cursor, with
    // no position request. The child's own off calls then write SCREEN_BACK, and leave_gui_mode
    // adds nothing because nothing is still on.
    EXPECT_EQ(shown(out), shown(ALT_ON + MOUSE_ON + HIDE + SCREEN_BACK));
}

// ---- the screen face -----------------------------------------------------------------

TEST(TuiSize, TheScreenFaceTakesTheSizeWhenThereIsOne) {
    // The pty is 111 columns by 33 rows. The first size_change runs with system/view none; after a
    // view with one screen face of size 0x0 is made, the second must set that face's size to
    // 111x33.
    Child child = spawn(
        [] {
            char name[] = "gui_tests";
            char* argv[] = {name, nullptr};
            upper_layers::install();  // the boot image holds their specs
            startup::run(1, argv, [] {
                boot::start(boot_image::data, boot_image::size);
                tui::size_change();  // system/view is none: nothing to set, nothing fails
                run_source("system/view: make object! [screens: reduce [make object! [size: 0x0 offset: 0x0]]]");
                tui::size_change();
                Cell* screens = system_object::field({"view", "screens"});
                Cell* face = block::cell_at(screens, 0);
                // A word cell for the symbol size, built by hand so field_index can find the slot
                // of the size field in the screen face object.
                const Cell word{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr("size")), UINT32_MAX};
                const Cell* size = object::value_at(face, static_cast<uint32_t>(object::field_index(face, &word)));
                say(cell::type_of(size) == TYPE_PAIR
                        ? std::to_string(pair_x(*size)) + "x" + std::to_string(pair_y(*size))
                        : "not a pair");
            });
        },
        Wiring::PTY, {33, 111, 0, 0});
    EXPECT_EQ(hear(child), "111x33");
    std::string out;
    finish(child, out);
}

}  // namespace
}  // namespace qel
