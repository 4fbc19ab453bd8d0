// series!: the actions shared by every series type (see series.hpp).
//
// Elements are handled as units of the buffer's width (1, 2 or 4 bytes for
// text and binary, 16 for cells), converted to bytes by shifting, so one
// routine serves blocks and strings alike. Every change goes through the
// owner reports and keeps a hash! index current. Buffer addresses are
// re-read through the node after anything that may allocate or run user
// code (the owner reports call change handlers).
#include "datatypes/series.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/vector.hpp"
#include "runtime/actions.hpp"
#include "runtime/block_code.hpp"
#include "runtime/random.hpp"
#include "runtime/stack.hpp"
#include "runtime/checks.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtab.hpp"
#include "runtime/memory.hpp"
#include "runtime/murmur3.hpp"
#include "runtime/owner.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel {

namespace {

// Supplies the series actions that fill installs in a datatype's action table: navigation and
// queries, pick and poke, clear, remove, reverse, take, copy, move, random, reflect and modify.
// Positions are unit indexes: the index helpers clamp or adjust them against the total length, and
// the anonymous helpers turn them into addresses, open or close gaps and push elements. Each
// mutating action validates its arguments, builds a Report (which may run handlers), re-measures
// the series, edits the buffer, repairs any hash! index and then calls report.after. take without
// /part fills a single reusable scratch series instead of allocating a new one.
SeriesBuffer* buf(const Cell* v) { return series::buffer_of(series_node(v)); }
// The shift turning a unit count into bytes, for example 1 for a 2-byte string or 4 for 16-byte
// cells.
uint32_t shift_of(const Cell* v) { return series::log2_unit(buf(v)); }
// The index is widened to size_t before shifting, so a large unit index times the width cannot
// wrap in 32 bits.
uint8_t* unit_ptr(const Cell* v, uint32_t i) { return series::head_ptr(buf(v)) + (static_cast<size_t>(i) << shift_of(v)); }

// Only the low 32 bits of v are kept, as a signed value in the cell's value word.
Cell integer_cell(int64_t v) { return Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(static_cast<int32_t>(v)), 0}; }

// Builds a word from the refinement name and raises the invalid-refinement error with it and the
// value; it never returns.
[[noreturn]] void bad_refine(const char* refinement, const Cell* value) {
    const Cell w = *word::make_from_cstr(refinement);
    err::raise(err::INVALID_REFINE_ARG, &w, value);
}

// A hash! whose index node is 0 counts as having no index, so the index upkeep below passes it by.
bool is_hash(const Cell* v) { return cell::type_of(v) == TYPE_HASH && hash_index_node(v) != 0; }

// Stored positions of a hash! index after count cells at position moved by
// offset; a declined shift means the whole index is built again.
void shift_hash(const Cell* v, int32_t offset, uint32_t position, uint32_t count, bool removed) {
    // Series without an index have no stored positions to adjust.
    if (!is_hash(v)) return;
    if (hashtab::shift_positions(hash_index_node(v), offset, position, count, removed))
        hashtab::rebuild(hash_index_node(v), series_type::total_length(v));
}

// The scratch series that receives the one element a take without /part
// removes: the caller turns it into the element at once, so one buffer,
// kept in the root block, serves every such take. Registration resets it,
// since a registration means fresh memory.
uint32_t scratch_slot = 0;  // 1-based cell of the root block, 0 when not made

node_t scratch(uint32_t unit) {
    // On first use a 16-byte binary is appended to the root block, and its 1-based slot is the
    // block's new length.
    if (!scratch_slot) {
        const node_t n = memory::alloc_bytes(16);
        *series::reserve_cell(&root_cell) = Cell{TYPE_BINARY, 0, n, 0};
        scratch_slot = series::length_of(&root_cell);
    }
    // The cell is read through the root block's node on every call, so a root block moved by the
    // reserve above is still read correctly.
    const node_t n = series_node(series::cells_of(series_node(root_cell))[scratch_slot - 1]);
    SeriesBuffer* s = series::buffer_of(n);
    // Only the unit-width bits change, so bytes copied from the source read back at the same
    // width.
    s->flags = (s->flags & ~series_flag::UNIT_MASK) | unit;
    // Head and tail both 0 leave the scratch buffer empty before the caller copies into it.
    s->head = 0;
    s->tail = 0;
    return n;
}

// Word 3 of a new series made from v: a vector! keeps its element layout
// there; the other types start without an index.
uint32_t third_word_of_copy(const Cell& v) { return cell::type_of(&v) == TYPE_VECTOR ? vector::element_type(v) : 0; }

// The byte an integer! or char! stands for when poked into a binary!
// (anything above 255 does not fit).
uint32_t byte_of(const Cell* v) {
    // A negative integer becomes a very large uint32 (-1 gives 4294967295), so it fails poke's 255
    // check like any other value that does not fit.
    return cell::type_of(v) == TYPE_CHAR ? char_code(v) : static_cast<uint32_t>(integer_value(v));
}

