// function! and routine! values: spec checking, the local words of
// `function`, making, molding, reflection.
#include "datatypes/function.hpp"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/block_mold.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/text.hpp"
#include "datatypes/typeset.hpp"
#include "runtime/actions.hpp"
#include "runtime/stack.hpp"
#include "runtime/context.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/errors.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"
#include "runtime/memory.hpp"
#include "runtime/system.hpp"

namespace qel::function {

bool making_built_ins = false;

namespace {

using series::cells_of;

int32_t canon(const Cell& c) { return symbol::canonical(word_symbol(c)); }

[[noreturn]] void bad(const Cell& spec) { err::raise(err::BAD_FUNC_DEF, &spec); }

void check_type_block(const Cell& types) {
    for (uint32_t i = series_index(types); i < series::cell_count(series_node(types)); i++) {
        Cell c = cells_of(series_node(types))[i];
        Cell v = c;
        if (cell::type_of(&c) == TYPE_WORD) {
            const node_t ctx = word_context(c);
            const Cell* slot = ctx ? context::slot_at(ctx, static_cast<uint32_t>(word_index(c))) : nullptr;
            if (!slot || cell::type_of(slot) == TYPE_UNSET) err::raise(err::NO_VALUE, &c);
            v = *slot;
        }
        const uint32_t t = cell::type_of(&v);
        if (t != TYPE_DATATYPE && t != TYPE_TYPESET && t != TYPE_WORD) err::raise(err::INVALID_TYPE_SPEC, &c);
    }
}

}  // namespace

uint32_t validate_spec(const Cell* spec_in) {
    const Cell spec = *spec_in;
    const node_t n = series_node(spec);
    const int32_t local = symbol::canonical(word_symbol(words::w_local));
    const int32_t ret = symbol::canonical(words::sym_return);
    uint32_t flags = 0;
    uint32_t i = series_index(spec) < series::cell_count(n) ? series_index(spec) : series::cell_count(n);
    if (i < series::cell_count(n) && cell::type_of(&cells_of(n)[i]) == TYPE_BLOCK) {
        const Cell attrs = cells_of(n)[i];
        for (uint32_t k = series_index(attrs); k < series::cell_count(series_node(attrs)); k++) {
            const Cell a = cells_of(series_node(attrs))[k];
            if (cell::type_of(&a) != TYPE_WORD) bad(spec);
            const char* name = symbol::name(canon(a));
            if (std::string_view(name) == "trace") flags |= FN_TRACE;
            if (std::string_view(name) == "no-trace") flags |= FN_NO_TRACE;
        }
        i++;
    }
    bool after_return = false, after_local = false;
    auto type_at = [&](uint32_t k) { return k < series::cell_count(n) ? cell::type_of(&cells_of(n)[k]) : 0u; };
    while (i < series::cell_count(n)) {
        const Cell c = cells_of(n)[i];
        const uint32_t t = cell::type_of(&c);
        if (t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD) {
            if (after_local && t != TYPE_WORD) bad(spec);
            if (type_at(i + 1) == TYPE_STRING && type_at(i + 2) == TYPE_BLOCK) bad(spec);
            if (after_return && !after_local) bad(spec);
            if (type_at(i + 1) == TYPE_BLOCK) {
                check_type_block(cells_of(n)[i + 1]);
                i++;
            }
        } else if (t == TYPE_SET_WORD) {
            if (canon(c) != ret || after_return || after_local || type_at(i + 1) != TYPE_BLOCK) bad(spec);
            const uint32_t after = type_at(i + 2);
            if (after != 0 && after != TYPE_REFINEMENT && after != TYPE_STRING) bad(spec);
            after_return = true;
            i++;
        } else if (t == TYPE_REFINEMENT) {
            if (canon(c) == local) after_local = true;
            else if (after_local || after_return) bad(spec);
            const uint32_t next = type_at(i + 1);
            if (next != 0 && !is_name(next) && next != TYPE_SET_WORD && next != TYPE_STRING) bad(spec);
        } else if (t != TYPE_STRING) {
            bad(spec);
        }
        i++;
    }
    // Duplicates: a and /a, or a and A, name the same slot.
    for (uint32_t a = series_index(spec); a < series::cell_count(n); a++) {
        const Cell x = cells_of(n)[a];
        if (!is_name(cell::type_of(&x))) continue;
        for (uint32_t b = a + 1; b < series::cell_count(n); b++) {
            const Cell y = cells_of(n)[b];
            if (is_name(cell::type_of(&y)) && canon(x) == canon(y)) err::raise(err::DUP_VARS, &y);
        }
    }
    return flags;
}

namespace {

// What functions made from one spec share: the argument list cell, the
// context's word index and the binder of their bodies. All are only read
// once made.
struct SpecParts {
    Cell list;
    node_t index;
    context::Binder* binder;  // over the index's words, for any context sharing it
};

// The body of a new function, bound to its context through binder: a
// deep copy, or with own_body the block itself, which nothing else holds.
// A spec without a cell (does) gives a context without words, to which
// binding binds nothing: the copy is a plain one.
Cell bound_body(const Cell body, const context::Binder& binder, bool own_body, bool no_words) {
    if (own_body && cell::type_of(&body) == TYPE_BLOCK && series_index(body) == 0) {
        Cell* held = stack::push(&body);
        block::bind_as_copy(held, binder);
        return *held;
    }
    if (no_words) return *block::copy_cells(&body, true, true);
    return *block::copy_bound(&body, binder);
}

Cell* push_parts(const Cell* spec_in, const Cell* body_in, uint32_t flags, const SpecParts* parts,
                 bool own_body = false) {
    Cell spec = *spec_in;
    // A spec taken from an index is made a series of its own from that
    // index: the context's key words and the argument list both start at
    // the spec's head.
    if (series_index(spec) > 0) spec = *block::copy_cells(&spec, false, false);
    Cell* result = stack::push(&shared::unset);
    // The context is made first, so that the body is bound as it is
    // copied; the result cell holds it meanwhile.
    const node_t ctx = parts ? context::make_sharing_words(parts->index)
                             : context::make_from_spec(&spec, true, false, context::FUNCTION);
    *result = Cell{TYPE_OBJECT, ctx, 0, 0};
    Cell* record = block::push_new(2);
    {
        SeriesBuffer* r = series::buffer_of(series_node(*record));
        Cell* cells = series::head_cell(r);
        cells[0] = shared::none;
        cells[1] = shared::unset;
        r->tail = r->head + 2 * sizeof(Cell);
    }
    const Cell rec = *record;
    // The argument list is built now, from the spec as it is now: the
    // context above was made from the same spec at the same moment, so the
    // two cannot disagree later however the spec block is changed.
    const Cell list = parts ? parts->list : arg_list_cell(build_arg_list(&spec, false));
    cells_of(series_node(rec))[1] = list;
    if (body_in) {
        Cell body_copy;
        const bool no_words = series::cell_count(series_node(spec)) == 0;
        if (parts) {
            parts->binder->set_context(ctx);
            body_copy = bound_body(*body_in, *parts->binder, own_body, no_words);
        } else {
            body_copy = bound_body(*body_in, context::Binder(ctx, false), own_body, no_words);
        }
        cells_of(series_node(rec))[0] = body_copy;
    }
    if (making_built_ins) flags |= FN_BUILT_IN;
    *result = Cell{TYPE_FUNCTION | flags, ctx, series_node(spec), series_node(rec)};
    *context::self_of(ctx) = *result;
    stack::arg_top = result + 1;
    return result;
}

// ---- specs made into functions again ----------------------------------------
// A func written in a function's body or in a loop is given the same spec
// block each time; function, does and has, and make function! from a block
// made anew, give a new block with the same cells each time. The spec's
// check, the argument list and the context's word index follow from the
// spec's cells alone, so they are made once and shared by the functions
// made from a spec with the same cells, whichever block holds them. The
// spec itself is still copied for each function that func makes: spec-of
// answers that copy, which may be changed. Only specs of words,
// refinements, set-words, strings and blocks of type words are kept, each
// with a copy of its cells to compare, in a few slots picked by those
// cells. A block's cells could change while the spec's own stay the same,
// and a type word could name another type later: a block is compared by
// its cells, each a word of the global context, and by the datatype or
// typeset each of those words holds. The lists and indexes are held in a
// block of the root block.

constexpr uint32_t SPEC_SLOTS = 32;
constexpr uint32_t SPEC_CELLS_MAX = 16;
// The most type words of a kept spec's blocks, all together.
constexpr uint32_t SPEC_TYPES_MAX = 16;
// The holder's block cell in the root block carries it as its block_mark.
constexpr uint32_t SPEC_MAGIC = 0x5EC0CAC4;

struct SpecEntry {
    bool used = false;
    uint32_t flags = 0;
    uint32_t count = 0;
    // A block's cell here stands for its type words: its index word counts
    // them (see type_count), the values they held being the next ones of
    // type_values.
    Cell cells[SPEC_CELLS_MAX];
    bool has_blocks = false;
    Cell type_values[SPEC_TYPES_MAX];
    // Bodies are bound through it, pointed at each new context in turn:
    // the contexts share the word index it was made from.
    std::optional<context::Binder> binder;
};

SpecEntry spec_entries[SPEC_SLOTS];
node_t spec_root = 0;           // the root block the holder was made in
uint32_t spec_position = 0;     // the holder's cell there
Cell* holder_cells = nullptr;   // the holder's cells as last found
uint32_t holder_seen = 0;       // the memory generation then

// The holder's cells (two per slot: the list, then the index as a hash!
// cell naming only its index), made on first need; the slots are emptied
// when the root block is a new one (a fresh start-up).
Cell* spec_holder() {
    const node_t root = series_node(root_cell);
    if (!root) return nullptr;
    // The holder's cells as last found stay where they are while no buffer
    // moved.
    if (spec_root == root && holder_seen == memory::generation && holder_cells) return holder_cells;
    if (spec_root == root && spec_position < series::cell_count(root)) {
        const Cell& c = cells_of(root)[spec_position];
        if (cell::type_of(&c) == TYPE_BLOCK && block_mark(c) == SPEC_MAGIC) {
            holder_cells = cells_of(series_node(c));
            holder_seen = memory::generation;
            return holder_cells;
        }
    }
    holder_cells = nullptr;
    for (SpecEntry& e : spec_entries) e.used = false;
    spec_root = root;
    Cell* slot = series::reserve_cell(&root_cell);
    *slot = shared::none;
    spec_position = static_cast<uint32_t>(slot - cells_of(root));
    const node_t holder = memory::alloc_unset_cells(2 * SPEC_SLOTS);
    SeriesBuffer* s = series::buffer_of(holder);
    s->tail = s->head + 2 * SPEC_SLOTS * sizeof(Cell);
    cells_of(series_node(root_cell))[spec_position] = Cell{TYPE_BLOCK, 0, holder, SPEC_MAGIC};
    return cells_of(holder);
}

// The value a type word of a spec's block holds, when it is one that a
// kept spec may depend on: a datatype or a typeset held by a word of the
// global context. Null for anything else.
const Cell* type_word_value(const Cell& w) {
    if (cell::type_of(&w) != TYPE_WORD || word_context(w) != context::global || word_index(w) < 0) return nullptr;
    const Cell* v = context::slot_at(context::global, static_cast<uint32_t>(word_index(w)));
    if (!v) return nullptr;
    const uint32_t t = cell::type_of(v);
    return t == TYPE_DATATYPE || t == TYPE_TYPESET ? v : nullptr;
}

// The type words a kept block stands for.
uint32_t type_count(const Cell& kept_block) { return series_index(kept_block); }

// Whether a block of the spec holds as many type words as were kept from
// at, each naming the same type as those did: the check of the spec and
// the argument list follow from the types alone.
bool same_types(const SpecEntry& e, const Cell& block, uint32_t at, uint32_t n) {
    const node_t bn = series_node(block);
    const uint32_t from = series_index(block);
    const uint32_t total = series::cell_count(bn);
    if (from > total || total - from != n) return false;
    const Cell* words = cells_of(bn) + from;
    for (uint32_t k = 0; k < n; k++) {
        const Cell* v = type_word_value(words[k]);
        if (!v || !same_bits(*v, e.type_values[at + k])) return false;
    }
    return true;
}

// same_cells for a kept spec with blocks.
[[gnu::noinline]] bool same_cells_and_types(const SpecEntry& e, const Cell* cells, uint32_t count) {
    // The blocks' type words are read with the rest: nothing here
    // allocates.
    uint32_t at = 0;
    for (uint32_t k = 0; k < count; k++) {
        if (cell::type_of(&e.cells[k]) == TYPE_BLOCK) {
            if (cell::type_of(&cells[k]) != TYPE_BLOCK) return false;
            const uint32_t n = type_count(e.cells[k]);
            if (!same_types(e, cells[k], at, n)) return false;
            at += n;
        } else if (!same_bits(cells[k], e.cells[k])) {
            return false;
        }
    }
    return true;
}

// Whether the slot holds a spec of these cells. Cell by cell: a spec
// holds a few, and the call to compare them would cost more than the
// comparing.
[[gnu::always_inline]] inline bool same_cells(const SpecEntry& e, const Cell* cells, uint32_t count) {
    if (!e.used || e.count != count) return false;
    if (e.has_blocks) [[unlikely]]
        return same_cells_and_types(e, cells, count);
    for (uint32_t k = 0; k < count; k++)
        if (!same_bits(cells[k], e.cells[k])) return false;
    return true;
}

// The slot kept_spec found last.
uint32_t last_kept = 0;

// The slot of a spec's cells: every word of them mixed, so that specs
// alike but for a name or a binding fall apart.
// A block counts by its type alone: specs copied anew hold blocks of
// their own.
uint32_t spec_slot(const Cell* cells, uint32_t count) {
    uint32_t h = count * 2654435761u;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t words[4];
        std::memcpy(words, cells + k, sizeof words);
        if (cell::type_of(cells + k) == TYPE_BLOCK) words[1] = words[2] = words[3] = 0;
        for (const uint32_t w : words) h = (h ^ w) * 16777619u;
    }
    return (h ^ (h >> 15)) % SPEC_SLOTS;
}

// Whether a spec's cells may be kept: names, set-words, strings, and
// blocks (not the first cell, an attribute block) of type words that
// type_word_value takes, SPEC_TYPES_MAX of them at most.
bool keepable_spec(const Cell* cells, uint32_t count) {
    if (count > SPEC_CELLS_MAX) return false;
    uint32_t types = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t t = cell::type_of(&cells[i]);
        if (t == TYPE_BLOCK && i > 0) {
            const node_t bn = series_node(cells[i]);
            const uint32_t from = series_index(cells[i]);
            const uint32_t total = series::cell_count(bn);
            if (from > total || types + (total - from) > SPEC_TYPES_MAX) return false;
            for (uint32_t k = from; k < total; k++)
                if (!type_word_value(cells_of(bn)[k])) return false;
            types += total - from;
            continue;
        }
        if (!is_name(t) && t != TYPE_SET_WORD && t != TYPE_STRING) return false;
    }
    return true;
}

