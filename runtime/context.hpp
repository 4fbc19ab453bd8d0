// Contexts: the namespaces in which words have values, and binding.
//
// A context is a cell series, named everywhere by its node. Its buffer's
// data area starts with the context's own cells: cell 0 the context! cell,
// cell 1 the self cell (unset!, or the object! that owns the context), and
// for an object of more than 32 fields the cells of its further changed
// flags (below). The context! cell holds in word 1 the node of the word
// index (a WORDS hash record whose key series is a block of word! cells,
// one per field in field order, each with its own index in word 3) and in
// word 2 the values: the node of a cell series holding value i at position
// i, or, for a stack-values context (flag CONTEXT_ON_STACK), a reference to
// the running call's argument cells that only the call machinery
// interprets (0 while no call runs).
//
// An object made with a layout it shares (from a block made into objects
// before, a prototype, a copy) keeps its values in its own buffer: the
// series' head is placed after the two own cells, so the context's node is
// its values series too (word 2 names the context itself) and an object
// costs one buffer instead of two. Such a context gives its values a
// series of their own before it gains a word or a changed-flag cell
// (separate_values). The own cells are read from the start of the data
// area (cell_of), never from the series' head.
//
// Objects made alike (copies, makes from one prototype, makes from one
// spec block) share one word index: the index is their field layout, which
// compiled code keys its field look-ups on. A shared index never changes: a
// context that is to gain a word first takes a copy of its own. The key
// words of a shared index are unbound (bound to one of the contexts, they
// would keep it alive as long as the index lives): code that hands a key
// word out hands a copy bound to the context it was asked about
// (key_word).
//
// The global context has kind GLOBAL; a case variant of a name added
// case-sensitively there gets a key word of its own whose index is the one
// of the first spelling, so all spellings share one value.
//
// Functions answering Cell* point into movable buffers: valid until the
// next allocation. Cells passed in are copied before anything allocates.
#pragma once
#include <cstdint>

#include "runtime/block_code.hpp"
#include "runtime/cell.hpp"
#include "runtime/hashtab.hpp"
#include "runtime/series.hpp"
#include "runtime/symbols.hpp"