// A new empty series of the value's type and width on the argument stack.
Cell* push_empty_like(const Cell* value) {
    const Cell v = *value;
    Cell* out = stack::push_slot();
    // The slot is marked unset before copy_part allocates, so it holds no stale value meanwhile.
    out->header = TYPE_UNSET;
    // Copying zero units from position 0 gives an empty buffer made from the source node.
    const node_t n = series::copy_part(series_node(v), 0, 0);
    *out = Cell{cell::type_of(&v), 0, n, third_word_of_copy(v)};
    // A hash! copy needs its own index; size 1 is enough for an empty series.
    if (cell::type_of(&v) == TYPE_HASH) hash_index_node(out) = hashtab::make(1, out, hashtab::Kind::HASH, 0);
    return out;
}

// Makes room for bytes more at the tail of the buffer, doubling the
// needed size so that repeated growth stays amortised.
SeriesBuffer* grow_by(node_t n, uint64_t bytes, bool twice) {
    // Sizes are in bytes and counted from the buffer start, so the current head offset is part of
    // the need.
    SeriesBuffer* s = series::buffer_of(n);
    // Computed in 64 bits so that tail plus a large request cannot wrap before the limit check.
    const uint64_t need = static_cast<uint64_t>(s->tail) + bytes;
    if (need > UINT32_MAX - memory::BUFFER_OVERHEAD - 16) err::raise(err::NO_MEMORY);
    // If it fits in the current allocation, the buffer is answered unmoved.
    if (need <= s->size) return s;
    if (s->flags & series_flag::FIXED) err::raise(err::LIMIT_HIT);
    // Example: head 0, tail 100, 20 bytes asked, size 110: need and used are 120, and with twice
    // the buffer is expanded to 240.
    const uint64_t used = need - s->head;
    uint64_t size = twice ? 2 * used : used;
    // If doubling would pass the limit, only the exact amount is asked for.
    if (size > UINT32_MAX - memory::BUFFER_OVERHEAD - 16) size = used;
    return memory::expand_series(s, static_cast<uint32_t>(size));
}

// Opens a gap of count units at unit position pos (growing the buffer)
// and answers its address.
uint8_t* open_gap(const Cell* v, uint32_t pos, uint32_t count, bool twice) {
    // block_code is told of the change before any byte moves.
    block_code::changed(series_node(v));
    const uint32_t shift = shift_of(v);
    // expand_series may move the buffer, so the address is taken from the returned buffer, not
    // from an earlier pointer.
    SeriesBuffer* s = grow_by(series_node(v), static_cast<uint64_t>(count) << shift, twice);
    uint8_t* at = series::head_ptr(s) + (static_cast<size_t>(pos) << shift);
    // Everything from pos to the tail moves up by the gap; memmove because the ranges overlap.
    std::memmove(at + (static_cast<size_t>(count) << shift), at, static_cast<size_t>(series::tail_ptr(s) - at));
    // The tail is kept in bytes, so the unit count is shifted before adding.
    s->tail += count << shift;
    return at;
}

// Removes count units at unit position pos, closing the gap.
void close_gap(const Cell* v, uint32_t pos, uint32_t count) {
    const uint32_t shift = shift_of(v);
    SeriesBuffer* s = buf(v);
    // block_code is told of the change before the units are dropped.
    block_code::changed(s);
    uint8_t* at = series::head_ptr(s) + (static_cast<size_t>(pos) << shift);
    uint8_t* end = at + (static_cast<size_t>(count) << shift);
    // The units after the removed ones slide down over them; nothing is reallocated.
    std::memmove(at, end, static_cast<size_t>(series::tail_ptr(s) - end));
    s->tail -= count << shift;
}

// The element at a unit position as a value pushed on the argument stack
// (blocks answer a copy of the cell).
Cell* push_element(const Cell* v, uint32_t i) {
    const uint32_t t = cell::type_of(v);
    // Block elements are 16-byte cells and are pushed as they are.
    if (is_block_like(t)) return stack::push(reinterpret_cast<Cell*>(unit_ptr(v, i)));
    if (t == TYPE_BINARY) {
        const Cell byte = integer_cell(*unit_ptr(v, i));
        return stack::push(&byte);
    }
    if (is_any_string(t)) {
        // unit_at reads the code point at index i according to the string's current unit width.
        const uint32_t cp = unicode::unit_at(series::head_ptr(buf(v)), i, series::unit(buf(v)));
        Cell* c = stack::push_slot();
        *c = Cell{TYPE_CHAR, 0, cp, 0};
        return c;
    }
    // Vectors decode their numeric element in vector::push_element.
    if (t == TYPE_VECTOR) return vector::push_element(v, i);
    // Any other series type, such as image!, has no element form here.
    err::raise(err::NOT_DONE);
}

}  // namespace

