// The interpreter: a direct walker over the cells of a block.
//
// Every expression starts at the argument top: its value ends in the cell
// where it started, which is the running call's result cell when sub is
// clear (the top is first brought back to the base) or the next cell of
// the caller's stretch when sub is set. Positions are cell indexes read
// through the block's node, since user code may move or change the
// buffer; the block cell itself is copied on entry for the same reason.
//
// After every step that may run user code the walker looks at the pending
// exit and returns at once when one is set: the thrower has already
// settled the stacks for the frame that takes it.
#include "evaluator/interp.hpp"

#include <cstring>

#include "runtime/block_code.hpp"
#include "runtime/collector.hpp"

#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "datatypes/typeset.hpp"
#include "evaluator/call.hpp"
#include "evaluator/fast_ops.hpp"
#include "evaluator/lookup.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/natives.hpp"
#include "evaluator/path_eval.hpp"
#include "runtime/stack.hpp"
#include "evaluator/trace.hpp"
#include "evaluator/vm.hpp"
#include "platform/console.hpp"
#include "runtime/context.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace qel::lookup {

GlobalValues global_values;

const Cell* global_slot_refresh(uint32_t index) {
    GlobalValues& g = global_values;
    const Cell* c = context::cell_of(context::global);
    const node_t values = context_values(c);
    if (!values) return nullptr;
    g.ctx = context::global;
    g.generation = memory::generation;
    g.cells = series::cells_of(values);
    g.count = series::cell_count(values);
    if (index >= g.count) return nullptr;
    return g.cells + index;
}

const Cell* peek_unresolved(const Cell* w) {
    const int32_t index = context::find_symbol(word_context(w), word_symbol(w), true);
    if (index < 0) return nullptr;
    return context::slot_at(word_context(w), static_cast<uint32_t>(index));
}

}  // namespace qel::lookup

namespace qel::interp {

Cell current_position{TYPE_UNSET, 0, 0, 0};

namespace {

using series::cells_of;

using call::is_prefix_function;

using lookup::peek;
using lookup::set_word;

// Types whose cells the walker pushes as they stand (the default case of
// eval_expression): everything but the words, paths, parens, issues and
// function values, which look something up or run code.
constexpr uint64_t type_bit(uint32_t t) { return uint64_t{1} << t; }
constexpr uint64_t RUNS_CODE =
    type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) | type_bit(TYPE_LIT_WORD) | type_bit(TYPE_GET_WORD) |
    type_bit(TYPE_PAREN) | type_bit(TYPE_PATH) | type_bit(TYPE_LIT_PATH) | type_bit(TYPE_SET_PATH) |
    type_bit(TYPE_GET_PATH) | type_bit(TYPE_ISSUE) | type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) |
    type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE) | type_bit(TYPE_OP);

inline bool stands_as_is(uint32_t t) { return t < 64 && !(RUNS_CODE & type_bit(t)); }

// The value of a one-cell expression that runs no code and cannot fail: a
// cell that stands as it is, or a word whose value is not a function, an
// operator or unset. Null for everything else, which takes the walker.
[[gnu::always_inline]] inline const Cell* plain_value(const Cell* c) {
    const uint32_t t = cell::type_of(c);
    if (stands_as_is(t)) return c;
    if (t != TYPE_WORD) return nullptr;
    const Cell* slot = peek(c);
    if (!slot) return nullptr;
    const uint32_t vt = cell::type_of(slot);
    if (is_any_function(vt) || vt == TYPE_UNSET) return nullptr;
    return slot;
}

using namespace fast_ops;

// The operator a word of the block names, when its value is one: the
// infix look-ahead's test. Null for every other cell.
[[gnu::always_inline]] inline const Cell* operator_at(const Cell* name) {
    if (cell::type_of(name) != TYPE_WORD) return nullptr;
    const Cell* slot = peek(name);
    return slot && cell::type_of(slot) == TYPE_OP ? slot : nullptr;
}

// The integer an argument cell gives as it stands: an integer written
// there or a word whose value is one. Null for everything else.
[[gnu::always_inline]] inline const Cell* plain_integer(const Cell* c) {
    const Cell* value = cell::type_of(c) == TYPE_WORD ? plain_value(c) : c;
    return value && cell::type_of(value) == TYPE_INTEGER ? value : nullptr;
}