namespace qel::context {

constexpr uint32_t OBJECT_FLAG = 0x01000000;  // made for an object
constexpr uint32_t KIND_SHIFT = 11;
constexpr uint32_t KIND_MASK = 3u << KIND_SHIFT;
enum Kind : int { GLOBAL = 0, FUNCTION = 1, OBJECT = 2 };
// The aux word of a WORDS record: set once the index is shared by more
// than one context.
constexpr uint32_t KEYS_SHARED = 1;
constexpr uint32_t INITIAL_GLOBAL_WORDS = 4000;

// The global context; a collector root.
extern node_t global;

// A value cell of ctx takes a new value: the binding epoch moves when a
// function value comes or goes in a word of the global context, the only
// words code takes on trust (see block_code.hpp).
[[gnu::always_inline]] inline void value_changes(node_t ctx, const Cell* old_value, const Cell* new_value) {
    if (ctx == global) block_code::word_value_changes(old_value, new_value);
}

// Whether a context! cell's values are a call's argument cells (its
// CONTEXT_ON_STACK flag) rather than a values series.
inline bool has_stack_values(const Cell* c) { return (c->header & cell_flag::CONTEXT_ON_STACK) != 0; }

// Where the argument cells of a running call are, given word 2 of a
// stack-values context! cell (not 0). Installed by the call machinery;
// while it is null such contexts have no values to reach.
extern Cell* (*call_values)(uint32_t word2);

// Start-up: the global context, room for 4,000 words. Needs the symbol
// table.
void init_global();

// A new context for count words (0 counts as 1). With a source context the
// new one starts with the source's key words (rebound to it) and as many
// unset! values.
node_t make(uint32_t count, bool stack_values, bool object, node_t source, int kind);
// A context of the words of a spec block (word!, get-word!, lit-word!,
// refinement!; a repeated word keeps its first place), added
// case-insensitively in block order; an ordinary context gets as many
// unset! values.
node_t make_from_spec(const Cell* spec, bool stack_values, bool object, int kind);
// A stack-values function context whose word index is that of another
// made from the same words: the index is only read once a function's
// context is made, so functions made from one spec may share it. The
// index's key words stay bound to the context they were made for. The
// index must be held by the caller.
node_t make_sharing_words(node_t index);
// An object context whose word index is the given one, shared from now
// on, with as many unset! values as it has words.
node_t make_with_keys(node_t index);

[[gnu::always_inline]] inline Cell* cell_of(node_t ctx) { return reinterpret_cast<Cell*>(series::data(series::buffer_of(ctx))); }
inline Cell* self_of(node_t ctx) { return cell_of(ctx) + 1; }
// Whether the context's values are in its own buffer, after its own cells.
inline bool values_inline(node_t ctx) { return context_values(cell_of(ctx)) == ctx; }
// The number of the context's own cells (context! cell, self cell, flag
// cells).
inline uint32_t own_cell_count(node_t ctx) {
    const SeriesBuffer* s = series::buffer_of(ctx);
    return (values_inline(ctx) ? s->head : s->tail) / sizeof(Cell);
}
// A context whose values are in its own buffer moves them to a series of
// their own, its buffer holding only its own cells from then on (a moved
// cell address is announced through memory::generation). Allocates.
void separate_values(node_t ctx);
[[gnu::always_inline]] inline int kind_of(node_t ctx) {
    return static_cast<int>((cell_of(ctx)->header & KIND_MASK) >> KIND_SHIFT);
}
// The accessors below are inline: every word read and every field of a
// path goes through them.
inline node_t words_node(node_t ctx) { return hashtab::record(context_words(cell_of(ctx)))->series; }
inline uint32_t word_count(node_t ctx) { return series::cell_count(words_node(ctx)); }
inline Cell* word_at(node_t ctx, uint32_t index) { return series::cells_of(words_node(ctx)) + index; }
inline bool keys_shared(node_t ctx) { return hashtab::record(context_words(cell_of(ctx)))->aux & KEYS_SHARED; }
// Key word i as a plain word! bound to ctx, whichever context the index's
// own key word is bound to.
inline Cell key_word(node_t ctx, uint32_t index) {
    Cell w = *word_at(ctx, index);
    w.header = TYPE_WORD;
    word_context(w) = ctx;
    return w;
}

// ---- changed flags of object fields ----
// An object's field is marked changed when it is set (reflect's changed
// lists them). The flags belong to the object, not to its layout: fields
// 0-31 in word 3 of the context! cell, the others 96 to a cell in the
// cells after the self cell, which the context gets as it grows (a flag is
// set without allocating). Only object contexts (kind OBJECT) keep them:
// for the others marking does nothing and no field reads as changed.
constexpr uint32_t CHANGED_IN_HEAD = 32;
constexpr uint32_t CHANGED_PER_CELL = 96;
[[gnu::always_inline]] inline uint32_t& changed_word(node_t ctx, uint32_t index) {
    Cell* cells = cell_of(ctx);
    if (index < CHANGED_IN_HEAD) return context_changed(cells[0]);
    index -= CHANGED_IN_HEAD;
    return payload_word(cells[2 + index / CHANGED_PER_CELL], (index % CHANGED_PER_CELL) / 32);
}
[[gnu::always_inline]] inline void mark_changed(node_t ctx, uint32_t index) {
    if (kind_of(ctx) == OBJECT) changed_word(ctx, index) |= 1u << (index % 32);
}
inline bool is_changed(node_t ctx, uint32_t index) {
    return kind_of(ctx) == OBJECT && ((changed_word(ctx, index) >> (index % 32)) & 1);
}
void clear_changed(node_t ctx);
// Value cell i of an ordinary context.
[[gnu::always_inline]] inline Cell* value_by_index(node_t ctx, uint32_t index) {
    return series::cells_of(context_values(cell_of(ctx))) + index;
}
// Value cell i of any context: the values series, or the running call's
// argument cells; nullptr when the context has no values now.
inline Cell* slot_at(node_t ctx, uint32_t index) {
    const Cell* c = cell_of(ctx);
    if (!has_stack_values(c)) [[likely]] {
        if (!context_values(c) || index >= series::cell_count(context_values(c))) return nullptr;
        return series::cells_of(context_values(c)) + index;
    }
    if (!context_values(c) || !call_values) return nullptr;
    Cell* args = call_values(context_values(c));
    return args ? args + index : nullptr;
}

// Lookup by symbol id; case-insensitive matches any spelling of the name.
inline int32_t find_symbol(node_t ctx, int32_t symbol, bool case_insensitive) {
    const node_t index = context_words(cell_of(ctx));
    const int32_t at = hashtab::find_key(index, symbol, case_insensitive);
    return at < 0 ? -1 : word_index(series::cells_of(hashtab::record(index)->series)[at]);
}
// Contexts of at most this many words are searched by a scan of their key
// words rather than through their hash index: for the few fields of a
// typical object that is the cheaper way.
constexpr uint32_t FIELD_SCAN_LIMIT = 8;
// The field of a context named by a symbol in any letter case: its index,
// or -1. Allocates nothing. The one look-up of a field by name, for the
// walker's paths and for compiled code alike. Only the global context
// holds two spellings of one name (sharing one index), and it is never
// small, so a scan that takes the exact spelling first answers what the
// index would.
inline int32_t find_field(node_t ctx, int32_t symbol) {
    const node_t index = context_words(cell_of(ctx));
    const node_t keys = hashtab::record(index)->series;
    const uint32_t n = series::cell_count(keys);
    if (n > FIELD_SCAN_LIMIT) return find_symbol(ctx, symbol, true);
    const Cell* words = series::cells_of(keys);
    for (uint32_t i = 0; i < n; i++)
        if (word_symbol(words[i]) == symbol) return word_index(words[i]);
    const int32_t canonical = symbol::canonical(symbol);
    for (uint32_t i = 0; i < n; i++)
        if (symbol::canonical(word_symbol(words[i])) == canonical) return word_index(words[i]);
    return -1;
}
// The index when found; otherwise a key word is appended (no value cell),
// -1 is answered and the new index goes to *out_index. A context whose
// index is shared takes a copy of its own first.
int32_t find_or_add(node_t ctx, int32_t symbol, bool case_insensitive, int32_t* out_index);
// Case-insensitive find or add of a word's symbol; a new word of an
// ordinary context gets an unset! value. Answers the index.
int32_t add_symbol(node_t ctx, const Cell* word);
// Case-insensitive find or add, then the value copied into the slot.
Cell* set_by_symbol(node_t ctx, const Cell* word, const Cell* value);
// The global key word of a symbol, added (with an unset! value) when
// absent. When found case-insensitively through another spelling and copy
// is set, a copy carrying the asked spelling and the shared index is
// appended to the root block and answered instead.
Cell* add_to_global(int32_t symbol, bool case_insensitive, bool copy);
// The context's own key word for the symbol (bound to it), else the
// global word.
Cell word_for_symbol(node_t ctx, int32_t symbol);
// The value cell of a symbol that is a word of the context (any case); a
// stack-values context stands for the global one.
Cell* get_by_symbol(int32_t symbol, node_t ctx);
// Adds every set-word! of the block from its index; answers whether any
// word was new. The block cell must not lie in a movable buffer.
bool collect_set_words(node_t ctx, Cell* block);
// collect_set_words for an object being made from a block: where an
// earlier context of the same words gained the same block's words, the
// context takes its word index (shared from now on) instead of a copy.
bool collect_set_words_alike(node_t ctx, Cell* block);
// A new object context of the block's set-words (from its index), all
// values unset!: the word index is shared with the objects made from the
// same block before when their words are still the block's.
node_t make_for_block(Cell* block);

// Binds a word to the context when its symbol is there (any case):
// answers the index, or -1 leaving the word as it was. Allocates nothing.
int32_t bind_word(node_t ctx, Cell* word);
// Contexts of at most this many words are bound through a scan of their
// words' canonical ids, taken once per bind: a function's or a small
// object's few words are found faster so than through the hash index, and
// most words of a body are not among them.
constexpr uint32_t BIND_SCAN_LIMIT = 16;

// What a bind to a context looks words up in, taken once for a whole bind.
// Allocates nothing; valid while the context gets no new words.
class Binder {
public:
    // With self, a word! `self` binds to the context with index -1, which
    // reads as the self cell.
    Binder(node_t ctx, bool self);
    node_t context() const { return ctx_; }
    // Binds to another context that shares this one's word index from now
    // on, without reading the words again.
    void set_context(node_t ctx) { ctx_ = ctx; }
    // Binds one cell of a word type (word!, set-word!, lit-word!,
    // get-word!, refinement!) when its symbol is a word of the context, in
    // any case; answers whether its binding changed.
    bool bind_cell(Cell* c) const {
        const node_t was_context = word_context(c);
        const int32_t was_index = word_index(c);
        if (self_symbol_ && cell::type_of(c) == TYPE_WORD && word_symbol(c) == self_symbol_) {
            word_context(c) = ctx_;
            word_index(c) = -1;
        } else if (const int32_t index = index_of(word_symbol(c)); index >= 0) {
            word_context(c) = ctx_;
            word_index(c) = index;
        }
        return word_context(c) != was_context || word_index(c) != was_index;
    }