namespace series_type {

// ---- index arithmetic ------------------------------------------------------------

bool at_tail(const Cell* value) {
    // Index is turned into bytes in 64 bits and counted from head; an index past the tail also
    // counts as at the tail.
    SeriesBuffer* s = series::buffer_of(series_node(value));
    const uint64_t offset = static_cast<uint64_t>(series_index(value)) << series::log2_unit(s);
    return s->head + offset >= s->tail;
}

// The index moves only when the target stays within 0 to total; otherwise it is left as it was.
// Example: index 3, total 5, n 4 gives 7, so no move, and true is answered.
bool skip_by(Cell* value, int32_t n) {
    const int64_t total = total_length(value);
    const int64_t to = static_cast<int64_t>(series_index(value)) + n;
    if (to >= 0 && to <= total) series_index(value) = static_cast<uint32_t>(to);
    return to >= total;
}

// Reads the series from the first argument and the offset from the next one; base is 1 for the
// 1-based at and 0 for skip.
uint32_t offset_index(int32_t base) {
    const Cell* v = stack::arg_base;
    const Cell* offset = v + 1;
    if (cell::type_of(offset) != TYPE_INTEGER) err::raise(err::INVALID_ARG, offset);
    const int32_t off = integer_value(offset);
    // A non-positive offset drops the base, so with index 2: at 3 gives 4, at 0 gives 2 and at -1
    // gives 1.
    if (off <= 0) base = 0;
    const int64_t to = static_cast<int64_t>(series_index(v)) + off - base;
    // The result is clamped to 0 through total_length, so moving past either end stops there.
    return static_cast<uint32_t>(std::clamp<int64_t>(to, 0, total_length(v)));
}

// Counts units from head or from the current index; an index left past the tail by shrinking is
// pulled back to the tail and 0 is answered.
uint32_t length_from(Cell* value, bool from_head) {
    const uint32_t total = total_length(value);
    const uint32_t start = from_head ? 0 : series_index(value);
    if (total >= start) return total - start;
    series_index(value) = total;
    return 0;
}

// ---- types -------------------------------------------------------------------------

bool is_series(uint32_t t) {
    // image! counts as a series here even though several actions below raise NOT_DONE for it.
    return is_block_like(t) || is_any_string(t) || t == TYPE_BINARY || t == TYPE_VECTOR || t == TYPE_IMAGE;
}

// An integer part is answered as is and may be negative; a position in the same series gives the
// distance from the series index, so series at 2 and part at 5 give 3.
int32_t part_count(const Cell* series, const Cell* part) {
    if (cell::type_of(part) == TYPE_INTEGER) return integer_value(part);
    if (cell::type_of(part) == cell::type_of(series) && series_node(part) == series_node(series)) {
        const int64_t d = static_cast<int64_t>(series_index(part)) - series_index(series);
        // The 64-bit difference is clamped into int32 range before narrowing.
        return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    }
    bad_refine("part", part);
}

int64_t part_range(Cell* series, uint32_t total, int64_t part, uint32_t& index) {
    // A non-negative part is limited to the units left from index.
    if (part >= 0) return std::min<int64_t>(part, total - index);
    // A negative part counts back from index: index 5 with part -2 moves both index and series to
    // 3 and answers 2.
    const int64_t back = -part;
    if (back > index) {
        // Going back past the head sets the series to its head and answers an empty range.
        series_index(series) = 0;
        return 0;
    }
    index -= static_cast<uint32_t>(back);
    series_index(series) = index;
    return back;
}

// ---- navigation and queries ------------------------------------------------------

void at() { series_index(stack::arg_base) = offset_index(1); }
// skip uses base 0, so skip 1 moves forward one unit while at 1 stays put.
void skip() { series_index(stack::arg_base) = offset_index(0); }
void back() {
    // back stops at the head instead of going negative.
    if (series_index(stack::arg_base) > 0) series_index(stack::arg_base)--;
}
void head() { series_index(stack::arg_base) = 0; }
// At the tail, skip_by refuses the move, so next stays there.
void next() { skip_by(stack::arg_base, 1); }
void tail() { series_index(stack::arg_base) = total_length(stack::arg_base); }
void head_q() { *stack::arg_base = logic_cell(series_index(stack::arg_base) == 0); }
void tail_q() { *stack::arg_base = logic_cell(at_tail(stack::arg_base)); }
// Indexes are answered 1-based, so a series at its head reports 1.
void index_q() { *stack::arg_base = Cell{TYPE_INTEGER, 0, series_index(stack::arg_base) + 1, 0}; }

// Through length_from this also pulls an index past the tail back to the tail.
int32_t length(Cell* series) { return static_cast<int32_t>(length_from(series, false)); }

// ---- pick and poke ---------------------------------------------------------------

Cell* pick(Cell* series, int32_t index, Cell*) {
    // A negative position from element_position means out of range, answered as none rather than
    // an error.
    const int64_t p = element_position(series, index);
    if (p < 0) return &shared::none;
    // For blocks the answer points into the buffer itself, not to a pushed copy.
    if (is_block_like(cell::type_of(series))) return reinterpret_cast<Cell*>(unit_ptr(series, static_cast<uint32_t>(p)));
    return push_element(series, static_cast<uint32_t>(p));
}

Cell* poke(Cell* series, int32_t index, Cell* value, Cell*) {
    const int64_t p64 = element_position(series, index);
    // Unlike pick, an out-of-range poke is an error naming the asked index.
    if (p64 < 0) {
        const Cell at = integer_cell(index);
        err::raise(err::OUT_OF_RANGE, &at);
    }
    const uint32_t p = static_cast<uint32_t>(p64);
    const uint32_t t = cell::type_of(series);
    // The value is checked before the report, so a refused store reports
    // nothing.
    if (is_any_string(t) && cell::type_of(value) != TYPE_CHAR) err::raise(err::INVALID_ARG, value);
    if (t == TYPE_BINARY) {
        const uint32_t vt = cell::type_of(value);
        // binary! takes an integer or a char whose value fits one byte.
        if ((vt != TYPE_INTEGER && vt != TYPE_CHAR)) err::raise(err::INVALID_ARG, value);
        if (byte_of(value) > 255) err::raise(err::OUT_OF_RANGE, value);
    }
    // A vector takes only values of its own element type.
    if (t == TYPE_VECTOR && cell::type_of(value) != vector::element_type(series)) err::raise(err::INVALID_ARG, value);
    if (t == TYPE_IMAGE) err::raise(err::NOT_DONE);
    // The Report is built only after every check above has passed; handlers may run here and
    // change the series.
    const Report report(series, words::w_poke, value, static_cast<int32_t>(p), 1);
    // Length is measured again after the report, so a store never goes past the tail.
    if (p >= total_length(series)) {  // a change handler shortened it
        const Cell at = integer_cell(index);
        err::raise(err::OUT_OF_RANGE, &at);
    }
    if (is_block_like(t)) {
        cell::copy(value, reinterpret_cast<Cell*>(unit_ptr(series, p)));
        // The hash index is updated for the new content at p.
        if (is_hash(series)) hashtab::put_at(hash_index_node(series), p);
    } else if (t == TYPE_BINARY) {
        *unit_ptr(series, p) = static_cast<uint8_t>(byte_of(value));
    } else if (t == TYPE_VECTOR) {
        // The store for a vector is delegated to vector::check_element with the slot address,
        // element width and element type.
        vector::check_element(unit_ptr(series, p), value, vector::width(series), vector::element_type(series));
    } else {
        const uint32_t cp = char_code(value);
        // ensure_width may widen the string so cp fits, which may move the buffer, so the buffer
        // is read again after it.
        unicode::ensure_width(series_node(series), cp);
        SeriesBuffer* s = buf(series);
        uint8_t* at = series::head_ptr(s);
        // The switch writes cp at position p in units of the current width, 1, 2 or 4 bytes.
        switch (series::unit(s)) {
            case 1: at[p] = static_cast<uint8_t>(cp); break;
            case 2: reinterpret_cast<uint16_t*>(at)[p] = static_cast<uint16_t>(cp); break;
            default: reinterpret_cast<uint32_t*>(at)[p] = cp; break;
        }
    }
    // after gets the same position and count of 1 that the report opened with.
    report.after(words::w_poked, value, static_cast<int32_t>(p), 1);
    return value;
}

// ---- clear, remove, reverse ------------------------------------------------------

Cell* clear(Cell* series) {
    const uint32_t n = length_from(series, false);
    // An empty remainder returns at once, with no report.
    if (n == 0) return series;
    const int32_t index = static_cast<int32_t>(series_index(series));
    const Report report(series, words::w_clear, nullptr, index, static_cast<int32_t>(n));
    const uint32_t at = clamp_index(series);
    // Index entries from at to the end are dropped before the tail is cut, while those positions
    // still hold their values.
    if (is_hash(series)) hashtab::remove_range(hash_index_node(series), at, total_length(series) - at);
    SeriesBuffer* s = buf(series);
    // Truncation only moves the tail back to at units past the head; the bytes stay allocated.
    s->tail = s->head + (at << series::log2_unit(s));
    report.after(words::w_cleared, nullptr, index, 0);
    return series;
}

Cell* remove(Cell* series, Cell* part, Cell* key) {
    int32_t count = 1;
    if (part) {
        count = part_count(series, part);
        // A part of zero or less removes nothing.
        if (count < 1) return series;
    }
    if (key) {
        int64_t found = -1;
        if (is_block_like(cell::type_of(series))) {
            // Blocks look up the key directly; other series go through their own FIND action, with
            // the stack saved around that call.
            found = block::find_key(series, key, true);
        } else {
            const stack::Saved saved;
            const Cell* r = actions::slot<datatype::FIND>(series)(series, key, {.case_sensitive = true});
            if (cell::type_of(r) != TYPE_NONE) found = series_index(r);
        }
        // A missing key answers none and leaves the series as it was.
        if (found < 0) return &shared::none;
        series_index(series) = static_cast<uint32_t>(found);
        // With a key, the key unit and the part count after it are removed (two units by default);
        // INT32_MAX is not increased, so it cannot overflow.
        count = count == INT32_MAX ? count : count + 1;
    }
    if (at_tail(series)) return series;
    const uint32_t at = series_index(series);
    const Report report(series, words::w_remove, nullptr, static_cast<int32_t>(at), count);
    const uint32_t total = total_length(series);
    // Checked again because handlers run by the report may have shortened the series.
    if (at >= total) return series;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), total - at);
    close_gap(series, at, n);
    // Index positions after the removed units drop by n.
    shift_hash(series, -static_cast<int32_t>(n), at + n, total - at - n, true);
    report.after(words::w_removed, nullptr, static_cast<int32_t>(at), 0);
    return series;
}

