// map!: an associative array from keys to values, #[a: 1 "b" 2].
//
// A map! cell holds node ids in word 2 (the entry block) and word 3 (the
// hash index record, kind MAP); word 1 is the index, always 0. The entry
// block holds key/value cell pairs in order of first insertion. A pair
// whose value cell has header 0 is removed: every action skips it, and
// setting its key again revives it in its old place. The index finds a
// key's pair and counts the active pairs; for a map of a few pairs it has
// no buckets and finds a key by scanning the pairs.
//
// Removed pairs are not kept for ever: once they outnumber the active
// ones (and a small floor), a removal compacts the entry block and its
// index, the active pairs keeping their order. A key removed before a
// compaction and set again after it is new to the map and goes to the
// end. A compaction made by the body of a foreach walking the map moves
// the walk's position along with the pairs (see WALK_CURSOR below): the
// walk goes on at the pair it would have reached.
//
// Keys are normalised on entry: every word type becomes set-word! (so a,
// a:, :a and 'a are one key), texts and binaries are copied so that later
// changes to the source do not reach the key; maps given equal texts share
// one copy, which nothing changes. Lookups ignore letter case
// unless a strict (StrictEqual) or identity (Same) comparison is asked for.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/series.hpp"

namespace qel::map {

// Number of active entries.
int32_t count(const Cell* m);

// Whether values of a type may be keys.
bool key_type_ok(uint32_t type);

// Normalises a key in place (word types to set-word!, texts copied), or
// raises script invalid-path with the path (or spec) and the key's type.
// May allocate.
void check_key(Cell* key, const Cell* path);

// The key cell of key's pair under op (Equal, StrictEqual or Same), active
// or removed (the value cell follows it), or nullptr. Allocates nothing;
// the answer points into the entry block.
Cell* find_pair(const Cell* m, const Cell* key, CompareOp op);

// The value cell of key's active pair under op, or nullptr when there is
// none (or the key has a type maps do not take). Allocates nothing; the
// answer points into the entry block.
const Cell* value_of(const Cell* m, const Cell* key, CompareOp op);

// Sets key to value (a removed pair is revived, a new key appended),
// looking the key up strictly when strict. path names the path or spec
// for the error of a bad key. Answers the value's cell in the entry block,
// valid until the next allocation.
Cell* set(const Cell* m, const Cell* key, const Cell* value, bool strict, const Cell* path);

// Adds the key/value pairs of a block (from its index), hash! or map! to
// the map; an odd number of values raises script invalid-arg.
Cell* extend_from_block(Cell* m, const Cell* spec, bool strict);

// Makes c (a cell the collector reaches: on the argument stack or in a
// marked block) a new map with room for size entries, filled from the
// pairs of block when it is not null.
Cell* make_at(Cell* c, const Cell* block, uint32_t size);

// Indexes the pairs of a map whose index is still empty (as a serialized
// map is read back): word keys become set-words. Answers false when a key
// has a type maps do not take or two keys are the same key.
bool index_pairs(const Cell* m);

// The active pairs as a new block pushed on the argument stack: keys only
// (words), values only, or both (body; keys kept as stored).
enum class Part { WORDS, VALUES, BODY };
Cell* push_block(const Cell* m, Part part);

// The key cell of the first active pair at or after the walk's position
// (the cursor's index), its value cell following it; nullptr, with the
// index moved to the tail, when no active pair is left. Allocates nothing;
// the answer points into the entry block.
inline const Cell* next_pair(Cell* cursor) {
    const SeriesBuffer* b = series::buffer_of(series_node(*cursor));
    const Cell* pairs = series::head_cell(const_cast<SeriesBuffer*>(b));
    const uint32_t total = (b->tail - b->head) / sizeof(Cell);
    uint32_t i = series_index(*cursor);
    i += i % 2;
    // A removed pair's value cell has header 0.
    while (i + 1 < total && pairs[i + 1].header == 0) i += 2;
    if (i + 1 >= total) [[unlikely]] {
        series_index(*cursor) = total;
        return nullptr;
    }
    series_index(*cursor) = i;
    return pairs + i;
}

// Keys that are series of their own (texts, binaries): copied on entry,
// and copied again on the way out, so no one outside ever holds the buffer
// a key lives in.
inline bool is_series_key(uint32_t t) { return is_any_string(t) || t == TYPE_BINARY; }

// A copy of a series key from its index, in place. Allocates.
void copy_series_key(Cell* key);

// A stored key, copied into out (a cell the collector reaches), made the
// key foreach gives out: a set-word as a word, a series key as a copy of
// its own. Answers whether it made a copy (and so allocated).
inline bool key_out(Cell* out) {
    cell::clear_new_line(out);
    const uint32_t t = cell::type_of(out);
    if (t == TYPE_SET_WORD) cell::set_type(out, TYPE_WORD);
    if (!is_series_key(t)) return false;
    copy_series_key(out);
    return true;
}

// One step of foreach over a map with two loop words: from the map copy's
// index, the next active pair sets the first word to its key and the
// second to its value; the index moves past the pair. Answers false, with
// the index at the tail, when no active pair is left.
bool foreach_step(Cell* m, const Cell* words);

// Where foreach over a map keeps its walk: the cell this many cells above
// the argument base of the loop's native, just below the loop frame that
// native pushes (whether the native runs the loop or compiled code runs it
// in place), is its copy of the map, whose index is the walk's position in
// the entry block. A compaction finds every walk over the map there, by
// the loop frames on the frame stack, so a walk left by an error, a throw
// or an exit leaves nothing behind. Every other map cell has index 0, which
// a compaction leaves as it is.
constexpr uint32_t WALK_CURSOR = 4;

// Sets each word of a block (word!, set-word!, get-word! or lit-word!,
// else script invalid-arg) to the successive value of the second block,
// none past its tail.
void set_words_from_cells(const Cell* words, const Cell* values);

// The lexer's builder of a #[...] literal from n cells of its value stack
// starting at first (read through scan_hook::value_at): false for an odd
// count or a key of a type maps do not take, which the lexer reports as an
// invalid map!.
bool build_literal(uint32_t first, uint32_t n, Cell* out);

void fill(datatype::Record& r);

}  // namespace qel::map