// The call at pos of fn, a function with a fast code (add, remainder,
// lesser?...; see fast_call_of) that the word there names, when its two
// arguments are plain integers with no operator after the second: it runs
// no code and cannot fail, so it is made here into out, without its
// frame, and the position after it is answered. 0, with nothing done, for
// every other call, and whenever an error could come up (the operation's
// own, or no room on the stacks for the frames and cells the call and an
// operator around it would take); the call machinery then makes it,
// raising as it does.
[[gnu::noinline]] uint32_t fast_call(int32_t code, const Cell* cells, uint32_t pos, uint32_t tail, Cell* start,
                                     Cell* out) {
    if (pos + 2 >= tail) return 0;
    const Cell* a = plain_integer(cells + pos + 1);
    const Cell* b = a ? plain_integer(cells + pos + 2) : nullptr;
    if (!b || (pos + 3 < tail && operator_at(cells + pos + 3))) return 0;
    const int32_t x = integer_value(a), y = integer_value(b);
    if (fast_raises(code, x, y) || stack::frame_top + 2 >= stack::frame_limit || start + 4 >= stack::arg_limit)
        [[unlikely]]
        return 0;
    *out = *a;
    fast_result(code, x, y, out);
    return pos + 3;
}

// The step of a fast operator whose left operand, an integer, is at start,
// when its right operand, at pos, is an integer written there, a word
// whose value is one or a fast_call giving one: that runs no code and
// cannot fail, so the operator's frame is left out, unless an error could
// come up where the frame or the operand would be pushed; those cases take
// infix_fast, which raises exactly as a call would. Answers the position
// after the right operand when the step was made here, 0 when not.
// With roomy the caller has made sure the stacks have room for the frame
// and the operand, so only the operation itself can refuse the step.
template <bool roomy = false>
[[gnu::always_inline]] inline uint32_t integer_step(int32_t code, const Cell* cells, uint32_t pos, uint32_t tail,
                                                    Cell* start) {
    const Cell* right = cells + pos;
    const Cell* value = right;
    uint32_t next = pos + 1;
    Cell made;
    if (cell::type_of(right) == TYPE_WORD) {
        // plain_value, with a fast call for a function.
        value = peek(right);
        if (!value) return 0;
        if (!lookup::plain_type(cell::type_of(value))) {
            const int32_t call = fast_call_of(*value);
            if (call == NOT_FAST) return 0;
            next = fast_call(call, cells, pos, tail, start, &made);
            if (!next) return 0;
            value = &made;
        }
    }
    if (cell::type_of(value) != TYPE_INTEGER) return 0;
    const int32_t x = integer_value(start), y = integer_value(value);
    if (fast_raises(code, x, y) ||
        (!roomy && (stack::frame_top + 1 >= stack::frame_limit || start + 2 >= stack::arg_limit))) [[unlikely]]
        return 0;
    fast_result(code, x, y, start);
    stack::arg_top = start + 1;
    return next;
}

// The run of steps integer_step makes from pos on, the left operand at
// start: fast operators whose operands are integers, as check_infix would
// make them. Answers the position after the run; pos when the cell there
// starts no such step. With roomy the caller has seen that no trace runs
// and that the stacks have room (see walk_plain): neither can change
// during the steps, which run no code. Sets no_op, when given, when the
// run ended at a cell found to name no operator: the caller need not look
// there again.
template <bool roomy = false>
[[gnu::always_inline]] inline uint32_t integer_steps(uint32_t pos, Cell* start, const Cell* cells, uint32_t tail,
                                                     bool* no_op = nullptr) {
    while (pos + 1 < tail && (roomy || !trace::active) && cell::type_of(start) == TYPE_INTEGER) {
        const Cell* op = operator_at(cells + pos);
        if (!op) {
            if (no_op) *no_op = true;
            break;
        }
        const int32_t code = fast_op_of(*op);
        const uint32_t next = code == NOT_FAST ? 0 : integer_step<roomy>(code, cells, pos + 1, tail, start);
        if (!next) break;
        pos = next;
    }
    return pos;
}

