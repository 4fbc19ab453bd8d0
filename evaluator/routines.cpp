// The routine table and the call of a routine (see routines.hpp).
//
// Arguments are converted by the first word of their type block, read from
// the spec at each call: the spec is the routine's own and never changes,
// and walking a few cells costs less than keeping a second table in step.
#include "evaluator/routines.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "codecs/qelbin.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/block.hpp"
#include "datatypes/file.hpp"
#include "datatypes/file_io.hpp"
#include "datatypes/function.hpp"
#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "datatypes/system_object.hpp"
#include "datatypes/text.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/url_http.hpp"
#include "evaluator/adapter_clipboard.hpp"
#include "evaluator/adapter_image.hpp"
#include "evaluator/collect_routines.hpp"
#include "evaluator/csv_routines.hpp"
#include "evaluator/interp.hpp"
#include "evaluator/join_routines.hpp"
#include "evaluator/json_routines.hpp"
#include "evaluator/lookup.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/split_routines.hpp"
#include "evaluator/trace.hpp"
#include "runtime/stack.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/os.hpp"
#include "platform/terminal.hpp"
#include "runtime/actions.hpp"
#include "runtime/block_code.hpp"
#include "runtime/collector.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel {
namespace natives {
extern uint32_t last_new_line;  // set by print and prin
}  // namespace natives

namespace routines {

namespace {

using series::cells_of;

// Answers the column flag that print and prin leave behind; the entry's TYPE_LOGIC return makes
// call turn any non-zero value into true.
Arg last_lf(const Arg*) { return Arg{static_cast<int32_t>(natives::last_new_line)}; }

// Ends the process at once: what print staged is sent first, the terminal
// is given back as it was (a GUI or a line edit may hold it), nothing is
// freed (the operating system takes it all back).
Arg quit_return(const Arg* args) {
    console::flush();
    terminal::restore_now();
    // Only the low 8 bits of the status reach the process: 257 exits with 1 and -1 with 255. _exit
    // skips the atexit handlers and stdio flushing, which is why the console is flushed and the
    // terminal restored just before it.
    _exit(args[0].i & 0xFF);
}

// A file or a directory at the path.
const Cell* exists_q(Cell* const* args) {
    // The file! argument is turned into a platform path. The answer is the address of a logic
    // cell, not a pushed one; call copies it into the result.
    return &logic_cell(files::exists(file::to_os_path(args[0])));
}

const Cell* create_dir(Cell* const* args) {
    // Any failure reported by make_dir raises no-create with the path as given.
    if (!files::make_dir(file::to_os_path(args[0]))) {
        const Cell v = *args[0];
        err::raise(err::NO_CREATE, &v);
    }
    return &shared::unset;
}

const Cell* set_quiet(Cell* const* args) {
    const uint32_t t = cell::type_of(args[0]);
    // All four word kinds are accepted as the target; any other type raises expect-arg, naming the
    // routine and "word".
    if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD)
        natives::expect_arg("set-quiet", args[0], "word");
    // A local copy is handed to word::get, which takes a non-const cell, so the argument cell
    // itself is never touched.
    Cell w = *args[0];
    Cell* slot = word::get(&w);
    // block_code hears of the change while the slot still holds the old value, before the plain
    // store that skips any owner's events.
    block_code::word_value_changes(slot, args[1]);
    *slot = *args[1];
    // The answer is the value that was set, as with set.
    return args[1];
}

const Cell* set_slot_quiet(Cell* const* args) {
    const Cell series = *args[0];
    // Any non-block-like series raises expect-arg naming set-slot-quiet, block! and the series
    // argument.
    if (!is_block_like(cell::type_of(&series))) {
        const Cell name = *word::make_from_cstr("set-slot-quiet");
        const Cell type{TYPE_DATATYPE, TYPE_BLOCK, 0, 0};
        const Cell arg_word = *word::make_from_cstr("series");
        err::raise(err::EXPECT_ARG, &name, &type, &arg_word);
    }
    const node_t n = series_node(series);
    // An index at or past the tail writes nothing, and the routine still answers unset.
    if (series_index(series) < series::cell_count(n)) {
        cells_of(n)[series_index(series)] = *args[1];
        // The cell is written straight into the node's buffer, so block_code is told afterwards
        // that this node's cells changed.
        block_code::changed(n);
    }
    return &shared::unset;
}

// The two flags of shift_bits are (left, logical): right is arithmetic (false, false), left is
// (true, false), and logical is an unsigned right shift (false, true).
Arg shift_right(const Arg* a) { return Arg{natives::shift_bits(a[0].i, a[1].i, false, false)}; }
Arg shift_left(const Arg* a) { return Arg{natives::shift_bits(a[0].i, a[1].i, true, false)}; }
Arg shift_logical(const Arg* a) { return Arg{natives::shift_bits(a[0].i, a[1].i, false, true)}; }

// A string of the type made from UTF-8 text, pushed.
Cell* push_text(const std::string& text, uint32_t type) {
    // The UTF-8 bytes are loaded into a new node. The cell made for it starts at index 0 and is
    // pushed, so the caller gets a stack cell.
    const unicode::Loaded loaded =
        unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    const Cell c{type, 0, loaded.node, 0};
    return stack::push(&c);
}

const Cell* get_current_dir(Cell* const*) {
    std::string dir = os::get_current_dir();
    // A slash is added when the directory does not end in one, so "/home/x" becomes "/home/x/" and
    // an empty answer becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return file::push_os_name(dir);
}

const Cell* set_current_dir(Cell* const* args) {
    // Any failure to change the directory raises cannot-open with the path.
    if (!os::set_current_dir(file::to_os_path(args[0]))) {
        const Cell v = *args[0];
        err::raise(err::CANNOT_OPEN, &v);
    }
    return &shared::unset;
}

// An object of the fields name (string!), arch (word!), version (tuple!)
// and build (integer!).
const Cell* os_info(Cell* const*) {
    const os::Info info = os::info();
    // Eight cells are reserved because each of the four fields takes two: a set-word and its
    // value.
    Cell* spec = block::push_new(8);
    // Each field is appended as a set-word made from the key, followed by a copy of the value. The
    // object spec thus reads like name: value source.
    const auto field = [&](const char* key, const Cell& value) {
        Cell k = *word::make_from_cstr(key);
        cell::set_type(&k, TYPE_SET_WORD);
        block::append_copy(spec, &k);
        block::append_copy(spec, &value);
    };
    {
        // The block keeps a copy of the string, so the stack cell pushed for it is needed only
        // until the append; the scope of held ends there.
        const stack::TopSaved held;
        field("name", *push_text(info.name, TYPE_STRING));
    }
    // The architecture becomes a word!, not a string.
    field("arch", *word::make_from_cstr(info.arch.c_str()));
    {
        // The version tuple is built in a pushed cell and copied into the spec within the same
        // held scope, as with the name.
        const stack::TopSaved held;
        Cell* version = stack::push(&shared::none);
        // Exactly three components of info.version go into the tuple.
        tuple::make_at(version, info.version, 3);
        field("version", *version);
    }
    // The build number is stored as the integer payload through an unsigned cast.
    field("build", Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(info.build), 0});
    return object::push_constructed(nullptr, spec, true);
}

