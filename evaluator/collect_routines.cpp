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

// The two spellings looked for, and where each of them is in the context.
struct Targets {
    node_t ctx;
    int32_t keep, collected;                  // exact symbols
    int32_t keep_fold, collected_fold;        // their canonical symbols
    int32_t keep_index, collected_index;      // -1 when the context lacks them

    Targets(const Cell* keep_word, const Cell* collected_word)
        : ctx(word_context(*collected_word)),
          keep(word_symbol(*keep_word)),
          collected(word_symbol(*collected_word)),
          keep_fold(symbol::canonical(keep)),
          collected_fold(symbol::canonical(collected)),
          keep_index(ctx ? context::find_symbol(ctx, keep, false) : -1),
          collected_index(ctx ? context::find_symbol(ctx, collected, false) : -1) {}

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
        if (s == keep) return keep_index;
        if (s == collected) return collected_index;
        return context::find_symbol(ctx, s, false);
    }
};

// Binds the word at index i of the block held at level, and writes it back
// as change writes it.
void rebind(const Targets& targets, Cell* level, uint32_t i) {
    Cell word = series::cells_of(series_node(*level))[i];
    const Cell was = word;
    const int32_t index = targets.index_of(word_symbol(word));
    if (index >= 0) {
        word_context(word) = targets.ctx;
        word_index(word) = index;
    }
    // The same cell written over itself changes nothing that anybody sees
    // unless an owner is to be told.
    if (!owner::owns_anything() && same_bits(word, was)) return;
    // Words re-bound in place may reach other cells.
    block_code::bump_epoch();
    Cell* const mark = stack::arg_top;
    Cell* series = stack::push(level);
    series_index(*series) = i;
    Cell* value = stack::push(&word);
    actions::slot<datatype::CHANGE>(series)(series, value, -1, false, 1);
    stack::arg_top = mark;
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
        const uint32_t n = length_of(level);
        const uint32_t i = series_index(*level);
        if (i >= n) {
            // Out of the block, past the value that held it.
            if (level == bottom) break;
            stack::arg_top = level--;
            const uint32_t outer = length_of(level);
            series_index(*level) = std::min(std::min(series_index(*level), outer) + 1, outer);
            continue;
        }
        const Cell v = series::cells_of(series_node(*level))[i];
        if (targets.matches(v)) {
            rebind(targets, level, i);
            series_index(*level) = std::min(i + 1, length_of(level));
            continue;
        }
        if (is_block_like(cell::type_of(&v))) {
            stacks.check(static_cast<uint64_t>(level - bottom) + 1);
            Cell* inner = stack::push(&v);
            cell::clear_new_line(inner);
            series_index(*inner) = std::min(series_index(*inner), length_of(inner));
            level = inner;
            continue;
        }
        series_index(*level) = i + 1;
    }
    stack::arg_top = bottom;
    return answer;
}

}  // namespace qel::collect_io
