// map!: keys, lookups, the entry block and map!'s action slots (see
// map.hpp).
//
// Pointers into the entry block are taken only between allocations; a key
// or value handed in may itself lie in a buffer that moves, so it is copied
// into a local cell (and, when it holds a series that nothing else keeps,
// onto the argument stack) before anything is allocated.
#include "datatypes/map.hpp"

#include <algorithm>
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/mold.hpp"
#include "datatypes/series.hpp"
#include "datatypes/text.hpp"
#include "runtime/actions.hpp"
#include "runtime/stack.hpp"
#include "runtime/cycles.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtab.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/scan_hook.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace qel::map {

namespace {

// The types whose values may be keys: the words, texts and binaries, and
// the scalars that compare by value. Every key is tested, so the set is
// one mask of type bits, read in line here (key_type_ok is its form for
// the other files).
constexpr uint64_t KEY_TYPES =
    uint64_t{1} << TYPE_WORD | uint64_t{1} << TYPE_SET_WORD | uint64_t{1} << TYPE_GET_WORD |
    uint64_t{1} << TYPE_LIT_WORD | uint64_t{1} << TYPE_REFINEMENT | uint64_t{1} << TYPE_ISSUE |
    uint64_t{1} << TYPE_STRING | uint64_t{1} << TYPE_FILE | uint64_t{1} << TYPE_URL | uint64_t{1} << TYPE_TAG |
    uint64_t{1} << TYPE_EMAIL | uint64_t{1} << TYPE_REF | uint64_t{1} << TYPE_BINARY | uint64_t{1} << TYPE_INTEGER |
    uint64_t{1} << TYPE_CHAR | uint64_t{1} << TYPE_FLOAT | uint64_t{1} << TYPE_PERCENT | uint64_t{1} << TYPE_MONEY |
    uint64_t{1} << TYPE_PAIR | uint64_t{1} << TYPE_TUPLE | uint64_t{1} << TYPE_TIME | uint64_t{1} << TYPE_DATE |
    uint64_t{1} << TYPE_POINT2D | uint64_t{1} << TYPE_POINT3D;
static_assert(datatype::TYPE_LIMIT <= 64);
inline bool is_key_type(uint32_t type) { return type < 64 && (KEY_TYPES >> type & 1); }

Cell* entries(const Cell* m) { return series::cells_of(series_node(m)); }
uint32_t cells(const Cell* m) { return series::cell_count(series_node(m)); }
bool removed(const Cell* key_cell) { return key_cell[1].header == 0; }

}  // namespace

void copy_series_key(Cell* key) {
    const Cell k = *key;
    const uint32_t total = series::buffer_length(series_node(k));
    const uint32_t from = std::min(series_index(k), total);
    const node_t n = series::copy_part(series_node(k), from, total - from);
    *key = Cell{k.header, 0, n, 0};
}