// The negative component raises invalid-arg and never returns, so the callers' loops need no else
// branch.
[[noreturn]] void negative(int32_t v) {
    const Cell c{TYPE_INTEGER, 0, static_cast<uint32_t>(v), 0};
    err::raise(err::INVALID_ARG, &c);
}

// A tuple routine's result: converting routines answer plain values, so
// these write their tuple into the argument base themselves.
const Cell* tuple_of(const uint8_t* bytes, uint32_t n) {
    // A none is pushed first so that tuple::make_at has a stack cell to build the tuple in. That
    // pushed cell is the answer.
    Cell* result = stack::push(&shared::none);
    tuple::make_at(result, bytes, n);
    return result;
}

const Cell* as_color(Cell* const* args) {
    uint8_t bytes[3];
    for (int i = 0; i < 3; i++) {
        // Each component must be zero or more; only its low byte is kept, so 300 gives 44 and 255
        // stays 255.
        const int32_t v = integer_value(*args[i]);
        if (v < 0) negative(v);
        bytes[i] = static_cast<uint8_t>(v & 0xFF);
    }
    return tuple_of(bytes, 3);
}

// The little-endian bytes of d << 24 | c << 16 | b << 8 | a: a component
// above 255 reaches into the next byte.
const Cell* as_ipv4(Cell* const* args) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; i++) {
        const int32_t v = integer_value(*args[i]);
        if (v < 0) negative(v);
        // Each component is ORed in at 8·i bits. For a=1 b=2 c=3 d=4 this packs 0x04030201, whose
        // bytes come out as 1.2.3.4. For a=256 b=0, a's ninth bit lands on b's byte, giving
        // 0.1.0.0. as-rgba shares this routine.
        packed |= static_cast<uint32_t>(v) << (8 * i);
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
    return tuple_of(bytes, 4);
}

const Cell* count_chars(Cell* const* args) {
    const node_t n = series_node(*args[0]);
    // Both positions are read against the first argument's buffer: only the index of the second
    // argument is used, not its node.
    const uint32_t length = series::buffer_length(n);
    // Each index is clamped to the buffer's length, so a position past the tail counts as the
    // tail.
    const uint32_t from = std::min(series_index(*args[0]), length);
    const uint32_t to = std::min(series_index(*args[1]), length);
    const uint8_t* head = series::head_ptr(series::buffer_of(n));
    // count_utf8 counts the bytes [from, to). If to is not past from, the answer is 0. Example:
    // the bytes of "héllo" from 0 to 3 cover h and the two bytes of é, giving 2.
    const auto count = to > from ? unicode::count_utf8(head + from, head + to) : 0;
    const Cell c{TYPE_INTEGER, 0, static_cast<uint32_t>(count), 0};
    return stack::push(&c);
}

