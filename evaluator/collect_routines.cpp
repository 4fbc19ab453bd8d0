// The binding walk of collect (see collect_routines.hpp).
//
// The walk keeps one argument-stack cell per block it is in: the block
// value with its index at the value being looked at. Nothing is kept by
// address across a change: the change action may allocate and may run an
// owner's change handler, which may change any block, so each step reads
// the cells afresh through the node and bounds the index by the length it
// finds, as parse does after a paren action.
//
// The depth limit is parse's: its two work stacks hold STACK_LIMIT cells
// each, and every nesting of the rule costs twelve cells of the rule
// stack (the into command, the rule block, the any command and its block
// of alternatives, three cells each) and one of the input stack. Inside a
// block nine cells lie above the level's base when a value is tried (the
// block of the two lit-words is pushed, and checked, for every value and
// once more at the end), and that is the largest the level reaches before
// it goes deeper. A parse running outside (collect called from a paren
// action) leaves its frames on the stacks, and a marker cell above them.
#include "evaluator/collect_routines.hpp"

#include <algorithm>

#include "evaluator/parse.hpp"
#include "runtime/actions.hpp"
#include "runtime/block_code.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/owner.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"

namespace qel::collect_io {

namespace {

// Rule-stack cells of one nesting, and above a level's base when a value
// of it is tried.
constexpr uint64_t CELLS_PER_LEVEL = 12;
constexpr uint64_t CELLS_IN_LEVEL = 9;

inline uint32_t length_of(const Cell* b) { return series::cell_count(series_node(b)); }

// What parse's work stacks hold when the walk starts, as a parse started
// now would find them.
struct Stacks {
    uint64_t rules;
    uint64_t inputs;
    Stacks() {
        const Cell* r = parse::rule_stack();
        const Cell* in = parse::input_stack();
        const uint32_t held = length_of(r);
        rules = held + (held > series_index(r) ? 1 : 0);
        inputs = length_of(in);
    }
    // Raises where parse would, before a value of the level is tried.
    void check(uint64_t level) const {
        if (rules + CELLS_IN_LEVEL + CELLS_PER_LEVEL * level > parse::STACK_LIMIT ||
            inputs + 1 + level > parse::STACK_LIMIT)
            err::raise(err::PARSE_STACK);
    }
};

// The two spellings looked for, and where each of them is in the context:
// looked up when first met (the words of a context never move).
struct Targets {
    static constexpr int32_t UNKNOWN = -2;
    node_t ctx;
    int32_t keep, collected;                      // exact symbols
    int32_t keep_fold, collected_fold;            // their canonical symbols
    mutable int32_t keep_index = UNKNOWN;         // -1 when the context lacks it
    mutable int32_t collected_index = UNKNOWN;

    Targets(const Cell* keep_word, const Cell* collected_word)
        : ctx(word_context(*collected_word)),
          keep(word_symbol(*keep_word)),
          collected(word_symbol(*collected_word)),
          keep_fold(symbol::canonical(keep)),
          collected_fold(symbol::canonical(collected)) {}

    // A word! or lit-word! spelt as one of the two, in any letter case.
    bool matches(const Cell& v) const {
        const uint32_t t = cell::type_of(&v);
        if (t != TYPE_WORD && t != TYPE_LIT_WORD) return false;
        const int32_t s = word_symbol(v);
        if (s == keep || s == collected) return true;
        const int32_t c = symbol::canonical(s);
        return c == keep_fold || c == collected_fold;
    }

    // Where the word binds in the context by its exact spelling, or -1.
    int32_t index_of(int32_t s) const {
        int32_t* known = s == keep ? &keep_index : s == collected ? &collected_index : nullptr;
        if (known && *known != UNKNOWN) return *known;
        const int32_t at = context::find_symbol(ctx, s, false);
        if (known) *known = at;
        return at;
    }
};

// Binds the word at index i of the block held at level, and writes it back
// as change writes it. Answers false when nothing was written: nothing
// ran, and the block is as it was.
bool rebind(const Targets& targets, Cell* level, uint32_t i, const Cell was) {
    Cell word = was;
    const int32_t index = targets.index_of(word_symbol(word));
    if (index >= 0) {
        word_context(word) = targets.ctx;
        word_index(word) = index;
    }
    // The same cell written over itself changes nothing that anybody sees
    // unless the block's owner is to be told.
    if (same_bits(word, was) && !(owner::owns_anything() && owner::may_be_owned(level))) return false;
    // Words re-bound in place may reach other cells.
    block_code::bump_epoch();
    Cell* const mark = stack::arg_top;
    Cell* series = stack::push(level);
    series_index(*series) = i;
    Cell* value = stack::push(&word);
    actions::slot<datatype::CHANGE>(series)(series, value, -1, false, 1);
    stack::arg_top = mark;
    return true;
}

}  // namespace

const Cell* bind_routine(Cell* const* args) {
    const Stacks stacks;
    const Targets targets(args[1], args[2]);
    if (!targets.ctx) err::raise(err::NOT_DEFINED, args[2]);
    Cell* const answer = stack::push(args[0]);
    Cell* const bottom = stack::arg_top;
    stacks.check(0);
    Cell* level = stack::push(answer);
    series_index(*level) = std::min(series_index(*level), length_of(level));
    for (;;) {
        // The values of the block are read through one address until
        // something is written (which may run code and move buffers) or a
        // block inside is entered.
        SeriesBuffer* const b = series::buffer_of(series_node(*level));
        const Cell* cells = series::head_cell(b);
        const uint32_t n = static_cast<uint32_t>((b->tail - b->head) / sizeof(Cell));
        uint32_t i = series_index(*level);
        bool wrote = false;
        for (; i < n; i++) {
            const Cell& v = cells[i];
            if (targets.matches(v)) {
                if (rebind(targets, level, i, v)) {
                    wrote = true;
                    break;
                }
            } else if (is_block_like(cell::type_of(&v))) {
                break;
            }
        }
        if (wrote) {
            series_index(*level) = std::min(i + 1, length_of(level));
            continue;
        }
        if (i < n) {
            // A block inside: entered from its index.
            series_index(*level) = i;
            const Cell v = cells[i];
            stacks.check(static_cast<uint64_t>(level - bottom) + 1);
            Cell* inner = stack::push(&v);
            cell::clear_new_line(inner);
            series_index(*inner) = std::min(series_index(*inner), length_of(inner));
            level = inner;
            continue;
        }
        // Out of the block, past the value that held it.
        if (level == bottom) break;
        stack::arg_top = level--;
        const uint32_t outer = length_of(level);
        series_index(*level) = std::min(std::min(series_index(*level), outer) + 1, outer);
    }
    stack::arg_top = bottom;
    return answer;
}

}  // namespace qel::collect_io