// Takes out width units at each start, compacting in one pass; starts are read in ascending order,
// and a start inside an earlier group is skipped.
void remove_groups(const Cell* series, const std::vector<uint32_t>& starts, uint32_t width) {
    if (starts.empty() || width == 0) return;
    const uint32_t total = total_length(series);
    const uint32_t shift = shift_of(series);
    SeriesBuffer* s = buf(series);
    uint8_t* head = series::head_ptr(s);
    // read is the next unit kept and write is where it goes.
    uint32_t read = starts.front(), write = starts.front();
    for (const uint32_t at : starts) {
        // Starts at or past the tail end the loop, since none after them are kept.
        if (at >= total) break;
        if (at < read) continue;  // overlaps a group already taken out
        std::memmove(head + (static_cast<size_t>(write) << shift), head + (static_cast<size_t>(read) << shift),
                     static_cast<size_t>(at - read) << shift);
        write += at - read;
        // Example: total 10, width 2, starts 1 and 5: units 3 and 4 slide to 1 and 2, then 7 to 9
        // to 3 to 5, and the tail shrinks by 4.
        read = at + std::min(width, total - at);
    }
    if (read > total) read = total;
    if (write >= read) return;  // nothing at or before the tail was removed
    std::memmove(head + (static_cast<size_t>(write) << shift), head + (static_cast<size_t>(read) << shift),
                 static_cast<size_t>(total - read) << shift);
    block_code::changed(s);
    s->tail -= (read - write) << shift;
    // Positions after the first start all change, so the index is built again instead of shifted.
    if (is_hash(series)) hashtab::rebuild(hash_index_node(series), total_length(series));
}