// Counts the cells from the bottom of the argument stack to its top. frame_index measures the
// current frame base the same way.
Arg stack_size(const Arg*) { return Arg{static_cast<int32_t>(stack::arg_top - stack::arg_bottom)}; }
Arg frame_index(const Arg*) { return Arg{static_cast<int32_t>(stack::arg_base - stack::arg_bottom)}; }

const Cell* pick_stack(Cell* const* args) {
    const int64_t i = integer_value(*args[0]);
    // The position is 1-based: 0, a negative value and anything at or past the current stack size
    // answer none. Otherwise the cell at position i is pushed as the result.
    if (i <= 0 || i >= stack::arg_top - stack::arg_bottom) return &shared::none;
    return stack::push(stack::arg_bottom + (i - 1));
}

const Cell* collect_calls(Cell* const* args) {
    const Cell blk = *args[0];
    // Each word of the call stack is appended to the given block, which is returned at its own
    // index.
    for (const Cell& w : stack::call_words()) block::append_copy(&blk, &w);
    return args[0];
}

Arg tracing_q(const Arg*) { return Arg{trace::caller_tracing() ? 1 : 0}; }

const Cell* set_tracing(Cell* const* args) {
    // Any truthy value turns tracing on and any falsy one turns it off.
    trace::set_tracing(is_truthy(args[0]));
    return &shared::unset;
}