// eval_plain, inline in the walker's loop over a block: a body such as
// `x * 2 + 1` is made here without a call, check_infix taking over only
// from an operator step the run above does not make.
[[gnu::always_inline]] inline bool plain_expression(const Cell& blk, const Cell* cells, uint32_t tail, uint32_t& pos,
                                                    bool no_infix) {
    Cell* const start = stack::arg_top;
    if (const Cell* value = plain_value(cells + pos)) {
        // What eval_expression does for such a value when no trace runs:
        // the push, then the operator look-ahead, which the value cannot
        // have changed the block for.
        stack::push(value);
        pos++;
    } else {
        // A fast call (`remainder x 10`) is made here, as its frame would.
        if (cell::type_of(cells + pos) != TYPE_WORD) return false;
        const Cell* fn = peek(cells + pos);
        if (!fn) return false;
        const int32_t code = fast_call_of(*fn);
        if (code == NOT_FAST) return false;
        const uint32_t next = fast_call(code, cells, pos, tail, start, start);
        if (!next) return false;
        stack::arg_top = start + 1;
        pos = next;
    }
    if (no_infix || pos >= tail || cell::type_of(cells + pos) != TYPE_WORD) return true;
    bool no_op = false;
    pos = integer_steps(pos, start, cells, tail, &no_op);
    if (!no_op && pos < tail && cell::type_of(cells + pos) == TYPE_WORD) pos = check_infix(blk, pos, start, cells, tail);
    return true;
}

// Whether a set-word's store goes straight into its slot (lookup's
// set_word then neither allocates nor runs code nor raises): a resolved
// word of the global context, or of another context whose values are
// there, an object's only while it has no change handler (its field is
// then marked changed as well, which allocates nothing).
[[gnu::always_inline]] inline bool stores_directly(const Cell* w) {
    const node_t ctx = word_context(w);
    const int32_t index = word_index(w);
    if (!ctx || index < 0) return false;
    if (ctx == context::global) return lookup::global_slot(static_cast<uint32_t>(index)) != nullptr;
    if (context::kind_of(ctx) == context::OBJECT) {
        const Cell* self = context::self_of(ctx);
        if (object::is_object_type(cell::type_of(self)) && object_on_set(*self)) return false;
    }
    return peek(w) != nullptr;
}

// An assignment whose expression is a plain value and integer steps that
// cannot fail, with no operator after them, to a word stored straight
// into its slot: nothing in it can fail or run code, so the set-word's
// frame, which only names it in an error, is left out. The value ends at
// the argument top, where eval_expression leaves it. False, with nothing
// done, for every other expression.
template <bool roomy = false>
[[gnu::always_inline]] inline bool plain_assignment(const Cell* cells, uint32_t tail, uint32_t& pos) {
    const Cell* w = cells + pos;
    if (cell::type_of(w) != TYPE_SET_WORD || pos + 1 >= tail) return false;
    const Cell* value = plain_value(cells + pos + 1);
    if (!value || !stores_directly(w)) return false;
    Cell* const start = stack::arg_top;
    stack::push(value);
    bool no_op = false;
    const uint32_t end = integer_steps<roomy>(pos + 2, start, cells, tail, &no_op);
    if (!no_op && end < tail && operator_at(cells + end)) {
        // More than integer steps: the walker's step makes the whole
        // expression again, these steps having changed nothing.
        stack::arg_top = start;
        return false;
    }
    set_word(const_cast<Cell*>(w), start);
    pos = end;
    return true;
}

// The infix call of a fast operator whose left operand, an integer, is at
// start. The frame is the one the call machinery would push, so that an
// error in the right operand names the operator as before; when the right
// operand is not an integer the call goes on the generic way. cells are
// the block's cells as the caller last read them; ran tells it whether
// they must be read again (the right operand was evaluated). Called when
// integer_step could not make the step.
uint32_t infix_fast(int32_t code, const Cell& op, const Cell& blk, const Cell* cells, uint32_t pos, const Cell& name,
                    Cell* start, bool& ran) {
    const Cell* right = cells + pos;
    // integer_step goes no deeper; the call below may.
    stack::check_depth();
    stack::arg_top = start;
    stack::mark_native_call(&name, native_spec(op));
    stack::arg_top = start + 1;
    if (cell::type_of(right) == TYPE_INTEGER) {
        stack::push(right);
        pos++;
    } else {
        ran = true;
        pos = eval_expression(&blk, pos, {.no_infix = true, .sub = true});
        if (exit_pending()) return pos;
    }
    Cell* b = start + 1;
    if (cell::type_of(b) != TYPE_INTEGER || stack::arg_top != start + 2) [[unlikely]] {
        call::finish_infix(&op, &blk, pos, &name);
        return pos;
    }
    fast_result(code, integer_value(start), integer_value(b), start);
    stack::unwind_keep();
    return pos;
}