Cell* reverse(Cell* series, Cell* part, Cell* skip) {
    if (at_tail(series)) return series;
    const uint32_t len = length_from(series, false);
    int64_t count = len;
    if (part) {
        count = part_count(series, part);
        if (count < 1) return series;
        // The reversed span never passes the tail.
        count = std::min<int64_t>(count, len);
    }
    int64_t n = 1;
    if (skip) {
        if (cell::type_of(skip) != TYPE_INTEGER) bad_refine("skip", skip);
        n = integer_value(skip);
        // A skip equal to count means one record, so there is nothing to swap.
        if (n == count) return series;
        if (n < 1) err::raise(err::OUT_OF_RANGE, skip);
        // count must be a whole number of records, so count 6 with skip 4 is refused.
        if (count < n || count % n) bad_refine("skip", skip);
    }
    const uint32_t at = series_index(series);
    const Report report(series, words::w_reverse, nullptr, static_cast<int32_t>(at), static_cast<int32_t>(count));
    // Checked again after handlers run, so the swaps stay inside the series.
    if (length_from(series, false) < count) return series;  // cut by a change handler
    const uint32_t shift = shift_of(series);
    const size_t record = static_cast<size_t>(n) << shift;
    std::vector<uint8_t> temp(record);
    const uint32_t records = static_cast<uint32_t>(count / n);
    const bool hash = is_hash(series);
    // Record i swaps with record j from both ends toward the middle; with six units and skip 2,
    // records 0 and 2 swap and record 1 stays.
    for (uint32_t i = 0, j = records - 1; i < j; i++, j--) {
        const uint32_t pi = at + i * static_cast<uint32_t>(n), pj = at + j * static_cast<uint32_t>(n);
        // Index entries for both records are removed before the swap and put back after it, so
        // each entry follows the moved value.
        if (hash)
            for (uint32_t k = 0; k < n; k++) {
                hashtab::remove_at(hash_index_node(series), pi + k);
                hashtab::remove_at(hash_index_node(series), pj + k);
            }
        uint8_t* a = unit_ptr(series, pi);
        uint8_t* b = unit_ptr(series, pj);
        std::memcpy(temp.data(), a, record);
        std::memcpy(a, b, record);
        std::memcpy(b, temp.data(), record);
        if (hash)
            for (uint32_t k = 0; k < n; k++) {
                hashtab::put_at(hash_index_node(series), pi + k);
                hashtab::put_at(hash_index_node(series), pj + k);
            }
    }
    report.after(words::w_reversed, nullptr, static_cast<int32_t>(at), static_cast<int32_t>(count));
    return series;
}

// ---- take and copy ---------------------------------------------------------------

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    const uint32_t len = length_from(series, false);
    // An empty remainder turns the argument cell itself into none.
    if (len == 0) {
        series->header = TYPE_NONE;
        return series;
    }
    const uint32_t index = series_index(series);
    const uint32_t total = total_length(series);
    int64_t count = 1;
    int64_t available = len;
    bool before = false;
    int32_t given = 1;
    if (part) {
        if (cell::type_of(part) == TYPE_INTEGER) {
            count = integer_value(part);
        } else if (cell::type_of(part) == cell::type_of(series) && series_node(part) == series_node(series)) {
            const int64_t p = std::min<uint32_t>(series_index(part), total);
            // A position in the same series counts from index to it, or from it to the tail with
            // /last; a position before the index takes nothing.
            count = p < index ? 0 : last ? total - p : p - index;
        } else {
            bad_refine("part", part);
        }
        given = static_cast<int32_t>(count);
        // A negative count takes the units before the index; with /last it becomes one unit from
        // the tail.
        if (count < 0) {
            available = index;
            count = last ? 1 : -count;
            before = !last;
        }
        // Example: index 4, part -3 takes units 1 to 3 and leaves the series at 1.
        count = std::min(count, available);
        // Taking nothing leaves the series as it was: no report, no change.
        if (count == 0) return push_empty_like(series);
    }
    const Report report(series, words::w_take, nullptr, static_cast<int32_t>(index), given);
    // A change handler may have shortened the series: take what is left.
    const uint32_t now = total_length(series);
    const uint32_t from_index = std::min(index, now);
    uint32_t n = static_cast<uint32_t>(count);
    uint32_t start;
    if (last) {
        n = std::min(n, now - from_index);
        // /last takes the final n units of the whole series.
        start = now - n;
    } else if (before) {
        n = std::min(n, from_index);
        start = from_index - n;
    } else {
        n = std::min(n, now - from_index);
        start = from_index;
    }
    // A copy of the cell is used from here on, since the pushes below may move the stack that
    // holds series.
    const Cell v = *series;
    node_t copy;
    if (part) {
        copy = series::copy_part(series_node(v), start, n);
    } else {
        // The scratch buffer takes the source's unit width, so the single unit keeps its meaning.
        copy = scratch(series::unit(buf(&v)));
        SeriesBuffer* s = series::buffer_of(copy);
        const uint32_t bytes = n << shift_of(&v);
        std::memcpy(series::data(s), unit_ptr(&v, start), bytes);
        s->tail = bytes;
    }
    Cell* out = stack::push_slot();
    *out = Cell{cell::type_of(&v), 0, copy, third_word_of_copy(v)};
    // The stack cell is pushed before the gap closes, so out exists before the removal.
    close_gap(&v, start, n);
    // Taking from before the index leaves the series at the first unit after the gap.
    if (before) series_index(series) = start;
    shift_hash(&v, -static_cast<int32_t>(n), start + n, now - start - n, true);
    if (part && cell::type_of(&v) == TYPE_HASH) {
        hash_index_node(out) = 0;
        // A hash! part gets its own index over its n units; the source's index refers only to the
        // source.
        hash_index_node(out) = hashtab::make(n, out, hashtab::Kind::HASH, 0);
    }
    report.after(words::w_taken, nullptr, static_cast<int32_t>(index), 0);
    (void)deep;
    return out;
}