const Cell* write_stdout(Cell* const* args) {
    // Staged print output goes out first, so that it comes before these bytes on descriptor 1.
    console::flush();
    const Cell data = *args[0];
    std::string bytes;
    // A binary! is written as its raw bytes. Any other value is formed into a fresh string, and
    // that string's UTF-8 is written.
    if (cell::type_of(&data) == TYPE_BINARY) {
        const std::vector<uint8_t> b = binary::copy_bytes(&data);
        bytes.assign(b.begin(), b.end());
    } else {
        const node_t out = text::make_buffer(64);
        const Cell holder{TYPE_STRING, 0, out, 0};
        // The new string buffer is pushed so that it stays on the stack while form writes into it.
        stack::push(&holder);
        actions::form(&data, out, false, 0);
        bytes = text::to_utf8(out);
    }
    // The bytes go straight to descriptor 1, past the console's staging.
    files::write_all(1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return &shared::unset;
}

// The type tests read the type byte alone.
template <uint32_t Type>
const Cell* type_test(Cell* const* args) {
    return &logic_cell(cell::type_of(args[0]) == Type);
}

// The typeset tests read their typeset word at every call, so that a
// redefined typeset changes them.
const char* const TYPESET_WORDS[] = {"any-list!",   "any-block!", "any-function!", "any-object!", "any-path!",
                                     "any-string!", "any-word!",  "series!",       "number!",     "immediate!",
                                     "scalar!",     "all-word!",  "any-point!",    "planar!"};

// There are 14 entries. Each TYPESET_TEST index below is a position in TYPESET_WORDS (2 is
// any-function!), so the order of the two must stay in step.
constexpr uint32_t TYPESET_WORD_COUNT = sizeof(TYPESET_WORDS) / sizeof(TYPESET_WORDS[0]);

// Their global words, made once by init while start-up keeps words: each
// points at the kept copy in the root block, which the collector keeps up
// to date, and a word of the global context keeps its slot, so each call
// reads the slot without looking the name up.
Cell* typeset_words[TYPESET_WORD_COUNT];

template <int Index>
const Cell* typeset_test(Cell* const* args) {
    Cell* w = typeset_words[Index];
    // peek can answer null. A null or unset word raises no-value with the word; anything else is
    // read as a typeset holding the argument's type.
    const Cell* ts = lookup::peek(w);
    if (!ts || cell::type_of(ts) == TYPE_UNSET) err::raise(err::NO_VALUE, w);
    return &logic_cell(typeset::has(ts, cell::type_of(args[0])));
}

// Whether block holds the node n, at any depth.
bool holds_block(const Cell& block, node_t n, uint32_t depth) {
    // A match of the node itself answers true before depth is checked. With depth 0 only that
    // top-level comparison is made.
    const node_t b = series_node(block);
    if (b == n) return true;
    if (depth == 0) return false;
    // Each nested block-like cell is searched with one level less. The 64 used by interpreted_q
    // bounds the search even when blocks contain themselves.
    for (uint32_t i = 0; i < series::cell_count(b); i++) {
        const Cell c = cells_of(b)[i];
        if (is_block_like(cell::type_of(&c)) && holds_block(c, n, depth - 1)) return true;
    }
    return false;
}

// Whether the code that called is interpreted: false only for code of a
// library function's own body, true for the top level, for the functions
// of the program and for the blocks that a library function evaluates for
// its caller (the code given to attempt). The frames from the top: this
// routine's own call, the innermost function body and, below it, that
// function's call (or the call alone, when the body runs in its frame).
const Cell* interpreted_q(Cell* const*) {
    // Frames are walked from the top down, and only the first frame flagged BODY is used; the
    // break after it means an outer body is never examined. No BODY frame at all answers true.
    for (const Frame* f = stack::frame_top; f-- > stack::frame_bottom;) {
        if (!stack::has_flag(f, stack::frame_flag::BODY)) continue;
        // For a Call-kind body frame the scan starts at that frame itself (f + 1 is decremented
        // before its first use). Otherwise it starts at the frame below.
        for (const Frame* c = stack::kind_of(f) == stack::FrameKind::Call ? f + 1 : f; c-- > stack::frame_bottom;) {
            // Only Call frames that have a context count; the first of them decides the answer.
            if (stack::kind_of(c) != stack::FrameKind::Call || !c->ctx) continue;
            const Cell fn = *context::self_of(c->ctx);
            // A function without the FN_BUILT_IN flag belongs to the program, so its code is
            // interpreted.
            if (!(fn.header & function::FN_BUILT_IN)) return &logic_cell(true);
            const Cell code = interp::current_position;
            if (!is_block_like(cell::type_of(&code))) return &logic_cell(true);
            // For a built-in function, the running code is library code only when its block is
            // found inside that function's body. A block passed in by the caller, such as
            // attempt's argument, is not found there and answers true.
            return &logic_cell(!holds_block(function::body_of(fn), series_node(code), 64));
        }
        break;
    }
    return &logic_cell(true);
}

Arg gc_active(const Arg*) { return Arg{collector_enabled ? 1 : 0}; }
Arg gc_series_cycles(const Arg*) { return Arg{static_cast<int32_t>(collector::cycles)}; }
Arg gc_nodes_cycles(const Arg*) { return Arg{static_cast<int32_t>(collector::node_compactions)}; }

const Cell* qelbin_encode(Cell* const* args) {
    // The second argument's logic value selects the compact encoding.
    const node_t n = qelbin::encode(args[0], logic_value(*args[1]) != 0);
    const Cell c{TYPE_BINARY, 0, n, 0};
    return stack::push(&c);
}

// A file or a URL is read whole first. The bytes are copied out of the
// binary: the reader allocates, which may move its buffer.
const Cell* qelbin_decode(Cell* const* args) {
    const Cell payload = *args[0];
    std::vector<uint8_t> bytes;
    switch (cell::type_of(&payload)) {
        case TYPE_FILE: bytes = file_io::read_bytes(&payload); break;
        case TYPE_URL: {
            if (!url_http::is_http(&payload)) err::raise(err::INVALID_DATA, &payload);
            // Only the third refinement slot is set, to 0, which asks url_http::read for a binary
            // result (the /binary noted on this line).
            const int32_t refinements[] = {-1, -1, 0, -1, -1, -1};  // /binary
            // The binary read from the URL lives on the stack only until its bytes are copied; the
            // scope of held ends with the case.
            const stack::TopSaved held;
            Cell url = payload;
            bytes = binary::copy_bytes(url_http::read(&url, refinements));
            break;
        }
        case TYPE_BINARY: bytes = binary::copy_bytes(&payload); break;
        // Any type other than file!, url! and binary! raises invalid-data, as does a url! that is
        // not http.
        default: err::raise(err::INVALID_DATA, &payload);
    }
    // A payload of 10 bytes or fewer is refused with invalid-data before decode is tried.
    if (bytes.size() <= 10) err::raise(err::INVALID_DATA, &payload);
    const Cell value = qelbin::decode(bytes.data(), bytes.size(), &payload);
    return stack::push(&value);
}

// Routines that live in fields of the system object rather than in words.
constexpr std::string_view FIELD_ROOT = "system/";
// The test compares the name's first seven characters. Names shorter than "system/" compare
// whatever part they have and fail, so "set-quiet" is a word while "system/state/GC/active?" is a
// field.
bool is_field(const char* name) { return std::string_view(name).substr(0, FIELD_ROOT.size()) == FIELD_ROOT; }

}  // namespace

// Every type test gets the same spec and reads the argument's type. Each entry sets the cells slot
// and leaves the converting one null.
#define TYPE_TEST(name, type) \
    {name, "\"Returns true if the value is this type\" value [any-type!] return: [logic!]", WRITES_RESULT, nullptr, \
     &type_test<type>}
// The name literal is pasted in twice: "any-function" yields the word any-function? and the
// description "any type of any-function".
#define TYPESET_TEST(name, index)                                                                                  \
    {name "?", "\"Returns true if the value is any type of " name "\" value [any-type!] return: [logic!]",          \
     WRITES_RESULT, nullptr, &typeset_test<index>}
// Expands to the spec text shared by the five image encoders, with the format name put into its
// description.
#define IMAGE_ENCODE_SPEC(format)                                                                    \
    "\"Encodes an image as a " format " file\" img [image!] where [none! binary! file!] \"Where to put the " \
    "bytes; none for a new binary\" return: [binary! file!]"