namespace {

// Text keys met again share one buffer. A key is the map's own copy,
// which no one outside holds or changes (keys go out as copies, and a copy
// drops the MAP_KEY flag), so maps given equal keys (records made in a
// loop, JSON objects with text names) need one copy between them. The
// table below remembers recent key buffers by content; an entry is only a
// hint, taken when its node still names a MAP_KEY buffer of the same units
// and type, so a buffer freed or a node renumbered since costs a copy,
// never a wrong key.
struct KeyHint {
    node_t node;
    uint32_t type;
};
constexpr uint32_t KEY_HINTS = 512;
KeyHint key_hints[KEY_HINTS];

uint32_t hint_slot(const uint8_t* bytes, uint32_t count, uint32_t unit, uint32_t type) {
    uint32_t h = 2166136261u ^ (unit << 8) ^ type;
    for (uint32_t i = 0; i < count; i++) h = (h ^ bytes[i]) * 16777619u;
    return (h ^ (h >> 15)) & (KEY_HINTS - 1);
}

// A series key from its index made the map's own: a buffer shared with
// other maps' equal keys, or a new copy. Allocates.
void own_series_key(Cell* key) {
    const Cell k = *key;
    const uint32_t type = cell::type_of(&k);
    SeriesBuffer* s = series::buffer_of(series_node(k));
    const uint32_t unit = series::unit(s) ? series::unit(s) : 1;
    const uint32_t total = series::buffer_length(series_node(k));
    const uint32_t bytes = (total - std::min(series_index(k), total)) * unit;
    const uint8_t* from = series::tail_ptr(s) - bytes;
    KeyHint& hint = key_hints[hint_slot(from, bytes, unit, type)];
    if (const SeriesBuffer* b = memory::live_buffer(hint.node);
        b && hint.type == type && (b->flags & series_flag::MAP_KEY) && series::unit(b) == unit &&
        b->tail - b->head == bytes && std::memcmp(series::head_ptr(const_cast<SeriesBuffer*>(b)), from, bytes) == 0) {
        *key = Cell{k.header, 0, hint.node, 0};
        return;
    }
    copy_series_key(key);
    memory::set_series_flag(series_node(*key), series_flag::MAP_KEY);
    hint = KeyHint{series_node(*key), type};
}

// A stored key as the outside sees it: set-word! keys as word!, series
// keys as a copy of their own. out must be a cell the collector reaches.
void key_for_output(Cell* out, bool as_word) {
    if (as_word) {
        key_out(out);
        return;
    }
    cell::clear_new_line(out);
    if (is_series_key(cell::type_of(out))) copy_series_key(out);
}

[[noreturn]] void bad_to(const Cell* spec) {
    const Cell dt{TYPE_DATATYPE, TYPE_MAP, 0, 0};
    err::raise(err::BAD_TO_ARG, &dt, spec);
}

// Removed pairs stay in the entry block, where setting their keys again
// revives them, until they outnumber the active pairs and this floor: a
// small map then does not compact on every removal.
constexpr uint32_t REMOVED_FLOOR = 8;

// Cells before position p that belong to active pairs.
uint32_t active_cells_before(const Cell* m, uint32_t p) {
    uint32_t n = 0;
    for (uint32_t i = 0; i + 1 < cells(m) && i < p; i += 2) n += removed(entries(m) + i) ? 0 : 2;
    return n;
}

// Each foreach walking m moves to where its next active pair will stand
// once the pairs of m's entry block close up. A walk's copy of the map is
// found above the base of its loop's native (WALK_CURSOR); a cell there
// that is no walk's holds a map at index 0 or something else, and is left
// alone. The loop frames of two natives name two cells, as each native's
// base lies above the cells of those below it.
void close_up(const Cell* m) {
    for (const Frame* f = stack::frame_bottom + 1; f < stack::frame_top; ++f) {
        if (stack::kind_of(f) != stack::FrameKind::Loop || stack::kind_of(f - 1) != stack::FrameKind::NativeCall)
            continue;
        Cell* cursor = stack::arg_bottom + f->saved_base + WALK_CURSOR;
        if (cursor >= stack::arg_top || cell::type_of(cursor) != TYPE_MAP || series_node(*cursor) != series_node(*m) ||
            series_index(*cursor) == 0)
            continue;
        series_index(*cursor) = active_cells_before(m, series_index(*cursor));
    }
}

// Compacts the entry block and its index when removed pairs have piled
// up. The room left is enough for as many removals again before the next
// compaction, so a map that keeps its size (a cache whose keys are
// replaced in turn) settles at one size of buffers.
void compact_if_due(const Cell* map_cell) {
    const Cell m = *map_cell;
    const auto active = static_cast<uint32_t>(count(&m));
    const uint32_t dropped = cells(&m) / 2 - active;
    if (dropped <= active || dropped <= REMOVED_FLOOR) return;
    close_up(&m);
    hashtab::compact_pairs(hash_index_node(m), 2 * std::max(active, REMOVED_FLOOR) + 2);
}

}  // namespace

// ---- keys and lookups -------------------------------------------------------------

int32_t count(const Cell* m) { return static_cast<int32_t>(hashtab::count(hash_index_node(m))); }

bool key_type_ok(uint32_t type) { return is_key_type(type); }

void check_key(Cell* key, const Cell* path) {
    const uint32_t t = cell::type_of(key);
    if (!is_key_type(t)) {
        const Cell where = path ? *path : shared::none;
        const Cell dt{TYPE_DATATYPE, t, 0, 0};
        err::raise(err::INVALID_PATH, &where, &dt);
    }
    if (is_any_word(t)) {
        key->header = TYPE_SET_WORD;  // flags such as new-line go too
    } else {
        cell::clear_new_line(key);
        if (is_series_key(t)) own_series_key(key);
    }
}

Cell* find_pair(const Cell* m, const Cell* key, CompareOp op) {
    if (!is_key_type(cell::type_of(key)) || !hash_index_node(m)) return nullptr;
    uint32_t hash;
    return hashtab::find_map_key(hash_index_node(m), key, op, &hash);
}