// Copies count units from start into a new buffer; /part may be a count, a position in the same
// series, or a pair.
Cell* copy(Cell* value, Cell* result, Cell* part, bool, Cell*) {
    const Cell v = *value;
    const uint32_t total = total_length(&v);
    int64_t start = series_index(v);
    int64_t count = static_cast<int64_t>(total) - start;
    if (part) {
        if (cell::type_of(part) == TYPE_PAIR) {
            const int64_t x = pair_x(part);
            const int64_t y = pair_y(part);
            // A pair gives 1-based bounds relative to the index: index 0 with 2x5 starts at 1 and
            // copies 3 units.
            start = std::max<int64_t>(0, start + x - (x > 0 ? 1 : 0));
            count = y < x ? 0 : y - x;
        } else {
            count = part_count(&v, part);
        }
        // A negative count copies the units before start, down to the head at most.
        if (count < 0) {
            count = -count;
            if (count > start) {
                count = start;
                start = 0;
            } else {
                start -= count;
            }
        }
    }
    if (start > total) start = total;
    // start and count are clamped into the series, so an oversized part copies up to the tail.
    count = std::clamp<int64_t>(count, 0, total - start);
    // The result is marked unset before copy_part allocates, unless it is also the source cell,
    // which is still read.
    if (result != value) result->header = TYPE_UNSET;
    const node_t n = series::copy_part(series_node(v), static_cast<uint32_t>(start), static_cast<uint32_t>(count));
    *result = Cell{cell::type_of(&v) | (v.header & cell_flag::NEW_LINE), 0, n, third_word_of_copy(v)};
    return result;
}

// ---- move ------------------------------------------------------------------------

namespace {

[[noreturn]] void move_bad(const Cell* a, const Cell* b) {
    // Both values are reported by their datatypes.
    const Cell ta{TYPE_DATATYPE, cell::type_of(a), 0, 0};
    const Cell tb{TYPE_DATATYPE, cell::type_of(b), 0, 0};
    err::raise(err::MOVE_BAD, &ta, &tb);
}

// Code points into a string at a position, widening it first so that
// every one fits.
void insert_codepoints(const Cell* target, uint32_t at, const std::vector<uint32_t>& cps) {
    uint32_t widest = 0;
    // The largest code point decides the width needed; widening once up front means every written
    // unit fits.
    for (uint32_t cp : cps) widest = std::max(widest, cp);
    unicode::ensure_width(series_node(target), widest);
    // open_gap grows by doubling and may move the buffer, so p comes from it and the width is read
    // after widening.
    uint8_t* p = open_gap(target, at, static_cast<uint32_t>(cps.size()), true);
    const uint32_t width = series::unit(buf(target));
    for (size_t i = 0; i < cps.size(); i++) {
        switch (width) {
            case 1: p[i] = static_cast<uint8_t>(cps[i]); break;
            case 2: reinterpret_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(cps[i]); break;
            default: reinterpret_cast<uint32_t*>(p)[i] = cps[i]; break;
        }
    }
}

}  // namespace

