// The dispatch loop of compiled block code, and the hand-over to the
// walker.
//
// Values go to the argument stack exactly where the walker would leave
// them; the argument base only moves with the frames that report names
// (calls, natives, infix operators, set-words), so a frame pushed inside
// an in-place block records the base the walker's would. Every instruction
// that may run user code is followed by a look at the pending exit: the
// thrower has settled the stacks, and the loop returns at once.
//
// Hand-over. When a check fails where an operand starts, the walker
// evaluates that operand from its position; the sites waiting for it
// (whose frames are pushed, their earlier arguments in place) are then
// finished by the call machinery from the walker's position, operators
// after them by the walker's look-ahead, up to the end of the expression;
// the rest of the block runs through the walker too, until an expression
// starts where the code has one. A block whose cells changed while its
// code ran hands over the same way after the step that changed it. In the
// block of any or all, each value the walker makes there is tested as the
// native tests it, and one that decides ends the block.
//
// Loops in place. A loop compiled in place pushes the native's frame and
// its loop frame as the native does, and keeps, for the run, where its
// head and end are. break and continue reach it as a pending exit (from a
// native called in the body, or from the walker after a hand-over) or as
// a NonLocalExit thrown by C++ code below: the innermost loop of the run
// takes either, since a loop frame above it would have taken it first.
//
// Calls in place. A function! whose body has code ready to run is called
// without a C++ call: InvokeFn marks the call's frame as the body's (where
// return and exit land: no frame of its own is pushed for the body, as
// call_body pushes one), leaves a call record (the caller's code,
// instruction, locals and position) and goes on in the body's code, whose
// Return comes back
// through the record. The records of every run share one stack; a run owns
// those above the top it started at. return and exit end the body there,
// unless its function lets them through (its frame flagged as call_body's
// would be, so signal_exit skips it): they, and break and continue it does
// not take, leave it for its caller; an error
// leaves every record of the run, whose codes the run lets go.
#include "evaluator/vm.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "datatypes/block.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series.hpp"
#include "datatypes/map.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_modify.hpp"
#include "datatypes/typeset.hpp"
#include "evaluator/call.hpp"
#include "evaluator/compile.hpp"
#include "evaluator/fast_ops.hpp"
#include "evaluator/interp.hpp"
#include "evaluator/lookup.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/path_eval.hpp"
#include "evaluator/routines.hpp"
#include "evaluator/trace.hpp"
#include "runtime/block_code.hpp"
#include "runtime/collector.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"
#include "runtime/words.hpp"