// The evaluator's own segment.
const Entry own[] = {
    {"last-lf?", "\"Internal Use Only\" return: [logic!]", TYPE_LOGIC, &last_lf, nullptr},
    {"quit-return", "\"Stops evaluation and exits the program with a given status\" status [integer!] \"Process termination value to return\"", WRITES_RESULT,
     &quit_return, nullptr},
    TYPESET_TEST("any-function", 2),
    {"exists?", "\"Returns TRUE if the file exists\" path [file!] return: [logic!]", WRITES_RESULT, nullptr,
     &exists_q},
    {"create-dir", "\"Create the given directory\" path [file!]", WRITES_RESULT, nullptr, &create_dir},
    {"set-quiet", "\"Set an object's field to a value without triggering eventual object's events\" word [any-type!] value [any-type!] return: [any-type!]", WRITES_RESULT, nullptr, &set_quiet},
    {"set-slot-quiet", "\"Set a value in series without triggering eventual owner's events\" series [any-type!] value [any-type!]", WRITES_RESULT, nullptr, &set_slot_quiet},
    {"shift-right", "\"Shift bits to the right\" data [integer!] bits [integer!]", TYPE_INTEGER, &shift_right, nullptr},
    {"shift-left", "\"Shift bits to the left\" data [integer!] bits [integer!]", TYPE_INTEGER, &shift_left, nullptr},
    {"shift-logical", "\"Shift bits to the right (unsigned)\" data [integer!] bits [integer!]", TYPE_INTEGER, &shift_logical, nullptr},
    {"get-current-dir", "\"Returns the platform's current directory for the process\"", WRITES_RESULT, nullptr, &get_current_dir},
    {"set-current-dir", "\"Sets the platform's current process directory\" path [file!]", WRITES_RESULT, nullptr, &set_current_dir},
    {"os-info", "\"Returns detailed operating system version information\"", WRITES_RESULT, nullptr, &os_info},
    {"as-color", "\"Combine R, G and B values into a tuple\" r [integer!] g [integer!] b [integer!]", WRITES_RESULT, nullptr, &as_color},
    {"as-ipv4", "\"Combine a, b, c and d values into a tuple\" a [integer!] b [integer!] c [integer!] d [integer!]", WRITES_RESULT, nullptr, &as_ipv4},
    {"as-rgba", "\"Combine R, G, B and A color components into a tuple\" r [integer!] g [integer!] b [integer!] a [integer!]", WRITES_RESULT, nullptr, &as_ipv4},
    {"count-chars", "\"Count UTF-8 encoded characters between two positions in a binary series\" start [binary!] pos [binary!] return: [integer!]", WRITES_RESULT, nullptr, &count_chars},
    {"stack-size?", "return: [integer!]", TYPE_INTEGER, &stack_size, nullptr},
    {"pick-stack", "idx [integer!]", WRITES_RESULT, nullptr, &pick_stack},
    {"frame-index?", "return: [integer!]", TYPE_INTEGER, &frame_index, nullptr},
    {"collect-calls", "blk [block!]", WRITES_RESULT, nullptr, &collect_calls},
    {"tracing?", "", TYPE_LOGIC, &tracing_q, nullptr},
    {"_set-tracing", "\"Internal Use Only\" on [logic!]", WRITES_RESULT, nullptr, &set_tracing},
    {"write-stdout", "\"Write data to STDOUT\" data [any-type!]", WRITES_RESULT, nullptr, &write_stdout},
    TYPE_TEST("bitset?", TYPE_BITSET), TYPE_TEST("binary?", TYPE_BINARY), TYPE_TEST("block?", TYPE_BLOCK),
    TYPE_TEST("char?", TYPE_CHAR), TYPE_TEST("email?", TYPE_EMAIL), TYPE_TEST("file?", TYPE_FILE),
    TYPE_TEST("float?", TYPE_FLOAT), TYPE_TEST("get-path?", TYPE_GET_PATH), TYPE_TEST("get-word?", TYPE_GET_WORD),
    TYPE_TEST("hash?", TYPE_HASH), TYPE_TEST("integer?", TYPE_INTEGER), TYPE_TEST("issue?", TYPE_ISSUE),
    TYPE_TEST("lit-path?", TYPE_LIT_PATH), TYPE_TEST("lit-word?", TYPE_LIT_WORD), TYPE_TEST("logic?", TYPE_LOGIC),
    TYPE_TEST("map?", TYPE_MAP), TYPE_TEST("none?", TYPE_NONE), TYPE_TEST("pair?", TYPE_PAIR),
    TYPE_TEST("paren?", TYPE_PAREN), TYPE_TEST("path?", TYPE_PATH), TYPE_TEST("percent?", TYPE_PERCENT),
    TYPE_TEST("refinement?", TYPE_REFINEMENT), TYPE_TEST("set-path?", TYPE_SET_PATH),
    TYPE_TEST("set-word?", TYPE_SET_WORD), TYPE_TEST("string?", TYPE_STRING), TYPE_TEST("tag?", TYPE_TAG),
    TYPE_TEST("time?", TYPE_TIME), TYPE_TEST("typeset?", TYPE_TYPESET), TYPE_TEST("tuple?", TYPE_TUPLE),
    TYPE_TEST("unset?", TYPE_UNSET), TYPE_TEST("url?", TYPE_URL), TYPE_TEST("word?", TYPE_WORD),
    TYPE_TEST("image?", TYPE_IMAGE), TYPE_TEST("date?", TYPE_DATE), TYPE_TEST("money?", TYPE_MONEY),
    TYPE_TEST("ref?", TYPE_REF), TYPE_TEST("point2D?", TYPE_POINT2D), TYPE_TEST("point3D?", TYPE_POINT3D),
    TYPE_TEST("handle?", TYPE_HANDLE), TYPE_TEST("error?", TYPE_ERROR), TYPE_TEST("action?", TYPE_ACTION),
    TYPE_TEST("native?", TYPE_NATIVE), TYPE_TEST("datatype?", TYPE_DATATYPE), TYPE_TEST("function?", TYPE_FUNCTION),
    TYPE_TEST("object?", TYPE_OBJECT), TYPE_TEST("op?", TYPE_OP), TYPE_TEST("routine?", TYPE_ROUTINE),
    TYPE_TEST("vector?", TYPE_VECTOR),
    TYPESET_TEST("any-list", 0), TYPESET_TEST("any-block", 1), TYPESET_TEST("any-object", 3),
    TYPESET_TEST("any-path", 4), TYPESET_TEST("any-string", 5), TYPESET_TEST("any-word", 6),
    TYPESET_TEST("series", 7), TYPESET_TEST("number", 8), TYPESET_TEST("immediate", 9), TYPESET_TEST("scalar", 10),
    TYPESET_TEST("all-word", 11), TYPESET_TEST("any-point", 12), TYPESET_TEST("planar", 13),
    {"read-clipboard",
     "\"Return the contents of the system clipboard\" return: [any-type!] \"false on failure, none if empty, "
     "otherwise: string!, block! of files!, or an image!\"",
     WRITES_RESULT, nullptr, &clipboard_io::read_routine},
    {"write-clipboard",
     "\"Write content to the system clipboard\" data [any-type!] \"string!, block! of files!, an image! or none!\" "
     "return: [logic!] \"indicates success\"",
     WRITES_RESULT, nullptr, &clipboard_io::write_routine},
    {"decode-image", "\"Decodes a BMP, PNG, GIF, JPEG or TIFF file\" data [binary! file!] return: [image! none!]",
     WRITES_RESULT, nullptr, &image_io::decode_routine},
    {"encode-png", IMAGE_ENCODE_SPEC("PNG"), WRITES_RESULT, nullptr, &image_io::encode_routine<image_codec::Format::Png>},
    {"encode-jpeg", IMAGE_ENCODE_SPEC("JPEG"), WRITES_RESULT, nullptr, &image_io::encode_routine<image_codec::Format::Jpeg>},
    {"encode-bmp", IMAGE_ENCODE_SPEC("BMP"), WRITES_RESULT, nullptr, &image_io::encode_routine<image_codec::Format::Bmp>},
    {"encode-gif", IMAGE_ENCODE_SPEC("GIF"), WRITES_RESULT, nullptr, &image_io::encode_routine<image_codec::Format::Gif>},
    {"encode-tiff", IMAGE_ENCODE_SPEC("TIFF"), WRITES_RESULT, nullptr, &image_io::encode_routine<image_codec::Format::Tiff>},
    {"system/state/interpreted?", "\"Return TRUE if called from the interpreter\" return: [logic!]", WRITES_RESULT,
     nullptr, &interpreted_q},
    {"system/state/GC/active?", "return: [logic!]", TYPE_LOGIC, &gc_active, nullptr},
    {"system/state/GC/series-cycles", "return: [integer!]", TYPE_INTEGER, &gc_series_cycles, nullptr},
    {"system/state/GC/nodes-cycles", "return: [integer!]", TYPE_INTEGER, &gc_nodes_cycles, nullptr},
    {"system/codecs/qelbin/encode*", "data [any-type!] compact? [logic!] return: [binary!]", WRITES_RESULT, nullptr,
     &qelbin_encode},
    {"system/codecs/qelbin/decode", "payload [any-type!]", WRITES_RESULT, nullptr, &qelbin_decode},
    {"_do-top", "\"Internal Use Only\" code [block!]", WRITES_RESULT, nullptr, &interp::do_top},
    {"json-decode", "\"Decodes JSON text: [value], [name name] or [line mark last-lf]\" text [string!] return: [block!]",
     WRITES_RESULT, nullptr, &json_io::decode_routine},
    {"json-encode", "\"Encodes data as JSON text; none when they hold themselves\" data [any-type!] indent [string! none!] "
     "ascii [logic! none!] return: [string! none!]",
     WRITES_RESULT, nullptr, &json_io::encode_routine},
    {"csv-split",
     "\"Reads the rows of CSV text: [rows names longest outcome]\" text [string!] delimiter [char! string!] "
     "quote [char!] trim [any-type!] header [any-type!] ignore-empty [any-type!] strict [any-type!] "
     "flat [any-type!] return: [block!]",
     WRITES_RESULT, nullptr, &csv_io::split_routine},
    {"csv-line", "\"Appends a row to CSV text as one line\" out [string!] row [block!] delimiter [char! string!] "
     "quote [char!] return: [string!]",
     WRITES_RESULT, nullptr, &csv_io::line_routine},
    {"split-pieces", "\"Cuts text into the pieces between its delimiters\" series [any-string!] dlm [string! char! bitset!] "
     "return: [block!]",
     WRITES_RESULT, nullptr, &split_io::pieces_routine},
    {"collect-bind", "\"Binds the keep and collected words of a body, at any depth, to the context of the second\" "
     "body [block!] keep [word!] collected [word!] return: [block!]",
     WRITES_RESULT, nullptr, &collect_io::bind_routine},
    {"reduce-join", "\"Reduces the block and joins its values\" block [block!]", WRITES_RESULT, nullptr,
     &join_io::reduce_join_routine},
};
#undef TYPE_TEST
#undef TYPESET_TEST
#undef IMAGE_ENCODE_SPEC

