// string!: the buffer discipline shared by every text type, the helpers the
// runtime uses to build text, and the slots that make, convert, form, mold,
// compare and address a string. Searching lives in string_search.cpp, the
// modifying actions in string_modify.cpp; this file registers all of them.
//
// Sizes are computed in 64 bits and refused above what a 32-bit process
// could address (internal no-memory), so a huge /dup or a long text can
// never wrap into a small allocation that is then overrun.
#include "datatypes/string.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/fills.hpp"
#include "datatypes/series.hpp"
#include "datatypes/float_text.hpp"
#include "datatypes/string_modify.hpp"
#include "datatypes/string_search.hpp"
#include "runtime/stack.hpp"
#include "runtime/entry.hpp"
#include "runtime/errors.hpp"
#include "runtime/lowprint.hpp"
#include "runtime/memory.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"

namespace qel::string {

namespace {

// Above this many bytes a buffer could not exist in a 32-bit process (the
// buffer header and rounding must still fit in 32 bits after it).
constexpr uint64_t MAX_BUFFER_BYTES = 0x7FFFFF00;

}  // namespace

// The byte span from head to tail divided by the unit width, so the answer counts code points
// whatever the width; the cell's index plays no part.
uint32_t total_units(const SeriesBuffer* s) { return (s->tail - s->head) / width(s); }

// ---- units and sizes ----------------------------------------------------------

uint32_t width(const SeriesBuffer* s) {
    // Only widths 1, 2 and 4 are accepted; any other unit size ends in the internal no-switch
    // error rather than a count or a pointer built from a bad width.
    const uint32_t w = series::unit(s);
    if (w == 1 || w == 2 || w == 4) return w;
    rt::runtime_error(rt::code::NO_SWITCH, rt::here());
}

// Multiplies in 64 bits and raises no-memory on overflow or above MAX_BUFFER_BYTES. For example,
// 0x40000000 units at width 2 make 0x80000000 bytes and raise, while 1000 units at width 4 answer
// 4000.
uint32_t checked_bytes(uint64_t units, uint32_t w) {
    uint64_t bytes;
    if (__builtin_mul_overflow(units, static_cast<uint64_t>(w), &bytes) || bytes > MAX_BUFFER_BYTES)
        err::raise(err::NO_MEMORY);
    return static_cast<uint32_t>(bytes);
}

// At width 1 or 2 the code point is cut to the low 8 or 16 bits, so callers must have widened the
// buffer first. memcpy stores the unit in native byte order at any alignment.
void write_unit(uint8_t* p, uint32_t w, uint32_t cp) {
    switch (w) {
        case 1: *p = static_cast<uint8_t>(cp); break;
        case 2: {
            const uint16_t u = static_cast<uint16_t>(cp);
            std::memcpy(p, &u, 2);
            break;
        }
        case 4: std::memcpy(p, &cp, 4); break;
        default: rt::runtime_error(rt::code::NO_SWITCH, rt::here());
    }
}

// ---- reading values -------------------------------------------------------------

uint32_t clamp_index(Cell* value) {
    // Counts units by width, not bytes, and writes the clamp back into the cell, so later readers
    // of the same cell see the tail rather than the stale index.
    const uint32_t total = total_units(series::buffer_of(series_node(value)));
    if (series_index(value) > total) series_index(value) = total;
    return series_index(value);
}

// Unlike clamp_index this leaves the cell alone. With 5 units in the buffer, index 2 answers 3 and
// index 7 answers 0.
uint32_t length(const Cell* value) {
    const uint32_t total = total_units(series::buffer_of(series_node(value)));
    return series_index(value) >= total ? 0 : total - series_index(value);
}

uint32_t length_whole(const Cell* value) { return total_units(series::buffer_of(series_node(value))); }

bool is_tail(const Cell* value) { return length(value) == 0; }

// The offset counts from the buffer head, not from the cell's index; a position at or past the
// tail reads as 0.
uint32_t char_at(const Cell* value, uint32_t offset) {
    SeriesBuffer* s = series::buffer_of(series_node(value));
    const uint32_t w = width(s);
    if (offset >= total_units(s)) return 0;
    return read_unit(series::head_ptr(s) + static_cast<size_t>(offset) * w, w);
}

// ---- making and cutting -----------------------------------------------------------

Cell* make_at(Cell* cell, uint32_t capacity, uint32_t type) {
    // A capacity of 0 is raised to 1 so the buffer always exists. The new cell starts at index 0
    // with the requested type.
    const node_t n = memory::alloc_codepoints(capacity ? capacity : 1, 1);
    *cell = Cell{type, 0, n, 0};
    return cell;
}

// Empties the shared buffer itself, so every cell on it sees an empty string, and resets the unit
// bits to width 1 so later appends start narrow again.
Cell* clear_latin1(Cell* value) {
    SeriesBuffer* s = series::buffer_of(series_node(value));
    s->tail = s->head;
    s->flags = (s->flags & ~series_flag::UNIT_MASK) | 1u;
    series_index(value) = 0;
    return value;
}

// Only ever shortens: a unit count at or beyond the present length leaves the tail where it is.
// The end is computed in 64 bits before being compared.
void truncate(node_t n, uint32_t units) {
    SeriesBuffer* s = series::buffer_of(n);
    const uint64_t end = s->head + static_cast<uint64_t>(units) * width(s);
    if (s->tail > end) s->tail = static_cast<uint32_t>(end);
}

// ---- storing code points -----------------------------------------------------------

void append_char(node_t n, uint32_t cp) {
    // The buffer is widened to whatever append_width asks for before the unit is stored, so a wide
    // code point is never cut down by write_unit.
    if (cp > unicode::MAX_CODEPOINT) err::raise(err::INVALID_CHAR);
    const uint32_t need = append_width(cp);
    if (need > width(series::buffer_of(n))) unicode::widen(n, need);
    unicode::append_codepoint(n, cp);
}

// The width is ensured before the bound check, so a position at or past the tail can still widen
// the buffer while nothing is written and no error is raised.
void poke_char(node_t n, uint32_t index, uint32_t cp) {
    if (cp > unicode::MAX_CODEPOINT) err::raise(err::INVALID_CHAR);
    SeriesBuffer* s = unicode::ensure_width(n, cp);
    const uint32_t w = width(s);
    if (index >= total_units(s)) return;
    write_unit(series::head_ptr(s) + static_cast<size_t>(index) * w, w, cp);
}

// ---- concatenation -----------------------------------------------------------------

node_t concatenate(const Cell* target_in, const Cell* source_in, int32_t part, uint32_t offset, bool keep_width,
                   Mode mode) {
    // Works on local copies of both cells, so the word-to-text substitution below changes only
    // this function's view of the source.
    const Cell target = *target_in;
    Cell source = *source_in;
    if (is_all_word(cell::type_of(&source))) {
        // The symbol's cached text is shared by every word of that spelling:
        // it must never be widened on behalf of one target.
        source = Cell{TYPE_STRING, 0, symbol::get_string(word_symbol(source)), 0};
        // The symbol text is read at its own width; the loop further down converts units one by
        // one into a wider target.
        keep_width = true;
    }
    const node_t tn = series_node(target);
    const node_t sn = series_node(source);
    uint32_t tw = width(series::buffer_of(tn));
    uint32_t sw = width(series::buffer_of(sn));
    // The target is always brought up to the source width. The source is widened only when
    // keep_width is false; otherwise mismatched units are converted as they are copied.
    if (tw < sw) {
        unicode::widen(tn, sw);
        tw = sw;
    } else if (sw < tw && !keep_width) {
        unicode::widen(sn, tw);
        sw = tw;
    }
    SeriesBuffer* s = series::buffer_of(sn);
    const uint32_t s_total = total_units(s);
    // The source index is clamped to its tail, and a negative part means the whole remainder. For
    // example, 10 units from index 4 give n = 6, and part 3 gives n = 3.
    const uint32_t s_index = std::min(series_index(source), s_total);
    uint32_t n = s_total - s_index;
    if (part >= 0 && static_cast<uint32_t>(part) < n) n = static_cast<uint32_t>(part);
    // An empty run returns the target unchanged, though the widening above may already have
    // happened.
    if (n == 0) return tn;

    SeriesBuffer* t = series::buffer_of(tn);
    const uint32_t used = total_units(t);
    const uint64_t wanted = uint64_t{series_index(target)} + offset;
    // APPEND ignores the index and the offset; INSERT and OVERWRITE use index plus offset, held to
    // the used length. For example, used 8 with wanted 12 gives at = 8.
    const uint32_t at = mode == APPEND ? used : static_cast<uint32_t>(std::min<uint64_t>(wanted, used));
    const uint32_t bytes = checked_bytes(n, tw);
    // Room is reserved for used + n units in every mode, checked against the byte limit before
    // anything moves.
    const uint32_t needed = checked_bytes(static_cast<uint64_t>(used) + n, tw);
    // A unit run inserted from the target's own buffer is taken before the
    // insertion opens its gap: the value contributes what it held.
    std::vector<uint8_t> own;
    // For an insert from its own buffer, the run is copied out before memmove opens the gap;
    // otherwise the gap would shift the source units and the copy would read moved data.
    if (tn == sn && mode == INSERT) {
        const uint8_t* from = series::head_ptr(s) + static_cast<size_t>(s_index) * sw;
        own.assign(from, from + static_cast<size_t>(n) * sw);
    }
    // When head plus the needed bytes passes the allocation, growth asks for twice the need (100
    // needed asks for 200), or just the need when doubling would pass MAX_BUFFER_BYTES.
    if (static_cast<uint64_t>(t->head) + needed > t->size) {
        const uint64_t doubled = 2 * static_cast<uint64_t>(needed);
        t = memory::expand_series(t, static_cast<uint32_t>(doubled <= MAX_BUFFER_BYTES ? doubled : needed));
    }
    // head is re-read from t after the possible expansion, because the buffer may have moved.
    uint8_t* head = series::head_ptr(t);
    uint8_t* dst = head + static_cast<size_t>(at) * tw;
    // The units from at to the old tail are shifted right by the run's byte size to make the gap.
    if (mode == INSERT) std::memmove(dst + bytes, dst, static_cast<size_t>(used - at) * tw);
    // The source pointer is fetched from the buffer only now, after expansion, because a
    // self-append may have relocated the very buffer it reads from.
    const uint8_t* src = own.empty() ? series::head_ptr(series::buffer_of(sn)) + static_cast<size_t>(s_index) * sw
                                     : own.data();
    // memmove rather than memcpy, because source and target can be the same buffer.
    if (sw == tw) {
        std::memmove(dst, src, bytes);
    } else {
        for (uint32_t i = 0; i < n; i++) write_unit(dst + static_cast<size_t>(i) * tw, tw, read_unit(src + static_cast<size_t>(i) * sw, sw));
    }
    // OVERWRITE extends the tail only when the run passes it. With used 10: at 8 and n 5 give 13,
    // while at 2 and n 3 keep 10.
    const uint32_t end = mode == OVERWRITE ? std::max(at + n, used) : used + n;
    t->tail = t->head + end * tw;
    return tn;
}

// ---- digits out ----------------------------------------------------------------------

namespace {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}

// Two characters in upper case, high nibble first, with no terminator. The storage is shared by
// every call, so each call overwrites the previous answer.
const char* byte_to_hex(uint8_t byte) {
    static char pair[2];
    pair[0] = HEX_DIGITS[byte >> 4];
    pair[1] = HEX_DIGITS[byte & 15];
    return pair;
}

// Always fills eight upper-case digits into a shared static buffer. The short form skips leading
// zeros but keeps the last digit, so 0x1F gives "1F", while 0 gives the literal "00".
const char* to_hex(uint32_t value, bool short_form) {
    static char digits[9];
    for (int i = 7; i >= 0; i--) {
        digits[i] = HEX_DIGITS[value & 15];
        value >>= 4;
    }
    digits[8] = 0;
    if (!short_form) return digits;
    const char* p = digits;
    while (*p == '0' && p[1]) p++;
    return *p == '0' ? "00" : p;
}

// ---- molding ----------------------------------------------------------------------

namespace {

// The caret forms of the codes below 95; 0 where a code has none.
constexpr char CARET_CONTROLS[] = "@ABCDEFGH-/KLMNOPQRSTUVWXYZ[\\]^_";

// Codes below 32 come from the table, quote and caret map to themselves, and everything else
// answers 0, meaning no caret form.
char caret_entry(uint32_t cp) {
    if (cp < 32) return CARET_CONTROLS[cp];
    if (cp == '"') return '"';
    if (cp == '^') return '^';
    return 0;
}

// Each byte is appended as a code point of its own, which suits only plain ASCII text.
void append_ascii(node_t out, const char* s) {
    while (*s) append_char(out, static_cast<uint8_t>(*s++));
}

}  // namespace

// These code points always take the parenthesised hex form, whatever escape says. For example,
// 0x85 becomes ^(85), and with all set é becomes ^(E9).
void mold_char(node_t out, uint32_t cp, bool escape, bool all) {
    // 30 would read back as the caret of ^^, so it always goes in hex.
    if (cp == 30 || (cp >= 128 && cp <= 159) || (all && cp > 127)) {
        append_ascii(out, "^(");
        append_ascii(out, to_hex(cp, true));
        append_char(out, ')');
        return;
    }
    if (escape) {
        // Caret forms are looked up only below 95; 127 is the one other escaped code. Without
        // escape, every code point that gets past the hex test is written as is.
        if (const char e = cp < 95 ? caret_entry(cp) : 0) {
            append_char(out, '^');
            append_char(out, static_cast<uint8_t>(e));
            return;
        }
        if (cp == 127) {
            append_ascii(out, "^~");
            return;
        }
    }
    append_char(out, cp);
}

// full counts from the index to the tail. first is the index held to the buffer length. A /part
// limit cuts the run, and a negative limit molds nothing.
int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    const Cell v = *value;
    const node_t n = series_node(v);
    const uint32_t full = length(&v);
    const uint32_t first = std::min(series_index(v), length_whole(&v));
    uint32_t run = full;
    if (options.part) run = limit < 0 ? 0 : std::min<uint32_t>(full, static_cast<uint32_t>(limit));

