// Contexts: making and copying them, finding and adding words, sharing
// word indexes among objects made alike, binding.
//
// Word lookups go through the context's word index (a WORDS hash record)
// and allocate nothing; only adding a word (a key word, and for ordinary
// contexts its value cell) allocates. A context being made is referred to
// by nothing until it is returned, so it is held meanwhile.
#include "runtime/context.hpp"

#include <cstring>

#include "runtime/block_code.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/hashtab.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"

namespace qel::context {

node_t global = 0;
Cell* (*call_values)(uint32_t word2) = nullptr;

namespace {

SeriesBuffer* buf(node_t n) { return series::buffer_of(n); }
using series::cells_of;
using series::cell_count;

constexpr Cell UNSET{TYPE_UNSET, 0, 0, 0};

node_t index_of(node_t ctx) { return context_words(cell_of(ctx)); }

// An object context of more than 32 words gets the cells that hold the
// changed flags of the others, so that setting a flag never allocates.
void changed_room(node_t ctx) {
    if (kind_of(ctx) != OBJECT) return;
    const uint32_t words = word_count(ctx);
    if (words <= CHANGED_IN_HEAD) return;
    separate_values(ctx);
    const uint32_t cells = 2 + (words - CHANGED_IN_HEAD + CHANGED_PER_CELL - 1) / CHANGED_PER_CELL;
    while (cell_count(ctx) < cells) *series::reserve_cell(buf(ctx)) = Cell{TYPE_NONE, 0, 0, 0};
}

// Appends one unset! value for a word just added, keeping value i at
// position i.
void append_value(node_t ctx) {
    // Once made, only the global context grows: a word bound there without
    // an index may find the new one.
    if (ctx == global) block_code::bump_epoch();
    separate_values(ctx);
    *series::reserve_cell(buf(context_values(cell_of(ctx)))) = UNSET;
}

// Marks a word index shared. Its key words are unbound from then on: bound
// to one of the contexts that share it, they would keep that context alive
// as long as any other (or a layout entry below) holds the index.
void share_keys(node_t index) {
    hashtab::Record* r = hashtab::record(index);
    if (r->aux & KEYS_SHARED) return;
    r->aux |= KEYS_SHARED;
    Cell* w = cells_of(r->series);
    for (uint32_t i = 0, n = cell_count(r->series); i < n; i++) word_context(w[i]) = 0;
}

// A context whose word index is shared takes a copy of its own, its key
// words bound to it, before it gains a word.
void own_keys(node_t ctx) {
    const Cell cc = *cell_of(ctx);
    const node_t copy = hashtab::make(0, &cc, hashtab::Kind::WORDS, 1);
    hashtab::record(copy)->aux &= ~KEYS_SHARED;
    const node_t keys = hashtab::record(copy)->series;
    Cell* w = cells_of(keys);
    for (uint32_t i = 0, n = cell_count(keys); i < n; i++) word_context(w[i]) = ctx;
    context_words(cell_of(ctx)) = copy;
}

// ---- key lists of objects made from one block ----
// The word index last made for the set-words of a block (from its index)
// over a base: the index of the prototype made from, or 0 for none. The
// block, its index and the base only choose the entry: an entry is taken
// only when its words are those the block would add to the base
// (keys_fit), so one that a changed block, a grown index or a reused node
// left behind is passed over. The indexes are kept alive (a mark callback)
// and shared from the start.
struct Layout {
    node_t block;
    uint32_t at;
    node_t base;
};
constexpr uint32_t LAYOUTS = 64;
Layout layouts[LAYOUTS];
// Holders of the entries' indexes: hash! cells whose word 3 names the
// record, as the collector marks them.
Cell layout_keys[LAYOUTS];

void mark_layouts(const stack::Marker& m) { m.cells(layout_keys, layout_keys + LAYOUTS); }

uint32_t layout_slot(node_t block, uint32_t at, node_t base) {
    return (block * 0x9E3779B1u ^ at * 0x85EBCA77u ^ base * 0xC2B2AE3Du) >> 26;
}
static_assert(LAYOUTS == 1u << (32 - 26));

// Whether the word index keys holds the words of the base index (0: none),
// in order and spelled alike, then the set-words of the block from its
// index that the base lacks, each where its first appearance puts it, and
// nothing more: what collect_set_words would make of a context of the
// base's words.
bool keys_fit(node_t keys, node_t base, const Cell& block) {
    const node_t kn = hashtab::record(keys)->series;
    const uint32_t n = cell_count(kn);
    const Cell* k = cells_of(kn);
    uint32_t have = 0;
    if (base) {
        const node_t bn = hashtab::record(base)->series;
        have = cell_count(bn);
        if (have > n) return false;
        const Cell* b = cells_of(bn);
        for (uint32_t i = 0; i < have; i++)
            if (word_symbol(k[i]) != word_symbol(b[i]) || word_index(k[i]) != static_cast<int32_t>(i)) return false;
    }
    const node_t sn = series_node(block);
    const uint32_t total = sn ? cell_count(sn) : 0;
    for (uint32_t i = series_index(block); i < total; i++) {
        const Cell& c = cells_of(sn)[i];
        if (cell::type_of(&c) != TYPE_SET_WORD) continue;
        // The next key, spelled alike, is the one a first appearance adds
        // (a key is in the index once, in any spelling): no look-up.
        if (have < n && word_symbol(k[have]) == word_symbol(c) && word_index(k[have]) == static_cast<int32_t>(have)) {
            have++;
            continue;
        }
        const int32_t at = hashtab::find_key(keys, word_symbol(c), true);
        if (at < 0) return false;
        if (static_cast<uint32_t>(at) < have) continue;
        if (static_cast<uint32_t>(at) != have || word_symbol(k[have]) != word_symbol(c) ||
            word_index(k[have]) != static_cast<int32_t>(have))
            return false;
        have++;
    }
    return have == n;
}

// The index of the entry for the block over the base when it fits, else 0.
node_t fitting_layout(const Cell& block, node_t base) {
    const uint32_t slot = layout_slot(series_node(block), series_index(block), base);
    const Layout& e = layouts[slot];
    const node_t keys = hash_index_node(layout_keys[slot]);
    if (!keys || e.block != series_node(block) || e.at != series_index(block) || e.base != base) return 0;
    return keys_fit(keys, base, block) ? keys : 0;
}

void remember_layout(const Cell& block, node_t base, node_t keys) {
    share_keys(keys);
    const uint32_t slot = layout_slot(series_node(block), series_index(block), base);
    layouts[slot] = {series_node(block), series_index(block), base};
    layout_keys[slot] = Cell{TYPE_HASH, 0, 0, keys};
}

// A copy kept in the root block, whose cells never move.
Cell* keep_in_root(const Cell& c) {
    Cell* slot = series::reserve_cell(&root_cell);
    *slot = c;
    return slot;
}

void bind_series(node_t series, uint32_t from, const Binder& binder, bool deep) {
    if (!series || cycles::find(series)) return;
    cycles::Entry entry(series);
    SeriesBuffer* s = buf(series);
    Cell* end = series::tail_cell(s);
    for (Cell* c = series::head_cell(s) + from; c < end; ++c) {
        const uint32_t t = cell::type_of(c);
        if (is_word_or_refinement(t)) {
            // Binding allocates nothing, so s still names the buffer.
            if (binder.bind_cell(c)) block_code::changed(s);
        } else if (deep && is_block_like(t)) {
            bind_series(series_node(c), series_index(c), binder, deep);
        }
    }
}

}  // namespace

// ---- making -------------------------------------------------------------------

void init_global() {
    global = 0;
    for (uint32_t i = 0; i < LAYOUTS; i++) {
        layouts[i] = {};
        layout_keys[i] = UNSET;
    }
    collector::add_mark_callback(&mark_layouts);
    global = make(INITIAL_GLOBAL_WORDS, false, false, 0, GLOBAL);
}

node_t make(uint32_t count, bool stack_values, bool object, node_t source, int kind) {
    if (count == 0) count = 1;
    const Cell src = source ? *cell_of(source) : UNSET;
    const node_t ctx = memory::alloc_cells(2);
    SeriesBuffer* s = buf(ctx);
    s->tail = s->head + 2 * sizeof(Cell);
    const uint32_t header = TYPE_CONTEXT | ((static_cast<uint32_t>(kind) << KIND_SHIFT) & KIND_MASK) |
                            (object ? OBJECT_FLAG : 0) | (stack_values ? cell_flag::CONTEXT_ON_STACK : 0);
    cells_of(ctx)[0] = Cell{header, 0, 0, 0};
    cells_of(ctx)[1] = UNSET;
    hashtab::Hold hold(Cell{TYPE_OBJECT, ctx, 0, 0});
    if (!stack_values) {
        const node_t values = memory::alloc_unset_cells(count);
        context_values(cell_of(ctx)) = values;
    }
    const node_t index = source ? hashtab::make(count, &src, hashtab::Kind::WORDS, 1)
                                : hashtab::make(count, nullptr, hashtab::Kind::WORDS, 0);
    context_words(cell_of(ctx)) = index;
    if (source) {
        const node_t words = hashtab::record(index)->series;
        const uint32_t n = cell_count(words);
        Cell* w = cells_of(words);
        for (uint32_t i = 0; i < n; i++) word_context(w[i]) = ctx;
        if (!stack_values) {
            // One value per key word; the unset! cells are already there
            // when the count covers them.
            SeriesBuffer* v = buf(context_values(cell_of(ctx)));
            while ((v->tail - v->head) / sizeof(Cell) < n) {
                append_value(ctx);
                v = buf(context_values(cell_of(ctx)));
            }
        }
        changed_room(ctx);
    }
    return ctx;
}

node_t make_sharing_words(node_t index) {
    // The allocation's fast path inline: functions are made in loops.
    const node_t ctx = memory::new_buffer(2, sizeof(Cell))->node;
    SeriesBuffer* s = buf(ctx);
    s->tail = s->head + 2 * sizeof(Cell);
    const uint32_t header = TYPE_CONTEXT | ((static_cast<uint32_t>(FUNCTION) << KIND_SHIFT) & KIND_MASK) |
                            cell_flag::CONTEXT_ON_STACK;
    cells_of(ctx)[0] = Cell{header, 0, 0, 0};
    context_words(cell_of(ctx)) = index;
    cells_of(ctx)[1] = UNSET;
    return ctx;
}

node_t make_with_keys(node_t index) {
    share_keys(index);
    const uint32_t n = cell_count(hashtab::record(index)->series);
    const uint32_t header = TYPE_CONTEXT | ((static_cast<uint32_t>(OBJECT) << KIND_SHIFT) & KIND_MASK) | OBJECT_FLAG;
    if (n > CHANGED_IN_HEAD) {
        // Flag cells follow the own cells: the values get a series of
        // their own.
        const node_t ctx = memory::alloc_cells(2);
        SeriesBuffer* s = buf(ctx);
        s->tail = s->head + 2 * sizeof(Cell);
        cells_of(ctx)[0] = Cell{header, index, 0, 0};
        cells_of(ctx)[1] = UNSET;
        hashtab::Hold hold(Cell{TYPE_OBJECT, ctx, 0, 0});
        const node_t values = memory::alloc_unset_cells(n);
        SeriesBuffer* v = buf(values);
        v->tail = v->head + n * sizeof(Cell);
        context_values(cell_of(ctx)) = values;
        changed_room(ctx);
        return ctx;
    }
    // One buffer: the own cells, then the values from the head on.
    SeriesBuffer* s = memory::new_buffer(2 + n, sizeof(Cell));
    const node_t ctx = s->node;
    Cell* cells = reinterpret_cast<Cell*>(series::data(s));
    cells[0] = Cell{header, index, ctx, 0};
    cells[1] = UNSET;
    for (uint32_t i = 0; i < n; i++) cells[2 + i] = UNSET;
    s->head = 2 * sizeof(Cell);
    s->tail = (2 + n) * sizeof(Cell);
    return ctx;
}

void separate_values(node_t ctx) {
    if (!values_inline(ctx)) return;
    const uint32_t n = cell_count(ctx);
    // Room for the word about to be added.
    const node_t values = memory::alloc_cells(n + 1);
    SeriesBuffer* s = buf(ctx);
    SeriesBuffer* v = buf(values);
    std::memcpy(series::head_cell(v), series::head_cell(s), n * sizeof(Cell));
    v->tail = v->head + n * sizeof(Cell);
    s->head = 0;
    s->tail = 2 * sizeof(Cell);
    context_values(cell_of(ctx)) = values;
    // Compiled code may hold the address of a value cell that moved.
    ++memory::generation;
}

node_t make_for_block(Cell* block) {
    if (const node_t keys = fitting_layout(*block, 0)) return make_with_keys(keys);
    const node_t ctx = make(4, false, true, 0, OBJECT);
    hashtab::Hold hold(Cell{TYPE_OBJECT, ctx, 0, 0});
    collect_set_words(ctx, block);
    remember_layout(*block, 0, index_of(ctx));
    return ctx;
}

bool collect_set_words_alike(node_t ctx, Cell* block) {
    const node_t base = index_of(ctx);
    if (const node_t keys = fitting_layout(*block, base)) {
        if (keys == base) return false;
        share_keys(keys);
        context_words(cell_of(ctx)) = keys;
        const uint32_t n = cell_count(hashtab::record(keys)->series);
        while (cell_count(context_values(cell_of(ctx))) < n) append_value(ctx);
        changed_room(ctx);
        return true;
    }
    if (!collect_set_words(ctx, block)) return false;
    remember_layout(*block, base, index_of(ctx));
    return true;
}

node_t make_from_spec(const Cell* spec_in, bool stack_values, bool object, int kind) {
    const Cell spec = *spec_in;
    const uint32_t total = series_node(spec) ? cell_count(series_node(spec)) : 0;
    const uint32_t length = series_index(spec) < total ? total - series_index(spec) : 0;
    const node_t ctx = make(length, stack_values, object, 0, kind);
    hashtab::Hold hold(Cell{TYPE_OBJECT, ctx, 0, 0});
    for (uint32_t i = series_index(spec); i < total; i++) {
        // Re-read each time: adding a word may move the spec's buffer.
        const Cell c = cells_of(series_node(spec))[i];
        const uint32_t t = cell::type_of(&c);
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD || t == TYPE_REFINEMENT) {
            int32_t added;
            find_or_add(ctx, word_symbol(c), true, &added);
        }
    }
    if (!stack_values) {
        // The values were made unset! for the spec's length, which bounds
        // the words.
        SeriesBuffer* v = buf(context_values(cell_of(ctx)));
        v->tail = v->head + word_count(ctx) * sizeof(Cell);
    }
    return ctx;
}