int32_t system_symbols[2] = {0, 0};

bool names_system(const Cell& issue) {
    if (!system_symbols[0]) {
        system_symbols[0] = symbol::canonical(symbol::intern_cstr("system"));
        system_symbols[1] = symbol::canonical(symbol::intern_cstr("system-global"));
    }
    const int32_t s = symbol::canonical(word_symbol(issue));
    return s == system_symbols[0] || s == system_symbols[1];
}

}  // namespace

bool eval_plain(const Cell& blk, const Cell* cells, uint32_t tail, uint32_t& pos, bool no_infix) {
    return plain_expression(blk, cells, tail, pos, no_infix);
}

bool eval_plain_paren(const Cell& paren) {
    if (trace::installed) return false;
    const node_t n = series_node(paren);
    const uint32_t tail = series::cell_count(n);
    const uint32_t at = series_index(paren);
    if (at >= tail) return false;
    const Cell* cells = cells_of(n);
    const Cell* value = plain_value(cells + at);
    if (!value) return false;
    // Nothing here runs code or allocates: the paren's cells stay where
    // they were read, and a paren that turns out to be more is left, its
    // value dropped, to the caller's evaluation.
    Cell* const start = stack::arg_top;
    stack::push(value);
    if (integer_steps(at + 1, start, cells, tail) == tail) return true;
    stack::arg_top = start;
    return false;
}

namespace {

// The body of an object (object::run_body), bound to each new object's
// context just before, so that it carries no code: its plain expressions
// are made first without the block's frame, as a function body's first
// walks make them, and the rest is evaluated as any block.
void eval_object_body(const Cell* block, bool chain, bool safe_points) {
    const node_t n = series_node(*block);
    const uint32_t from = series_index(*block);
    if (safe_points || block_code::carries_code(block_code::settled_code(n))) {
        eval_block(block, chain, safe_points);
        return;
    }
    const uint32_t pos = walk_plain(block, chain);
    if (pos == from) {
        eval_block(block, chain, false);
    } else if (pos < series::cell_count(n)) {
        Cell rest = *block;
        series_index(rest) = pos;
        eval_block(&rest, chain, false);
    }
}

}  // namespace

void init() {
    current_position = Cell{TYPE_UNSET, 0, 0, 0};
    collector::add_mark_callback([](const stack::Marker& m) { m.cells(&current_position, &current_position + 1); });
    trace::init();
    vm::init();
    error_type::near_position = &current_position;
    object::eval_block = &eval_object_body;
    object::call_function = &call::call_function;
}

namespace {

[[gnu::always_inline]] inline void walk(const Cell* block, bool chain, bool safe_points) {
    Cell blk = *block;
    // The caller's position comes back however the block is left: at its
    // end, by a pending exit or by an error (whose value was made before the
    // unwinding, so it still names the failing expression).
    // Saved as two words, which the compiler copies whole.
    struct Restore {
        uint64_t saved[2];
        Restore() { std::memcpy(saved, &current_position, sizeof saved); }
        ~Restore() { std::memcpy(&current_position, saved, sizeof saved); }
    } restore;
    stack::mark_block(words::w_body);
    uint32_t pos = series_index(blk);
    if (trace::active) [[unlikely]]
        trace::fire(trace::ENTER, &blk, pos, nullptr, nullptr);
    if (pos >= series::cell_count(series_node(blk))) {
        *stack::arg_base = shared::unset;
        stack::keep_first();
    } else {
        current_position = blk;
        while (pos < series::cell_count(series_node(blk))) {
            series_index(current_position) = pos;
            // A script's top level runs once: each expression is compiled
            // just before it runs, when the words it reads have their values.
            if (safe_points && vm::enabled && !trace::installed) {
                stack::reset();
                if (!vm::run_top(&blk, pos)) pos = eval_expression(&blk, pos, {});
            } else if (!trace::active) {
                // An expression that starts with a plain value (a body's
                // `x * 2 + 1`) skips the dispatch of eval_expression, which
                // would do the same without a trace to report to.
                stack::reset();
                const node_t n = series_node(blk);
                const Cell* cells = cells_of(n);
                const uint32_t tail = series::cell_count(n);
                if (!plain_expression(blk, cells, tail, pos, false) && !plain_assignment(cells, tail, pos))
                    pos = eval_expression(&blk, pos, {});
            } else {
                pos = eval_expression(&blk, pos, {});
            }
            if (exit_pending()) return;
            if (safe_points) [[unlikely]] {
                // The block comes back from its cell: renumbering may
                // have given it a new node.
                collector::safe_point();
                blk = *block;
                current_position = blk;
            }
        }
    }
    if (trace::active) [[unlikely]]
        trace::fire(trace::EXIT, &blk, series::cell_count(series_node(blk)), nullptr, stack::arg_base);
    if (chain) stack::unwind_last();
    else stack::unwind_keep();
}

}  // namespace