    // One pass finds what decides the delimiters and, for braces, the first
    // opening brace without a partner: the last one that lifted the nesting
    // from zero, when the nesting never came back down. Every opening brace
    // before it is balanced, every one from it on must be escaped.
    uint32_t quotes = 0, lines = 0, depth = 0, last_open = 0;
    // Tracks only the nesting that is still open. For "a{b}c{d" the pass ends at depth 1 with
    // last_open 5, so only the second opening brace gets a caret.
    for (uint32_t i = 0; i < run; i++) {
        const uint32_t c = unicode::codepoint_at(n, first + i);
        if (c == '"') quotes++;
        else if (c == '\n') lines++;
        else if (c == '{') {
            if (depth == 0) last_open = i;
            depth++;
        } else if (c == '}' && depth > 0) {
            depth--;
        }
    }
    // Braces are chosen when there are at least three newlines or any quote in the run, or when
    // the full length from the index (not the cut run) reaches 50.
    const bool braces = lines >= 3 || quotes > 0 || full >= 50;
    if (!braces) {
        append_char(out, '"');
        for (uint32_t i = 0; i < run; i++) mold_char(out, unicode::codepoint_at(n, first + i), true, options.all);
        append_char(out, '"');
    } else {
        // When every brace was balanced, unbalanced_from is run, so no opening brace is escaped.
        const uint32_t unbalanced_from = depth > 0 ? last_open : run;
        append_char(out, '{');
        depth = 0;
        for (uint32_t i = 0; i < run; i++) {
            const uint32_t c = unicode::codepoint_at(n, first + i);
            if (c == '{') {
                // Closing braces with no counted opener before them are escaped, which covers
                // strays before and after the unbalanced point.
                if (i < unbalanced_from) depth++;
                else append_char(out, '^');
                append_char(out, c);
            } else if (c == '}') {
                if (depth < 1) append_char(out, '^');
                else depth--;
                append_char(out, c);
            } else if (c == '"') {
                // Inside braces a quote is written bare; every other code point still goes through
                // mold_char with caret escapes.
                append_char(out, c);
            } else {
                mold_char(out, c, true, options.all);
            }
        }
        append_char(out, '}');
    }
    // The remaining budget is the limit minus the run and its two delimiters, held at INT32_MIN.
    // For example, limit 10 with run 3 leaves 5.
    const int64_t left = static_cast<int64_t>(limit) - run - 2;
    return static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// Appends the text from the index in its own width (keep_width). A negative limit under part
// copies nothing.
int32_t form(const Cell* value, node_t out, bool part, int32_t limit) {
    const Cell v = *value;
    const Cell target{TYPE_STRING, 0, out, 0};
    concatenate(&target, &v, part ? std::max(limit, 0) : -1, 0, true, APPEND);
    // The budget is reduced by the full length from the index even when part cut the copy.
    const int64_t left = static_cast<int64_t>(limit) - length(&v);
    return static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// ---- comparing ----------------------------------------------------------------------

uint32_t fold(uint32_t cp) { return unicode::to_upper(cp); }

// Same asks only whether both cells share node and index. Equality with the same position answers
// 0 without scanning, except in prefix mode.
int32_t compare_values(const Cell* a, const Cell* b, CompareOp op, bool prefix) {
    const Cell x = *a;
    const Cell y = *b;
    const bool same = series_node(x) == series_node(y) && series_index(x) == series_index(y);
    if (op == CompareOp::Same) return same ? 0 : -1;
    const bool equality = is_content_equality(op);
    if (same && equality && !prefix) return 0;
    const uint32_t len1 = length(&x);
    const uint32_t len2 = length(&y);
    uint32_t n;
    if (prefix) {
        // In prefix mode an empty b matches (0) for every op but Find, which answers 1. An a
        // shorter than b fails with 1. Otherwise only len2 units are compared.
        if (len2 == 0) return op == CompareOp::Find ? 1 : 0;
        if (len1 < len2) return 1;
        n = len2;
    } else {
        // For equality ops, differing lengths answer 1 at once, a "not equal" rather than an
        // order. For ordering, an empty b also answers 1.
        if (len1 != len2 && (equality || len2 == 0)) return 1;
        n = std::min(len1, len2);
    }
    const bool folding = !is_case_sensitive(op);
    SeriesBuffer* s1 = series::buffer_of(series_node(x));
    SeriesBuffer* s2 = series::buffer_of(series_node(y));
    const uint32_t w1 = width(s1), w2 = width(s2);
    const uint8_t* p1 = series::head_ptr(s1) + static_cast<size_t>(series_index(x)) * w1;
    const uint8_t* p2 = series::head_ptr(s2) + static_cast<size_t>(series_index(y)) * w2;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c1 = read_unit(p1 + static_cast<size_t>(i) * w1, w1);
        uint32_t c2 = read_unit(p2 + static_cast<size_t>(i) * w2, w2);
        if (c1 == c2) continue;
        // Units are folded only after a raw mismatch, so case-sensitive ops compare raw units.
        if (folding) {
            c1 = fold(c1);
            c2 = fold(c2);
            if (c1 == c2) continue;
        }
        return c1 > c2 ? 1 : -1;
    }
    if (prefix) return 0;
    // A shared prefix is decided by length: "ab" against "abc" answers -1.
    return len1 > len2 ? 1 : len1 == len2 ? 0 : -1;
}

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    const bool loose = op == CompareOp::Equal || op == CompareOp::NotEqual;
    // Different types answer -2, except for Equal and NotEqual when b is any string type.
    if (cell::type_of(a) != cell::type_of(b) && !(is_any_string(cell::type_of(b)) && loose)) return -2;
    return compare_values(a, b, op);
}