// The slot kept for cells like the spec's from its index, when there is
// one. Only blocks are kept: their copy is one of the cells alone.
SpecEntry* kept_spec(const Cell& spec) {
    if (cell::type_of(&spec) != TYPE_BLOCK) return nullptr;
    const node_t n = series_node(spec);
    const uint32_t total = series::cell_count(n);
    const uint32_t from = series_index(spec);
    if (from > total || total - from > SPEC_CELLS_MAX) return nullptr;
    const uint32_t count = total - from;
    const Cell* cells = cells_of(n) + from;
    // The slot found last comes first: a loop makes its functions from one
    // spec, and comparing its few cells costs less than mixing them.
    if (same_cells(spec_entries[last_kept], cells, count)) return &spec_entries[last_kept];
    const uint32_t k = spec_slot(cells, count);
    if (!same_cells(spec_entries[k], cells, count)) return nullptr;
    last_kept = k;
    return &spec_entries[k];
}

void keep_spec(const Cell& spec, uint32_t flags, const Cell& fn) {
    if (cell::type_of(&spec) != TYPE_BLOCK) return;
    const node_t n = series_node(spec);
    const uint32_t total = series::cell_count(n);
    if (series_index(spec) > total) return;
    const uint32_t count = total - series_index(spec);
    if (!keepable_spec(cells_of(n) + series_index(spec), count)) return;
    Cell* holder = spec_holder();
    if (!holder) return;
    const uint32_t k = spec_slot(cells_of(n) + series_index(spec), count);
    SpecEntry& e = spec_entries[k];
    e.used = true;
    e.flags = flags;
    e.count = count;
    std::memcpy(e.cells, cells_of(n) + series_index(spec), count * sizeof(Cell));
    e.has_blocks = false;
    uint32_t types = 0;
    for (uint32_t i = 0; i < count; i++) {
        Cell& c = e.cells[i];
        if (cell::type_of(&c) != TYPE_BLOCK) continue;
        const node_t bn = series_node(c);
        const uint32_t from = series_index(c);
        const uint32_t m = series::cell_count(bn) - from;
        for (uint32_t j = 0; j < m; j++) e.type_values[types + j] = *type_word_value(cells_of(bn)[from + j]);
        types += m;
        c = Cell{TYPE_BLOCK, 0, 0, 0};
        series_index(c) = m;
        e.has_blocks = true;
    }
    e.binder.emplace(function_context(fn), false);
    holder[2 * k] = arg_list_of(fn);
    holder[2 * k + 1] = Cell{TYPE_HASH, 0, 0, context_words(*context::cell_of(function_context(fn)))};
}

}  // namespace