void halt_for_interrupt() {
    terminal::take_interrupt();
    // The terminal echoed ^C where the output stood: the report of the
    // halt starts on a line of its own.
    console::write_bytes("\n", 1);
    // Laid out as a call of throw/name would be: the value, then the name.
    stack::mark_native(word::make_from_cstr("halt"));
    stack::push(word::make_from_cstr("halt-request"));
    stack::push(word::make_from_cstr("console"));
    const int32_t with_name[] = {1};
    natives::native_throw(with_name);
    __builtin_unreachable();
}

void eval_block(const Cell* block, bool chain, bool safe_points) {
    stack::check_depth();
    check_interrupt();
    // Compiled code when no trace can look at the steps; a block with safe
    // points, where renumbering drops every code, takes its own way below.
    if (vm::enabled && !trace::installed && !safe_points && vm::run_block(block, chain)) return;
    walk(block, chain, safe_points);
}

namespace {

// The conditional natives whose call a walked body may make in place.
enum class Conditional { None, If, Unless, Either };

// Which conditional native a word names: the native itself, reached through
// its own entry with its own argument list (three evaluated arguments for
// either, two for if and unless, no refinements). None for anything else,
// which the walker calls. Sets entries to the native's argument list.
Conditional conditional_at(const Cell* w, const Cell*& entries) {
    if (cell::type_of(w) != TYPE_WORD) return Conditional::None;
    const Cell* v = peek(w);
    if (!v || cell::type_of(v) != TYPE_NATIVE) return Conditional::None;
    const call::Entry e = call::entry_of(*v);
    const Conditional k = e == &natives::native_either ? Conditional::Either
                          : e == &natives::native_if   ? Conditional::If
                          : e == &natives::native_unless ? Conditional::Unless
                                                         : Conditional::None;
    if (k == Conditional::None) return k;
    const Cell& list = function::arg_list_of(v);
    if (list.header & function::UNFIT_ENTRY) return Conditional::None;
    const node_t ln = series_node(list);
    const uint32_t args = k == Conditional::Either ? 3 : 2;
    if (series::cell_count(ln) != args) return Conditional::None;
    entries = cells_of(ln);
    for (uint32_t i = 0; i < args; i++)
        if (cell::type_of(entries + i) != TYPE_TYPESET || function::arg_kind(entries[i]) != function::ArgKind::EVALUATED)
            return Conditional::None;
    return k;
}

// A conditional whose condition is a plain value and integer steps and
// whose branches are literal blocks, each taken branch one such
// expression and nothing more: nothing in it can fail or run code, so
// the native's frame and the branch's walk are left out, its value ending
// at start as the call's would. Made for a function body's walk, where
// `either x > 0 [x * 2] [x - 1]` is common. False, with nothing done (the
// values computed change nothing), for every other expression; the
// walker then makes it from its first cell.
[[gnu::always_inline]] inline bool plain_conditional(const Cell* cells, uint32_t tail, uint32_t& pos, Cell* start) {
    const Cell* entries = nullptr;
    const Conditional k = conditional_at(cells + pos, entries);
    if (k == Conditional::None) return false;
    if (pos + 2 >= tail) return false;
    const Cell* cond = plain_value(cells + pos + 1);
    if (!cond) return false;
    *start = *cond;
    stack::arg_top = start + 1;
    const uint32_t at = integer_steps<true>(pos + 2, start, cells, tail);
    const uint32_t blocks = k == Conditional::Either ? 2 : 1;
    if (at + blocks > tail) return false;
    for (uint32_t b = 0; b < blocks; b++)
        if (cell::type_of(cells + at + b) != TYPE_BLOCK) return false;
    const uint32_t end = at + blocks;
    // An operator after the last block takes that block as its left
    // operand.
    if (end < tail && operator_at(cells + end)) return false;
    // The argument list's types, as the call checks them (nothing above
    // allocates: the list's cells stay where they are).
    if (!typeset::has(&entries[0], cell::type_of(start))) return false;
    for (uint32_t b = 0; b < blocks; b++)
        if (!typeset::has(&entries[1 + b], TYPE_BLOCK)) return false;
    const bool truth = is_truthy(start);
    const Cell* branch = nullptr;
    if (k == Conditional::Either) branch = cells + at + (truth ? 0 : 1);
    else if (truth == (k == Conditional::If)) branch = cells + at;
    if (branch) {
        const node_t bn = series_node(*branch);
        const uint32_t from = series_index(*branch);
        const uint32_t btail = series::cell_count(bn);
        if (from >= btail) return false;
        const Cell* bc = cells_of(bn);
        const Cell* value = plain_value(bc + from);
        if (!value) return false;
        *start = *value;
        if (integer_steps<true>(from + 1, start, bc, btail) != btail) return false;
    } else {
        *start = shared::none;
    }
    stack::arg_top = start + 1;
    pos = end;
    return true;
}

}  // namespace