// ---- make and to ----------------------------------------------------------------------

Cell refinement_word(const Cell* refinement) {
    // The copy keeps the refinement's symbol but takes the word type and drops the new-line flag.
    Cell w = *refinement;
    cell::set_type(&w, TYPE_WORD);
    w.header &= ~cell_flag::NEW_LINE;
    return w;
}

namespace {

// binary! reaches make and to through inheritance until it has slots of its
// own; then its own conversion decides. Without one, the UTF-8 form of the
// formed value is the natural binary of a text.
Cell* to_binary(Cell* proto, Cell* spec, bool making) {
    // Binary's own TO slot is used whenever it is set and is not this file's to; only then does
    // the fallback below apply.
    const auto own = datatype::action<datatype::TO>(TYPE_BINARY);
    if (own && own != &string::to) return own(proto, spec, TYPE_BINARY);
    Cell* r = stack::push_slot();
    *r = Cell{TYPE_UNSET, 0, 0, 0};
    const uint32_t st = cell::type_of(spec);
    // Only make with an integer spec allocates an empty binary of that capacity; a negative
    // integer is out of range.
    if (making && st == TYPE_INTEGER) {
        if (integer_value(spec) < 0) err::raise(err::OUT_OF_RANGE, spec);
        *r = Cell{TYPE_BINARY, 0, memory::alloc_bytes(integer_value(spec)), 0};
        return r;
    }
    // The spec is formed into a temporary string, then converted to UTF-8. pop_n removes that
    // slot, leaving r on top.
    Cell* text = stack::push_slot();
    make_at(text, 16);
    if (is_any_string(st)) form(spec, series_node(text), false, INT32_MAX);
    else actions::form(spec, series_node(text), false, INT32_MAX);
    const node_t bytes = unicode::to_utf8(text, -1);
    *r = Cell{TYPE_BINARY, 0, bytes, 0};
    stack::pop_n(1);
    return r;
}

}  // namespace