const Cell* value_of(const Cell* m, const Cell* key, CompareOp op) {
    const Cell* k = find_pair(m, key, op);
    return k && !removed(k) ? k + 1 : nullptr;
}

namespace {

// set for a key the map does not hold: the pair is appended and indexed
// under the hash its look-up left (0 when it made none). Kept out of set,
// whose usual case, a key met again, then runs in a small frame.
[[gnu::noinline]] Cell* add_pair(const Cell& m, const Cell* key, const Cell& v, uint32_t hash, const Cell* path) {
    const stack::TopSaved held;
    // The value, the new key and the map stay reachable while the key is
    // copied and the pair appended.
    stack::push(&m);
    stack::push(&v);
    Cell* k = stack::push(key);
    check_key(k, path);
    const Cell nk = *k;
    const uint32_t pos = cells(&m);
    *series::reserve_cell(series::buffer_of(series_node(m))) = nk;
    *series::reserve_cell(series::buffer_of(series_node(m))) = shared::unset;
    // The stored key is the probe's copy (or its set-word! form): it has
    // the probe's hash.
    hashtab::put_new_at(hash_index_node(m), pos, hash);
    Cell* slot = entries(&m) + pos + 1;
    *slot = v;
    return slot;
}

}  // namespace

Cell* set(const Cell* map_cell, const Cell* key, const Cell* value, bool strict, const Cell* path) {
    const Cell m = *map_cell;
    Cell v = *value;
    cell::clear_new_line(&v);
    uint32_t hash = 0;
    if (is_key_type(cell::type_of(key))) [[likely]] {
        const Cell probe = *key;
        const CompareOp op = strict ? CompareOp::StrictEqual : CompareOp::Equal;
        if (Cell* k = hashtab::find_map_key(hash_index_node(m), &probe, op, &hash)) {
            // Only a removed pair comes back into the count.
            if (removed(k)) hashtab::record(hash_index_node(m))->size++;
            k[1] = v;
            return k + 1;
        }
    }
    return add_pair(m, key, v, hash, path);
}

Cell* extend_from_block(Cell* map_cell, const Cell* spec_in, bool strict) {
    const Cell spec = *spec_in;
    const stack::TopSaved held;
    Cell* m = stack::push(map_cell);
    stack::push(&spec);
    if (cell::type_of(&spec) == TYPE_MAP) {
        // Entries are read by position: setting keys may grow this very
        // entry block when a map extends itself.
        for (uint32_t i = 0; i + 1 < cells(&spec); i += 2) {
            if (removed(entries(&spec) + i)) continue;
            const Cell k = entries(&spec)[i];
            const Cell v = entries(&spec)[i + 1];
            set(m, &k, &v, strict, &spec);
        }
        return map_cell;
    }
    const uint32_t total = series::buffer_length(series_node(spec));
    const uint32_t from = std::min(series_index(spec), total);
    if ((total - from) % 2) err::raise(err::INVALID_ARG, &spec);
    for (uint32_t i = from; i + 1 < series::buffer_length(series_node(spec)); i += 2) {
        const Cell k = series::cells_of(series_node(spec))[i];
        const Cell v = series::cells_of(series_node(spec))[i + 1];
        set(m, &k, &v, strict, &spec);
    }
    return map_cell;
}

Cell* make_at(Cell* c, const Cell* block, uint32_t size) {
    const Cell src = block ? *block : shared::none;
    uint32_t room = size;
    if (block) room = std::max<uint32_t>(room, static_cast<uint32_t>(std::max(series::length_of(&src), 0)) / 2);
    const uint64_t want = std::max<uint64_t>(uint64_t{room} * 2, 2);
    if (want > UINT32_MAX / sizeof(Cell)) err::raise(err::NO_MEMORY);
    const node_t n = memory::alloc_cells(static_cast<uint32_t>(want));
    // Reachable as a block while its index is made.
    *c = Cell{TYPE_BLOCK, 0, n, 0};
    const node_t rec = hashtab::make(std::max<uint32_t>(room, 4), c, hashtab::Kind::MAP, 0);
    *c = Cell{TYPE_MAP, 0, n, rec};
    if (block) extend_from_block(c, &src, false);
    return c;
}