    // bind_cell for a cell of a buffer just made, whose change nobody needs
    // to hear of. A binder without `self` (a function's) and with its words
    // in hand tests the symbol against them alone.
    void bind_fresh(Cell* c) const {
        if (self_symbol_ || !scan_) {
            bind_cell(c);
            return;
        }
        const int32_t s = symbol::canonical(word_symbol(c));
        for (uint32_t k = 0; k < scan_; k++)
            if (canonical_[k] == s) {
                word_context(c) = ctx_;
                word_index(c) = index_[k];
                return;
            }
    }

private:
    // The index of a symbol's word in the context, or -1.
    int32_t index_of(int32_t symbol) const {
        if (!scan_) return find_symbol(ctx_, symbol, true);
        const int32_t c = symbol::canonical(symbol);
        for (uint32_t k = 0; k < scan_; k++)
            if (canonical_[k] == c) return index_[k];
        return -1;
    }

    node_t ctx_;
    int32_t self_symbol_;  // 0 when `self` is not special
    uint32_t scan_ = 0;    // words in canonical_/index_, 0 to use the hash index
    int32_t canonical_[BIND_SCAN_LIMIT];
    int32_t index_[BIND_SCAN_LIMIT];
};

// Binds the words of a block from its index (word!, set-word!, lit-word!,
// get-word!, refinement!; issue! stays unbound); deep also walks nested
// blocks, parens, hashes and paths, each series once however it is
// reached. With self, a word! `self` binds to the context with index -1,
// which reads as the self cell. Allocates nothing.
void bind(const Cell* block, node_t ctx, bool deep, bool self);
void bind(const Cell* block, const Binder& binder, bool deep);

}  // namespace qel::context