Cell* push(const Cell* spec_in, const Cell* body_in, uint32_t flags) {
    return push_parts(spec_in, body_in, flags, nullptr);
}

Cell* push_copying_spec(const Cell* spec_in, const Cell* body, const MakeOptions& o) {
    const Cell spec = *spec_in;
    // The holder first: after a fresh start-up it empties the slots kept
    // before, which name nodes of a memory that is gone.
    const Cell* holder = spec_holder();
    if (SpecEntry* e = holder ? kept_spec(spec) : nullptr) {
        const uint32_t k = static_cast<uint32_t>(e - spec_entries);
        const SpecParts parts{holder[2 * k], hash_index_node(holder[2 * k + 1]), &*e->binder};
        if (o.own_spec && series_index(spec) == 0) return push_parts(&spec, body, e->flags, &parts, o.own_body);
        // Words and strings only: the deep copy is the plain one, the
        // kept cells, which are the spec's. Blocks are copied too.
        Cell* copy = e->has_blocks ? block::copy_cells(&spec, true, true) : block::push_copy_of(e->cells, e->count);
        return push_parts(copy, body, e->flags, &parts, o.own_body);
    }
    const Cell copy = o.own_spec ? spec : *block::copy_cells(&spec, true, true);
    const uint32_t flags = validate_spec(&copy);
    Cell* result = push_parts(&copy, body, flags, nullptr, o.own_body);
    keep_spec(spec, flags, *result);
    return result;
}