// ---- words ------------------------------------------------------------------------

int32_t find_or_add(node_t ctx, int32_t symbol, bool case_insensitive, int32_t* out_index) {
    if (keys_shared(ctx)) {
        const int32_t at = hashtab::find_key(index_of(ctx), symbol, case_insensitive);
        if (at >= 0) return word_index(*word_at(ctx, static_cast<uint32_t>(at)));
        own_keys(ctx);
    }
    int32_t position = -1;
    const int32_t found = hashtab::find_word(index_of(ctx), symbol, case_insensitive, ctx, &position);
    if (found >= 0) return found;
    if (out_index) *out_index = position;
    changed_room(ctx);
    return found;
}

int32_t add_symbol(node_t ctx, const Cell* word) {
    int32_t added = -1;
    const int32_t found = find_or_add(ctx, word_symbol(word), true, &added);
    if (found >= 0) return found;
    if (!has_stack_values(cell_of(ctx))) append_value(ctx);
    return added;
}

Cell* set_by_symbol(node_t ctx, const Cell* word, const Cell* value) {
    const Cell v = *value;
    const int32_t index = add_symbol(ctx, word);
    Cell* slot = slot_at(ctx, static_cast<uint32_t>(index));
    if (slot) {
        value_changes(ctx, slot, &v);
        *slot = v;
    }
    return slot;
}

