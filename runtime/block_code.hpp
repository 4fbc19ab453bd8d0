// The compiled code of blocks, as far as the runtime knows it: a table of
// code objects, each kept for one block buffer, and what keeps them valid.
//
// A code object is made by the evaluator outside the collected heap; the
// runtime knows it only as an opaque pointer, freed through the function
// the evaluator installs. The buffer header's `code` word holds the index
// of its entry in the table (0 = none); the header moves with the buffer,
// so compaction keeps the link. Two things can make code stale:
//   - the block's cells: every mutator of an array series' cells calls
//     changed(), which marks the header's index as changed (CHANGED). The
//     entry left behind is freed by the next collection, as is the entry
//     of a block that died. Until then a block whose cells are found the
//     same as when its code was attached (a copy of a small block's cells
//     is kept for that) gets its code back: a block whose cells are
//     written over with the same values at every turn of a loop keeps it.
//     The stamp covers the block's own cells only: code that took in the
//     cells of a block inside it checks that block's stamp as well.
//   - what its words mean: `epoch` goes up whenever a global word's value
//     changes to or from an any-function value (word_value_changes, at
//     every store into the global context's value cells), when words are
//     re-bound in place, and when the global context grows (a word bound
//     there without an index may find the new word). Code that resolved a
//     global word to a call compares the epoch it was made under before
//     trusting that; only global words are taken on trust, so a store into
//     a function's or an object's word moves nothing (code compares those
//     at every use), and a set-word of the global context moves it only
//     when some code takes that word on trust (global_value_changes).
// Node ids are the table's keys, so renumbering drops every code.
//
// Under the collector's stress mode, attach takes a snapshot of the
// block's cells, and find and each collection compare it with the cells: a
// block whose cells differ while its index still says valid ends the
// process with a report naming the block and the cell (a mutator that does
// not call changed()).
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/series.hpp"

namespace qel::block_code {

struct Code;  // defined by the evaluator
using FreeFn = void(Code*);

// How a code object is freed (the evaluator's). The table frees a code
// when it is replaced by attach, when a collection finds its block dead or
// changed, and in drop_all; a code that is running at that moment is the
// free function's concern. It runs inside collections, so it must not
// touch the collected heap. Answers the function installed before.
FreeFn* set_free(FreeFn* fn);

// Marks a block buffer's code word may hold instead of an index: a
// function body walked once, or twice, for which no code object is made
// until it is compiled (functions made in a loop are often called once or
// twice), or another block walked once. A change of the block's cells
// clears a mark.
constexpr uint32_t WALKED_TWICE = 0xFFFFFFFE;
constexpr uint32_t WALKED_ONCE = 0xFFFFFFFF;
// A path's buffer (which never carries code) whose cells compiled code has
// found to be those it was made for: a change of its cells clears the mark
// and moves the generation, so code that found the mark there under one
// generation may trust the cells while it lasts. Taken for a walk mark
// wherever the buffer is run as a block.
constexpr uint32_t PATH_KEPT = 0xFFFFFFFD;
inline bool is_walk_mark(uint32_t code) { return code >= PATH_KEPT; }
// The bit a change of the cells sets on an index (indexes stay below it):
// the code is not to be run, but may be given back (settle).
constexpr uint32_t CHANGED = 0x80000000;
// Whether the code word holds the index of code that may run as it is.
inline bool carries_code(uint32_t code) { return code && !(code & CHANGED); }

// The largest block whose cells are kept to give its code back after a
// change that left them as they were.
constexpr uint32_t KEPT_CELLS_MAX = 256;

// The code kept for the block buffer of node n; null when there is none
// (or only a walk mark), or when the block's cells differ from those it
// was attached for. A block changed since, whose cells are the same again,
// gets its code back.
Code* find(node_t n);

// The block buffer's code word once a change mark is settled: the index
// again when the cells are those the code was attached for, else 0 (the
// entry is left for the collector to free).
uint32_t settle(SeriesBuffer* s, node_t n);
inline uint32_t settled_code(node_t n) {
    SeriesBuffer* s = series::buffer_of(n);
    return (s->code & CHANGED) && !is_walk_mark(s->code) ? settle(s, n) : s->code;
}

// Keeps code for the block buffer of node n, which takes ownership of it;
// code attached before is freed, and so are the codes of changed blocks
// once they outnumber the others (ORPHAN_FLOOR at least).
void attach(node_t n, Code* code);

// Moves whenever some code may have stopped being valid: a block that
// carried a code changed, a code left the table, a check of running code
// failed. Code that found a block valid under one generation trusts that
// while it lasts. Blocks that carry no code (data) change without moving it.
extern uint64_t generation;

// Codes whose block changed since they were attached, counted by changed()
// until their entries are freed: by a collection, or by attach once they
// outnumber the codes still in use (a block re-bound and run anew at every
// turn of a loop, as make object! does with its spec, would otherwise pile
// up codes outside the heap that no collection comes to free).
extern uint32_t orphaned;

// A block's cells changed (written, inserted, removed, moved or re-bound):
// its code is no longer valid.
inline void changed(SeriesBuffer* s) {
    const uint32_t code = s->code;
    if (!code) return;
    if (!(code & CHANGED)) {
        generation++;
        orphaned++;
        s->code = code | CHANGED;
    } else if (is_walk_mark(code)) {
        if (code == PATH_KEPT) generation++;
        s->code = 0;
    }
}
inline void changed(node_t n) { changed(series::buffer_of(n)); }

constexpr uint32_t ORPHAN_FLOOR = 1024;

// The binding epoch.
extern uint64_t epoch;
inline void bump_epoch() { epoch++; }
// A word's value cell takes a new value: the epoch moves when a function
// value comes or goes. One type test of each, so data stored over data
// costs nothing more.
[[gnu::always_inline]] inline void word_value_changes(const Cell* old_value, const Cell* new_value) {
    if (is_any_function(cell::type_of(old_value)) || is_any_function(cell::type_of(new_value))) [[unlikely]]
        bump_epoch();
}

// The global words code takes on trust, by their index: how many call and
// operator sites of living code take the word to hold the value they were
// made for while the epoch stands. The evaluator counts them as it makes
// and frees code, and when a site stops trusting its word.
extern std::vector<uint32_t> trusted_globals;
inline bool global_trusted(uint32_t index) { return index < trusted_globals.size() && trusted_globals[index]; }
// A set-word gives the global word at index a new value: the epoch moves
// when a function value comes or goes and some code trusts the word.
inline void global_value_changes(uint32_t index, const Cell* old_value, const Cell* new_value) {
    if (global_trusted(index)) word_value_changes(old_value, new_value);
}

// Frees every code object.
void drop_all();

// The collector's part, once its sweeps are done: frees the codes whose
// block died or changed (under stress, compares every other block with its
// snapshot first).
void sweep();

}  // namespace qel::block_code