Cell* push_routine(const Cell* spec_in, const Cell* body_in, uint32_t entry, int32_t returns, bool cells) {
    const Cell spec = *spec_in;
    const Cell body = body_in ? *body_in : shared::none;
    Cell* result = stack::push(&shared::unset);
    Cell* record = block::push_new(5);
    const Cell rec = *record;
    block::append_copy(&rec, &body);
    const Cell list = arg_list_cell(build_arg_list(&spec, false));
    block::append_copy(&rec, &list);
    const Cell e{TYPE_INTEGER, 0, entry, 0};
    block::append_copy(&rec, &e);
    block::append_copy(&rec, &shared::unset);
    const Cell r{TYPE_INTEGER, 0, static_cast<uint32_t>(returns), 0};
    block::append_copy(&rec, &r);
    const node_t ctx = context::make_from_spec(&spec, true, false, context::FUNCTION);
    *result = Cell{TYPE_ROUTINE | (cells ? ROUTINE_CELLS : 0u), ctx, series_node(spec), series_node(rec)};
    stack::arg_top = result + 1;
    return result;
}

namespace {

// The first value of b naming the symbol (any word type, canonical
// comparison), as a cell index; -1 when absent.
int64_t find_name(const Cell& b, int32_t sym) {
    for (uint32_t i = series_index(b); i < series::cell_count(series_node(b)); i++) {
        const Cell c = cells_of(series_node(b))[i];
        const uint32_t t = cell::type_of(&c);
        if ((is_name(t) || t == TYPE_SET_WORD) && canon(c) == sym) return i;
    }
    return -1;
}

// The canonical symbols of the names push_function_spec leaves out: those of
// the spec, then each word collected. A few are kept in place.
class Names {
public:
    bool has(int32_t sym) const {
        for (uint32_t k = 0; k < inline_n_; k++)
            if (inline_[k] == sym) return true;
        for (const int32_t m : more_)
            if (m == sym) return true;
        return false;
    }
    void add(int32_t sym) {
        if (inline_n_ < std::size(inline_)) inline_[inline_n_++] = sym;
        else more_.push_back(sym);
    }

private:
    int32_t inline_[48];
    uint32_t inline_n_ = 0;
    std::vector<int32_t> more_;
};

// The words the body's walk collects: pushed on the argument stack, in
// order of first appearance, each as a plain word.
struct Collecting {
    Names ignore;
    int32_t each[3];  // foreach, remove-each, map-each
    int32_t repeat;
    uint32_t count = 0;