// Plain expressions (a value and integer steps that cannot fail, such an
// assignment stored straight into its slot, or a conditional made of
// them) are made here as the walk makes them. From the first expression
// that is more, the walk takes over with its frame; the expressions
// before it stay made.
uint32_t walk_plain(const Cell* block, bool chain) {
    const Cell blk = *block;
    const uint32_t from = series_index(blk);
    if (trace::active) [[unlikely]]
        return from;
    Cell* const start = stack::arg_top;
    // The room a step's frame and operand would take is the same for every
    // step here, all made from start: seen once, the steps need not look.
    // Without it the walk makes every expression, raising as it would.
    if (stack::frame_top + 1 >= stack::frame_limit || start + 2 >= stack::arg_limit) [[unlikely]]
        return from;
    const node_t n = series_node(blk);
    const Cell* cells = cells_of(n);
    const uint32_t tail = series::cell_count(n);
    uint32_t pos = from;
    while (pos < tail) {
        stack::arg_top = start;
        if (plain_assignment<true>(cells, tail, pos)) continue;
        const Cell* value = plain_value(cells + pos);
        if (!value) {
            if (plain_conditional(cells, tail, pos, start)) continue;
            break;
        }
        *start = *value;
        stack::arg_top = start + 1;
        bool no_op = false;
        const uint32_t end = integer_steps<true>(pos + 1, start, cells, tail, &no_op);
        if (!no_op && end < tail && operator_at(cells + end)) break;
        pos = end;
    }
    if (pos < tail || pos == from) {
        stack::arg_top = start;
        return pos;
    }
    // The last expression's value, where the walk leaves it.
    stack::arg_top = start + 1;
    if (chain) cell::copy(start, stack::arg_base);
    return pos;
}

// Out of walk_plain's way, whose steps then need no more registers than
// they use.
[[gnu::noinline]] void walk_block_from(const Cell* block, uint32_t pos, bool chain) {
    stack::check_depth();
    if (pos == series_index(*block)) {
        walk(block, chain, false);
        return;
    }
    Cell rest = *block;
    series_index(rest) = pos;
    walk(&rest, chain, false);
}

uint32_t eval_next(const Cell* block, uint32_t position, bool sub) {
    const Cell blk = *block;
    stack::mark_native(words::w_body);
    position = eval_expression(&blk, position, {});
    if (exit_pending()) return position;
    if (sub) stack::unwind_keep();
    else stack::unwind_last();
    return position;
}

namespace {

// A set-word or set-path is pushed as the start of its assignment; the
// first value of the expression it takes is fetched.
void trace_assignment(const Cell& blk, uint32_t pos, const Cell& target) {
    trace::fire(trace::PUSH, &blk, pos, nullptr, &target);
    trace::fire(trace::FETCH, &blk, pos, nullptr, &cells_of(series_node(blk))[pos]);
}

}  // namespace