namespace qel::vm {

bool enabled = true;

namespace {

using namespace compile;

// The refinements of a native called without any: every one absent.
struct NoRefinements {
    int32_t refs[32];
    constexpr NoRefinements() : refs() {
        for (int32_t& r : refs) r = -1;
    }
};
constexpr NoRefinements no_refinements;

// A block changed since its code was made whose cells are the same again
// carries that code's index again.
[[gnu::noinline]] bool same_again(const Block& b) {
    const node_t n = series_node(b.cell);
    return !(b.code & block_code::CHANGED) && series::buffer_of(n)->code == (b.code | block_code::CHANGED) &&
           block_code::settle(series::buffer_of(n), n) == b.code;
}

// Whether the block's buffer still carries the index of the code it was
// compiled under, and that code is still the table's.
inline bool valid(const Block& b) {
    if (b.seen == block_code::generation) [[likely]] return true;
    if ((series::buffer_of(series_node(b.cell))->code != b.code && !same_again(b)) || b.ref->dead) return false;
    b.seen = block_code::generation;
    return true;
}

// Whether block i of the code is valid; when every block is, the code
// notes the code generation under which they were.
// Its own loop rather than a call of blocks_valid (below): a call out of
// it has the dispatch loop keep more of its values aside at every check.
[[gnu::noinline]] bool valid_block(const Code& c, uint32_t i) {
    if (!valid(c.blocks[i])) return false;
    if (c.blocks_failed != block_code::generation) {
        for (const Block& b : c.blocks)
            if (!valid(b)) {
                c.blocks_failed = block_code::generation;
                return true;
            }
        c.blocks_seen = block_code::generation;
    }
    return true;
}
[[gnu::always_inline]] inline bool valid_in(const Code& c, uint32_t i) {
    return c.blocks_seen == block_code::generation || valid_block(c, i);
}

// Whether every block of the code is valid under the code generation now
// (which the code then notes).
[[gnu::noinline]] bool blocks_valid(const Code& c) {
    if (c.blocks_failed == block_code::generation) return false;
    for (const Block& b : c.blocks)
        if (!valid(b)) {
            c.blocks_failed = block_code::generation;
            return false;
        }
    c.blocks_seen = block_code::generation;
    return true;
}

// A frame with a header made when the code was: what stack::mark pushes.
[[gnu::always_inline]] inline void push_frame(uint32_t header, node_t word_ctx, node_t ctx, uint32_t last) {
    if (stack::frame_top + 1 >= stack::frame_limit) [[unlikely]] stack::frame_overflow();
    *stack::frame_top++ = Frame{header, stack::index_of(stack::arg_base), word_ctx, ctx, {last}};
    stack::arg_base = stack::arg_top;
}

// The global values' cells as the run last read them: read again after
// every step that may allocate (and so move them).
struct Globals {
    const Cell* cells = nullptr;
    uint32_t count = 0;
    void refresh() {
        count = 0;
        if (lookup::global_slot(0)) {
            cells = lookup::global_values.cells;
            count = lookup::global_values.count;
        }
    }
    [[gnu::always_inline]] const Cell* at(uint32_t i) const { return i < count ? cells + i : lookup::global_slot(i); }
};

// Series whose tail and length? are series!'s own, measured in units of
// their buffers.
inline bool is_plain_series(uint32_t t) { return is_block_like(t) || is_any_string(t) || t == TYPE_BINARY; }

// The value cell of the word that names a site.
[[gnu::always_inline]] inline const Cell* reach(const Site& s, const Cell* locals, const Globals& g) {
    switch (s.reach) {
    case Reach::Global:
    case Reach::Compared: return g.at(s.index);
    case Reach::Local: return locals + s.index;
    default: return lookup::peek(&s.name);
    }
}

// The operands of an operation with an integer step: the left one read by
// a LocalArith or GlobalArith, the right one by any (null: no value).
[[gnu::always_inline]] inline const Cell* left_operand(const Ins& i, const Cell* locals, const Globals& g) {
    return i.op == Op::LocalArith ? locals + i.d : g.at(i.d);
}
// A word read by its reach (b), its index c, or itself (k) for any other.
[[gnu::always_inline]] inline const Cell* word_by_reach(const Ins& i, const Cell* locals, const Globals& g) {
    switch (static_cast<Reach>(i.b)) {
    case Reach::Global: return g.at(i.c);
    case Reach::Local: return locals + i.c;
    default: return lookup::peek(&i.k);
    }
}
[[gnu::always_inline]] inline const Cell* right_operand(const Ins& i, const Cell* locals, const Globals& g) {
    // A constant most of all (n - 1, i < 10): tested first, a plain branch.
    if (static_cast<Reach>(i.b) == Reach::Const) [[likely]] return &i.k;
    return word_by_reach(i, locals, g);
}

// Whether the word, after a value, names an operator now: NotOp's test. A
// word of the global context (most of them) is read through the run's
// view of the global values, as Global reads it.
[[gnu::always_inline]] inline bool names_op(const Cell& w, const Globals& g) {
    const Cell* v = word_context(w) == context::global && word_index(w) >= 0
                        ? g.at(static_cast<uint32_t>(word_index(w)))
                        : lookup::peek(&w);
    return v && cell::type_of(v) == TYPE_OP;
}

// The header bits that tell two values apart: the type and, for an op!,
// the type of the function it is made from (bits 16-23). The flags above
// (new-line) and between (none for these values) do not.
constexpr uint32_t VALUE_BITS = cell_flag::TYPE_MASK | (0xFFu << OP_INNER_SHIFT);

[[gnu::always_inline]] inline bool same_value(const Cell* v, const Cell& expected) {
    return v && !((v->header ^ expected.header) & VALUE_BITS) && same_payload(v, &expected);
}

// Under the collector's stress mode code trusts no epoch (see
// compile.hpp) and compares every word: one that no longer holds the value
// its code was made for while the epoch says it does was changed by a
// store that did not move the epoch, and ends the process.
[[gnu::noinline]] void check_untrusted(const Code& c, const Site& s) {
    if (s.reach != Reach::Global || c.made_epoch != block_code::epoch) return;
    std::fprintf(stderr, "*** Epoch check: the global word %s no longer holds the value its code was made for\n",
                 symbol::name(word_symbol(s.name)));
    std::abort();
}

// Whether the word naming a site still holds the value the code was made
// for. A global word does while the binding epoch has not moved: every
// store that gives a word a function or takes one away moves it.
[[gnu::always_inline]] inline bool holds(const Code& c, const Site& s, const Cell* locals, const Globals& g,
                                         const Cell& expected) {
    if (s.reach == Reach::Global && c.epoch == block_code::epoch) [[likely]] return true;
    if (same_value(reach(s, locals, g), expected)) return true;
    if (collector::stress) [[unlikely]] check_untrusted(c, s);
    return false;
}

// How many times a code compares its sites to trust a newer epoch: one
// that must do it more often compares at every use, as it did before.
constexpr uint32_t MAX_RETRUSTS = 16;

// Code made under an older epoch takes it on trust again: every site that
// took its global word on trust finds it holding the value it was made for,
// or stops trusting it (and compares at every use from now on). Never under
// the collector's stress mode, where code compares every word.
[[gnu::noinline]] bool retrust(Code& c) {
    if (collector::stress || c.retrusts >= MAX_RETRUSTS) return false;
    c.retrusts++;
    for (const Site& s : c.sites)
        if (compile::trusts_global(s) && !same_value(lookup::global_slot(s.index), compile::expected_value(s)))
            compile::stop_trusting(s);
    c.epoch = block_code::epoch;
    return true;
}

// The function alike_function found last: its context, the memory
// generation and collection count then, and its body.
struct AlikeSeen {
    node_t ctx;
    uint32_t generation, cycles;
    Cell body;
};
AlikeSeen alike_seen{};

// A function! other than the one a call site was made for, called in the
// same way: its argument list is entry for entry the one the site was
// compiled from, so the site's checks and the cells after the arguments
// hold for it too, and its context keeps it as its self value, where the
// call's frame finds it again (called_fn). A frame with the site's
// context calls the site's function: when the function is found in the
// site's own context, the function the site was made for died and its
// context's node was given to this one (a function keeps its context
// alive), and the site takes this one for its own, its body and values
// word to be found again. Answers that context; 0 when the function is to
// be called otherwise.
[[gnu::noinline]] node_t alike_function(const Site& s, const Cell* v) {
    if (!v || cell::type_of(v) != TYPE_FUNCTION || s.kind != SiteKind::Function ||
        (v->header & VALUE_BITS) != (s.fn.header & VALUE_BITS))
        return 0;
    const Cell& list = function::arg_list_of(v);
    if (list.header != s.list_cell.header || series_index(list) != series_index(s.list_cell) ||
        function::arg_list_plain(list) != function::arg_list_plain(s.list_cell))
        return 0;
    const node_t n = series_node(list);
    // Functions made from one spec share its list, which is only read once
    // made: the site's own list, its node found holding it since the last
    // collection, is the same. Another is compared cell by cell: a list
    // holds a few, and the call to compare them would cost more than the
    // comparing.
    const bool own = n == series_node(s.list_cell);
    if (!own || s.list_cycles != collector::cycles) {
        if (series::cell_count(n) != s.list_n) return 0;
        const Cell* cells = series::cells_of(n);
        for (uint32_t k = 0; k < s.list_n; k++)
            if (!same_bits(cells[k], s.list[k])) return 0;
        if (own) s.list_cycles = collector::cycles;
    }
    const node_t ctx = function_context(*v);
    if (!same_value(context::self_of(ctx), *v)) return 0;
    if (ctx == s.ctx) {
        s.fn = *v;
        s.body_own = false;
        s.body_seen = block_code::generation - 1;
        s.values_at = nullptr;
    }
    alike_seen = {ctx, memory::generation, collector::cycles, function::body_of(v)};
    return ctx;
}

// The function! a call site's frame (on the top of the frame stack) calls:
// the site's own, or one alike, which its context keeps as its self value.
inline const Cell& called_fn(const Site& s) {
    const node_t ctx = (stack::frame_top - 1)->ctx;
    return ctx == s.ctx ? s.fn : *context::self_of(ctx);
}

// The body of the function alike_function last found, for the look-ups
// of the call it starts: its context names it while no collection ran and
// no node was renumbered.
[[gnu::always_inline]] inline Cell body_called(const Site& s, node_t ctx) {
    if (ctx == alike_seen.ctx && alike_seen.generation == memory::generation &&
        alike_seen.cycles == collector::cycles)
        return alike_seen.body;
    return function::body_of(called_fn(s));
}

using lookup::plain;

// The values word of the context of a call site's own function, through
// the address the site keeps while no buffer moved: a call sets it and
// its end restores it, and the context's node is read only when the
// address may be stale.
[[gnu::always_inline]] inline uint32_t& site_values_word(const Site& s) {
    if (s.values_seen != memory::generation || !s.values_at) [[unlikely]] {
        s.values_at = &stack::values_word_of(s.ctx);
        s.values_seen = memory::generation;
    }
    return *s.values_at;
}
// The same for the context a call runs in: the site's own, or another
// (a function called alike).
[[gnu::always_inline]] inline uint32_t& values_word(const Site& s, node_t ctx) {
    return ctx == s.ctx ? site_values_word(s) : stack::values_word_of(ctx);
}

enum class Phase {
    Todo,  // the operand at pos is to be evaluated
    Done,  // the operand's value is at start; the operators after it are not looked at
};

// Where the one expression of a script's top level ended, when the walker
// finished it.
uint32_t top_end = 0;

// The position the walker shows while the expression at pos of a block in
// place runs: there, or, in the block of any or all, the position of the
// block around it.
Cell walk_position(const Block& b, uint32_t pos) {
    if (b.conds != Conds::None) return b.position;
    Cell here = b.cell;
    series_index(here) = pos;
    return here;
}

// Whether the value at v of an expression of any's or all's block decides
// the native's value (then left at v: all's as none).
bool decides(const Block& b, Cell* v) {
    if (is_truthy(v) != (b.conds == Conds::Any)) return false;
    if (b.conds == Conds::All) *v = shared::none;
    return true;
}

// Goes on with the block from pos, the value of the expression before at
// base: to the code's instruction for the expression that starts there,
// or through the walker expression by expression, up to the block's end.
const Ins* resume_block(Code& c, uint16_t r, uint32_t pos, Cell* base) {
    const Block& b = c.blocks[r];
    const Cell blk = b.cell;
    const node_t n = series_node(blk);
    for (;;) {
        stack::arg_top = base + 1;
        // In the block of any or all, the value just made may end it.
        if (tests_values(b.conds) && decides(b, base)) return &c.ins[b.decided];
        if (pos >= b.limit) {
            top_end = pos;
            return &c.ins[b.end];
        }
        if (pos >= series::cell_count(n)) return &c.ins[b.end];
        if (valid(b))
            for (const auto& [at, i] : b.starts)
                if (at == pos) return &c.ins[i];
        // reduce's next value goes above the last one.
        if (b.conds == Conds::Reduce) base++;
        stack::arg_top = base;
        interp::current_position = walk_position(b, pos);
        pos = interp::eval_expression(&blk, pos, {.sub = true});
        if (exit_pending()) return nullptr;
    }
}

// The expression from pos through the walker (the first of its block when
// first is set), then the rest of the block.
const Ins* walk_from(Code& c, uint16_t r, uint32_t pos, Cell* base, bool first) {
    const Block& b = c.blocks[r];
    const Cell blk = b.cell;
    if (pos >= series::cell_count(series_node(blk))) {
        // An empty block's value; for any and all, none; reduce has no
        // value more.
        if (b.conds == Conds::Reduce) {
            stack::arg_top = base;
            return &c.ins[b.end];
        }
        if (first) *base = b.conds == Conds::None ? shared::unset : shared::none;
        stack::arg_top = base + 1;
        return &c.ins[b.end];
    }
    stack::arg_top = base;
    interp::current_position = walk_position(b, pos);
    pos = interp::eval_expression(&blk, pos, {.sub = true});
    if (exit_pending()) return nullptr;
    return resume_block(c, r, pos, base);
}

void set_value(Code& c, const Site& s) {
    const Cell value = *stack::top();
    if (cell::type_of(&value) == TYPE_UNSET) err::raise(err::NEED_VALUE, &s.name);
    // Through the word in the block itself, as the walker sets it.
    Cell* w = series::cells_of(series_node(c.blocks[s.blk].cell)) + s.pos;
    lookup::set_word(w, &value);
    *stack::arg_base = value;
    stack::unwind_keep();
}

// A set-path's value, on the top of its frame, is set as the walker sets
// it; the frame ends with the value.
void set_path(Code& c, const Site& s, uint32_t pos) {
    path_eval::eval_path(&s.fn, &c.blocks[s.blk].cell, pos, path_eval::SET, true);
    if (exit_pending()) return;
    *stack::arg_base = *stack::top();
    stack::unwind_keep();
}

// A Field or SetPath site takes the layout it kept before, and the field's
// index there, giving up the one it keeps now for that place.
inline void swap_layouts(const Site& s) {
    std::swap(s.keys, s.other.keys);
    std::swap(s.field, s.other.field);
}

// A Field or SetPath site meets an object of another field layout than
// the one it keeps, or the first after a buffer moved or a collection ran:
// the field's index is looked up by its name (unless only buffers moved,
// or the layout is the one kept before), and the site keeps the object's
// layout and the index there from now on, the one before aside. False when
// the object lacks the field.
[[gnu::noinline]] bool refit_field(const Site& s, node_t ctx) {
    const node_t keys = context_words(context::cell_of(ctx));
    const bool collected = s.field_cycles != collector::cycles;
    if (!collected && keys != s.keys && keys == s.other.keys) {
        swap_layouts(s);
    } else if (keys != s.keys || collected) {
        const int32_t i = context::find_field(ctx, word_symbol(s.element));
        if (i < 0 || !context::slot_at(ctx, static_cast<uint32_t>(i))) return false;
        // A node may name another layout after a collection.
        s.other = {collected ? 0 : s.keys, s.field};
        s.keys = keys;
        s.field = static_cast<uint32_t>(i);
    }
    s.ctx = ctx;
    s.field_at = context::value_by_index(ctx, s.field);
    s.path_buffer = series::buffer_of(series_node(s.fn));
    s.field_seen = memory::generation;
    s.field_cycles = collector::cycles;
    return true;
}

// Whether the cells of a Field or SetPath site's path, in the path's
// buffer pb, are as they were when the site was made, compared cell by
// cell. A path carries no code of its own to tell, but its buffer, when it
// carries nothing else, takes the mark of cells found so, which any change
// of them clears, moving the code generation: the site trusts the cells
// while the generation under which it found them marked stands.
[[gnu::noinline]] bool compare_path_cells(const Site& s, const SeriesBuffer* pb) {
    const uint32_t first = series_index(s.fn);
    if ((pb->tail - pb->head) / sizeof(Cell) != first + 2) return false;
    const Cell* cells = series::head_cell(const_cast<SeriesBuffer*>(pb)) + first;
    if (!same_bits(cells[0], s.name) || !same_bits(cells[1], s.element)) return false;
    auto* marked = const_cast<SeriesBuffer*>(pb);
    if (!marked->code) marked->code = block_code::PATH_KEPT;
    if (marked->code == block_code::PATH_KEPT) s.body_seen = block_code::generation;
    return true;
}
[[gnu::always_inline]] inline bool cells_as_compiled(const Site& s, const SeriesBuffer* pb) {
    return s.body_seen == block_code::generation || compare_path_cells(s, pb);
}
// Through the path's buffer as last found (field_value finds it again
// whenever buffers moved).
[[gnu::always_inline]] inline bool path_as_compiled(const Site& s) { return cells_as_compiled(s, s.path_buffer); }
// A path into a map or by a key, which no refit follows, meets moved
// buffers: the path's buffer is found again, and an object the site meets
// next is looked up by its field's name (no context, no layout kept).
[[gnu::noinline]] void refind_path(const Site& s) {
    s.path_buffer = series::buffer_of(series_node(s.fn));
    s.field_seen = memory::generation;
    s.ctx = 0;
    s.keys = 0;
}
// Through the path's buffer found again whenever buffers moved: for a path
// into a map or by a key.
[[gnu::always_inline]] inline bool path_now_as_compiled(const Site& s) {
    if (s.field_seen != memory::generation) [[unlikely]]
        refind_path(s);
    return path_as_compiled(s);
}

// The object the Field and SetPath sites met last, whichever met it: its
// context, field layout and value cells, while no buffer moved and no
// collection ran. The sites of one turn of a loop mostly meet one object,
// whose context is then read once for all of them. A layout that grows
// keeps the indexes of its fields, as the sites do.
struct ObjectSeen {
    node_t ctx = 0;
    node_t keys = 0;
    Cell* values = nullptr;
    uint32_t generation = 0, cycles = 0;
};
ObjectSeen object_seen;
[[gnu::noinline]] void see_object(node_t ctx) {
    const Cell* c = context::cell_of(ctx);
    object_seen = {ctx, context_words(c), series::cells_of(context_values(c)), memory::generation,
                   collector::cycles};
}
[[gnu::always_inline]] inline const ObjectSeen& seen_object(node_t ctx) {
    if (ctx != object_seen.ctx || object_seen.generation != memory::generation ||
        object_seen.cycles != collector::cycles) [[unlikely]]
        see_object(ctx);
    return object_seen;
}

// The field cell of a Field or SetPath site in the object obj (its context
// goes to ctx), when the path's cells are as they were (a path carries no
// code of its own to tell); null otherwise. The object last met has its
// cell at hand; objects of one layout keep each field at one index, the
// site's own when the object's word index is the one the site keeps.
[[gnu::always_inline]] inline Cell* field_value(const Site& s, const Cell* obj, node_t& ctx) {
    if (!obj || cell::type_of(obj) != TYPE_OBJECT) [[unlikely]]
        return nullptr;
    ctx = object_context(obj);
    if (s.field_seen != memory::generation || s.field_cycles != collector::cycles) [[unlikely]] {
        if (!refit_field(s, ctx)) return nullptr;
    } else if (ctx != s.ctx) {
        const ObjectSeen& o = seen_object(ctx);
        if (o.keys == s.keys || o.keys == s.other.keys) [[likely]] {
            // Objects of the layout kept before, met in turn with others:
            // the two layouts swap places.
            if (o.keys != s.keys) swap_layouts(s);
            s.ctx = ctx;
            s.field_at = o.values + s.field;
        } else if (!refit_field(s, ctx)) {
            return nullptr;
        }
    }
    if (!path_as_compiled(s)) [[unlikely]] return nullptr;
    return s.field_at;
}

// Stores v into field index of the object context ctx, whose slot is slot
// and which no change handler watches, as setting the word would. True
// when the store moved the epoch (a function given or taken away).
[[gnu::always_inline]] inline bool store_field(node_t ctx, uint32_t index, Cell* slot, const Cell v) {
    const uint64_t epoch = block_code::epoch;
    context::value_changes(ctx, slot, &v);
    *slot = v;
    context::mark_changed(ctx, index);
    return block_code::epoch != epoch;
}

// A Field site's value in the object or map obj: the object's field, as
// field_value finds it, or the value the path's word selects in the map
// (none when it has no such key, as the map's path step answers). Null
// when the path's cells changed or the value is to be found otherwise.
[[gnu::always_inline]] inline const Cell* path_read(const Site& s, const Cell* obj, node_t& ctx) {
    if (obj && cell::type_of(obj) == TYPE_MAP) [[unlikely]] {
        if (!path_now_as_compiled(s)) return nullptr;
        const Cell* v = map::value_of(obj, &s.element, CompareOp::Equal);
        return v ? v : &shared::none;
    }
    return field_value(s, obj, ctx);
}

// A SetPath site's map takes the value under the path's word, as the
// map's path step sets it (which may allocate: the caller reads the
// stacks and the global values again).
[[gnu::noinline]] void set_map_value(const Site& s, const Cell* map_cell, const Cell& value) {
    const Cell m = *map_cell;
    const Cell key = s.element;
    const Cell path = s.fn;
    map::set(&m, &key, &value, false, &path);
}

// The key of a Key or SetKeyEnd instruction: the value of the path's
// get-word, read as its b (Reach) says, or its integer; null when the word
// has none.
[[gnu::always_inline]] inline const Cell* key_of(const Ins& i, const Cell* locals, const Globals& g) {
    switch (static_cast<Reach>(i.b)) {
    case Reach::Global: return g.at(i.c);
    case Reach::Local: return locals + i.c;
    case Reach::Const: return &i.k;
    default: return lookup::peek(&i.k);
    }
}

// What word/:key selects in the value target of the path's first word, as
// the path step of a map, a block or an object answers it when it raises
// nothing: a map's value under the key (none without one), a block's
// value at an integer position (none outside) or after a word, an
// object's field named by a word. Null for everything else (other types,
// a missing field, the path's cells changed): the walker takes it.
[[gnu::always_inline]] inline const Cell* key_read(const Site& s, const Cell* target, const Cell* key) {
    if (!target || !key || !path_now_as_compiled(s)) [[unlikely]]
        return nullptr;
    const uint32_t kt = cell::type_of(key);
    switch (cell::type_of(target)) {
    case TYPE_MAP: {
        if (kt == TYPE_UNSET) return nullptr;
        const Cell* v = map::value_of(target, key, CompareOp::Equal);
        return v ? v : &shared::none;
    }
    case TYPE_BLOCK:
        if (kt == TYPE_INTEGER) return series_type::pick(const_cast<Cell*>(target), integer_value(key), nullptr);
        if (kt == TYPE_WORD) return block::find_word_value(target, key, false);
        return nullptr;
    case TYPE_OBJECT: {
        if (!is_any_word(kt)) return nullptr;
        const int32_t i = object::field_index(target, key);
        return i < 0 ? nullptr : object::value_at(target, static_cast<uint32_t>(i));
    }
    default: return nullptr;
    }
}

// A SetKeyEnd's map takes the value under the key, as the map's path step
// sets it (which may allocate: the caller reads the stacks and the global
// values again).
[[gnu::noinline]] void set_key_value(const Site& s, const Cell* map_cell, const Cell* key_cell, const Cell& value) {
    const Cell m = *map_cell;
    const Cell key = *key_cell;
    const Cell path = s.fn;
    map::set(&m, &key, &value, false, &path);
}

// A SetKeyEnd's block takes the value at an integer position, as the
// block's path step pokes it (a change handler of its owner may run).
[[gnu::noinline]] void poke_key(const Cell* block_cell, int32_t index, const Cell& value) {
    Cell* b = stack::push(block_cell);
    Cell* v = stack::push(&value);
    series_type::poke(b, index, v, nullptr);
    stack::pop_n(2);
}

// The path of a call site through a path, from its index 0 as the walker
// reads its elements.
Cell path_of(const Code& c, const Site& s) {
    Cell p = c.blocks[s.path_blk].cell;
    series_index(p) = 0;
    return p;
}

// The refinement integers of a native's or action's call through a path
// once the compiled path's elements before elem (an index into the path)
// were read, into refs; null for a function!'s call.
const int32_t* taken_refinements(const Code& c, const Site& s, uint32_t elem, int32_t* refs) {
    if (s.kind == SiteKind::Function) return nullptr;
    const uint32_t first = series_index(c.blocks[s.path_blk].cell);
    call::path_refinements(s.list, s.list_n, s.path + 1, elem - first - 1, refs);
    return refs;
}

// A call through a path whose operand argi (an argument-list entry) was
// evaluated by the walker and checked: the walker's call machinery takes
// the rest of the call. A refinement argument's path element is found in
// the path as compiled: the path itself may have changed meanwhile.
uint32_t resume_path_site(const Code& c, const Site& s, const Cell& fn, uint32_t pos, uint32_t argi) {
    const Cell blk = c.blocks[s.blk].cell;
    const Cell path = path_of(c, s);
    const uint32_t first = series_index(c.blocks[s.path_blk].cell);
    uint32_t argc = 0;
    while (argc < s.list_n && cell::type_of(&s.list[argc]) == TYPE_TYPESET) argc++;
    if (argi < argc)
        return call::resume_path_call(&fn, &blk, pos, &s.name, &path, {first + 1, argi + 1, false, -1});
    uint32_t j = argi;
    while (j > argc && cell::type_of(&s.list[j]) != TYPE_REFINEMENT) j--;
    const int32_t sym = symbol::canonical(word_symbol(s.list[j]));
    uint32_t k = 1;
    while (k < s.path_n && symbol::canonical(word_symbol(s.path[k])) != sym) k++;
    int32_t refs[call::MAX_REFINEMENTS];
    const int32_t* taken = taken_refinements(c, s, first + k + 1, refs);
    return call::resume_path_call(&fn, &blk, pos, &s.name, &path,
                                  {first + k + 1, argc, true, static_cast<int32_t>(argi), taken});
}

// Finishes the expression of block r through the walker and the call
// machinery: operand argi of site up (-1: the expression itself) is to be
// evaluated from pos, or its value lies at start. Then the rest of the
// block. Answers the instruction to go on at; null when an exit is
// pending.
const Ins* finish(Code& c, uint16_t r, int32_t up, uint32_t argi, uint32_t pos, Phase phase, Cell* start) {
    const Cell blk = c.blocks[r].cell;
    for (;;) {
        const bool no_infix = up >= 0 && c.sites[static_cast<size_t>(up)].kind == SiteKind::Infix;
        if (phase == Phase::Todo) {
            stack::arg_top = start;
            pos = interp::eval_expression(&blk, pos, {.no_infix = no_infix, .sub = true});
            if (exit_pending()) return nullptr;
        } else if (!no_infix) {
            const node_t n = series_node(blk);
            pos = interp::check_infix(blk, pos, start, series::cells_of(n), series::cell_count(n));
            if (exit_pending()) return nullptr;
        }
        if (up < 0) break;
        const Site& s = c.sites[static_cast<size_t>(up)];
        Cell* const site_start = stack::arg_base;
        switch (s.kind) {
        case SiteKind::Infix:
            call::finish_infix(&s.fn, &blk, pos, &s.name);
            break;
        case SiteKind::Set:
            set_value(c, s);
            break;
        case SiteKind::SetPath:
            set_path(c, s, pos);
            break;
        default: {
            const Cell fn = s.kind == SiteKind::Function ? called_fn(s) : s.fn;
            call::check_arg(&fn, &s.name, argi);
            if (s.path_blk) pos = resume_path_site(c, s, fn, pos, argi);
            else pos = call::resume_call(&fn, &blk, pos, &s.name, argi + 1);
            break;
        }
        }
        if (exit_pending()) return nullptr;
        start = site_start;
        phase = Phase::Done;
        argi = s.argi;
        up = s.up;
    }
    return resume_block(c, r, pos, start);
}

// A check of the instruction failed: the code is made again at the block's
// next evaluation. Until then (a loop of the code may still turn many
// times) the block in place that holds the instruction is taken as changed,
// so that it runs as a block of its own, whose code is made from what its
// words hold now. No buffer carries the index it then expects.
constexpr uint32_t NO_CODE_INDEX = UINT32_MAX;
void went_stale(Code& c, const Ins& i) {
    c.stale = true;
    if (i.blk) c.blocks[i.blk].code = NO_CODE_INDEX;
    block_code::generation++;
}

// A check of the instruction failed: the walker takes over from it.
[[gnu::noinline]] const Ins* hand_over(Code& c, const Ins& i, Phase phase, uint32_t pos, Cell* start) {
    went_stale(c, i);
    return finish(c, i.blk, i.up, i.argi, pos, phase, start);
}

// The block i stands in changed during the step before: the site (or
// operand) that step completed, whose value is on the top, goes on
// through the walker from pos.
[[gnu::noinline]] const Ins* changed_under(Code& c, const Ins& i, int32_t up, uint32_t argi, uint32_t pos) {
    return finish(c, i.blk, up, argi, pos, Phase::Done, stack::arg_top - 1);
}

// The path of a call changed before its element i.d was read (the path's
// tail for InvokeFn and InvokeRefined): the walker's call machinery reads
// it from there, then the rest of the expression and the block go on
// through the walker.
[[gnu::noinline]] const Ins* path_hand_over(Code& c, const Ins& i, const Site& s) {
    went_stale(c, i);
    Cell* const start = stack::arg_base;
    const Cell fn = s.kind == SiteKind::Function ? called_fn(s) : s.fn;
    const Cell blk = c.blocks[i.blk].cell;
    const Cell path = path_of(c, s);
    uint32_t argc = 0;
    while (argc < s.list_n && cell::type_of(&s.list[argc]) == TYPE_TYPESET) argc++;
    const bool laid = i.op != Op::Refine || !i.c;
    int32_t refs[call::MAX_REFINEMENTS];
    const int32_t* taken = taken_refinements(c, s, i.d, refs);
    const uint32_t pos = call::resume_path_call(&fn, &blk, i.pos, &s.name, &path, {i.d, argc, laid, -1, taken});
    if (exit_pending()) return nullptr;
    return finish(c, i.blk, s.up, s.argi, pos, Phase::Done, start);
}

// An infix operator's frame, its left operand at left, as the call
// machinery pushes it; the left operand is checked now unless the
// operator's integer step takes it.
void begin_infix(const Site& s, Cell* left) {
    stack::check_depth();
    stack::arg_top = left;
    push_frame(s.header, s.word_ctx, 0, s.spec);
    stack::arg_top = left + 1;
    if (s.fast == fast_ops::NOT_FAST || cell::type_of(left) != TYPE_INTEGER) call::check_arg(&s.fn, &s.name, 0);
}

// The integer steps that neither raise nor leave the integers, written
// into the left operand's cell; false for the others, which take
// fast_ops::fast_result or the call.
[[gnu::always_inline]] inline bool quick_int(int32_t code, int32_t x, int32_t y, Cell* left) {
    int32_t r;
    // The commonest two by plain branches, which cost less than the table.
    if (code == fast_ops::OP_ADD) {
        if (__builtin_add_overflow(x, y, &r)) return false;
        integer_value(left) = r;
        return true;
    }
    if (code == fast_ops::OP_SUBTRACT) {
        if (__builtin_sub_overflow(x, y, &r)) return false;
        integer_value(left) = r;
        return true;
    }
    switch (code) {
    case fast_ops::OP_MULTIPLY:
        if (__builtin_mul_overflow(x, y, &r)) return false;
        integer_value(left) = r;
        return true;
    case fast_ops::OP_REMAINDER:
        if (y == 0 || y == -1) return false;
        integer_value(left) = x % y;
        return true;
    case fast_ops::OP_LESSER:
        *left = x < y ? shared::true_value : shared::false_value;
        return true;
    case fast_ops::OP_EQUAL:
        *left = x == y ? shared::true_value : shared::false_value;
        return true;
    case fast_ops::OP_GREATER:
        *left = x > y ? shared::true_value : shared::false_value;
        return true;
    default:
        return false;
    }
}

// The integer step of a LocalArith or GlobalArith into v, when both its
// operands are integers and the step neither raises nor leaves the
// integers (see quick_int); false otherwise.
[[gnu::always_inline]] inline bool int_step(const Ins& i, const Site& s, const Cell* locals, const Globals& g,
                                            Cell& v) {
    const Cell* l = left_operand(i, locals, g);
    const Cell* r = right_operand(i, locals, g);
    if (!l || !r || cell::type_of(l) != TYPE_INTEGER || cell::type_of(r) != TYPE_INTEGER) return false;
    v = *l;
    return quick_int(s.fast, integer_value(l), integer_value(r), &v);
}

// The word that decides a CondTest or CondCall (its value v), when the
// words of the conditional (site ns) and of its test (ts) are taken on
// trust and it holds an integer; null when the ordinary steps are to run.
[[gnu::always_inline]] inline const Cell* cond_word(bool trusted, const Site& ns, const Site& ts, const Cell* v) {
    return trusted && ns.reach == Reach::Global && ts.reach == Reach::Global && v && cell::type_of(v) == TYPE_INTEGER
               ? v
               : nullptr;
}

// Both operands of an infix operator in place from its frame's base.
bool end_infix(Code& c, const Site& s, uint32_t pos) {
    Cell* left = stack::arg_base;
    if (s.fast != fast_ops::NOT_FAST && cell::type_of(left) == TYPE_INTEGER &&
        cell::type_of(left + 1) == TYPE_INTEGER && stack::arg_top == left + 2) {
        fast_ops::fast_result(s.fast, integer_value(left), integer_value(left + 1), left);
        stack::unwind_keep();
        return true;
    }
    call::finish_infix(&s.fn, &c.blocks[s.blk].cell, pos, &s.name);
    return !exit_pending();
}

// An operator whose integer step does not apply to its operands: the call
// the walker would make, with the right operand's value as it stands.
[[gnu::noinline]] bool slow_arith(Code& c, const Site& s, Cell* left, const Cell* right, uint32_t op_pos) {
    const Cell r = *right;
    begin_infix(s, left);
    stack::push(&r);
    return end_infix(c, s, op_pos + 2);
}

// The right operand of an operator is no longer a value as it stands.
[[gnu::noinline]] const Ins* arith_hand_over(Code& c, const Ins& i, Cell* left, uint32_t op_pos) {
    begin_infix(c.sites[i.a], left);
    went_stale(c, i);
    return finish(c, i.blk, static_cast<int32_t>(i.a), 1, op_pos + 1, Phase::Todo, left + 1);
}

// The block of an in-place conditional or paren changed, or a check in it
// failed: it runs as the walker runs it (through its own code, when it has
// one).
[[gnu::noinline]] bool run_changed_block(const Block& b) {
    Cell cell = b.cell;
    if (b.paren) {
        stack::mark_native(words::w_body);
        interp::eval_block(&cell, true);
        if (exit_pending()) return false;
        stack::unwind_keep();
        return true;
    }
    interp::eval_block(&cell, true);
    return !exit_pending();
}

// The value a Global, Local or Word reads (null: none).
[[gnu::always_inline]] inline const Cell* read_word(const Ins& i, const Cell* locals, const Globals& g) {
    return i.op == Op::Local ? locals + i.a : i.op == Op::Global ? g.at(i.a) : lookup::peek(&i.k);
}

// The cell a set-word's site (s) stores its value straight into: its
// local's, or its global's while the global values are in view; null
// when the word is set the general way.
[[gnu::always_inline]] inline Cell* word_slot(const Site& s, Cell* locals, const Globals& g) {
    return s.reach == Reach::Local                         ? locals + s.index
           : s.reach == Reach::Global && s.index < g.count ? const_cast<Cell*>(g.cells) + s.index
                                                           : nullptr;
}

// The operand of a NatArgs (its instruction x, a Const, Local or Global,
// maybe followed by a NotOp, checked as bits say against the typeset
// types): null when its own instructions would not give it as it stands.
[[gnu::always_inline]] inline const Cell* nat_operand(const Ins& x, uint32_t bits, const Cell& types,
                                                      const Cell* locals, const Globals& g) {
    const Cell* v = (bits & NAT_READ) == NAT_CONST ? &x.k : (bits & NAT_READ) == NAT_LOCAL ? locals + x.a : g.at(x.a);
    if ((bits & NAT_READ) != NAT_CONST && !plain(v)) return nullptr;
    if ((bits & NAT_NOTOP) && names_op((&x)[1].k, g)) return nullptr;
    if ((bits & NAT_CHECK) && !typeset::has(&types, cell::type_of(v))) return nullptr;
    if ((bits & NAT_UNSET) && cell::type_of(v) == TYPE_UNSET) return nullptr;
    return v;
}

// The value a NatArgs at na gives (its site ns found holding its action),
// read and stepped as the NatArgs does it, into out; false when its
// operand would not give it as it stands or is no plain series.
[[gnu::always_inline]] inline bool nat_value(const Ins& na, const Site& ns, const Cell* locals, const Globals& g,
                                             Cell& out) {
    const Cell* v = nat_operand((&na)[1], na.d, ns.list[0], locals, g);
    if (!v || !is_plain_series(cell::type_of(v))) return false;
    const uint32_t total = series_type::total_length(v);
    const uint32_t index = series_index(v);
    switch (na.b) {
    case NAT_LENGTH: out = Cell{TYPE_INTEGER, 0, total > index ? total - index : 0, 0}; break;
    case NAT_TAIL:
        out = *v;
        series_index(&out) = total;
        break;
    case NAT_NEXT:
        out = *v;
        if (index < total) series_index(&out) = index + 1;
        break;
    case NAT_BACK:
        out = *v;
        if (index > 0) series_index(&out) = index - 1;
        break;
    case NAT_HEAD:
        out = *v;
        series_index(&out) = 0;
        break;
    case NAT_HEAD_Q: out = logic_cell(index == 0); break;
    case NAT_TAIL_Q: out = logic_cell(index >= total); break;
    default: out = Cell{TYPE_INTEGER, 0, index + 1, 0}; break;
    }
    return true;
}

// A SetNat at i (shape::SetNat), its NatArgs' site found holding its
// action: the word set from the series step and the value put at out,
// when the word's cell holds no function (no epoch to move) and the step
// applies; answers the instruction after the SetEnd, null (having changed
// nothing) otherwise. Apart from the dispatch loop, whose other steps keep
// their registers.
[[gnu::noinline]] const Ins* set_nat(const Code& c, const Ins& i, Cell* locals, const Globals g, Cell* out) {
    const Ins& na = (&i)[shape::SetNat::nat];
    Cell* slot = word_slot(c.sites[i.a], locals, g);
    const Ins* const after = c.ins.data() + na.c + 1;
    Cell value;
    if (!slot || is_any_function(cell::type_of(slot)) || !nat_value(na, c.sites[na.a], locals, g, value) ||
        (i.e && names_op(after->k, g)))
        return nullptr;
    *slot = value;
    *out = value;
    return after + i.e + 1;
}

// The integer a NatArgs at na gives (length? or index?, its site ns found
// holding its action), read as the NatArgs reads it; false when its
// operand would not give it as it stands or is no plain series.
[[gnu::always_inline]] inline bool nat_integer(const Ins& na, const Site& ns, const Cell* locals, const Globals& g,
                                               int32_t& out) {
    Cell c;
    if (!nat_value(na, ns, locals, g, c)) return false;
    out = integer_value(&c);
    return true;
}

// An OpNat or OpParenNat at i, its series step the NatArgs na, the
// operator's OpEnd standing `end` instructions after na's Invoke, its
// sites found holding their operator and action: the operator's integer
// step on the integer at left and the series step, into left; answers the
// instruction after the OpEnd, null (having changed nothing) when a step
// does not apply.
[[gnu::noinline]] const Ins* op_nat(const Code& c, const Ins& i, const Ins& na, uint32_t end, Cell* locals,
                                    const Globals g, Cell* left) {
    const int32_t fast = c.sites[i.a].fast;
    int32_t y;
    if (cell::type_of(left) != TYPE_INTEGER || fast == fast_ops::NOT_FAST ||
        !nat_integer(na, c.sites[na.a], locals, g, y) || !quick_int(fast, integer_value(left), y, left))
        return nullptr;
    return c.ins.data() + na.c + end + 1;
}

// A SetOpNat at i (shape::SetOpNat), its sites found holding their
// operator and action: the word set from the two steps on integers and
// the value put at out, when the word's cell holds no function; answers
// the instruction after the SetEnd, null (having changed nothing)
// otherwise.
[[gnu::noinline]] const Ins* set_op_nat(const Code& c, const Ins& i, Cell* locals, const Globals g, Cell* out) {
    using S = shape::SetOpNat;
    const Ins& li = (&i)[S::left];
    const Ins& na = (&i)[S::nat];
    const int32_t fast = c.sites[(&i)[S::op].a].fast;
    Cell* slot = word_slot(c.sites[i.a], locals, g);
    const Cell* left = li.op == Op::Local ? locals + li.a : g.at(li.a);
    const Ins* const after = c.ins.data() + na.c + 2;
    int32_t y;
    if (!slot || !left || cell::type_of(left) != TYPE_INTEGER || is_any_function(cell::type_of(slot)) ||
        fast == fast_ops::NOT_FAST || !nat_integer(na, c.sites[na.a], locals, g, y) ||
        (i.e && names_op(after->k, g)))
        return nullptr;
    Cell r = *left;
    if (!quick_int(fast, integer_value(left), y, &r)) return nullptr;
    *slot = r;
    *out = r;
    return after + i.e + 1;
}

// What put_one did.
enum class Put : uint8_t { Refused, Block, Text };

// append or insert of one value (a PutOne at i, its site's word found
// holding the action), both operands read without a call: the series and
// the value go where the native's frame would have them (out, then out +
// 1), and a block with room (or a string, for append) takes the value with
// no frame pushed, since nothing that could see it runs; the result is
// left at out. Refused, having changed nothing but those two cells, for
// anything else (a word that no longer reads as it did, a value of
// another type, a series without room), which the CallNat runs, reading
// the operands again. Text: a string took the value, which may have
// allocated (the top was moved past both cells meanwhile, then back).
// Apart from the dispatch loop, whose other steps keep their registers.
[[gnu::noinline]] Put put_one(const Code& c, const Ins& i, const Cell* locals, const Globals g, Cell* out) {
    const Ins* const first = c.ins.data();
    const Ins& si = first[&i - first + 1];
    const Cell* series = read_word(si, locals, g);
    if (!series) return Put::Refused;
    const uint32_t st = cell::type_of(series);
    const Site& s = c.sites[i.a];
    // A block is taken by the series' typeset (the compiler saw to it).
    if (st != TYPE_BLOCK && (st != TYPE_STRING || !typeset::has(&s.list[0], st))) return Put::Refused;
    if ((i.d & PUT_NOTOP_SERIES) && names_op(first[&i - first + 2].k, g)) return Put::Refused;
    const Ins& vi = first[i.b];
    out[0] = *series;
    if (vi.op == Op::LocalArith || vi.op == Op::GlobalArith) {
        const Site& as = c.sites[vi.a];
        const Cell* left = left_operand(vi, locals, g);
        const Cell* right = right_operand(vi, locals, g);
        if (!left || !right || cell::type_of(left) != TYPE_INTEGER || cell::type_of(right) != TYPE_INTEGER ||
            !holds(c, as, locals, g, as.op))
            return Put::Refused;
        out[1] = *left;
        if (!quick_int(as.fast, integer_value(left), integer_value(right), out + 1)) return Put::Refused;
    } else {
        const Cell* v = vi.op == Op::Const ? &vi.k : read_word(vi, locals, g);
        if (!plain(v)) return Put::Refused;
        out[1] = *v;
    }
    const uint32_t vt = cell::type_of(out + 1);
    if (!typeset::has(&s.list[1], vt) || is_block_like(vt)) return Put::Refused;
    if ((i.d & PUT_NOTOP_VALUE) && names_op(first[i.b + 1].k, g)) return Put::Refused;
    const bool append = first[i.c].op == Op::InvokeAppend;
    if (st == TYPE_BLOCK) {
        const bool put = append ? block::append_in_room(out, out + 1) : block::insert_in_room(out, out + 1);
        return put ? Put::Block : Put::Refused;
    }
    if (!append) return Put::Refused;
    // The append may allocate: both cells on the stack, as the native's
    // would be.
    stack::arg_top = out + 2;
    const bool put = string::append_quick(out, out + 1);
    stack::arg_top = put ? out + 1 : out;
    return put ? Put::Text : Put::Refused;
}

// A function body carrying no code yet (b->code 0 or a walk mark) waits
// for its third call (unless it runs a loop), or longer when compiled
// code calls it (find_body): functions made in a loop are often called a
// few times, and walking their bodies costs less than making code that
// dies with them. Answers whether this call walks it, having marked the
// walk.
bool walks_body(SeriesBuffer* b, const Cell& body) {
    const uint32_t index = b->code;
    if (index == block_code::WALKED_TWICE || (index != block_code::WALKED_ONCE && compile::runs_loop(body)))
        return false;
    b->code = index == block_code::WALKED_ONCE ? block_code::WALKED_TWICE : block_code::WALKED_ONCE;
    return true;
}

// The body of the function called at site s, whose arguments are in
// place (its context's values word set): call::call_function with the
// frame header made beforehand. False when an exit for a frame below is
// pending.
bool call_body(const Site& s, const Cell& body) {
    if (trace::installed) [[unlikely]] {
        const Cell fn = called_fn(s);
        call::call_function(&fn, &s.name);
        return !exit_pending();
    }
    push_frame(s.body_header, s.word_ctx, 0, 0);
    const Frame* const frame = stack::frame_top - 1;
    // A body waiting for its third call is walked here, without looking
    // for its code again.
    const node_t n = series_node(body);
    SeriesBuffer* b = series::buffer_of(n);
    try {
        const uint32_t from = series_index(body);
        const uint32_t tail = series::cell_count(n);
        if (from < tail && !block_code::carries_code(block_code::settled_code(n))) {
            if (walks_body(b, body)) {
                // Plain expressions first: they need no frame.
                const uint32_t pos = interp::walk_plain(&body, true);
                if (pos < tail) interp::walk_block_from(&body, pos, true);
            } else {
                interp::eval_block(&body, true);
            }
        } else {
            interp::eval_block(&body, true);
        }
    } catch (const NonLocalExit& e) {
        // A return or exit for this body that C++ code below raised.
        if (!stack::retake_exit(e.code, frame)) throw;
    }
    if (exit_pending()) {
        // A body that return and exit pass through leaves them to its
        // caller's.
        if (!catch_code::ends_body(pending_exit) || (s.body_header & stack::frame_flag::PASSES_EXITS)) return false;
        pending_exit = 0;
        stack::keep_first();
    }
    stack::unwind_last();
    return true;
}

// foreach over a block in place: the cells the native keeps below its
// loop frame (a scratch cell for the value, the walk's copy of the series,
// the word) after its arguments (the word, the series, the body). The
// loop frame is pushed next, its base unset as the native leaves it.
void begin_foreach() {
    static_assert(map::WALK_CURSOR == 4);
    Cell* base = stack::arg_base;
    stack::push(&shared::unset);
    stack::push(base + 1);
    stack::push(base);
}

enum class Step {
    End,     // the walk is at the tail
    Set,     // the word holds the next value
    Called,  // the same, through word::set (which may have allocated or run a handler)
};

// The value cell of a loop word that may take value by a plain store: a
// word of the global context or of a function's, holding data, when value
// is data too (no epoch moves, no handler runs); else null.
[[gnu::always_inline]] inline Cell* plain_slot(const Cell& w, const Cell& value) {
    if (!is_any_word(cell::type_of(&w)) || !plain(&value)) return nullptr;
    const node_t ctx = word_context(w);
    const int32_t index = word_index(w);
    if (index < 0 || !ctx) return nullptr;
    const Cell* slot = ctx == context::global ? lookup::global_slot(static_cast<uint32_t>(index))
                       : context::kind_of(ctx) != context::OBJECT ? lookup::peek(&w)
                                                                  : nullptr;
    return plain(slot) ? const_cast<Cell*>(slot) : nullptr;
}

// One step of foreach over a map with a block of two words. Two words that
// take data get the pair straight into their cells; anything else is the
// native's own step, which sets them through word::set. A key given out
// as a copy allocates: the caller reads its state again (Called).
[[gnu::noinline]] Step foreach_map_step(Cell* base) {
    Cell* scratch = base + 3;
    Cell* cursor = base + 4;
    const Cell* pair = map::next_pair(cursor);
    if (!pair) return Step::End;
    *scratch = *pair;
    const bool copied = map::key_out(scratch);
    const Cell words = base[5];
    const node_t wn = series_node(words);
    const uint32_t wi = series_index(words);
    if (wi + 2 <= series::cell_count(wn)) {
        const Cell* w = series::cells_of(wn) + wi;
        const uint32_t at = series_index(*cursor);
        const Cell* value = series::cells_of(series_node(*cursor)) + at + 1;
        Cell* key_slot = plain_slot(w[0], *scratch);
        Cell* value_slot = plain_slot(w[1], *value);
        if (key_slot && value_slot) [[likely]] {
            *key_slot = *scratch;
            *value_slot = *value;
            series_index(*cursor) = at + 2;
            return copied ? Step::Called : Step::Set;
        }
    }
    return map::foreach_step(cursor, base + 5) ? Step::Called : Step::End;
}

// One step of foreach over a block with a block of n words (n fixed when
// the loop began, as the native fixes it): each word in turn, checked to
// be one, takes the next value, none past the tail; the series moves by n.
[[gnu::noinline]] Step foreach_words_step(Cell* base, int32_t n) {
    Cell* scratch = base + 3;
    Cell* series = base + 4;
    const uint32_t from = series_index(series);
    if (from >= series::buffer_length(series_node(series))) return Step::End;
    Step step = Step::Set;
    for (int32_t i = 0; i < n; ++i) {
        const Cell words = base[5];
        Cell w = *block::cell_at(&words, series_index(words) + static_cast<uint32_t>(i));
        if (!is_any_word(cell::type_of(&w))) err::raise(err::INVALID_ARG, &w);
        const uint64_t at = uint64_t{from} + static_cast<uint32_t>(i);
        const node_t sn = series_node(series);
        *scratch = at < series::buffer_length(sn) ? series::cells_of(sn)[at] : shared::none;
        if (cell::type_of(scratch) == TYPE_UNSET) [[unlikely]]
            err::raise(err::NEED_VALUE, &w);
        if (Cell* slot = plain_slot(w, *scratch)) [[likely]] {
            *slot = *scratch;
        } else {
            lookup::set_word(&w, scratch);
            step = Step::Called;
        }
    }
    series_index(series) = from + static_cast<uint32_t>(n);
    return step;
}

// One step of foreach over a block or a string (the native's step for one
// word), or over a map. base is the native's frame base. The cells are
// read through the node at each step: the body may change the block it
// walks.
[[gnu::always_inline]] inline Step foreach_step(Cell* base) {
    Cell* scratch = base + 3;
    Cell* series = base + 4;
    if (cell::type_of(series) == TYPE_MAP) [[unlikely]] return foreach_map_step(base);
    const node_t n = series_node(series);
    const uint32_t i = series_index(series);
    if (i >= series::buffer_length(n)) return Step::End;
    if (cell::type_of(series) == TYPE_STRING) [[unlikely]]
        *scratch = Cell{TYPE_CHAR, 0, string::char_at(series, i), 0};
    else
        *scratch = series::cells_of(n)[i];
    series_index(series) = i + 1;
    Cell w = base[5];
    if (cell::type_of(scratch) == TYPE_UNSET) [[unlikely]] {
        series_index(series) = i;
        err::raise(err::NEED_VALUE, &w);
    }
    // A global word holding data, taking data: straight into its cell.
    if (word_context(w) == context::global && word_index(w) >= 0) {
        if (Cell* slot = const_cast<Cell*>(lookup::global_slot(static_cast<uint32_t>(word_index(w))));
            slot && plain(slot) && plain(scratch)) [[likely]] {
            *slot = *scratch;
            return Step::Set;
        }
    }
    lookup::set_word(&w, scratch);
    return Step::Called;
}

// How a run of the code ended.
enum class End {
    Done,  // at its end, the value on the top
    Exit,  // an exit is pending
};

// A loop compiled in place that is running: where break and continue take
// it. Loops nest no deeper than blocks compiled in place.
struct Active {
    Frame* frame;     // its loop frame
    Cell* base;       // the loop frame's base
    uint32_t begin;   // its LoopBegin
    uint32_t head;    // its LoopHead
    uint32_t end;     // its LoopEnd
    int32_t left;     // loop and repeat: the turns still to run
    int32_t count;    // repeat: the turns in all
    bool cond;        // while: its condition is running
};

// A run of the code: where it goes on, the code running there (the run's
// own, or the body of a function it called) and the loops it is inside.
struct State {
    const Ins* ip;
    Code* code;
    Cell* locals;
    uint32_t depth = 0;
    uint32_t calls = 0;  // the call records below this run's
    Active loops[16];
};

// A call of a function! whose body runs in the caller's loop: what the
// caller's run goes on with when the body ends. The records of all runs
// share one stack; a run owns those above its start.
// A block in place whose cells changed, or whose check failed, runs
// through its own code in the caller's loop the same way: a block record.
struct CallRecord {
    Code* code;          // the caller's code
    const Ins* ip;       // its InvokeFn, or the Enter of a block record
    Cell* locals;
    Cell* base;          // the body's base: its value ends there
    node_t ctx;          // the called function's context
    uint32_t depth;      // the loops the caller was inside
    uint32_t saved_values;  // the function context's values word before the call
    uint64_t position[2];   // the caller's interp::current_position
    uint32_t* values_at;    // the address of that values word (null: no context) ...
    uint32_t values_seen;   // ... while the memory generation is this one
    bool block;          // a block record: return and exit are not its own
};

// A call pushes at least one frame, so the frame stack runs out first.
constexpr uint32_t MAX_CALLS = stack::MAX_FRAMES + 1;
CallRecord call_records[MAX_CALLS];
uint32_t call_top = 0;

// A call record for the code the run goes on with now, keeping the place
// of the caller (its code, instruction and locals); the rest is the
// caller's to fill.
[[gnu::always_inline]] inline CallRecord& push_record(const State& st, Code* code, const Ins* ip, Cell* locals) {
    CallRecord& r = call_records[call_top++];
    r.code = code;
    r.ip = ip;
    r.locals = locals;
    r.depth = st.depth;
    std::memcpy(r.position, &interp::current_position, sizeof r.position);
    return r;
}

// The code at the top of the run (running) ends, by its end or by an
// exit: the caller's loops and position come back, and the record, which
// stays readable until the next push, tells the caller's place.
[[gnu::always_inline]] inline const CallRecord& pop_record(State& st, Code* running) {
    const CallRecord& r = call_records[--call_top];
    st.depth = r.depth;
    // Code that called itself ran under its caller's hold.
    if (r.code != running) {
        if (running->dead) [[unlikely]] end_run(running);
        else running->running--;
    }
    std::memcpy(&interp::current_position, r.position, sizeof r.position);
    return r;
}

// Whether the body of a record takes return and exit: a body, whose
// function does not let them through to its caller's (signal_exit then
// skipped its frame). The record keeps the caller's InvokeFn.
[[gnu::noinline]] bool takes_exits(const CallRecord& r) {
    return !r.block && !(r.code->sites[r.ip->a].body_header & stack::frame_flag::PASSES_EXITS);
}

// The loops of the code running at the top of the run: those above the
// innermost call record's.
inline uint32_t level_loops(const State& st) {
    return call_top > st.calls ? call_records[call_top - 1].depth : 0;
}

// The compiled body of the function called at site s (its context ctx),
// ready to run in the caller's loop: null when it is to be called the
// ordinary way (traced, not compiled yet, stale, ...), body then set to
// the body's block. The function's arguments are in place and its
// context's values word set.
[[gnu::noinline]] Code* find_body(const Site& s, node_t ctx, const State& st, Cell& body);
[[gnu::always_inline]] inline Code* inline_body(const Site& s, node_t ctx, const State& st, Cell& body) {
    // The site's own function keeps its body: the code found for it holds
    // while no code may have gone stale and no trace was installed (which
    // moves the code generation).
    if (ctx == s.ctx && s.body_own && s.body_seen == block_code::generation && call_top < MAX_CALLS) [[likely]]
        return s.body;
    if (trace::installed || call_top >= MAX_CALLS) [[unlikely]] {
        body = body_called(s, ctx);
        return nullptr;
    }
    return find_body(s, ctx, st, body);
}

// The code a block's buffer carries, when it is made and runs the whole
// block from the block's index; null otherwise.
Code* ready_code(const Cell& blk) {
    const node_t n = series_node(blk);
    // A body only walked so far (a function made in a loop) is told by its
    // mark alone.
    const uint32_t index = block_code::settled_code(n);
    if (!block_code::carries_code(index)) return nullptr;
    Code* c = block_code::find(n);
    if (!c || c->kind != Kind::Compiled || c->stale || c->one_expression || c->start != series_index(blk))
        return nullptr;
    return c;
}

// The code of a block in place that no longer runs as compiled there,
// ready to run as a block of its own in the caller's loop (as
// run_changed_block runs it): null when it is to be run the ordinary way
// (not compiled yet, stale, reading other locals...).
[[gnu::noinline]] Code* own_block_code(const Block& b, const Code& caller, const State& st) {
    if (trace::installed || call_top >= MAX_CALLS) return nullptr;
    Code* c = ready_code(b.cell);
    if (!c || (c->home && c->home != caller.home)) return nullptr;
    if (st.depth + c->loops > std::size(st.loops)) return nullptr;
    return c;
}

// What tells the bodies of functions made from one literal body from
// others, cheaply: the body's length, its first cell's type and, for a
// word, its spelling (a copy's words are bound elsewhere, its series are
// other series).
uint64_t body_look(node_t n) {
    const uint32_t count = series::cell_count(n);
    if (!count) return 0;
    const Cell& c = series::cells_of(n)[0];
    const uint32_t t = cell::type_of(&c);
    return uint64_t{count} << 40 ^ uint64_t{t} << 32 ^ (is_all_word(t) ? static_cast<uint32_t>(word_symbol(c)) : 0);
}

// The call from a code at which the body of a function never called
// before is compiled, when it was not compiled at once: functions made in
// a loop and called a few times each cost less walked every time than
// compiled, even from a template (about ten walks' worth), so such a body
// is walked until this call.
constexpr uint8_t FRESH_WALKS = 8;

// The calls from a code of the last function met whose body was never
// called before after which the next such function is compiled at once:
// calls until its code was made, or, compiled at once itself, one more.
inline uint8_t fresh_calls_wanted(const Code& c) { return c.fresh_forced ? 2 : FRESH_WALKS; }

// inline_body's look-up of the code, once the site's own is not known to
// hold.
Code* find_body(const Site& s, node_t ctx, const State& st, Cell& body) {
    body = body_called(s, ctx);
    const node_t n = series_node(body);
    Code* c = s.body;
    if (s.body_seen != block_code::generation || s.body_node != n || s.body_index != series_index(body))
        [[unlikely]] {
        // The body of a function just made carries no code word or a walk
        // mark (call_body walks it): nothing to look up.
        SeriesBuffer* b = series::buffer_of(n);
        Code& caller = *st.code;
        if (b->code == 0) {
            // Never called yet. Functions made anew from one body and
            // called from this code (made in a loop) are likely called as
            // often as the one before: when that one, looking alike (its
            // body as long, starting with the same value), was called here
            // until its code was made (or, compiled at once, called again),
            // this one is compiled at once rather than walked twice first
            // (by the mark of a body walked twice). The look of the one
            // before is taken when it was called that often.
            const bool now = caller.fresh_calls >= fresh_calls_wanted(caller) && body_look(n) == caller.fresh_look;
            if (now) b->code = block_code::WALKED_TWICE;
            caller.fresh_body = n;
            caller.fresh_calls = 1;
            caller.fresh_forced = now;
            return nullptr;
        }
        if (n == caller.fresh_body && caller.fresh_calls < UINT8_MAX &&
            ++caller.fresh_calls == fresh_calls_wanted(caller))
            caller.fresh_look = body_look(n);
        if (block_code::is_walk_mark(b->code)) {
            // Walked twice already: walked again, as if once, until its
            // call FRESH_WALKS.
            if (n == caller.fresh_body && !caller.fresh_forced && caller.fresh_calls < FRESH_WALKS &&
                b->code == block_code::WALKED_TWICE)
                b->code = block_code::WALKED_ONCE;
            return nullptr;
        }
        c = ready_code(body);
        if (!c) return nullptr;
        s.body = c;
        s.body_node = n;
        s.body_index = series_index(body);
        s.body_seen = block_code::generation;
        // The site's own function's body, reading its locals from this
        // call and running no loop in place, runs wherever the site does.
        s.body_own = ctx == s.ctx && (!c->home || c->home == ctx) && !c->loops;
    }
    if (c->home && c->home != ctx && !stack::values_word_of(c->home)) return nullptr;
    if (st.depth + c->loops > std::size(st.loops)) return nullptr;
    return c;
}

// A break or continue (pending, or thrown by C++ code below) reaches the
// innermost loop the run is inside: every loop frame above that one has
// taken its own. Settles the stacks as the loop natives find them and
// answers whether the exit was taken; the run goes on at st.ip.
bool take_loop_exit(const Code& c, State& st, uint32_t code) {
    if (st.depth <= level_loops(st) || (code != catch_code::BREAK && code != catch_code::CONTINUE)) return false;
    const Active& l = st.loops[st.depth - 1];
    pending_exit = sys.thrown_code = 0;
    stack::frame_top = l.frame + 1;
    stack::arg_base = stack::arg_top = l.base;
    interp::current_position = c.ins[l.begin].k;
    if (l.cond) err::raise(err::WHILE_COND);
    st.ip = c.ins.data() + (code == catch_code::BREAK ? l.end : l.head);
    return true;
}

// The body that runs at the top of the run is left by an exit it does not
// take: its caller's code runs again, the function context's values word
// back as it was.
void leave_body(State& st) {
    const CallRecord& r = pop_record(st, st.code);
    if (r.ctx) stack::values_word_of(r.ctx) = r.saved_values;
    st.code = r.code;
    st.locals = r.locals;
}

// A break or continue thrown by C++ code below: the bodies above the
// innermost loop of the run are left. Answers whether a loop takes it.
bool take_thrown_exit(State& st, uint32_t code) {
    if (st.depth == 0 || (code != catch_code::BREAK && code != catch_code::CONTINUE)) return false;
    while (st.depth <= level_loops(st)) leave_body(st);
    return take_loop_exit(*st.code, st, code);
}

// Where a run goes on at its exit handling.
const Ins resume_ins{Op::Resume, 0, 0, -1, 0, 0, 0, 0, 0, 0, Cell{}};

// A return or exit thrown by C++ code below whose target is a body that
// runs in place in this run (its call's frame was pushed since the run
// started, at start): the stacks settled again and the exit pending, the
// run goes on at its exit handling, as for one signalled in its own code.
bool resume_thrown_exit(State& st, uint32_t code, const Frame* start) {
    if (!catch_code::ends_body(code) || call_top == st.calls ||
        !stack::exit_target.frame || stack::exit_target.frame < start)
        return false;
    stack::resettle_exit();
    pending_exit = code;
    st.ip = &resume_ins;
    return true;
}

// A loop of the run's own code starts a turn while a check of that code
// has failed (a word in its body got a function on the first turn, say):
// the turns left would each hand the failing step over. The code is made
// again from the block as it stands and the loop goes on in the new code,
// whose own loop of the same site takes over the frames the old one
// pushed. Only a loop that is a whole expression of the code's own block,
// the only loop running, in the only run of that code, is taken over;
// otherwise (or when the new code has no such loop) the old code runs on.
// Answers the new code, the run's state moved to its loop head.
[[gnu::noinline]] Code* take_over_loop(State& st) {
    Code* old = st.code;
    if (st.depth != 1 || call_top != st.calls || old->running != 1 || old->dead || old->remade >= MAX_REMADE ||
        trace::installed)
        return nullptr;
    Active& l = st.loops[0];
    const Ins& begin = old->ins[l.begin];
    const Site& s = old->sites[begin.a];
    const Block& top = old->blocks[0];
    if (begin.blk != 0 || s.up != -1 || !valid(top)) return nullptr;
    const node_t n = series_node(top.cell);
    auto* fresh = new Code;
    fresh->one_expression = old->one_expression;
    fresh->remade = old->remade + 1;
    fresh->walked = old->walked;
    compile::compile(top.cell, *fresh);
    const Ins* to = nullptr;
    if (fresh->home == old->home && fresh->blocks[0].limit == top.limit) {
        for (const Ins& i : fresh->ins) {
            if (i.op != Op::LoopBegin || i.blk != 0 || i.pos != begin.pos) continue;
            const Site& t = fresh->sites[i.a];
            if (t.kind == s.kind && t.up == -1 && t.header == s.header && t.body_header == s.body_header &&
                t.ctx == s.ctx)
                to = &i;
            break;
        }
    }
    if (!to) {
        compile::free_code(fresh);
        return nullptr;
    }
    // The block now carries the new code; the old one is freed once this
    // run lets it go.
    block_code::attach(n, fresh);
    fresh->blocks[0].code = series::buffer_of(n)->code;
    fresh->running++;
    end_run(old);
    st.code = fresh;
    l.begin = static_cast<uint32_t>(to - fresh->ins.data());
    l.head = to->b;
    l.end = to->c;
    return fresh;
}

// Runs the code from st.ip.
End exec(State& st) {
    // The handlers below, in the order of the list.
    static const void* const labels[] = {
#define CODE_OP(name) &&name,
// (see CallNat)
#define NatArgs CallNat
#define OpParenNat OpNat
#include "evaluator/code_ops.def"
#undef OpParenNat
#undef NatArgs
#undef CODE_OP
    };
    static_assert(std::size(labels) == OP_COUNT);
    Code* cp = st.code;
    Cell* locals = st.locals;
    const Ins* first = cp->ins.data();
    const Site* sites = cp->sites.data();
    const Ins* ip = st.ip;
    Globals globals;
    globals.refresh();
    // A function! call on its way from its first instruction to the body:
    // see invoke.
    node_t call_ctx = 0;
    // The instruction a fused set-word's helper answers (see set_fused).
    const Ins* fused_next = nullptr;
    uint32_t* call_values = nullptr;
    uint32_t call_saved = 0;
    // The argument stack's top and base and the frame stack's top, kept
    // here as well as in the stack's own variables (every change goes to
    // both), so that a chain of pushes and pops runs in registers. Read
    // again after every call that may change them.
    Cell* at = stack::arg_top;
    Cell* ab = stack::arg_base;
    Frame* ft = stack::frame_top;
    // Whether every block of the running code is valid under the code
    // generation now (looked at once per generation, when trust is taken),
    // and the binding epoch is the one the code trusts: then its blocks
    // need no look and its global words hold what they held. Both move
    // only in C++ code the loop calls (after which FILL takes it again), in
    // the stores of SetEnd and SetPathEnd and in an append in place. A
    // code finding the epoch moved compares its sites once and trusts the
    // new one (retrust); one that did so too often leaves each check to
    // look for itself.
    bool trusted;
#define TRUST()                                                           \
    (trusted = (cp->epoch == block_code::epoch || retrust(*cp)) &&          \
               (cp->blocks_seen == block_code::generation || blocks_valid(*cp)))
#define FILL() (at = stack::arg_top, ab = stack::arg_base, ft = stack::frame_top, TRUST())
#define REFRESH()          \
    do {                   \
        FILL();            \
        globals.refresh(); \
    } while (0)
#define SET_AT(v) (stack::arg_top = at = (v))
#define SET_AB(v) (stack::arg_base = ab = (v))
#define SET_FT(v) (stack::frame_top = ft = (v))
#define PUSH(p)                                                    \
    do {                                                           \
        const Cell pushed_ = *(p);                                 \
        SET_AT(at + 1);                                            \
        if (at >= stack::arg_limit) [[unlikely]] stack::overflow(); \
        at[-1] = pushed_;                                          \
    } while (0)
#define FRAME_ROOM() \
    if (ft + 1 >= stack::frame_limit) [[unlikely]] stack::frame_overflow()
#define PUSH_FRAME(header, word_ctx, ctx, last)                                                       \
    do {                                                                                              \
        FRAME_ROOM();                                                                                 \
        *ft = Frame{(header), static_cast<uint32_t>(ab - stack::arg_bottom), (word_ctx), (ctx), {(last)}}; \
        SET_FT(ft + 1);                                                                               \
        SET_AB(at);                                                                                   \
    } while (0)
// The frame of a site, copied from the site (see Site::header), with
// set_ctx run on the frame: nothing when the site's context is the
// frame's (a function's call, a conditional, an infix operator); another
// context (a function called alike, a native whose site keeps its loop
// frame's context) stored over it.
#define PUSH_SITE_FRAME_WITH(s, last, set_ctx)                          \
    do {                                                                \
        FRAME_ROOM();                                                   \
        std::memcpy(ft, &(s).header, 16);                               \
        ft->saved_base = static_cast<uint32_t>(ab - stack::arg_bottom); \
        set_ctx;                                                        \
        ft->saved_values = (last);                                      \
        SET_FT(ft + 1);                                                 \
        SET_AB(at);                                                     \
    } while (0)
#define PUSH_SITE_FRAME(s, last) PUSH_SITE_FRAME_WITH(s, last, (void)0)
#define PUSH_SITE_FRAME_CTX(s, in, last) PUSH_SITE_FRAME_WITH(s, last, ft->ctx = (in))
#define UNWIND_KEEP()                                                   \
    do {                                                                \
        if (ft != stack::frame_bottom) [[likely]] {                     \
            SET_FT(ft - 1);                                             \
            SET_AT(ab + 1);                                             \
            SET_AB(stack::arg_bottom + ft->saved_base);                 \
        }                                                               \
    } while (0)
// The code running now changed (cp): its instructions, sites and blocks.
#define LOAD_CODE() (first = cp->ins.data(), sites = cp->sites.data(), TRUST())
#define VALID(i) (trusted || valid_in(*cp, (i)))
#define HOLDS(s, expected) \
    (((s).reach == Reach::Global && trusted) || holds(*cp, (s), locals, globals, (expected)))
#define DISPATCH() goto* labels[static_cast<size_t>(ip->op)]
// A CondTest or CondCall decided: none for an if or unless whose block is
// not taken, past the PopFrame (d); else the conditional's frame (site ns)
// and its block taken or the other one (shape S).
#define COND_NONE()              \
    do {                         \
        PUSH(&shared::none);     \
        ip = first + ip->d;      \
        DISPATCH();              \
    } while (0)
#define COND_ENTER(ns, take, S)                                         \
    do {                                                                \
        PUSH_SITE_FRAME(ns, (ns).spec);                                 \
        ip = (take) ? ip + S::taken : first + ip[S::branch].c;          \
        DISPATCH();                                                     \
    } while (0)
#define NEXT()     \
    do {           \
        ++ip;      \
        DISPATCH(); \
    } while (0)
#define GO(to)             \
    do {                   \
        ip = (to);         \
        FILL();            \
        if (!ip) goto exited; \
        globals.refresh(); \
        DISPATCH();        \
    } while (0)
    TRUST();
    DISPATCH();

Expr : {
    // The block is known valid here: at the start of the run, and after
    // every step that may have changed it.
    if (ip->b) SET_AT(at - 1);
    if (ip->c) [[unlikely]]
        GO(walk_from(*cp, static_cast<uint16_t>(ip->a), ip->pos, at, ip->b == 0));
    interp::current_position = ip->k;
    NEXT();
}
Const:
    PUSH(&ip->k);
    NEXT();
Global : {
    const Cell* v = globals.at(ip->a);
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
Local : {
    const Cell* v = locals + ip->a;
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
Word : {
    const Cell* v = lookup::peek(&ip->k);
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
GetWord : {
    const Cell* v = word_by_reach(*ip, locals, globals);
    if (!v) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
Walk1:
    interp::eval_expression(&cp->blocks[ip->blk].cell, ip->pos, {.no_infix = true, .sub = true});
    FILL();
    if (exit_pending()) goto exited;
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, ip->up, ip->argi, ip->pos + 1));
    globals.refresh();
    NEXT();
NotOp : {
    if (names_op(ip->k, globals)) [[unlikely]]
        GO(hand_over(*cp, *ip, Phase::Done, ip->pos, at - 1));
    NEXT();
}
LocalArith : {
    const Cell* v = locals + ip->d;
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    goto Arith;
}
GlobalArith : {
    const Cell* v = globals.at(ip->d);
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    goto Arith;
}
CondTest : {
    // The condition decided before the native's frame is pushed. A block
    // of one value (or none, for an if or unless whose block is not
    // taken) gives the conditional's value at once: nothing that could see
    // the frame runs, so none is pushed.
    using S = shape::CondTest;
    const Site& ns = sites[ip->a];
    const Site& ts = sites[ip[S::test].a];
    const uint32_t bits = ip->e;
    const Cell* v = cond_word(trusted, ns, ts, bits & TEST_GLOBAL ? globals.at(cond_index(bits)) : locals + cond_index(bits));
    if (!v) [[unlikely]]
        goto CallNat;
    const int32_t x = integer_value(v), y = integer_value(&ip->k);
    const bool take = bits & order_bit(x, y);
    if (const uint32_t value = take ? ip->b : ip->c) {
        const Ins& vi = first[value];
        const Cell* r = vi.op == Op::Local ? locals + vi.a : vi.op == Op::Global ? globals.at(vi.a) : &vi.k;
        if (plain(r)) [[likely]] {
            PUSH(r);
            // The position the block's Leave gives back.
            interp::current_position = first[value - shape::OneValue::value + shape::OneValue::leave].k;
            ip = first + ip->d;
            DISPATCH();
        }
    } else if (!take && (bits & TEST_NONE)) {
        COND_NONE();
    }
    COND_ENTER(ns, take, S);
}
CondCall : {
    // An integer's test (even? and the like) decides the conditional
    // without the test's call; the conditional's frame is pushed only for
    // the block it enters.
    using S = shape::CondCall;
    const Site& ns = sites[ip->a];
    const Site& ts = sites[ip[S::test].a];
    const Ins& wi = ip[S::word];
    const Cell* v = cond_word(trusted, ns, ts, wi.op == Op::Local ? locals + wi.a : globals.at(wi.a));
    if (!v) [[unlikely]]
        goto CallNat;
    const bool take = fast_ops::int_test(ts.fast, integer_value(v)) == (ns.kind != SiteKind::Unless);
    if (!take && ns.kind != SiteKind::Either) COND_NONE();
    COND_ENTER(ns, take, S);
}
TestBranch : {
    // A word compared with an integer decides the conditional at once,
    // leaving what the comparison and the Branch would leave.
    const Cell* v = ip->c & TEST_GLOBAL ? globals.at(ip->d) : locals + ip->d;
    const Site& s = sites[ip->a];
    if (!v || cell::type_of(v) != TYPE_INTEGER || !HOLDS(s, s.op)) [[unlikely]] {
        if (ip->c & TEST_GLOBAL) goto GlobalArith;
        goto LocalArith;
    }
    const int32_t x = integer_value(v), y = integer_value(&ip->k);
    SET_AT(ab);
    if (ip->c & order_bit(x, y)) {
        ip += shape::TestBranch::taken;
        DISPATCH();
    }
    if (ip->c & TEST_NONE) {
        *ab = shared::none;
        SET_AT(ab + 1);
    }
    ip = first + ip[shape::TestBranch::branch].c;
    DISPATCH();
}
Arith : {
    // The operator's cell: after the word read by a LocalArith or a
    // GlobalArith.
    const uint32_t op_pos = ip->op == Op::Arith ? ip->pos : ip->pos + 1;
    const Site& s = sites[ip->a];
    Cell* left = at - 1;
    if (!HOLDS(s, s.op)) [[unlikely]]
        GO(hand_over(*cp, *ip, Phase::Done, op_pos, left));
    const Cell* right = right_operand(*ip, locals, globals);
    // Two integers are values as they stand; anything else is checked
    // before the operation's call.
    if (right && cell::type_of(left) == TYPE_INTEGER && cell::type_of(right) == TYPE_INTEGER) [[likely]] {
        const int32_t x = integer_value(left), y = integer_value(right);
        if (quick_int(s.fast, x, y, left)) {
            if (ip->e) goto arith_fused;
            NEXT();
        }
        if (!fast_ops::fast_raises(s.fast, x, y) && ft + 1 < stack::frame_limit &&
            left + 2 < stack::arg_limit) [[likely]] {
            fast_ops::fast_result(s.fast, x, y, left);
            if (ip->e) goto arith_fused;
            NEXT();
        }
    } else if (!plain(right)) [[unlikely]] {
        GO(arith_hand_over(*cp, *ip, left, op_pos));
    } else if (cell::type_of(left) == TYPE_CHAR && cell::type_of(right) == TYPE_CHAR && fast_ops::compares(s.fast)) {
        // Two chars compare by their code points, as integers do.
        fast_ops::fast_result(s.fast, static_cast<int32_t>(char_code(*left)), static_cast<int32_t>(char_code(*right)),
                              left);
        if (ip->e) goto arith_fused;
        NEXT();
    }
    if (!slow_arith(*cp, s, left, right, op_pos)) goto exited;
    REFRESH();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, op_pos + 2));
    NEXT();
}
arith_fused:
    // The comparison's logic, on the top, decides at once.
    if (ip->e == FUSE_BRANCH) {
        const Ins& br = ip[shape::TestBranch::branch];
        const SiteKind kind = sites[br.a].kind;
        Cell* start = ab;
        const bool take = is_truthy(start) == (kind != SiteKind::Unless);
        SET_AT(start);
        if (take) {
            ip += shape::TestBranch::taken;
            DISPATCH();
        }
        if (kind != SiteKind::Either) {
            *start = shared::none;
            SET_AT(start + 1);
        }
        ip = first + br.c;
        DISPATCH();
    }
    // FUSE_TEST: the condition's Leave, then its LoopTest.
    interp::current_position = ip[shape::WhileTest::leave].k;
    ip += shape::WhileTest::test;
    goto LoopTest;
SetArith : {
    // name: word op value, both integers whose step applies: the word is
    // set and the value left where the set-word's frame would leave it,
    // when that frame would fit.
    const Ins& ar = ip[shape::SetArith::step];
    const Site& as = sites[ar.a];
    const Site& ss = sites[ip->a];
    Cell* slot = word_slot(ss, locals, globals);
    Cell v;
    if (slot && !is_any_function(cell::type_of(slot)) && ft + 1 < stack::frame_limit && HOLDS(as, as.op) &&
        int_step(ar, as, locals, globals, v)) [[likely]] {
        *slot = v;
        PUSH(&v);
        ip += shape::SetArith::size;
        DISPATCH();
    }
    goto SetBegin;
}
SetOne : {
    // name: value, the value a Const, Local or Global reading plain data:
    // the word set straight, and the value left where the set-word's
    // frame would leave it, when the word's cell holds no function (no
    // epoch to move); else the SetBegin.
    using S = shape::SetOne;
    const Ins& vi = ip[S::value];
    Cell* slot = word_slot(sites[ip->a], locals, globals);
    const Cell* v = vi.op == Op::Const ? &vi.k : vi.op == Op::Local ? locals + vi.a : globals.at(vi.a);
    if (slot && plain(v) && !is_any_function(cell::type_of(slot)) && ft + 1 < stack::frame_limit &&
        (!ip->e || !names_op(ip[S::end].k, globals))) [[likely]] {
        const Cell value = *v;
        *slot = value;
        PUSH(&value);
        ip += S::size(ip->e);
        DISPATCH();
    }
    goto SetBegin;
}
SetNat : {
    // name: a series step (length?, next, tail?...): the word set straight
    // from the step, and the value left where the set-word's frame would
    // leave it; else the SetBegin.
    const Site& ns = sites[ip[shape::SetNat::nat].a];
    if (at + 1 < stack::arg_limit && ft + 2 < stack::frame_limit && HOLDS(ns, ns.fn)) [[likely]] {
        fused_next = set_nat(*cp, *ip, locals, globals, at);
        goto set_fused;
    }
    goto SetBegin;
}
SetOpNat : {
    // name: word op (length? or index? of a series): the word set straight
    // from the two steps on integers, and the value left where the
    // set-word's frame would leave it; else the SetBegin.
    const Site& os = sites[ip[shape::SetOpNat::op].a];
    const Site& ns = sites[ip[shape::SetOpNat::nat].a];
    if (at + 1 < stack::arg_limit && ft + 3 < stack::frame_limit && HOLDS(os, os.op) && HOLDS(ns, ns.fn))
        [[likely]] {
        fused_next = set_op_nat(*cp, *ip, locals, globals, at);
        goto set_fused;
    }
    goto SetBegin;
}
set_fused:
    // A set-word's value put at the top by a helper, which answers the
    // instruction after the SetEnd (null: the ordinary steps).
    if (fused_next) [[likely]] {
        SET_AT(at + 1);
        ip = fused_next;
        DISPATCH();
    }
    goto SetBegin;
SetOpParen : {
    // name: word op (word op value), every operand an integer and neither
    // step failing: the word is set and the value left where the
    // set-word's frame would leave it; else the SetBegin.
    using S = shape::SetOpParen;
    using P = shape::OpParen;
    const Site& ss = sites[ip->a];
    const Ins& li = ip[S::left];
    const Ins& oi = ip[S::op];
    const Site& os = sites[oi.a];
    const Ins& in = ip[S::op + P::step];
    const Site& is = sites[in.a];
    Cell* slot = word_slot(ss, locals, globals);
    const Cell* left = li.op == Op::Local ? locals + li.a : globals.at(li.a);
    if (left && cell::type_of(left) != TYPE_INTEGER) [[unlikely]] {
        // The left word holds another type (a sum gone over to decimals
        // stays there): the ordinary steps from now on, without trying
        // these first.
        cp->ins[static_cast<size_t>(ip - first)].op = Op::SetBegin;
        goto SetBegin;
    }
    // The frames of the set-word and the operator, as the ordinary steps
    // would push them, must fit.
    if (slot && left && !is_any_function(cell::type_of(slot)) && ft + 2 < stack::frame_limit &&
        VALID(ip[S::op + P::enter].b) && HOLDS(os, os.op) && HOLDS(is, is.op) &&
        (!ip->e || !names_op(ip[S::end].k, globals))) [[likely]] {
        Cell v;
        if (int_step(in, is, locals, globals, v) && cell::type_of(&v) == TYPE_INTEGER) {
            Cell r = *left;
            if (quick_int(os.fast, integer_value(left), integer_value(&v), &r)) [[likely]] {
                *slot = r;
                PUSH(&r);
                interp::current_position = ip[S::op + P::leave].k;
                ip += S::size(ip->e);
                DISPATCH();
            }
        }
    }
    goto SetBegin;
}
OpNat : {
    // left op (length? or index? of a series): the series step read and
    // the operator's step made on integers with no frame pushed (neither
    // raises nor allocates), the result where the OpEnd leaves it; else
    // the OpBegin.
    // An OpParenNat shares this handler's entry of the table (see
    // CallNat): the step alone in a paren, the position then the paren's
    // Leave's.
    using P = shape::OpParenNat;
    const bool paren = ip->op == Op::OpParenNat;
    const Site& s = sites[ip->a];
    const Ins& na = ip[paren ? P::nat : shape::OpNat::nat];
    const Site& ns = sites[na.a];
    if (ft + 2 < stack::frame_limit && (!paren || VALID(ip[P::enter].b)) && HOLDS(s, s.op) && HOLDS(ns, ns.fn))
        [[likely]] {
        if (const Ins* next = op_nat(*cp, *ip, na, paren ? P::end_after_invoke : 1, locals, globals, at - 1))
            [[likely]] {
            if (paren) interp::current_position = first[na.c + P::leave_after_invoke].k;
            ip = next;
            DISPATCH();
        }
    }
    goto OpBegin;
}
OpParen : {
    // left op (word op value): both steps at once when every operand is
    // an integer and neither step fails; else the operator's frame.
    using S = shape::OpParen;
    const Site& os = sites[ip->a];
    const Ins& in = ip[S::step];
    const Site& is = sites[in.a];
    Cell* left = at - 1;
    // The operator's frame, as the ordinary steps would push it, must fit.
    if (cell::type_of(left) == TYPE_INTEGER && ft + 1 < stack::frame_limit && VALID(ip[S::enter].b) &&
        HOLDS(os, os.op) && HOLDS(is, is.op)) [[likely]] {
        Cell v;
        if (int_step(in, is, locals, globals, v) && cell::type_of(&v) == TYPE_INTEGER &&
            quick_int(os.fast, integer_value(left), integer_value(&v), left)) [[likely]] {
            interp::current_position = ip[S::leave].k;
            ip += S::size;
            DISPATCH();
        }
    }
    goto OpBegin;
}
CallArith : {
    // A function called with one argument, word op value on integers: the
    // argument made before the call's frame is pushed; else the CallFn.
    using S = shape::CallArith;
    const Site& s = sites[ip->a];
    const Ins& ar = ip[S::step];
    const Site& as = sites[ar.a];
    Cell v;
    if (HOLDS(s, s.fn) && HOLDS(as, as.op) &&
        int_step(ar, as, locals, globals, v)) [[likely]] {
        call_values = s.ctx ? &site_values_word(s) : nullptr;
        call_saved = call_values ? *call_values : 0;
        PUSH_SITE_FRAME(s, call_saved);
        PUSH(&v);
        ip += S::invoke;
        if (s.rest_n) goto InvokeFn;
        call_ctx = s.ctx;
        goto invoke;
    }
    goto CallFn;
}
Pos:
    interp::current_position = ip->k;
    NEXT();
Next:
    SET_AT(at - 1);
    interp::current_position = ip->k;
    NEXT();
EnterPos:
    if (!VALID(ip->b)) [[unlikely]] goto Enter;
    interp::current_position = ip[shape::EnterPos::expr].k;
    ip += shape::EnterPos::size;
    DISPATCH();
LeaveJump:
    interp::current_position = ip->k;
    ip = first + ip[shape::LeaveJump::jump].c;
    DISPATCH();
CallFn : {
    const Site& s = sites[ip->a];
    node_t ctx = s.ctx;
    if (!HOLDS(s, s.fn)) [[unlikely]] {
        ctx = alike_function(s, reach(s, locals, globals));
        if (!ctx) GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    }
    PUSH_SITE_FRAME_CTX(s, ctx, ctx ? values_word(s, ctx) : 0);
    NEXT();
}
CallPath:
    if (!VALID(sites[ip->a].path_blk)) [[unlikely]]
        GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    if (sites[ip->a].kind != SiteKind::Function) goto CallNat;
    goto CallFn;
Refine : {
    const Site& s = sites[ip->a];
    if (!VALID(s.path_blk)) [[unlikely]] GO(path_hand_over(*cp, *ip, s));
    if (ip->c)
        for (uint32_t k = 0; k < s.rest_n; k++) PUSH(&s.rest[k]);
    ab[ip->b] = shared::true_value;
    NEXT();
}
Place : {
    const Site& s = sites[ip->a];
    if (!typeset::has(&s.list[ip->c], cell::type_of((at - 1)))) [[unlikely]] {
        const Cell fn = called_fn(s);
        call::check_arg(&fn, &s.name, ip->c);
    }
    ab[ip->c] = *(at - 1);
    SET_AT(at - 1);
    NEXT();
}
CallNat:
    // A NatArgs shares this handler's entry of the table: a handler of its
    // own changes how the compiler keeps this loop's values in registers,
    // at a cost to most steps of every code.
    if (ip->op == Op::NatArgs) {
        // A series step (NatStep) on a series read without a call: done
        // with no frame pushed, since nothing that could see it runs (it
        // neither raises nor allocates), its result where the frame's end
        // would leave it, as the series actions make it. Anything else, or
        // an operand its own instructions would not give as it stands,
        // runs as a CallNat.
        const Site& s = sites[ip->a];
        if (!HOLDS(s, s.fn) || ft + 1 >= stack::frame_limit || at + 1 >= stack::arg_limit ||
            !nat_value(*ip, s, locals, globals, *at)) [[unlikely]]
            goto call_nat;
        SET_AT(at + 1);
        ip = first + ip->c + 1;
        DISPATCH();
    }
call_nat : {
    const Site& s = sites[ip->a];
    if (!HOLDS(s, s.fn)) [[unlikely]]
        GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH_SITE_FRAME_CTX(s, 0, s.spec);
    NEXT();
}
Check : {
    const Site& s = sites[ip->a];
    if (!typeset::has(&s.list[ip->c], cell::type_of((at - 1)))) [[unlikely]] {
        const Cell fn = s.kind == SiteKind::Function ? called_fn(s) : s.fn;
        call::check_arg(&fn, &s.name, ip->c);
    }
    NEXT();
}
Unset : {
    const Site& s = sites[ip->a];
    if (cell::type_of((at - 1)) == TYPE_UNSET) [[unlikely]] {
        const Cell fn = s.kind == SiteKind::Function ? called_fn(s) : s.fn;
        call::check_arg(&fn, &s.name, ip->c);
    }
    NEXT();
}
InvokeFn : {
    const Site& s = sites[ip->a];
    // A call through a path laid its cells out at its first refinement.
    if (!s.path_blk) [[likely]] {
        for (uint32_t k = 0; k < s.rest_n; k++) PUSH(&s.rest[k]);
    } else if (!VALID(s.path_blk)) [[unlikely]] {
        GO(path_hand_over(*cp, *ip, s));
    }
    call_saved = ft[-1].saved_values;
    call_ctx = ft[-1].ctx;
    call_values = call_ctx ? &values_word(s, call_ctx) : nullptr;
    goto invoke;
}
invoke : {
    // The call's frame is pushed, its arguments in place: call_ctx, the
    // function's context, call_values, the address of its values word,
    // call_saved, what that word held.
    const Site& s = sites[ip->a];
    const uint32_t saved_values = call_saved;
    const node_t ctx = call_ctx;
    uint32_t* const values = call_values;
    Cell* const args = ab;
    if (values) *values = stack::index_of(args) + 1;
    interp::check_interrupt();
    Cell body_cell;
    if (Code* body = inline_body(s, ctx, st, body_cell)) [[likely]] {
        // The body runs here, in the call's frame, which takes return and
        // exit as the body's frame of call_body would (the site's frame
        // header carries the flag that lets them through where that frame's
        // does); Return comes back to this instruction.
        CallRecord& r = push_record(st, cp, ip, locals);
        r.saved_values = saved_values;
        r.ctx = ctx;
        r.values_at = values;
        r.values_seen = memory::generation;
        r.block = false;
        ft[-1].header |= stack::frame_flag::BODY;
        r.base = at;
        // The body's locals are the called function's arguments, whose
        // values word was just set to the call's base.
        locals = st.locals = !body->home         ? nullptr
                             : body->home == ctx ? args
                                                 : stack::arg_bottom + stack::values_word_of(body->home) - 1;
        // A function calling itself goes on in the code it runs, whose
        // tables and trust stand, and which its caller holds.
        if (body != cp) {
            body->running++;
            cp = st.code = body;
            LOAD_CODE();
        }
        ip = first;
        // The first expression's position, most often.
        if (ip->op == Op::Pos) {
            interp::current_position = ip->k;
            ++ip;
        }
        DISPATCH();
    }
    if (!call_body(s, body_cell)) [[unlikely]] {
        if (ctx) stack::values_word_of(ctx) = saved_values;
        goto exited;
    }
    stack::unwind_keep_call();
    REFRESH();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    NEXT();
}
written_in_place:
    // A block written in place by append, insert or poke: it may be one of
    // the running code's own.
    TRUST();
    UNWIND_KEEP();
    if (!VALID(ip->blk)) [[unlikely]]
        GO(changed_under(*cp, *ip, sites[ip->a].up, sites[ip->a].argi, ip->pos));
    NEXT();
InvokeAppend : {
    Cell* series = ab;
    if (cell::type_of(series) == TYPE_BLOCK && !is_block_like(cell::type_of(series + 1)) &&
        block::append_in_room(series, series + 1)) [[likely]] {
        goto written_in_place;
    }
    if (cell::type_of(series) == TYPE_STRING && string::append_quick(series, series + 1)) [[likely]] {
        // A string holds no code; the append may have allocated.
        REFRESH();
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokeInsert : {
    Cell* series = ab;
    if (cell::type_of(series) == TYPE_BLOCK && !is_block_like(cell::type_of(series + 1)) &&
        block::insert_in_room(series, series + 1)) [[likely]] {
        goto written_in_place;
    }
    goto InvokeNat;
}
InvokePick : {
    // A cell read and copied: nothing is allocated, no user code runs.
    Cell* series = ab;
    if (is_block_like(cell::type_of(series)) && cell::type_of(series + 1) == TYPE_INTEGER) [[likely]] {
        const int64_t p = series_type::element_position(series, integer_value(series + 1));
        *ab = p < 0 ? shared::none : series::head_cell(series::buffer_of(series_node(series)))[p];
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokePoke : {
    Cell* series = ab;
    if (cell::type_of(series) == TYPE_BLOCK && cell::type_of(series + 1) == TYPE_INTEGER &&
        block::poke_in_place(series, integer_value(series + 1), series + 2)) [[likely]] {
        *ab = series[2];
        goto written_in_place;
    }
    goto InvokeNat;
}
InvokeTail : {
    Cell* series = ab;
    if (is_plain_series(cell::type_of(series))) [[likely]] {
        series_index(series) = series_type::total_length(series);
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokeLength : {
    Cell* series = ab;
    if (is_plain_series(cell::type_of(series))) [[likely]] {
        const uint32_t total = series_type::total_length(series);
        const uint32_t index = series_index(series);
        *ab = Cell{TYPE_INTEGER, 0, total > index ? total - index : 0, 0};
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokeMath : {
    // Two integers: the step in place (one that neither raises nor leaves
    // the integers), the frame dropped.
    const Site& s = sites[ip->a];
    Cell* left = ab;
    if (cell::type_of(left) == TYPE_INTEGER && cell::type_of(left + 1) == TYPE_INTEGER && at == left + 2 &&
        quick_int(s.fast, integer_value(left), integer_value(left + 1), left)) [[likely]] {
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokeTest : {
    // One integer: its test answered in place, the frame dropped.
    const Site& s = sites[ip->a];
    if (cell::type_of(ab) == TYPE_INTEGER && at == ab + 1) [[likely]] {
        *ab = fast_ops::int_test(s.fast, integer_value(ab)) ? shared::true_value : shared::false_value;
        UNWIND_KEEP();
        NEXT();
    }
    goto InvokeNat;
}
InvokeNot:
    // Nothing is allocated and no user code runs: the answer in place.
    *ab = is_truthy(ab) ? shared::false_value : shared::true_value;
    UNWIND_KEEP();
    NEXT();
InvokeNat : {
    const Site& s = sites[ip->a];
    if (s.entry) [[likely]] {
        // b: func given the block compose has just made.
        s.entry(ip->b ? natives::func_owns_body : no_refinements.refs);
    } else {
        for (uint32_t k = 0; k < s.rest_n; k++) PUSH(&s.rest[k]);
        routines::call(&s.fn, &s.name);
    }
    goto native_done;
}
native_done : {
    // A native's, action's or routine's call made: its result in place.
    const Site& s = sites[ip->a];
    FILL();
    if (exit_pending()) goto exited;
    UNWIND_KEEP();
    globals.refresh();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    NEXT();
}
OpBegin : {
    const Site& s = sites[ip->a];
    Cell* left = at - 1;
    if (!HOLDS(s, s.op)) [[unlikely]]
        GO(hand_over(*cp, *ip, Phase::Done, ip->pos, left));
    if (s.fast != fast_ops::NOT_FAST && cell::type_of(left) == TYPE_INTEGER) [[likely]] {
        // begin_infix's frame, with no check of the left operand: the
        // operator's integer step takes it.
        SET_AT(left);
        PUSH_SITE_FRAME(s, s.spec);
        SET_AT(left + 1);
        NEXT();
    }
    begin_infix(s, left);
    FILL();
    NEXT();
}
OpEnd : {
    // Two integers: the step in place, the frame dropped as unwind_keep does.
    const Site& s = sites[ip->a];
    Cell* left = ab;
    if (cell::type_of(left) == TYPE_INTEGER && cell::type_of(left + 1) == TYPE_INTEGER &&
        at == left + 2 && quick_int(s.fast, integer_value(left), integer_value(left + 1), left)) {
        UNWIND_KEEP();
        NEXT();
    }
    goto op_end_call;
}
op_end_call:
    // The operation's call.
    if (!end_infix(*cp, sites[ip->a], ip->pos)) goto exited;
    REFRESH();
    if (!VALID(ip->blk)) [[unlikely]]
        GO(changed_under(*cp, *ip, sites[ip->a].up, sites[ip->a].argi, ip->pos));
    NEXT();
SetBegin : {
    const Site& s = sites[ip->a];
    PUSH_SITE_FRAME_CTX(s, 0, 0);
    NEXT();
}
SetEnd : {
    const Site& s = sites[ip->a];
    if ((s.reach == Reach::Global && s.index < globals.count) || s.reach == Reach::Local) {
        // A global or local word: straight into its cell, as set_word
        // would; a function given to or taken from a global word that
        // code trusts moves the epoch (a local is never trusted).
        Cell* slot = s.reach == Reach::Local ? locals + s.index : const_cast<Cell*>(globals.cells) + s.index;
        const Cell* value = at - 1;
        const uint32_t t = cell::type_of(value);
        if (t != TYPE_UNSET) [[likely]] {
            const uint64_t epoch = block_code::epoch;
            if (s.reach == Reach::Global) block_code::global_value_changes(s.index, slot, value);
            *slot = *value;
            *ab = *value;
            // The trust is taken again once the word holds its value.
            if (block_code::epoch != epoch) [[unlikely]] TRUST();
            UNWIND_KEEP();
            NEXT();
        }
    }
    set_value(*cp, s);
    REFRESH();
    NEXT();
}
Branch : {
    const Site& s = sites[ip->a];
    Cell* start = ab;
    if (!typeset::has(&s.list[0], cell::type_of(start))) [[unlikely]]
        call::check_arg(&s.fn, &s.name, 0);
    if (cell::type_of(&ip->k) == TYPE_WORD) {
        const Cell* v = lookup::peek(&ip->k);
        if (v && cell::type_of(v) == TYPE_OP) [[unlikely]]
            GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, start + 1));
    }
    bool take;
    if (s.kind == SiteKind::Either) {
        if (cell::type_of(start) == TYPE_UNSET) err::raise(err::NO_RETURN);
        take = is_truthy(start);
    } else {
        take = is_truthy(start) == (s.kind == SiteKind::If);
    }
    SET_AT(start);
    if (take) NEXT();
    if (s.kind != SiteKind::Either) {
        *start = shared::none;
        SET_AT(start + 1);
    }
    ip = first + ip->c;
    DISPATCH();
}
Enter:
    if (!VALID(ip->b)) [[unlikely]] {
        const Block& b = cp->blocks[ip->b];
        if (Code* own = own_block_code(b, *cp, st)) {
            // Its own code runs here, in the frame run_changed_block would
            // push for a paren; Return comes back to this instruction.
            CallRecord& r = push_record(st, cp, ip, locals);
            r.saved_values = 0;
            r.ctx = 0;
            r.values_at = nullptr;
            r.block = true;
            if (b.paren) {
                stack::mark_native(words::w_body);
                FILL();
            }
            r.base = at;
            if (own != cp) own->running++;
            cp = st.code = own;
            LOAD_CODE();
            ip = first;
            DISPATCH();
        }
        if (!run_changed_block(b)) goto exited;
        REFRESH();
        ip = first + ip->c;
        DISPATCH();
    }
    NEXT();
Leave:
    interp::current_position = ip->k;
    if (ip->a && !VALID(ip->b)) [[unlikely]] GO(changed_under(*cp, *ip, ip->up, ip->argi, ip->pos));
    // The block of a conditional ends it most often.
    ++ip;
    if (ip->op == Op::PopFrame) goto PopFrame;
    DISPATCH();
LeaveOpEnd:
    interp::current_position = ip->k;
    if (!VALID(ip->b)) [[unlikely]] GO(changed_under(*cp, *ip, ip->up, ip->argi, ip->pos));
    ip += shape::LeaveOpEnd::end;
    goto OpEnd;
Jump:
    ip = first + ip->c;
    DISPATCH();
PopFrame : {
    UNWIND_KEEP();
    const Site& s = sites[ip->a];
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    // A conditional ending a body: a plain branch to its end.
    ++ip;
    if (ip->op == Op::Return) goto Return;
    DISPATCH();
}
Return : {
    if (call_top == st.calls) return End::Done;
    const CallRecord& r = call_records[call_top - 1];
    if (r.block) [[unlikely]] goto block_return;
    // A body that ran in place ends: its value, where its first expression
    // started, into the call's first cell and the call's frame ended, as
    // call_body and unwind_keep_call leave them.
    Frame* call_frame = ft - 1;
    Cell* args = ab;
    *args = *r.base;
    SET_AT(args + 1);
    SET_AB(stack::arg_bottom + call_frame->saved_base);
    if (r.values_seen == memory::generation && r.values_at)
        *r.values_at = call_frame->saved_values;
    else if (call_frame->ctx)
        stack::values_word_of(call_frame->ctx) = call_frame->saved_values;
    SET_FT(call_frame);
    goto body_return;
}
body_done:
    // return or exit reached the body: its value in the call's first
    // cell, the call's frame on the top.
    stack::unwind_keep_call();
    REFRESH();
    goto body_return;
body_return : {
    // The globals are fresh here: the body ran in this loop.
    const CallRecord& r = pop_record(st, cp);
    locals = st.locals = r.locals;
    ip = r.ip;
    if (r.code != cp) {
        cp = st.code = r.code;
        LOAD_CODE();
    }
    const Site& s = sites[ip->a];
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    // What follows a call is most often the end of the paren or block it
    // stood in: plain branches to those, which the machine predicts from
    // their own history better than the dispatch every return shares.
    ++ip;
    if (ip->op == Op::Leave) goto Leave;
    if (ip->op == Op::LeaveOpEnd) goto LeaveOpEnd;
    DISPATCH();
}
block_return : {
    // A block record's block ends: its value at the record's base, as run
    // leaves it, then the paren's frame ends; the caller goes on after the
    // block in place, as after run_changed_block.
    const CallRecord& r = pop_record(st, cp);
    SET_AT(r.base + 1);
    *ab = *r.base;
    cp = st.code = r.code;
    locals = st.locals = r.locals;
    ip = r.ip;
    LOAD_CODE();
    if (cp->blocks[ip->b].paren) UNWIND_KEEP();
    globals.refresh();
    ip = first + ip->c;
    DISPATCH();
}
CondsEnter : {
    // any or all, its frame pushed, nothing on it: the block runs in place
    // unless an operator after it now makes it an operand, or it changed.
    const Site& s = sites[ip->a];
    if (cell::type_of(&ip->k) == TYPE_WORD) {
        const Cell* v = lookup::peek(&ip->k);
        if (v && cell::type_of(v) == TYPE_OP) [[unlikely]]
            GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    }
    if (!VALID(ip->b)) [[unlikely]] {
        // The native's own walk over the block as it is now.
        PUSH(&cp->blocks[ip->b].cell);
        s.entry(no_refinements.refs);
        FILL();
        if (exit_pending()) goto exited;
        UNWIND_KEEP();
        globals.refresh();
        if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos + 1));
        ip = first + ip->c;
        DISPATCH();
    }
    NEXT();
}
CondsTest:
    // The value decides when its truth is b: any answers it, all none.
    if (is_truthy(at - 1) == (ip->b != 0)) {
        if (!ip->b) at[-1] = shared::none;
        ip = first + ip->c;
        goto PopFrame;
    }
    NEXT();
CondsEnd:
    // No value of any's block was truthy.
    at[-1] = shared::none;
    NEXT();
ReduceEnd:
    // reduce's values, one above the other from its frame's base.
    natives::gather_reduced(ab, static_cast<uint32_t>(at - ab));
    FILL();
    globals.refresh();
    NEXT();
LoopBegin : {
    const Site& s = sites[ip->a];
    int32_t left = 0;
    if (s.kind == SiteKind::Foreach) {
        // One word over a block or a string, two over a map, run here;
        // anything else (a binary, words a map does not take, ...) is the
        // native's own walk.
        const uint32_t walked = cell::type_of(ab + 1);
        const int32_t words = cell::type_of(ab) == TYPE_WORD ? 0 : block::length(ab);
        const bool here = cell::type_of(ab) == TYPE_WORD ? is_block_like(walked) || walked == TYPE_STRING
                          : walked == TYPE_MAP           ? words == 2
                                                         : is_block_like(walked) && words > 0;
        // A block of words over a block: their count, for each turn.
        if (here && walked != TYPE_MAP) left = words;
        if (!here) [[unlikely]] {
            s.entry(no_refinements.refs);
            if (exit_pending()) goto exited;
            REFRESH();
            ip = first + ip->d;
            DISPATCH();
        }
        begin_foreach();
        FILL();
    }
    if (s.kind == SiteKind::Loop || s.kind == SiteKind::Repeat) {
        left = natives::loop_count(ab + (s.kind == SiteKind::Repeat ? 1 : 0));
        if (left < 1) {
            stack::set_last_reset(&shared::none);
            FILL();
            ip = first + ip->d;
            DISPATCH();
        }
    }
    PUSH_FRAME(s.body_header, s.ctx, 0, 0);
    // foreach over an empty walk answers unset.
    *ab = shared::unset;
    st.loops[st.depth++] = Active{ft - 1, ab, static_cast<uint32_t>(ip - first),
                                  ip->b, ip->c, left, left, false};
    NEXT();
}
LoopHead : {
    interp::check_interrupt();
    if (cp->stale) [[unlikely]] {
        if (Code* fresh = take_over_loop(st)) {
            cp = fresh;
            LOAD_CODE();
            ip = first + st.loops[0].head;
            globals.refresh();
        }
    }
    Active& l = st.loops[st.depth - 1];
    SET_AT(ab);
    if (ip->b == TURN_FOREACH) {
        // foreach: the next value into the word, in the native's frame
        // below the loop's.
        Cell* const native_base = stack::arg_bottom + l.frame->saved_base;
        const Step step = l.left ? foreach_words_step(native_base, l.left) : foreach_step(native_base);
        if (step == Step::End) {
            ip = first + ip->c;
            DISPATCH();
        }
        if (step == Step::Called) REFRESH();
        NEXT();
    }
    if (ip->b != TURN_PLAIN && l.left-- <= 0) {
        ip = first + ip->c;
        DISPATCH();
    }
    if (ip->b == TURN_REPEAT) {
        // repeat's word and counter, in the native's frame below the loop's.
        Cell* word = stack::arg_bottom + l.frame->saved_base;
        word[1] = Cell{TYPE_INTEGER, 0, 0, 0};
        integer_value(word[1]) = l.count - l.left;
        // An object's word is set through its handler, which may run code;
        // a store straight into the word's cell may only move the epoch.
        const uint64_t epoch = block_code::epoch;
        if (lookup::set_word(word, word + 1)) REFRESH();
        else if (block_code::epoch != epoch) TRUST();
    }
    l.cond = sites[ip->a].kind == SiteKind::While;
    NEXT();
}
LoopTest : {
    const Cell* v = ab;
    if (cell::type_of(v) == TYPE_UNSET) [[unlikely]] err::raise(err::NO_RETURN);
    if (is_truthy(v) == (ip->b != 0)) {
        ip = first + ip->c;
        DISPATCH();
    }
    st.loops[st.depth - 1].cond = false;
    SET_AT(ab);
    NEXT();
}
LoopEnd : {
    // while answers unset whatever ended it; the others the value in the
    // loop's base: the last turn's, or break's.
    st.depth--;
    const Cell v = sites[ip->a].kind == SiteKind::While ? shared::unset : *ab;
    UNWIND_KEEP();
    stack::set_last_reset(&v);
    FILL();
    NEXT();
}
Field : {
    const Site& s = sites[ip->a];
    node_t ctx;
    const Cell* v = path_read(s, reach(s, locals, globals), ctx);
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
SetPathEnd : {
    const Site& s = sites[ip->a];
    if (s.sets_field) {
        // A field of an object without a set handler: what the object's
        // path step does, straight into the field's cell.
        const Cell* obj = reach(s, locals, globals);
        node_t ctx;
        if (Cell* slot = field_value(s, obj, ctx); slot && !object_on_set(obj)) [[likely]] {
            const Cell value = at[-1];
            const bool moved = store_field(ctx, s.field, slot, value);
            *ab = value;
            if (moved) [[unlikely]] TRUST();
            UNWIND_KEEP();
            NEXT();
        }
        if (obj && cell::type_of(obj) == TYPE_MAP && path_now_as_compiled(s)) {
            // A key of a map: what the map's path step does.
            const Cell value = at[-1];
            set_map_value(s, obj, value);
            REFRESH();
            *ab = value;
            UNWIND_KEEP();
            NEXT();
        }
    }
    set_path(*cp, s, ip->pos);
    if (exit_pending()) goto exited;
    REFRESH();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    NEXT();
}
OpField : {
    // left op path, the path a field holding an integer, the left one an
    // integer: the step at once, with no frame; else the OpBegin.
    using S = shape::OpField;
    const Site& os = sites[ip->a];
    const Site& fs = sites[ip[S::field].a];
    Cell* left = at - 1;
    if (cell::type_of(left) == TYPE_INTEGER && HOLDS(os, os.op)) [[likely]] {
        node_t ctx;
        const Cell* r = path_read(fs, reach(fs, locals, globals), ctx);
        if (r && cell::type_of(r) == TYPE_INTEGER &&
            quick_int(os.fast, integer_value(left), integer_value(r), left)) [[likely]] {
            ip += S::size;
            DISPATCH();
        }
    }
    goto OpBegin;
}
SetField : {
    // obj/name: path [op value], every path a field: the value made
    // without the set-path's frame and set as SetPathEnd sets it; else
    // the SetBegin, and the steps one by one.
    using S = shape::SetField;
    const Site& ss = sites[ip->a];
    const Site& vs = sites[ip[S::value].a];
    node_t ctx;
    const Cell* v = path_read(vs, reach(vs, locals, globals), ctx);
    if (!v || !plain(v)) [[unlikely]] goto SetBegin;
    Cell value = *v;
    if (ip->e != SET_FIELD_ONLY) {
        const Ins& step = ip[S::step];
        const Site& os = sites[step.a];
        const Cell* r;
        if (ip->e == SET_FIELD_ARITH) {
            r = right_operand(step, locals, globals);
        } else {
            const Site& rs = sites[ip[S::step + shape::OpField::field].a];
            r = path_read(rs, reach(rs, locals, globals), ctx);
        }
        if (!r || cell::type_of(&value) != TYPE_INTEGER || cell::type_of(r) != TYPE_INTEGER || !HOLDS(os, os.op) ||
            !quick_int(os.fast, integer_value(&value), integer_value(r), &value)) [[unlikely]]
            goto SetBegin;
    }
    const Cell* obj = reach(ss, locals, globals);
    if (obj && cell::type_of(obj) == TYPE_MAP) {
        if (!path_now_as_compiled(ss)) goto SetBegin;
        set_map_value(ss, obj, value);
        REFRESH();
        PUSH(&value);
        ip += set_field_size(ip->e);
        DISPATCH();
    }
    Cell* slot = field_value(ss, obj, ctx);
    if (!slot || object_on_set(obj)) [[unlikely]] goto SetBegin;
    const bool moved = store_field(ctx, ss.field, slot, value);
    PUSH(&value);
    if (moved) [[unlikely]] TRUST();
    ip += set_field_size(ip->e);
    DISPATCH();
}
Key : {
    const Site& s = sites[ip->a];
    const Cell* v = key_read(s, reach(s, locals, globals), key_of(*ip, locals, globals));
    if (!plain(v)) [[unlikely]] GO(hand_over(*cp, *ip, Phase::Todo, ip->pos, at));
    PUSH(v);
    NEXT();
}
SetKeyEnd : {
    // word/:key: value, the value on the top: into a map, an object's field
    // (no set handler) or a block's position straight, as their path steps
    // set them; anything else the walker's way.
    const Site& s = sites[ip->a];
    const Cell* target = reach(s, locals, globals);
    const Cell* key = key_of(*ip, locals, globals);
    if (target && key && path_now_as_compiled(s)) [[likely]] {
        const uint32_t tt = cell::type_of(target), kt = cell::type_of(key);
        if (tt == TYPE_MAP && map::key_type_ok(kt)) [[likely]] {
            const Cell value = at[-1];
            set_key_value(s, target, key, value);
            REFRESH();
            *ab = value;
            UNWIND_KEEP();
            NEXT();
        }
        if (tt == TYPE_OBJECT && is_any_word(kt) && !object_on_set(target)) {
            if (const int32_t i = object::field_index(target, key); i >= 0) {
                const node_t ctx = object_context(target);
                Cell* slot = context::value_by_index(ctx, static_cast<uint32_t>(i));
                const Cell value = at[-1];
                const bool moved = store_field(ctx, static_cast<uint32_t>(i), slot, value);
                *ab = value;
                if (moved) [[unlikely]] TRUST();
                UNWIND_KEEP();
                NEXT();
            }
        }
        if (tt == TYPE_BLOCK && kt == TYPE_INTEGER) {
            const Cell value = at[-1];
            poke_key(target, integer_value(key), value);
            if (exit_pending()) goto exited;
            REFRESH();
            *ab = value;
            UNWIND_KEEP();
            if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
            NEXT();
        }
    }
    set_path(*cp, s, ip->pos);
    if (exit_pending()) goto exited;
    REFRESH();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    NEXT();
}
PutOne : {
    const Site& s = sites[ip->a];
    if (!HOLDS(s, s.fn) || ft + 1 >= stack::frame_limit || at + 2 >= stack::arg_limit) [[unlikely]]
        goto CallNat;
    const Put put = put_one(*cp, *ip, locals, globals, at);
    if (put == Put::Refused) [[unlikely]] {
        REFRESH();
        goto CallNat;
    }
    ip = first + ip->c;
    if (put == Put::Text) {
        // A string holds no code; the append may have allocated.
        REFRESH();
        NEXT();
    }
    SET_AT(at + 1);
    // The block may be one of the running code's own.
    TRUST();
    if (!VALID(ip->blk)) [[unlikely]] GO(changed_under(*cp, *ip, s.up, s.argi, ip->pos));
    NEXT();
}
RefineNat:
    if (!VALID(sites[ip->a].path_blk)) [[unlikely]] GO(path_hand_over(*cp, *ip, sites[ip->a]));
    NEXT();
InvokeRefined : {
    const Site& s = sites[ip->a];
    if (!VALID(s.path_blk)) [[unlikely]] GO(path_hand_over(*cp, *ip, s));
    s.entry(s.refs);
    goto native_done;
}
Resume:
exited:
    FILL();
    for (;;) {
        if (take_loop_exit(*cp, st, pending_exit)) {
            ip = st.ip;
            REFRESH();
            DISPATCH();
        }
        if (call_top == st.calls) return End::Exit;
        // The body that ran in place takes return and exit, unless it lets
        // them through (signal_exit skipped its frame); the others leave it
        // for its caller.
        if (catch_code::ends_body(pending_exit) && takes_exits(call_records[call_top - 1])) {
            pending_exit = 0;
            stack::keep_first();
            goto body_done;
        }
        leave_body(st);
        cp = st.code;
        locals = st.locals;
        LOAD_CODE();
    }

#undef DISPATCH
#undef COND_NONE
#undef COND_ENTER
#undef TRUST
#undef VALID
#undef HOLDS
#undef LOAD_CODE
#undef NEXT
#undef GO
#undef FILL
#undef REFRESH
#undef SET_AT
#undef SET_AB
#undef SET_FT
#undef PUSH
#undef PUSH_FRAME
#undef PUSH_SITE_FRAME
#undef PUSH_SITE_FRAME_CTX
#undef PUSH_SITE_FRAME_WITH
#undef FRAME_ROOM
#undef UNWIND_KEEP
}

End run(Code& c, bool chain) {
    // The caller's position comes back however the block is left.
    struct Restore {
        uint64_t saved[2];
        Restore() { std::memcpy(saved, &interp::current_position, sizeof saved); }
        ~Restore() { std::memcpy(&interp::current_position, saved, sizeof saved); }
    } restore;
    State st;
    st.code = &c;
    st.locals = c.home ? stack::arg_bottom + stack::values_word_of(c.home) - 1 : nullptr;
    st.ip = c.ins.data();
    st.calls = call_top;
    const Frame* const start = stack::frame_top;
    // Every code of the run is held while it runs: its own and those of the
    // bodies it runs in place (once for a body calling itself), which an
    // error leaves where they are.
    struct Hold {
        State& st;
        explicit Hold(State& s) : st(s) { st.code->running++; }
        ~Hold() {
            for (uint32_t i = call_top; i > st.calls; i--) {
                if (st.code != call_records[i - 1].code) end_run(st.code);
                st.code = call_records[i - 1].code;
            }
            call_top = st.calls;
            end_run(st.code);
        }
    } hold(st);
    Cell* const base = stack::arg_top;
    End end;
    for (;;) {
        try {
            end = exec(st);
            break;
        } catch (const NonLocalExit& e) {
            if (!take_thrown_exit(st, e.code) && !resume_thrown_exit(st, e.code, start)) throw;
        }
    }
    if (end != End::Done) return end;
    stack::arg_top = base + 1;
    if (chain) *stack::arg_base = *base;
    return end;
}

}  // namespace

// A function body's code is made at its third call: the first makes the
// block's entry, and this many more walk it (other blocks are made at their
// second evaluation).
constexpr uint32_t BODY_WALKS = 1;

// Whether a block is run by a function body: as the body itself, or as
// the block of a native the body calls (a branch of either, if ...),
// which, walked with the body, is compiled in place into the body's code
// at its third call rather than on its own before.
bool run_in_body() {
    const Frame* f = stack::frame_top - 1;
    if (f < stack::frame_bottom) return false;
    if (stack::has_flag(f, stack::frame_flag::BODY)) return true;
    // The native's call, then the frame of the body's walk.
    if (stack::kind_of(f) != stack::FrameKind::NativeCall) return false;
    if (--f >= stack::frame_bottom && stack::kind_of(f) == stack::FrameKind::Block) f--;
    return f >= stack::frame_bottom && stack::has_flag(f, stack::frame_flag::BODY);
}

bool run_block(const Cell* block, bool chain) {
    const Cell blk = *block;
    const node_t n = series_node(blk);
    const SeriesBuffer* buffer = series::buffer_of(n);
    if (series_index(blk) >= (buffer->tail - buffer->head) / sizeof(Cell)) return false;
    const uint32_t index = block_code::settled_code(n);
    Code* c = block_code::carries_code(index) ? block_code::find(n) : nullptr;
    bool loops_now = false;
    if (!c) {
        // A function body's first two calls only mark the block.
        const bool body = stack::frame_top > stack::frame_bottom &&
                          stack::has_flag(stack::frame_top - 1, stack::frame_flag::BODY);
        if (body && walks_body(series::buffer_of(n), blk)) return false;
        if (!index && !body && !compile::runs_loop(blk)) {
            // Seen once, outside a body: marked, with no code object made
            // (a spec block that make object! binds anew for every object
            // would make and drop one each time), and walked.
            series::buffer_of(n)->code = block_code::WALKED_ONCE;
            return false;
        }
        c = new Code;
        block_code::attach(n, c);
        if (index == block_code::WALKED_ONCE && !body) {
            // Seen once before: it waits no more than that, or one more
            // evaluation when a body runs it.
        } else if (index) {
            // Walked before as a body: made now.
            c->walked = BODY_WALKS;
        } else {
            loops_now = true;
        }
    }
    // A code made for one expression of a script's top level is no code
    // for the whole block.
    if (c->one_expression) return false;
    switch (c->kind) {
    case Kind::Never:
        return false;
    case Kind::Seen:
        // A block first evaluated outside a body waits as a body would.
        if (!loops_now && c->walked < BODY_WALKS && run_in_body()) {
            c->walked++;
            return false;
        }
        [[fallthrough]];
    case Kind::Inlined:
        compile::compile(blk, *c);
        break;
    case Kind::Compiled:
        if (c->stale) c = compile::remake(blk, c);
        if (c->kind == Kind::Never) return false;
        break;
    }
    if (c->start != series_index(blk)) return false;
    if (c->home && !stack::values_word_of(c->home)) return false;
    run(*c, chain);
    return true;
}

// The body run_ready_body found last, with its code: a compare function
// or a callback is called with one body many times over. Kept while the
// code generation stands, which every change of a block carrying code,
// every code leaving the table and every code gone stale moves.
namespace {
struct ReadyBody {
    node_t node = 0;
    uint32_t index = 0;
    uint64_t generation = 0;
    Code* code = nullptr;
};
ReadyBody last_ready;
}  // namespace

bool run_ready_body(const Cell& body) {
    if (!enabled || trace::installed) return false;
    Code* c;
    const node_t n = series_node(body);
    if (n == last_ready.node && series_index(body) == last_ready.index &&
        last_ready.generation == block_code::generation && !collector::stress) [[likely]] {
        c = last_ready.code;
    } else {
        c = ready_code(body);
        if (!c) return false;
        last_ready = {n, series_index(body), block_code::generation, c};
    }
    if (c->home && !stack::values_word_of(c->home)) return false;
    stack::check_depth();
    interp::check_interrupt();
    run(*c, true);
    return true;
}

bool run_top(const Cell* block, uint32_t& pos) {
    Cell blk = *block;
    series_index(blk) = pos;
    const node_t n = series_node(blk);
    auto* c = new Code;
    c->one_expression = true;
    block_code::attach(n, c);
    compile::compile(blk, *c);
    if (c->ins[0].c || (c->home && !stack::values_word_of(c->home))) return false;  // walked
    // A top level may run inside the expression of another (a script that
    // the console runs from its own line): the outer one's end comes back.
    struct Outer {
        uint32_t end = top_end;
        ~Outer() { top_end = end; }
    } outer;
    top_end = c->blocks[0].limit;
    run(*c, true);
    pos = top_end;
    return true;
}

void init() { block_code::set_free(&compile::free_code); }

}  // namespace qel::vm