// A none spec is refused for every target type with bad-to-arg, naming the target datatype.
Cell* to(Cell* proto, Cell* spec, uint32_t type) {
    if (type == TYPE_BINARY) return to_binary(proto, spec, false);
    const uint32_t st = cell::type_of(spec);
    if (st == TYPE_NONE) {
        const Cell t = datatype_cell(type);
        err::raise(err::BAD_TO_ARG, &t, spec);
    }
    Cell* r = stack::push_slot();
    *r = Cell{TYPE_UNSET, 0, 0, 0};
    if (is_block_paren_or_hash(st)) {
        make_at(r, 16, TYPE_STRING);
        // Block, paren and hash specs are appended as one whole value, with no part limit, no only
        // and a dup count of 1.
        append(r, spec, -1, false, 1);
    } else if (is_any_string(st)) {
        // Strings are copied from their clamped index, so the result holds only the tail part.
        const uint32_t from = std::min(series_index(spec), length_whole(spec));
        const node_t copy = series::copy_part(series_node(spec), from, length(spec));
        *r = Cell{TYPE_STRING, 0, copy, 0};
    } else if (st == TYPE_REFINEMENT) {
        make_at(r, 16, TYPE_STRING);
        // A refinement is formed for string! and molded for the other text types.
        if (type == TYPE_STRING) actions::form(spec, series_node(r), false, INT32_MAX);
        else actions::mold(spec, series_node(r), datatype::MoldOptions{}, INT32_MAX, 0);
    } else if (st == TYPE_BINARY) {
        SeriesBuffer* s = series::buffer_of(series_node(spec));
        const uint32_t total = s->tail - s->head;
        const uint32_t from = std::min(series_index(spec), total);
        const uint8_t* start = series::head_ptr(s) + from;
        // Invalid UTF-8 raises with a binary copy that runs from the first bad byte to the tail,
        // so the error shows where decoding failed.
        if (const uint8_t* bad = unicode::find_invalid_utf8(start, start + (total - from))) {
            const uint32_t at = static_cast<uint32_t>(bad - series::head_ptr(s));
            *r = Cell{TYPE_BINARY, 0, series::copy_part(series_node(spec), at, total - at), 0};
            err::raise(err::INVALID_UTF8, r);
        }
        const unicode::Loaded text =
            unicode::load_utf8_series(series_node(spec), s->head + from, total - from, 0, false);
        *r = Cell{TYPE_STRING, 0, text.node, 0};
    } else {
        make_at(r, 16, TYPE_STRING);
        actions::form(spec, series_node(r), false, INT32_MAX);
    }
    // Every branch ends retyped to the requested type with index 0.
    cell::set_type(r, type);
    series_index(r) = 0;
    return r;
}