uint32_t eval_expression(const Cell* block, uint32_t pos, EvalOptions o) {
    const Cell blk = *block;
    const node_t n = series_node(blk);
    if (!o.sub) stack::reset();
    Cell* const start = stack::arg_top;
    const uint32_t here = pos;
    const Cell v = cells_of(n)[pos++];
    // The first value of an expression made for a result is fetched here;
    // an argument's was fetched by its call.
    if (!o.sub && trace::active) [[unlikely]]
        trace::fire(trace::FETCH, &blk, here, nullptr, &v);
    switch (cell::type_of(&v)) {
        case TYPE_WORD: {
            // v is the word as it stands in the block: its binding is all
            // the look-up reads.
            const Cell* slot = peek(&v);
            if (!slot) slot = word::get(cells_of(n) + here);
            const Cell value = *slot;
            const uint32_t t = cell::type_of(&value);
            if (is_prefix_function(t)) {
                pos = call::eval_call(&value, &blk, pos, &v, nullptr, 0, false);
                if (exit_pending()) return pos;
            } else if (t == TYPE_UNSET) {
                err::raise(err::NO_VALUE, &v);
            } else if (t == TYPE_OP) {
                err::raise(err::NO_OP_ARG, &v);
            } else {
                stack::push(&value);
                if (trace::active) [[unlikely]]
                    trace::fire(trace::PUSH, &blk, pos, nullptr, &value);
            }
            break;
        }
        case TYPE_SET_WORD: {
            if (pos >= series::cell_count(n)) err::raise(err::NEED_VALUE, &v);
            stack::mark_native(&v);
            if (trace::active) [[unlikely]] trace_assignment(blk, pos, v);
            pos = eval_expression(&blk, pos, {.sub = true});
            if (exit_pending()) return pos;
            const Cell value = *stack::top();
            if (cell::type_of(&value) == TYPE_UNSET) err::raise(err::NEED_VALUE, &v);
            if (trace::active) [[unlikely]]
                trace::fire(trace::SET, &blk, pos, &v, &value);
            // Set through the word in the block itself, so that it keeps
            // the index it resolves to.
            set_word(cells_of(n) + here, &value);
            *stack::arg_base = value;
            stack::unwind_keep();
            break;
        }
        case TYPE_GET_WORD: {
            Cell* w = cells_of(n) + here;
            stack::push(word::get(w));
            if (trace::active) [[unlikely]]
                trace::fire(trace::PUSH, &blk, pos, nullptr, stack::top());
            break;
        }
        case TYPE_LIT_WORD: {
            Cell w = v;
            w.header = TYPE_WORD;
            stack::push(&w);
            if (trace::active) [[unlikely]]
                trace::fire(trace::PUSH, &blk, pos, nullptr, &w);
            break;
        }
        case TYPE_PAREN: {
            stack::mark_native(words::w_body);
            eval_block(&v, true);
            if (exit_pending()) return pos;
            stack::unwind_keep();
            break;
        }
        case TYPE_PATH:
            pos = path_eval::eval_path(&v, &blk, pos, path_eval::CALL, true);
            if (exit_pending()) return pos;
            break;
        case TYPE_GET_PATH:
            path_eval::eval_path(&v, &blk, pos, path_eval::GET, true);
            break;
        case TYPE_LIT_PATH: {
            Cell p = v;
            p.header = TYPE_PATH;
            hash_index_node(p) = 0;  // a path keeps no index record
            stack::push(&p);
            if (trace::active) [[unlikely]]
                trace::fire(trace::PUSH, &blk, pos, nullptr, &p);
            break;
        }
        case TYPE_SET_PATH: {
            if (pos >= series::cell_count(n)) err::raise(err::NEED_VALUE, &v);
            stack::mark_native(words::w_set_path ? words::w_set_path : words::w_body);
            if (trace::active) [[unlikely]] trace_assignment(blk, pos, v);
            pos = eval_expression(&blk, pos, {.sub = true});
            if (exit_pending()) return pos;
            if (trace::active) [[unlikely]]
                trace::fire(trace::SET, &blk, pos, &v, stack::top());
            path_eval::eval_path(&v, &blk, pos, path_eval::SET, true);
            *stack::arg_base = *stack::top();
            stack::unwind_keep();
            break;
        }
        case TYPE_ISSUE:
            if (pos < series::cell_count(n) && cell::type_of(&cells_of(n)[pos]) == TYPE_BLOCK && names_system(v))
                err::raise(err::QEL_SYSTEM);
            stack::push(&v);
            if (trace::active) [[unlikely]]
                trace::fire(trace::PUSH, &blk, pos, nullptr, &v);
            break;
        case TYPE_NATIVE:
        case TYPE_ACTION:
        case TYPE_FUNCTION:
        case TYPE_ROUTINE:
            pos = call::eval_call(&v, &blk, pos, nullptr, nullptr, 0, false);
            if (exit_pending()) return pos;
            break;
        case TYPE_OP:
            err::raise(err::NOT_DONE);
        default:
            stack::push(&v);
            if (trace::active) [[unlikely]]
                trace::fire(trace::PUSH, &blk, pos, nullptr, &v);
            break;
    }
    // Most values are not followed by an operator word: that is seen here
    // without the call.
    if (!o.no_infix) {
        const Cell* cells = cells_of(n);
        const uint32_t tail = series::cell_count(n);
        if (pos < tail && cell::type_of(cells + pos) == TYPE_WORD) pos = check_infix(blk, pos, start, cells, tail);
        if (exit_pending()) return pos;
    }
    // Only the expressions that make a result, not those of arguments.
    if (!o.sub && trace::active) [[unlikely]]
        trace::fire(trace::EXPR, &blk, pos, nullptr, start);
    return pos;
}