namespace {

// A registered table of entries, its length and an optional start hook that init runs.
struct SegmentSlot {
    const Entry* entries;
    uint32_t count;
    void (*start)();
};

// Only the evaluator's own table is filled here; the other slots hold zero entries and no hook
// until register_segment fills them.
SegmentSlot segments[SEGMENTS] = {{own, sizeof own / sizeof own[0], nullptr}};

// The routine of table entry i (0-based), pushed, made from its spec in
// specs.
const Cell* push_entry(uint32_t i, const Cell* specs) {
    // Table numbers are 1-based across all segments, so entry i is number i + 1, the number also
    // stored in the routine.
    const Entry& e = *entry_of(static_cast<int32_t>(i) + 1);
    // The specs block must hold one spec for each entry, counted from its index in table order, so
    // a registered segment moves the specs of all later entries.
    const Cell spec = cells_of(series_node(*specs))[series_index(*specs) + i];
    // A spec that is not a block raises invalid-data, and validate_spec checks the block before
    // the routine is made.
    if (cell::type_of(&spec) != TYPE_BLOCK) err::raise(err::INVALID_DATA);
    function::validate_spec(&spec);
    // The routine records its table number and return type, and whether it takes cells rather than
    // converted arguments.
    return function::push_routine(&spec, nullptr, i + 1, e.returns, e.cells != nullptr);
}

}  // namespace