Cell* add_to_global(int32_t symbol, bool case_insensitive, bool copy) {
    const node_t index = index_of(global);
    int32_t position = -1;
    if (hashtab::find_word(index, symbol, case_insensitive, 0, &position) >= 0) {
        Cell* key = word_at(global, static_cast<uint32_t>(position));
        if (case_insensitive && copy && word_symbol(key) != symbol) {
            Cell spelled = *key;
            word_symbol(spelled) = symbol;
            return keep_in_root(spelled);
        }
        return key;
    }
    // A new spelling of a name already there shares the first spelling's
    // index (and so its value); it still gets a value cell, so that value
    // i stays at position i.
    const int32_t shared = case_insensitive ? -1 : hashtab::find_word(index, symbol, true, 0, nullptr);
    hashtab::find_word(index, symbol, false, global, &position);
    append_value(global);
    Cell* key = word_at(global, static_cast<uint32_t>(position));
    if (shared >= 0) word_index(key) = shared;
    return key;
}

Cell word_for_symbol(node_t ctx, int32_t symbol) {
    int32_t position = -1;
    if (hashtab::find_word(index_of(ctx), symbol, false, 0, &position) >= 0) {
        Cell w = *word_at(ctx, static_cast<uint32_t>(position));
        word_context(w) = ctx;
        return w;
    }
    return *add_to_global(symbol, false, false);
}