// cells and tail are the block's as read after the left operand was made;
// they are read again after every step that may run user code or
// allocate, and kept across an integer operation on an integer literal,
// which does neither.
uint32_t check_infix(const Cell& blk, uint32_t pos, Cell* start, const Cell* cells, uint32_t tail) {
    const node_t n = series_node(blk);
    // Infix look-ahead: the value just made is the left operand of an
    // operator that follows; operators chain left to right.
    while (pos < tail) {
        const Cell name = cells[pos];
        const Cell* slot = operator_at(&name);
        if (!slot) break;
        Cell op = *slot;
        if (!trace::active && cell::type_of(start) == TYPE_INTEGER && pos + 1 < tail) {
            const int32_t code = fast_op_of(op);
            if (code != NOT_FAST) {
                if (const uint32_t next = integer_step(code, cells, pos + 1, tail, start)) {
                    pos = next;
                    continue;
                }
                op = op_function(op);
                bool ran = false;
                pos = infix_fast(code, op, blk, cells, pos + 1, name, start, ran);
                if (exit_pending()) return pos;
                if (ran) {
                    cells = cells_of(n);
                    tail = series::cell_count(n);
                }
                continue;
            }
        }
        op = op_function(op);
        if (trace::active) [[unlikely]] {
            trace::fire(trace::FETCH, &blk, pos, nullptr, &name);
            if (exit_pending()) return pos;
        }
        stack::arg_top = start + 1;
        pos = call::eval_call(&op, &blk, pos + 1, &name, nullptr, 0, true);
        if (exit_pending()) return pos;
        cells = cells_of(n);
        tail = series::cell_count(n);
    }
    return pos;
}

bool top_level_at_terminal = false;

namespace {

// A command that do_top runs with Ctrl-C armed: one it runs inside leaves
// it so.
bool armed = false;

}  // namespace

const Cell* do_top(Cell* const* args) {
    const collector::RenumberRegion region;
    // At a terminal the console's command stops on Ctrl-C as on halt; a
    // script that has read no line there ends on it as any program does.
    // The outermost command arms it; one it runs inside leaves it so.
    struct Armed {
        bool on;
        explicit Armed(bool at_terminal) : on(at_terminal && terminal::stdin_is_terminal() && !armed) {
            if (!on) return;
            armed = true;
            terminal::arm_interrupt();
        }
        ~Armed() {
            if (!on) return;
            terminal::disarm_interrupt();
            armed = false;
        }
    } arm(top_level_at_terminal);
    stack::rename(stack::frame_top - 1, word::make_from_cstr("do"));
    eval_block(args[0], true, true);
    return stack::arg_base;
}

}  // namespace qel::interp