void register_segment(Segment segment, const Entry* entries, uint32_t count, void (*start)()) {
    // The evaluator's own segment is fixed.
    const auto at = static_cast<uint32_t>(segment);
    // The evaluator's slot and any segment value past the table are ignored without an error.
    if (segment == Segment::Evaluator || at >= SEGMENTS) return;
    segments[at] = {entries, count, start};
}

uint32_t count() {
    uint32_t n = 0;
    // The total covers every slot, including empty ones, which add 0.
    for (const SegmentSlot& s : segments) n += s.count;
    return n;
}

const Entry* entry_of(int32_t index) {
    if (index < 1) return nullptr;
    auto i = static_cast<uint32_t>(index - 1);
    for (const SegmentSlot& s : segments) {
        // The 1-based number is resolved by walking the slots in order. With slots of 3 and 5
        // entries, number 5 gives i = 4, which is past the first slot, then 1, which is the second
        // entry of the next slot. Number 0, negative numbers and numbers past the total answer
        // null.
        if (i < s.count) return &s.entries[i];
        i -= s.count;
    }
    return nullptr;
}

void init(const Cell* specs) {
    // The segments' start hooks run before any routine is made.
    for (const SegmentSlot& s : segments)
        if (s.start) s.start();
    const stack::Saved saved;
    // The typeset words are made here, once, for typeset_test to read.
    for (uint32_t i = 0; i < TYPESET_WORD_COUNT; i++) typeset_words[i] = word::make_from_cstr(TYPESET_WORDS[i]);
    const uint32_t n = count();
    for (uint32_t i = 0; i < n; i++) {
        const char* name = entry_of(static_cast<int32_t>(i) + 1)->name;
        // Names under system/ are left to install_fields; every other entry becomes the value of
        // its global word.
        if (is_field(name)) continue;
        const Cell v = *push_entry(i, specs);
        word::set(word::make_from_cstr(name), &v);
    }
}

void install_fields(const Cell* specs) {
    const stack::Saved saved;
    const uint32_t n = count();
    for (uint32_t i = 0; i < n; i++) {
        const char* name = entry_of(static_cast<int32_t>(i) + 1)->name;
        if (!is_field(name)) continue;
        const Cell v = *push_entry(i, specs);
        Cell* slot = system_object::field_at(name);
        // A system field named by the table but absent from the system object ends the process
        // with status 1, since start-up cannot go on.
        if (!slot) {
            std::fprintf(stderr, "the system object has no field %s\n", name);
            std::exit(1);
        }
        *slot = v;
    }
}