    void word(const Cell& value) {
        const int32_t sym = canon(value);
        if (ignore.has(sym)) return;
        ignore.add(sym);
        Cell w = value;
        w.header = TYPE_WORD;
        stack::push(&w);
        count++;
    }

    void loop_block(const Cell& words_block) {
        const node_t n = series_node(words_block);
        for (uint32_t i = series_index(words_block); i < series::cell_count(n); i++) {
            const Cell c = cells_of(n)[i];
            const uint32_t t = cell::type_of(&c);
            if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD) word(c);
        }
    }

    // Nothing here allocates or runs code: the cells stay where they are.
    void body(const Cell& b) {
        stack::check_depth();
        const node_t n = series_node(b);
        const uint32_t tail = series::cell_count(n);
        // Words go onto the argument stack, which moves no series buffer.
        const Cell* const cells = cells_of(n);
        for (uint32_t i = series_index(b); i < tail; i++) {
            const Cell& c = cells[i];
            const uint32_t t = cell::type_of(&c);
            if (t == TYPE_SET_WORD) {
                word(c);
            } else if (t == TYPE_BLOCK || t == TYPE_PAREN) {
                body(c);
            } else if (t == TYPE_WORD && i + 1 < tail) {
                const int32_t sym = canon(c);
                const bool loops = sym == each[0] || sym == each[1] || sym == each[2];
                if (!loops && sym != repeat) continue;
                const Cell next = cells[i + 1];
                const uint32_t nt = cell::type_of(&next);
                if (loops && nt == TYPE_BLOCK) loop_block(next);
                else if (nt == TYPE_WORD || nt == TYPE_SET_WORD) word(next);
            }
        }
    }
};