bool index_pairs(const Cell* map_cell) {
    const Cell m = *map_cell;
    const uint32_t n = cells(&m);
    if (n % 2) return false;
    for (uint32_t i = 0; i < n; i += 2) {
        Cell* k = entries(&m) + i;
        const uint32_t t = cell::type_of(k);
        if (!is_key_type(t)) return false;
        if (is_any_word(t)) k->header = TYPE_SET_WORD;
        if (entries(&m)[i + 1].header == 0) entries(&m)[i + 1] = shared::unset;
    }
    hashtab::index_block(hash_index_node(m), 0, 2);
    return hashtab::count(hash_index_node(m)) == n / 2;
}

Cell* push_block(const Cell* m_in, Part part) {
    const Cell m = *m_in;
    const int32_t n = count(&m);
    Cell* out = block::push_new(part == Part::BODY ? 2 * n : n);
    for (uint32_t i = 0; i + 1 < cells(&m); i += 2) {
        if (removed(entries(&m) + i)) continue;
        if (part != Part::VALUES) {
            Cell* k = block::append_copy(out, entries(&m) + i);
            if (is_series_key(cell::type_of(k)) || part == Part::WORDS) {
                Cell key = *k;
                Cell* held = stack::push(&key);
                key_for_output(held, part == Part::WORDS);
                const Cell made = *held;
                stack::pop_n(1);
                *block::cell_at(out, block::length(out) - 1) = made;
            }
        }
        if (part != Part::WORDS) block::append_copy(out, entries(&m) + i + 1);
    }
    return out;
}

namespace {

// Sets the i-th word of words, when the block still has one, to value.
void set_word_at(const Cell* words, int32_t i, const Cell* value) {
    if (i >= block::length(words)) return;
    Cell w = *block::cell_at(words, series_index(*words) + static_cast<uint32_t>(i));
    if (!is_any_word(cell::type_of(&w))) err::raise(err::INVALID_ARG, &w);
    word::set(&w, value);
}

}  // namespace

void set_words_from_cells(const Cell* words_in, const Cell* values_in) {
    const Cell words = *words_in;
    const Cell values = *values_in;
    const int32_t nw = std::max(block::length(&words), 0);
    const int32_t nv = std::max(block::length(&values), 0);
    for (int32_t i = 0; i < nw; i++) {
        const uint32_t at = series_index(values) + static_cast<uint32_t>(i);
        const Cell v = i < nv ? *block::cell_at(&values, at) : shared::none;
        set_word_at(&words, i, &v);
    }
}

// The key and value go to the two words from cells on the stack: a step
// makes nothing but the copy of a series key.
bool foreach_step(Cell* m, const Cell* words) {
    const Cell* pair = next_pair(m);
    if (!pair) return false;
    const uint32_t i = series_index(m);
    const stack::TopSaved held;
    const Cell w = *words;
    Cell* key = stack::push(pair);
    Cell* value = stack::push(entries(m) + i + 1);
    key_for_output(key, true);
    series_index(m) = i + 2;
    set_word_at(&w, 0, key);
    set_word_at(&w, 1, value);
    return true;
}

bool build_literal(uint32_t first, uint32_t n, Cell* out) {
    if (n % 2) return false;
    for (uint32_t i = 0; i < n; i += 2)
        if (!is_key_type(cell::type_of(scan_hook::value_at(first + i)))) return false;
    const stack::TopSaved held;
    Cell* c = make_at(stack::push(&shared::none), nullptr, n / 2);
    for (uint32_t i = 0; i < n; i += 2) {
        const Cell k = *scan_hook::value_at(first + i);
        const Cell v = *scan_hook::value_at(first + i + 1);
        set(c, &k, &v, false, &shared::none);
    }
    *out = *c;
    return true;
}

// ---- action slots -------------------------------------------------------------------