Cell* make(Cell* proto, Cell* spec, uint32_t type) {
    const uint32_t st = cell::type_of(spec);
    // Money is refused for binary!; any other spec goes to to_binary with making set, so an
    // integer spec becomes a capacity.
    if (type == TYPE_BINARY) {
        if (st == TYPE_MONEY) {
            const Cell t = datatype_cell(TYPE_BINARY);
            err::raise(err::BAD_MAKE_ARG, &t, spec);
        }
        return to_binary(proto, spec, true);
    }
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        int64_t size;
        if (st == TYPE_INTEGER) {
            size = integer_value(spec);
        } else {
            // Floats inside the 32-bit range truncate toward zero, so 3.7 makes capacity 3 and
            // -0.5 makes 0.
            const double d = cell::get_double(spec);
            // Written so that NaN fails too.
            if (!(d > -2147483649.0 && d < 2147483648.0)) err::raise(err::OUT_OF_RANGE, spec);
            size = static_cast<int64_t>(d);
        }
        // A negative size is out of range. A size of 0 still gets a one-unit buffer through
        // make_at.
        if (size < 0) err::raise(err::OUT_OF_RANGE, spec);
        Cell* r = stack::push_slot();
        *r = Cell{TYPE_UNSET, 0, 0, 0};
        return make_at(r, static_cast<uint32_t>(size), type);
    }
    return to(proto, spec, type);
}