int32_t extern_symbol() {
    static int32_t sym = 0;
    // Looked up again only when the symbol table is a new one.
    if (!sym || std::string_view(symbol::name(sym)) != "extern") sym = symbol::canonical(symbol::intern_cstr("extern"));
    return sym;
}

}  // namespace

Cell* push_function_spec(const Cell* spec_in, const Cell* body_in) {
    const Cell spec = *spec_in;
    const Cell body = *body_in;
    const int32_t local = symbol::canonical(word_symbol(words::w_local));
    const node_t sn = series_node(spec);
    const uint32_t from = std::min(series_index(spec), series::cell_count(sn));
    // /extern is a refinement: a spec without one has no external words,
    // and the symbol's look-up is left out.
    bool refinements = false;
    for (uint32_t i = from; i < series::cell_count(sn) && !refinements; i++)
        refinements = cell::type_of(&cells_of(sn)[i]) == TYPE_REFINEMENT;
    const int64_t ext = refinements ? find_name(spec, extern_symbol()) : -1;
    const bool extern_mode = ext >= 0 && cell::type_of(&cells_of(sn)[ext]) == TYPE_REFINEMENT;
    // The words collected wait on the argument stack, where the collector
    // sees them, until the spec is made.
    Cell* const first = stack::arg_top;
    Collecting c;
    c.each[0] = symbol::canonical(words::sym_foreach);
    c.each[1] = symbol::canonical(words::sym_remove_each);
    c.each[2] = symbol::canonical(words::sym_map_each);
    c.repeat = symbol::canonical(words::sym_repeat);
    // Every name of the spec stays out, the external words and those
    // after them included; with /extern, only names, blocks and strings
    // may stand in it.
    for (uint32_t i = from; i < series::cell_count(sn); i++) {
        const Cell* v = &cells_of(sn)[i];
        const uint32_t t = cell::type_of(v);
        if (is_name(t) || t == TYPE_SET_WORD) c.ignore.add(canon(*v));
        else if (extern_mode && t != TYPE_BLOCK && t != TYPE_STRING) {
            const Cell bad_value = *v;
            err::raise(err::BAD_FUNC_EXTERN, &bad_value);
        }
    }
    // The spec's own cells end before /extern; its locals come back below.
    const uint32_t end = extern_mode ? static_cast<uint32_t>(ext) : series::cell_count(sn);
    if (extern_mode) {
        uint32_t i = end + 1;
        while (i < series::cell_count(sn) && cell::type_of(&cells_of(sn)[i]) == TYPE_WORD) i++;
        if (i < series::cell_count(sn) && cell::type_of(&cells_of(sn)[i]) == TYPE_REFINEMENT &&
            canon(cells_of(sn)[i]) == local) {
            for (uint32_t k = i + 1; k < series::cell_count(sn); k++) {
                const Cell w = cells_of(sn)[k];
                if (cell::type_of(&w) == TYPE_WORD) {
                    stack::push(&w);
                    c.count++;
                }
            }
        }
    }
    c.body(body);
    const uint32_t n = c.count;
    // The /local refinement goes in first when the spec has none; a
    // collected word `local` (the first one) stays out.
    bool has_local = false;
    for (uint32_t i = from; i < end; i++) {
        const Cell* v = &cells_of(sn)[i];
        if (cell::type_of(v) == TYPE_REFINEMENT && canon(*v) == local) has_local = true;
    }
    const bool adds_local = n > 0 && !has_local;
    int64_t skipped = -1;
    for (uint32_t k = 0; k < n; k++)
        if (canon(first[k]) == local) {
            skipped = k;
            break;
        }
    const uint32_t own = end - from;
    const uint32_t size = own + (adds_local ? 1 : 0) + n - (skipped >= 0 ? 1 : 0);
    // Made at its size: the spec's cells, then the locals.
    Cell* made = block::push_new(static_cast<int32_t>(size));
    {
        SeriesBuffer* s = series::buffer_of(series_node(*made));
        Cell* to = series::head_cell(s);
        std::memcpy(to, cells_of(sn) + from, own * sizeof(Cell));
        uint32_t k = own;
        if (adds_local) {
            Cell r = *words::w_local;
            r.header = TYPE_REFINEMENT;
            to[k++] = r;
        }
        for (uint32_t j = 0; j < n; j++)
            if (static_cast<int64_t>(j) != skipped) to[k++] = first[j];
        s->tail = s->head + size * static_cast<uint32_t>(sizeof(Cell));
    }
    block::deepen_copy(made, &spec);
    *first = *made;
    stack::arg_top = first + 1;
    return first;
}

