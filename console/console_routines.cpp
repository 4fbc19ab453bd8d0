// The console's routines: the line editor, standard input and the console's
// start, bound to words through the console's segment of the routine
// table (see console_routines.hpp).
#include "console/console_routines.hpp"

#include <string>

#include "datatypes/binary.hpp"
#include "datatypes/block.hpp"
#include "datatypes/string.hpp"
#include "datatypes/system_object.hpp"
#include "datatypes/text.hpp"
#include "evaluator/guarded.hpp"
#include "evaluator/interp.hpp"
#include "evaluator/routines.hpp"
#include "evaluator/trace.hpp"
#include "platform/console.hpp"
#include "platform/key_decoder.hpp"
#include "console/line_editor.hpp"
#include "platform/terminal.hpp"
#include "runtime/actions.hpp"
#include "runtime/collector.hpp"
#include "runtime/context.hpp"
#include "runtime/entry.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel::console_io {

namespace {

// The string being edited and the history block, kept from
// _set-buffer-history to the edit.
Cell edit_line{TYPE_NONE, 0, 0, 0};
Cell history{TYPE_NONE, 0, 0, 0};

void mark_kept(const stack::Marker& m) {
    m.cells(&edit_line, &edit_line + 1);
    m.cells(&history, &history + 1);
}

// The code points of a text value from its index.
std::u32string chars_of(const Cell* text) {
    std::u32string out;
    const uint32_t n = string::length(text);
    const uint32_t from = series_index(*text);
    for (uint32_t i = 0; i < n; i++) out += static_cast<char32_t>(string::char_at(text, from + i));
    return out;
}

// Any value formed, as code points.
std::u32string formed(const Cell* value) {
    if (is_any_string(cell::type_of(value))) return chars_of(value);
    const stack::TopSaved held;
    const node_t out = text::make_buffer(64);
    const Cell holder{TYPE_STRING, 0, out, 0};
    stack::push(&holder);
    actions::form(value, out, false, 0);
    return chars_of(&holder);
}

void set_text(const Cell* target, const std::u32string& s) {
    Cell t = *target;
    series_index(t) = 0;
    string::clear_latin1(&t);
    for (char32_t c : s) string::append_char(series_node(t), static_cast<uint32_t>(c));
}

struct BlockHistory : line_editor::History {
    size_t count() override {
        if (cell::type_of(&history) != TYPE_BLOCK) return 0;
        return series::cell_count(series_node(history));
    }
    std::u32string entry(size_t i) override { return formed(block::cell_at(&history, static_cast<uint32_t>(i))); }
    // The edited string itself goes into the history, so the history
    // holds the strings ask returned.
    void add(const std::u32string& line) override {
        set_text(&edit_line, line);
        Cell entry = edit_line;
        series_index(entry) = 0;
        Cell at_head = history;
        series_index(at_head) = 0;
        block::insert_values(&at_head, &entry, -1, true, 1, false);
    }
};

struct TerminalIo : line_editor::Io {
    int read_key() override { return terminal::read_key(); }
    void write(const std::string& bytes) override {
        console::write_bytes(bytes.data(), bytes.size());
        console::flush();
    }
    bool size(int& cols, int& rows) override { return terminal::size(cols, rows); }
    bool cursor_column(int& col) override { return terminal::cursor_column(col); }
    bool more_input() override { return terminal::more_input(); }
};

// Tab: complete-input of the line and true, when that word has a function
// value. Any error in it counts as nothing to complete.
bool complete(void*, const std::u32string& line, size_t cursor, line_editor::Completion& out) {
    const Cell* fn = context::get_by_symbol(symbol::intern_cstr("complete-input"), context::global);
    if (!fn || !is_any_function(cell::type_of(fn))) return false;
    const Cell fn_value = *fn;
    std::vector<std::u32string> items;
    std::vector<size_t> cursors;
    const bool ok = interp::guarded([&] {
        Cell args[2];
        Cell* s = stack::push(&shared::none);
        string::make_at(s, static_cast<uint32_t>(line.size()));
        set_text(s, line);
        series_index(*s) = static_cast<uint32_t>(cursor);
        args[0] = *s;
        args[1] = shared::true_value;
        const Cell name = *word::make_from_cstr("complete-input");
        const Cell* result = trace::call_with_values(&fn_value, &name, args, 2);
        if (cell::type_of(result) != TYPE_BLOCK) return false;
        const Cell blk = *result;
        const uint32_t n = series::cell_count(series_node(blk));
        for (uint32_t i = series_index(blk); i < n; i++) {
            const Cell* item = block::cell_at(&blk, i);
            if (!is_any_string(cell::type_of(item))) continue;
            Cell whole = *item;
            cursors.push_back(series_index(whole));
            series_index(whole) = 0;
            items.push_back(chars_of(&whole));
        }
        return true;
    });
    if (!ok || items.empty()) return false;
    out.line = items[0];
    out.cursor = cursors[0];
    out.candidates.assign(items.begin() + 1, items.end());
    return true;
}

line_editor::Editor& editor() {
    static TerminalIo io;
    static line_editor::Editor e(io);
    return e;
}

// One line of standard input: the characters before the line feed (a CR
// before it stays). False at the end of the input with nothing read. The
// bytes are UTF-8, decoded as read decodes a file: a byte order mark at
// the start of the input is skipped, and a line that is not UTF-8 raises
// invalid-utf8 with its bytes from the first bad one (the line is used up).
bool stdin_line(std::u32string& out) {
    static bool at_start = true;
    out.clear();
    std::string bytes;
    bool ended = false;
    for (;;) {
        const int b = terminal::stdin_byte();
        if (b < 0) {
            ended = true;
            break;
        }
        if (b == '\n') break;
        bytes += static_cast<char>(b);
    }
    if (ended && bytes.empty()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* end = p + bytes.size();
    if (at_start && unicode::starts_with_bom(p, bytes.size())) p += 3;
    at_start = false;
    if (const uint8_t* bad = unicode::find_invalid_utf8(p, end)) {
        Cell* arg = binary::load(bad, static_cast<size_t>(end - bad));
        err::raise(err::INVALID_UTF8, arg);
    }
    while (p < end) out += static_cast<char32_t>(unicode::decode_utf8(p, end));
    return true;
}

// system/console/size as columns x rows.
void store_size(int cols, int rows) {
    Cell* size = system_object::field({"console", "size"});
    if (!size) return;
    Cell pair{TYPE_PAIR, 0, 0, 0};
    pair_x(pair) = cols;
    pair_y(pair) = rows;
    *size = pair;
}

// The console's start step of the routine table.
void start_console_routines() {
    terminal::init();
    collector::add_mark_callback(&mark_kept);
}

}  // namespace

const Cell* set_buffer_history(Cell* const* args) {
    edit_line = *args[0];
    history = *args[1];
    return &shared::unset;
}

const Cell* read_input(Cell* const* args) {
    if (cell::type_of(&edit_line) != TYPE_STRING) return &shared::false_value;
    const std::u32string prompt = chars_of(args[0]);
    const bool hidden = cell::type_of(args[1]) == TYPE_LOGIC && logic_value(*args[1]);
    std::u32string line;
    bool got = true;
    bool quit_key = false;
    console::flush();
    // The line editor draws on standard output: only when that is the
    // terminal too. Otherwise the terminal reads the line itself and shows
    // what is typed (hidden input excepted), and the output keeps no
    // drawing.
    const bool at_terminal = terminal::stdin_is_terminal();
    if (at_terminal && console::is_terminal() && terminal::enter_raw()) {
        {
            // Cooked again however the edit ends, an error included.
            struct Raw {
                ~Raw() { terminal::leave_raw(); }
            } raw;
            BlockHistory h;
            line = editor().edit(prompt, hidden, cell::type_of(&history) == TYPE_BLOCK ? &h : nullptr, &complete,
                                 nullptr);
            quit_key = editor().quit_key();
        }
        interp::top_level_at_terminal = true;
        // The terminal may have been resized during the edit: results are
        // cut to the width it has now.
        int cols = 0, rows = 0;
        if (terminal::size(cols, rows) && cols > 0 && rows > 0) store_size(cols, rows);
    } else {
        // Ctrl-C at a terminal while no code runs quits, as the line
        // editor's does; while code runs (ask) it halts that code.
        struct Armed {
            bool on;
            explicit Armed(bool wanted) : on(wanted) {
                if (on) terminal::arm_interrupt();
            }
            ~Armed() {
                if (on) terminal::disarm_interrupt();
            }
        } armed(at_terminal && !terminal::interrupt_armed());
        {
            struct Unechoed {
                bool on;
                ~Unechoed() {
                    if (on) terminal::leave_raw();
                }
            } unechoed{at_terminal && hidden && terminal::enter_unechoed()};
            got = stdin_line(line);
        }
        if (armed.on && terminal::take_interrupt()) {
            line = U"q";
            got = true;
            quit_key = true;
        }
        if (at_terminal) interp::top_level_at_terminal = true;
        interp::check_interrupt();
    }
    set_text(&edit_line, line);
    if (quit_key) {
        const Cell word = word::make_from_symbol(symbol::intern_cstr("quit"));
        return stack::push(&word);
    }
    return &logic_cell(got);
}

const Cell* stdin_terminal(Cell* const*) {
    return &logic_cell(terminal::stdin_is_terminal());
}

void start(const char* title) {
    terminal::set_title(title);
    terminal::init();
    int cols = 0, rows = 0;
    if (!terminal::size(cols, rows) || cols <= 0 || rows <= 0) cols = 80, rows = 50;
    store_size(cols, rows);
}

const Cell* init_console(Cell* const* args) {
    start(text::to_utf8(series_node(*args[0])).c_str());
    return &shared::unset;
}

const Cell* terminate_console(Cell* const*) { return &shared::unset; }

const Cell* input_stdin(Cell* const*) {
    std::u32string line;
    stdin_line(line);
    interp::check_interrupt();
    Cell* s = stack::push(&shared::none);
    string::make_at(s, line.size() > 256 ? static_cast<uint32_t>(line.size()) : 256);
    set_text(s, line);
    return s;
}

const Cell* read_stdin(Cell* const* args) {
    const int32_t want = integer_value(*args[1]);
    if (want < 0) {
        const Cell v = *args[1];
        err::raise(err::OUT_OF_RANGE, &v);
    }
    // The bytes read replace what the binary held; it grows to hold them.
    const node_t n = series_node(*args[0]);
    series::clear(n);
    uint8_t* at = series::reserve_bytes(series::buffer_of(n), static_cast<uint32_t>(want));
    const long got = terminal::stdin_read(at, static_cast<size_t>(want));
    series::set_tail_at(n, static_cast<uint32_t>(got > 0 ? got : 0) + 1);
    interp::check_interrupt();
    return &shared::unset;
}

#define INTERNAL "\"Internal Use Only\" "
const routines::Entry console_segment[] = {
    {"_set-buffer-history", INTERNAL "line [string!] hist [block!]", routines::WRITES_RESULT, nullptr,
     &set_buffer_history},
    {"_read-input", INTERNAL "prompt [string!] hidden? [logic!]", routines::WRITES_RESULT, nullptr, &read_input},
    {"_terminate-console", "", routines::WRITES_RESULT, nullptr, &terminate_console},
    {"_stdin-terminal?", INTERNAL "return: [logic!]", routines::WRITES_RESULT, nullptr, &stdin_terminal},
    {"input-stdin", "\"Temporary function, internal use only\"", routines::WRITES_RESULT, nullptr, &input_stdin},
    {"read-stdin", "\"Temporary function, internal use only\" buffer [binary!] buflen [integer!]",
     routines::WRITES_RESULT, nullptr, &read_stdin},
    {"system/console/init", "str [string!]", routines::WRITES_RESULT, nullptr, &init_console},
};
#undef INTERNAL

void register_routines() {
    routines::register_segment(routines::Segment::Console, console_segment,
                               sizeof console_segment / sizeof console_segment[0], &start_console_routines);
}

}  // namespace qel::console_io