namespace {

Cell* copy(Cell* value, Cell* result, Cell*, bool deep, Cell* types) {
    const Cell src = *value;
    if (cycles::find(series_node(src))) {
        cycles::reset();
        err::raise(err::NO_CYCLE);
    }
    const stack::TopSaved held;
    const Cell entries_block{TYPE_BLOCK, 0, series_node(src), 0};
    Cell* b = stack::push(&entries_block);
    Cell* r = stack::push(&shared::unset);
    block::copy(b, r, nullptr, deep, types);
    if (deep && !types) {
        // block!'s deep copy leaves maps shared; a map that holds itself
        // meets its own entry block here and raises no-cycle.
        const mold::CycleEntry entry(series_node(src));
        for (uint32_t i = 1; i < series::cell_count(series_node(r)); i += 2) {
            const Cell v = series::cells_of(series_node(r))[i];
            if (cell::type_of(&v) != TYPE_MAP) continue;
            Cell* c = stack::push(&v);
            copy(c, c, nullptr, true, nullptr);
            series::cells_of(series_node(r))[i] = *c;
        }
    }
    const node_t rec = hashtab::copy(hash_index_node(src), series_node(r));
    const Cell made{TYPE_MAP, 0, series_node(r), rec};
    *result = made;
    return result;
}

Cell* make_or_to(Cell* spec_in, bool to) {
    const Cell spec = *spec_in;
    const uint32_t st = cell::type_of(&spec);
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        if (to) bad_to(&spec);
        int64_t n;
        if (st == TYPE_INTEGER) {
            n = integer_value(spec);
        } else {
            const double d = cell::get_double(&spec);
            if (!(d >= -2147483648.0 && d < 2147483648.0)) err::raise(err::OUT_OF_RANGE, &spec);
            n = static_cast<int64_t>(d);
        }
        if (n < 0) err::raise(err::OUT_OF_RANGE, &spec);
        return make_at(stack::push(&shared::none), nullptr, static_cast<uint32_t>(n));
    }
    if (is_block_paren_or_hash(st)) return make_at(stack::push(&shared::none), &spec, 0);
    if (st == TYPE_MAP) {
        Cell* r = stack::push(&shared::unset);
        return copy(spec_in, r, nullptr, false, nullptr);
    }
    bad_to(&spec);
}

Cell* make(Cell*, Cell* spec, uint32_t) { return make_or_to(spec, false); }
Cell* to(Cell*, Cell* spec, uint32_t) { return make_or_to(spec, true); }

Cell* reflect(Cell* value, int32_t field) {
    const int32_t f = symbol::canonical(field);
    auto is = [f](int32_t sym) { return sym && f == symbol::canonical(sym); };
    if (is(words::sym_words)) return push_block(value, Part::WORDS);
    if (is(words::sym_values)) return push_block(value, Part::VALUES);
    if (is(words::sym_body)) return push_block(value, Part::BODY);
    err::raise(err::NOT_DONE);
}

// The pairs of both layouts: "key value" molded, one pair per line
// indented one level deeper than the map, or separated by blanks when
// flat. Answers whether anything was written.
bool mold_pairs(const Cell& m, node_t out, const datatype::MoldOptions& options, int32_t* limit, int32_t indent,
                bool form) {
    bool wrote = false;
    for (uint32_t i = 0; i + 1 < cells(&m); i += 2) {
        if (options.part && *limit < 1) break;
        if (removed(entries(&m) + i)) continue;
        const Cell k = entries(&m)[i];
        const Cell v = entries(&m)[i + 1];
        if (form) {
            if (wrote) {
                text::append_latin1(out, "\n", 1);
                *limit = mold::spend(*limit, 1);
            }
        } else if (options.flat) {
            if (wrote) {
                text::append_latin1(out, " ", 1);
                *limit = mold::spend(*limit, 1);
            }
        } else {
            text::append_latin1(out, "\n", 1);
            text::indent(out, indent + 1);
            *limit = mold::spend(*limit, 1 + 4 * static_cast<int64_t>(indent + 1));
        }
        *limit = actions::mold(&k, out, options.nested(), *limit, indent + 1);
        text::append_latin1(out, " ", 1);
        *limit = mold::spend(*limit, 1);
        *limit = actions::mold(&v, out, options.nested(), *limit, form ? 0 : indent + 1);
        wrote = true;
    }
    return wrote;
}

int32_t mold_slot(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    const Cell m = *value;
    if (mold::cycle_marker(&m, out, &limit, true)) return limit;
    if (!options.only) {
        text::append_latin1(out, "#[", 2);
        limit = mold::spend(limit, 2);
    }
    bool wrote;
    {
        mold::CycleEntry entry(series_node(m));
        wrote = mold_pairs(m, out, options, &limit, indent, false);
    }
    if (wrote && !options.flat) {
        text::append_latin1(out, "\n", 1);
        text::indent(out, indent);
        limit = mold::spend(limit, 1 + 4 * static_cast<int64_t>(indent));
    }
    if (!options.only) {
        text::append_latin1(out, "]", 1);
        limit = mold::spend(limit, 1);
    }
    return limit;
}

int32_t form_slot(const Cell* value, node_t out, bool part, int32_t limit) {
    const Cell m = *value;
    if (mold::cycle_marker(&m, out, &limit, false)) return limit;
    mold::CycleEntry entry(series_node(m));
    mold_pairs(m, out, datatype::MoldOptions{.part = part}, &limit, 0, true);
    return limit;
}