// ---- path access ----------------------------------------------------------------------

Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    // Path keys match with the step's own case sensitivity.
    return series_type::eval_path_by(value, step, &find, &select, {.case_sensitive = step.case_sensitive});
}

void fill(datatype::Record& r) {
    // The general value slots are set first and the series actions after them, then the listed
    // slots are cleared last so nothing set earlier survives for them.
    fill_value_slots(r, {&make, &to, &form, &mold, &compare});
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    datatype::set_slot<datatype::FIND>(r, &find);
    datatype::set_slot<datatype::SELECT>(r, &select);
    datatype::set_slot<datatype::SORT>(r, &sort);
    datatype::set_slot<datatype::APPEND>(r, &append);
    datatype::set_slot<datatype::CHANGE>(r, &change);
    datatype::set_slot<datatype::INSERT>(r, &insert);
    datatype::set_slot<datatype::SWAP>(r, &swap);
    datatype::set_slot<datatype::TAKE>(r, &take);
    datatype::set_slot<datatype::TRIM>(r, &trim);
    // Not text operations: a string answers them with the unsupported-action
    // error rather than with series! behaviour.
    r.actions[datatype::SET_PATH] = nullptr;
    // Every slot numbered from ABSOLUTE through XOR_T is cleared, so this relies on those slots
    // being contiguous; the same holds for CREATE through DELETE and OPEN through WRITE.
    for (uint32_t s = datatype::ABSOLUTE; s <= datatype::XOR_T; s++) r.actions[s] = nullptr;
    r.actions[datatype::PUT] = nullptr;
    for (uint32_t s = datatype::CREATE; s <= datatype::DELETE; s++) r.actions[s] = nullptr;
    for (uint32_t s = datatype::OPEN; s <= datatype::WRITE; s++) r.actions[s] = nullptr;
}

}  // namespace qel::string