// ---- the argument list ----

node_t build_arg_list(const Cell* spec_in, bool native) {
    const Cell spec = *spec_in;
    const node_t sn = series_node(spec);
    const uint32_t total = series::cell_count(sn);
    // At most one entry per value of the spec, then the count: made at
    // that size, the list never grows, and a small spec makes a small list.
    const uint32_t most = series_index(spec) < total ? total - series_index(spec) + 1 : 1;
    Cell* list = block::push_new(static_cast<int32_t>(most));
    uint32_t ordinal = 0, locals = 0;
    bool in_locals = false;
    for (uint32_t i = series_index(spec); i < total; i++) {
        const Cell c = cells_of(sn)[i];
        const uint32_t t = cell::type_of(&c);
        if (in_locals) {
            if (t == TYPE_SET_WORD) {
                in_locals = false;
            } else {
                if (t == TYPE_WORD) locals++;
                continue;
            }
        }
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD) {
            const bool typed = i + 1 < total && cell::type_of(&cells_of(sn)[i + 1]) == TYPE_BLOCK &&
                               block::length(&cells_of(sn)[i + 1]) > 0;
            Cell* ts;
            if (typed) {
                const Cell types = cells_of(sn)[i + 1];
                ts = typeset::append_from_block(list, &types);
            } else {
                ts = typeset::append_all_types(list);
            }
            const ArgKind kind = t == TYPE_WORD       ? ArgKind::EVALUATED
                                 : t == TYPE_GET_WORD ? ArgKind::GET
                                                      : ArgKind::LITERAL;
            set_arg_kind(ts, kind);
        } else if (t == TYPE_REFINEMENT) {
            if (canon(c) == canon(*words::w_local)) {
                in_locals = true;
                locals = 1;
                continue;
            }
            Cell r = c;
            arg_entry_ordinal(r) = native ? ++ordinal : 0;
            block::append_copy(list, &r);
        }
    }
    const uint32_t n = native ? ordinal : locals;
    if (n) {
        const Cell count_cell{TYPE_INTEGER, 0, n, 0};
        block::append_copy(list, &count_cell);
    }
    const node_t node = series_node(list);
    stack::pop_n(1);
    return node;
}

bool list_fits(node_t given, node_t own) {
    const uint32_t count = series::cell_count(own);
    if (series::cell_count(given) != count) return false;
    for (uint32_t k = 0; k < count; k++) {
        const Cell g = cells_of(given)[k];
        const Cell o = cells_of(own)[k];
        const uint32_t t = cell::type_of(&o);
        if (cell::type_of(&g) != t) return false;
        if (t == TYPE_INTEGER && arg_entry_count(g) != arg_entry_count(o)) return false;
        // Only registered datatypes count, the ones a value can have: an
        // argument without types has the bits past them set too.
        if (t == TYPE_TYPESET)
            for (uint32_t b = 1; b <= datatype::highest(); b++)
                if (typeset::has(&g, b) && !typeset::has(&o, b)) return false;
    }
    return true;
}

Cell arg_list_cell(node_t list) {
    uint32_t plain = 0;
    for (; plain < series::cell_count(list); plain++) {
        const Cell e = cells_of(list)[plain];
        if (cell::type_of(&e) != TYPE_TYPESET || arg_kind(e) != ArgKind::EVALUATED) break;
        if (!typeset::has_all_but_unset(&e)) break;
    }
    return Cell{TYPE_BLOCK, 0, list, plain};
}

int32_t form(const Cell* value, node_t out, bool part, int32_t limit) {
    if (cell::type_of(value) == TYPE_ROUTINE) {
        text::append_cstr(out, "?routine?");
        return limit - 9;
    }
    text::append_cstr(out, "?function?");
    return limit - 10;
}