void clear_changed(node_t ctx) {
    Cell* cells = cell_of(ctx);
    context_changed(cells[0]) = 0;
    for (uint32_t i = 2, n = own_cell_count(ctx); i < n; i++)
        for (uint32_t k = 0; k < 3; k++) payload_word(cells[i], k) = 0;
}

Cell* get_by_symbol(int32_t symbol, node_t ctx) {
    if (has_stack_values(cell_of(ctx))) ctx = global;
    const int32_t index = find_symbol(ctx, symbol, true);
    return index < 0 ? nullptr : value_by_index(ctx, static_cast<uint32_t>(index));
}

bool collect_set_words(node_t ctx, Cell* block) {
    const uint32_t total = series_node(block) ? cell_count(series_node(block)) : 0;
    if (series_index(block) > total) series_index(block) = total;
    const Cell b = *block;
    bool added = false;
    for (uint32_t i = series_index(b); i < total; i++) {
        const Cell c = cells_of(series_node(b))[i];
        if (cell::type_of(&c) != TYPE_SET_WORD) continue;
        if (find_symbol(ctx, word_symbol(c), true) >= 0) continue;
        add_symbol(ctx, &c);
        added = true;
    }
    return added;
}

// ---- binding ------------------------------------------------------------------------

int32_t bind_word(node_t ctx, Cell* word) {
    const int32_t index = find_symbol(ctx, word_symbol(word), true);
    if (index >= 0) {
        word_context(word) = ctx;
        word_index(word) = index;
    }
    return index;
}

Binder::Binder(node_t ctx, bool self)
    : ctx_(ctx), self_symbol_(!self ? 0 : words::sym_self ? words::sym_self : symbol::find("self", 4)) {
    const uint32_t words = word_count(ctx);
    if (ctx != global && words <= BIND_SCAN_LIMIT) {
        // Outside the global context each name has one spelling, so the
        // first canonical match is the one the index would find.
        for (uint32_t k = 0; k < words; k++) {
            const Cell* w = word_at(ctx, k);
            canonical_[k] = symbol::canonical(word_symbol(w));
            index_[k] = word_index(w);
        }
        scan_ = words;
    }
}

void bind(const Cell* block, const Binder& binder, bool deep) {
    bind_series(series_node(block), series_index(block), binder, deep);
}

void bind(const Cell* block, node_t ctx, bool deep, bool self) { bind(block, Binder(ctx, self), deep); }

}  // namespace qel::context