Cell* move(Cell* origin, Cell* target, Cell* part) {
    const uint32_t tt = cell::type_of(target);
    // A non-series target raises an argument error naming the call, the type and argument 1.
    if (!is_series(tt)) {
        const Cell name = stack::get_call_name();
        const Cell type{TYPE_DATATYPE, tt, 0, 0};
        const Cell arg = err::arg_name_at(1);
        err::raise(err::EXPECT_ARG, &name, &type, &arg);
    }
    if (at_tail(origin)) return target;
    const uint32_t olen = length_from(origin, false);
    uint32_t count = 1;
    if (part) {
        const int32_t n = part_count(origin, part);
        if (n < 1) return target;
        // count is limited to the units left in origin.
        count = std::min<uint32_t>(static_cast<uint32_t>(n), olen);
    }
    const uint32_t oidx = series_index(origin);
    if (series_node(origin) != series_node(target)) {
        const uint32_t ot = cell::type_of(origin);
        // Cells and non-cells never mix.
        if (is_block_like(ot) != is_block_like(tt)) move_bad(origin, target);
        const bool same_width = series::unit(buf(origin)) == series::unit(buf(target));
        // binary! bytes cannot move to or from a series of another width, since they are not
        // characters.
        if (!same_width && (ot == TYPE_BINARY || tt == TYPE_BINARY)) move_bad(origin, target);
        // Vector elements are numbers of one layout: they move only into a
        // vector of that very layout.
        if ((ot == TYPE_VECTOR || tt == TYPE_VECTOR) &&
            (ot != tt || !same_width || vector::element_type(origin) != vector::element_type(target)))
            move_bad(origin, target);
        const Report report(target, words::w_move, origin, static_cast<int32_t>(oidx), static_cast<int32_t>(count));
        const uint32_t tidx = clamp_index(target);
        // Lengths and positions are taken again after the report, since handlers may have changed
        // either series.
        count = std::min(count, length_from(origin, false));
        const uint32_t tlen = total_length(target);
        if (same_width) {
            open_gap(target, tidx, count, true);
            // Same width means units copy byte for byte into the gap.
            std::memcpy(unit_ptr(target, tidx), unit_ptr(origin, oidx), static_cast<size_t>(count) << shift_of(origin));
        } else {
            std::vector<uint32_t> cps(count);
            SeriesBuffer* s = buf(origin);
            // Different widths are strings: units are read as code points and rewritten at the
            // target's width.
            for (uint32_t i = 0; i < count; i++) cps[i] = unicode::unit_at(series::head_ptr(s), oidx + i, series::unit(s));
            insert_codepoints(target, tidx, cps);
        }
        const uint32_t orest = total_length(origin) - oidx - count;
        close_gap(origin, oidx, count);
        shift_hash(origin, -static_cast<int32_t>(count), oidx + count, orest, true);
        if (is_hash(target)) {
            // Existing target positions at or after tidx move up by count, then the inserted units
            // get entries.
            shift_hash(target, static_cast<int32_t>(count), tidx, tlen - tidx, false);
            for (uint32_t i = 0; i < count; i++) hashtab::put_at(hash_index_node(target), tidx + i);
        }
        report.after(words::w_moved, origin, static_cast<int32_t>(tidx), static_cast<int32_t>(count));
        return target;
    }
    // Within one buffer: the moved units go out to a temporary block, the
    // units between shift over, and the block comes back at the target.
    const uint32_t total = total_length(origin);
    const uint32_t tidx = std::min(series_index(target), total);
    if (tidx == oidx) return target;
    // A target inside the moved range answers origin without moving anything.
    if (tidx > oidx && tidx < oidx + count) return origin;
    const Report report(target, words::w_move, origin, static_cast<int32_t>(oidx), static_cast<int32_t>(count));
    // Any change in length by a handler leaves the buffer as it was.
    if (total_length(origin) != total) return target;  // changed under us by a handler
    const uint32_t shift = shift_of(origin);
    const size_t bytes = static_cast<size_t>(count) << shift;
    std::vector<uint8_t> temp(bytes);
    std::memcpy(temp.data(), unit_ptr(origin, oidx), bytes);
    uint32_t place;
    // Example: total 6, oidx 1, count 2, tidx 5: units 3 and 4 slide to 1 and 2 and the moved pair
    // lands at 3, giving 0 3 4 1 2 5.
    if (tidx > oidx) {
        place = tidx - count;
        std::memmove(unit_ptr(origin, oidx), unit_ptr(origin, oidx + count), static_cast<size_t>(place - oidx) << shift);
    } else {
        place = tidx;
        // Moving toward the head, the units from tidx up to oidx shift up by count to make room.
        std::memmove(unit_ptr(origin, tidx + count), unit_ptr(origin, tidx), static_cast<size_t>(oidx - tidx) << shift);
    }
    std::memcpy(unit_ptr(origin, place), temp.data(), bytes);
    // A declined range move in the index means it is built again.
    if (is_hash(origin) && hashtab::move_range(hash_index_node(origin), oidx, count, tidx))
        hashtab::rebuild(hash_index_node(origin), total);
    report.after(words::w_moved, origin, static_cast<int32_t>(place), static_cast<int32_t>(count));
    return target;
}

// ---- random, reflect, modify -----------------------------------------------------