void call(const Cell* routine, const Cell* name) {
    const Cell r = *routine;
    const Cell* record = cells_of(function_body(r));
    // The third cell of the routine's body record holds its table number. A number with no entry
    // raises not-done.
    const Entry* e = entry_of(integer_value(record[2]));
    if (!e) err::raise(err::NOT_DONE);
    if (e->cells) {
        // The frame holds a cell for each entry of the argument list made
        // with the routine, in its order; the evaluated arguments are the
        // routine's. (The spec block could have been changed since.)
        const node_t list = series_node(function::arg_list_of(r));
        const uint32_t n = series::cell_count(list);
        Cell* args[MAX_ARGS];
        uint32_t k = 0;
        for (uint32_t i = 0; i < n && k < MAX_ARGS; i++) {
            const Cell& entry = cells_of(list)[i];
            if (cell::type_of(&entry) == TYPE_TYPESET && function::arg_kind(entry) == function::ArgKind::EVALUATED)
                args[k++] = stack::arg_base + i;
        }
        // Each pointer is the frame slot at the same position as its entry in the argument list.
        // Entries that are not evaluated typesets take no pointer, and at most MAX_ARGS are
        // passed.
        const Cell* answer = e->cells(args);
        // A routine that evaluates code leaves a pending exit as it is.
        if (exit_pending()) [[unlikely]] return;
        // The answer is copied out before set_last_reset, since it may point at a cell the routine
        // pushed on the stack.
        const Cell result = *answer;
        stack::set_last_reset(&result);
        return;
    }
    const node_t spec = function_spec(r);
    const uint32_t n = series::cell_count(spec);
    Arg args[MAX_ARGS];
    uint32_t k = 0, slot = 0;
    for (uint32_t i = 0; i < n && k < MAX_ARGS; i++) {
        const Cell w = cells_of(spec)[i];
        const uint32_t t = cell::type_of(&w);
        // Every name-kind cell of the spec takes a frame slot, but only plain words become
        // arguments. Other names, such as refinements, advance slot without taking an Arg.
        if (!is_name(t)) continue;
        const Cell* value = stack::arg_base + slot++;
        if (t != TYPE_WORD) continue;
        Arg& a = args[k++];
        a.i = 0;
        // An argument with no type block after it, or an empty one, is passed as 0 without a
        // check.
        if (i + 1 >= n || cell::type_of(&cells_of(spec)[i + 1]) != TYPE_BLOCK) continue;
        const Cell types = cells_of(spec)[i + 1];
        if (series::cell_count(series_node(types)) <= series_index(types)) continue;
        Cell type_word = cells_of(series_node(types))[series_index(types)];
        // Only the first cell of the type block decides the check, and it must be a word.
        if (cell::type_of(&type_word) != TYPE_WORD) err::raise(err::INVALID_TYPE_SPEC, &type_word);
        const Cell type = *word::get(&type_word);
        const uint32_t vt = cell::type_of(value);
        // A typeset must hold the value's type, and a datatype must equal it; a word bound to
        // anything else lets every value through.
        const bool ok = cell::type_of(&type) == TYPE_TYPESET ? typeset::has(&type, vt)
                        : cell::type_of(&type) == TYPE_DATATYPE ? datatype_id(type) == vt
                                                                : true;
        if (!ok) {
            // The error names the called word (or none), the value's datatype and the argument as
            // a plain word.
            const Cell call_name = name && cell::type_of(name) == TYPE_WORD ? *name : shared::none;
            const Cell dt{TYPE_DATATYPE, vt, 0, 0};
            Cell arg = w;
            cell::set_type(&arg, TYPE_WORD);
            err::raise(err::EXPECT_ARG, &call_name, &dt, &arg);
        }
        // A float! fills the float member, a logic! gives 1 or 0, and any other type is read as an
        // integer.
        if (vt == TYPE_FLOAT) a.f = cell::get_double(value);
        else if (vt == TYPE_LOGIC) a.i = logic_value(value) ? 1 : 0;
        else a.i = integer_value(value);
    }
    const Arg out = e->convert(args);
    switch (e->returns) {
        // The converted answer is put into the result cell according to the entry's return type:
        // non-zero is true for logic!, and the int member is stored as the payload for integer!.
        case TYPE_LOGIC: stack::set_last_reset(&logic_cell(out.i != 0)); break;
        case TYPE_INTEGER: {
            const Cell c{TYPE_INTEGER, 0, static_cast<uint32_t>(out.i), 0};
            stack::set_last_reset(&c);
            break;
        }
        case TYPE_FLOAT: {
            Cell c{TYPE_FLOAT, 0, 0, 0};
            cell::put_double(&c, out.f);
            stack::set_last_reset(&c);
            break;
        }
        // Any other return type, such as WRITES_RESULT, keeps the first cell of the frame as the
        // result.
        default: stack::keep_first(); break;
    }
}

}  // namespace routines
}  // namespace qel