// Equality by content: same count, and every active key of a found in b
// with an equal value.
int32_t compare_slot(const Cell* a, const Cell* b, CompareOp op) {
    if (cell::type_of(b) != TYPE_MAP) return -2;
    switch (op) {
        case CompareOp::Sort: case CompareOp::SortCase:
            return series_node(a) == series_node(b) ? 0 : series_node(a) < series_node(b) ? -1 : 1;
        case CompareOp::Equal: case CompareOp::NotEqual: case CompareOp::StrictEqual: case CompareOp::Same:
        case CompareOp::Find:
            break;
        default: return -2;
    }
    if (series_node(a) == series_node(b)) return 0;
    if (op == CompareOp::Same) return 1;
    if (cycles::find(series_node(a))) return cycles::find(series_node(b)) ? 0 : 1;
    if (count(a) != count(b)) return 1;
    const CompareOp lookup = op == CompareOp::StrictEqual ? CompareOp::StrictEqual : CompareOp::Equal;
    const CompareOp value_op = op == CompareOp::NotEqual ? CompareOp::Equal : op;
    const Cell x = *a, y = *b;
    mold::CycleEntry ea(series_node(x));
    mold::CycleEntry eb(series_node(y));
    for (uint32_t i = 0; i + 1 < cells(&x); i += 2) {
        if (removed(entries(&x) + i)) continue;
        const Cell k = entries(&x)[i];
        const Cell* found = find_pair(&y, &k, lookup);
        if (!found || removed(found)) return 1;
        const Cell v1 = entries(&x)[i + 1];
        const Cell v2 = found[1];
        if (actions::compare_values(&v1, &v2, value_op) != 0) return 1;
    }
    return 0;
}

Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    if (step.new_value) {
        const Cell v = *step.new_value;
        set(value, step.element, &v, step.case_sensitive, step.path);
        Cell* r = stack::push(&v);
        return r;
    }
    const Cell* v = value_of(value, step.element, step.case_sensitive ? CompareOp::StrictEqual : CompareOp::Equal);
    return v ? stack::push(v) : &shared::none;
}

Cell* clear_slot(Cell* series) {
    hashtab::clear(hash_index_node(series));
    series::clear(series_node(series));
    series_index(series) = 0;
    return series;
}

CompareOp lookup_op(bool case_sensitive, bool same) {
    return same ? CompareOp::Same : case_sensitive ? CompareOp::StrictEqual : CompareOp::Equal;
}

Cell* find_slot(Cell* series, Cell* value, const datatype::FindOptions& options) {
    Cell* k = find_pair(series, value, lookup_op(options.case_sensitive, options.same));
    if (!k || removed(k)) return &shared::none;
    Cell* out = stack::push(k);
    key_for_output(out, true);
    return out;
}

Cell* select_slot(Cell* series, Cell* value, const datatype::FindOptions& options) {
    const Cell* v = value_of(series, value, lookup_op(options.case_sensitive, options.same));
    return v ? stack::push(v) : &shared::none;
}

int32_t length_slot(Cell* series) { return count(series); }

Cell* put_slot(Cell* series, Cell* key, Cell* value, bool case_sensitive) {
    const Cell v = *value;
    set(series, key, &v, case_sensitive, key);
    return stack::push(&v);
}

Cell* remove_slot(Cell* series, Cell*, Cell* key) {
    if (!key) err::raise(err::MISSING_ARG);
    Cell* k = find_pair(series, key, CompareOp::StrictEqual);
    // A pair already removed is not counted again.
    if (!k || removed(k)) return series;
    hashtab::remove_cell(hash_index_node(series), k);
    compact_if_due(series);
    return series;
}

}  // namespace

void fill(datatype::Record& r) {
    for (ActionFn& a : r.actions) a = nullptr;
    fill_value_slots(r, {&make, &to, &form_slot, &mold_slot, &compare_slot});
    datatype::set_slot<datatype::REFLECT>(r, &reflect);
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    datatype::set_slot<datatype::CLEAR>(r, &clear_slot);
    datatype::set_slot<datatype::COPY>(r, &copy);
    datatype::set_slot<datatype::FIND>(r, &find_slot);
    datatype::set_slot<datatype::LENGTH_Q>(r, &length_slot);
    datatype::set_slot<datatype::PUT>(r, &put_slot);
    datatype::set_slot<datatype::REMOVE>(r, &remove_slot);
    datatype::set_slot<datatype::SELECT>(r, &select_slot);
}

}  // namespace qel::map