Cell* random(Cell* value, bool seed, bool secure, bool only) {
    const uint32_t len = length_from(value, false);
    if (seed) {
        // The bytes from the index to the tail are hashed with murmur3 and the hash seeds the
        // generator; the value then becomes unset.
        random::seed(static_cast<int32_t>(
            hashtab::murmur3_bytes(unit_ptr(value, series_index(value)), size_t{len} << shift_of(value))));
        value->header = TYPE_UNSET;
        return value;
    }
    if (only) {
        if (len == 0) return &shared::none;
        const int32_t m = random::integer(secure, static_cast<int32_t>(len));
        // The -1 treats m as counted from 1, so m of 1 picks the unit at the index.
        return push_element(value, series_index(value) + static_cast<uint32_t>(m) - 1);
    }
    const uint32_t at = series_index(value);
    const Report report(value, words::w_random, nullptr, static_cast<int32_t>(at), static_cast<int32_t>(len));
    // Measured again after the report, since handlers may have changed the length.
    const uint32_t n = length_from(value, false);
    const uint32_t shift = shift_of(value);
    const size_t width = size_t{1} << shift;
    // Sixteen bytes hold the widest unit, a cell.
    uint8_t temp[16];
    // Each position i swaps with a unit drawn from the c units from i to the tail, c shrinking by
    // one each step.
    for (uint32_t c = n, i = at; c >= 1; c--, i++) {
        const uint32_t m = static_cast<uint32_t>(random::integer(secure, static_cast<int32_t>(c)));
        uint8_t* a = unit_ptr(value, i);
        uint8_t* b = unit_ptr(value, i + m - 1);
        std::memcpy(temp, a, width);
        std::memcpy(a, b, width);
        std::memcpy(b, temp, width);
    }
    // Almost every position may change, so the index is built again rather than patched.
    if (is_hash(value)) hashtab::rebuild(hash_index_node(value), total_length(value));
    report.after(words::w_randomized, nullptr, static_cast<int32_t>(at), static_cast<int32_t>(n));
    return value;
}

Cell* reflect(Cell* value, int32_t field_symbol) {
    // owned is the only field; its word is compared by canonical symbol.
    if (symbol::canonical(field_symbol) != symbol::canonical(words::sym_owned)) err::raise(err::NOT_DONE);
    Cell* entry = owner::find(value);
    return entry ? entry : &shared::none;
}

Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    const uint32_t ft = cell::type_of(field);
    // Fields other than the owned word, and other field types, leave the target untouched.
    if (!is_word_or_refinement(ft)) return target;
    if (symbol::canonical(word_symbol(field)) != symbol::canonical(words::sym_owned)) return target;
    if (cell::type_of(value) == TYPE_NONE) {
        // none detaches the series from its owner.
        owner::remove_deep(target);
    } else if (cell::type_of(value) == TYPE_BLOCK && length_from(value, false) >= 2) {
        // Copies: attaching allocates and the block may move.
        const Cell* cells = reinterpret_cast<Cell*>(unit_ptr(value, series_index(value)));
        // A block of at least two values gives the owner and the field word; other values are
        // ignored.
        const Cell owner_cell = cells[0];
        const Cell field_word = cells[1];
        owner::attach(&owner_cell, &field_word, target);
    }
    return target;
}

Cell* eval_path_by(Cell* value, const datatype::PathStep& step, FindFn find, FindFn select,
                   const datatype::FindOptions& options) {
    const uint32_t et = cell::type_of(step.element);
    const Cell* where = step.path ? step.path : value;
    // Integer steps pick or poke through the series' own actions, so the type's element rules
    // apply.
    if (et == TYPE_INTEGER) {
        const int32_t position = integer_value(step.element);
        if (!step.new_value) return actions::slot<datatype::PICK>(value)(value, position, step.element);
        return actions::slot<datatype::POKE>(value)(value, position, step.new_value, step.element);
    }
    // A word as the step is an invalid path on a series.
    if (et == TYPE_WORD) err::raise(err::INVALID_PATH, where, step.element);
    // Reading uses select, which answers the value after the key.
    if (!step.new_value) return select(value, step.element, options);
    Cell* found = find(value, step.element, options);
    // Setting requires the key to exist; a missing key is an error naming the path and element.
    if (cell::type_of(found) == TYPE_NONE) err::raise(err::BAD_PATH_SET, where, step.element);
    // The key's own first unit stays; the unit after it takes the value.
    return actions::slot<datatype::POKE>(found)(found, 2, step.new_value, nullptr);
}

void fill(datatype::Record& r) {
    // Fresh registration means fresh memory, so the scratch slot must be made again.
    scratch_slot = 0;
    // Every slot is cleared first, so actions not listed stay unset.
    for (ActionFn& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::RANDOM>(r, &random);
    datatype::set_slot<datatype::REFLECT>(r, &reflect);
    datatype::set_slot<datatype::AT>(r, &at);
    datatype::set_slot<datatype::BACK>(r, &back);
    datatype::set_slot<datatype::CLEAR>(r, &clear);
    datatype::set_slot<datatype::COPY>(r, &copy);
    datatype::set_slot<datatype::HEAD>(r, &head);
    datatype::set_slot<datatype::HEAD_Q>(r, &head_q);
    datatype::set_slot<datatype::INDEX_Q>(r, &index_q);
    datatype::set_slot<datatype::LENGTH_Q>(r, &length);
    datatype::set_slot<datatype::MOVE>(r, &move);
    datatype::set_slot<datatype::NEXT>(r, &next);
    datatype::set_slot<datatype::PICK>(r, &pick);
    datatype::set_slot<datatype::POKE>(r, &poke);
    datatype::set_slot<datatype::REMOVE>(r, &remove);
    datatype::set_slot<datatype::REVERSE>(r, &reverse);
    datatype::set_slot<datatype::SKIP>(r, &skip);
    datatype::set_slot<datatype::TAIL>(r, &tail);
    datatype::set_slot<datatype::TAIL_Q>(r, &tail_q);
    datatype::set_slot<datatype::TAKE>(r, &take);
    datatype::set_slot<datatype::MODIFY>(r, &modify);
}

}  // namespace series_type
}  // namespace qel