int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    const Cell v = *value;
    text::append_cstr(out, "func ");
    limit -= 5;
    const Cell spec{TYPE_BLOCK, 0, function_spec(v), 0};
    limit = block::mold(&spec, out, options.nested(), limit, indent);
    const Cell body = body_of(v);
    if (cell::type_of(&body) == TYPE_BLOCK) return block::mold(&body, out, options.nested(), limit, indent);
    text::append_cstr(out, " none");
    return limit - 5;
}

namespace {

int32_t mold_routine(const Cell* value, node_t out, const datatype::MoldOptions& options,
                     int32_t limit, int32_t indent) {
    const Cell v = *value;
    text::append_cstr(out, "routine ");
    const Cell spec{TYPE_BLOCK, 0, function_spec(v), 0};
    limit = block::mold(&spec, out, options, limit - 8, indent);
    const Cell body = body_of(v);
    if (cell::type_of(&body) == TYPE_BLOCK) return block::mold(&body, out, options, limit, indent);
    text::append_cstr(out, " ");
    return actions::mold(&body, out, options, limit - 1, indent);
}

// What make function! makes of a spec and a body: the spec shared as it
// is (a shallow copy from its index above 0), checked before anything is
// made; a spec with cells like one kept gives its parts, as for func.
Cell* push_sharing_spec(const Cell& spec, const Cell& body, const Cell& arg) {
    const Cell* holder = spec_holder();
    if (SpecEntry* e = holder ? kept_spec(spec) : nullptr) {
        if (cell::type_of(&body) != TYPE_BLOCK) bad(arg);
        const uint32_t k = static_cast<uint32_t>(e - spec_entries);
        const SpecParts parts{holder[2 * k], hash_index_node(holder[2 * k + 1]), &*e->binder};
        return push_parts(&spec, &body, e->flags, &parts);
    }
    const uint32_t flags = validate_spec(&spec);
    if (cell::type_of(&body) != TYPE_BLOCK) bad(arg);
    Cell* result = push(&spec, &body, flags);
    keep_spec(spec, flags, *result);
    return result;
}

// make function! [spec body]: checked before anything is made.
Cell* make(Cell* proto, Cell* arg, uint32_t type) {
    const Cell a = *arg;
    if (cell::type_of(&a) != TYPE_BLOCK || block::length(&a) < 2) bad(a);
    const Cell spec = cells_of(series_node(a))[series_index(a)];
    const Cell body = cells_of(series_node(a))[series_index(a) + 1];
    if (cell::type_of(&spec) != TYPE_BLOCK) bad(a);
    const Cell fn = *push_sharing_spec(spec, body, a);
    stack::set_last(&fn);
    return stack::arg_base;
}

}  // namespace

namespace {

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    if (cell::type_of(a) != cell::type_of(b)) return -2;
    if (!answers_without_order(op)) return -2;
    const node_t x = function_body(a), y = function_body(b);
    return x == y ? 0 : x < y ? -1 : 1;
}

Cell* reflect(Cell* value, int32_t field) {
    const char* name = symbol::name(symbol::canonical(field));
    const std::string_view f(name);
    Cell* r = stack::arg_base;
    if (f == "spec") {
        *r = Cell{TYPE_BLOCK, 0, function_spec(value), 0};
    } else if (f == "body") {
        *r = body_of(value);
    } else if (f == "words") {
        // Fresh words bound to the function's context: changing the block
        // cannot change the function.
        const node_t ctx = function_context(value);
        const Cell keys{TYPE_BLOCK, 0, context::words_node(ctx), 0};
        const Cell copy = *block::copy_cells(&keys, false, false);
        const node_t fresh = series_node(copy);
        for (uint32_t i = 0; i < series::cell_count(fresh); i++) word_context(cells_of(fresh)[i]) = ctx;
        *r = copy;
    } else {
        err::raise(err::NOT_DONE);
    }
    return r;
}

}  // namespace

void fill(datatype::Record& r) {
    for (auto& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::REFLECT>(r, &reflect);
    datatype::set_slot<datatype::FORM>(r, &form);
    datatype::set_slot<datatype::MOLD>(r, &mold);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
    datatype::set_slot<datatype::MAKE>(r, &make);
}

// routine! inherits reflect; there is no make routine!: routines come from
// the routine table only.
void fill_routine(datatype::Record& r) {
    qel::function::fill(r);
    r.actions[datatype::MAKE] = nullptr;
    datatype::set_slot<datatype::MOLD>(r, &mold_routine);
}

}  // namespace qel::function
