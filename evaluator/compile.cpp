// The compiler of block code: one pass over the block's cells, expression
// by expression, resolving each word against its value now.
//
// An expression the compiler does not take becomes an Expr that hands it
// to the walker; the compiler then guesses where the next one starts (as
// the walker would, by the arity of called functions) so that the rest can
// still be compiled: a wrong guess only makes the code walk until it finds
// an expression start it knows again.
//
// Reads cells and contexts only: allocates nothing in the collected heap
// and runs no user code (but for the listing QEL_DUMP_CODE asks for,
// which holds the collector off: evaluator/code_dump.hpp).
#include "evaluator/compile.hpp"

#include <algorithm>
#include <cstdio>

#include "datatypes/function.hpp"
#include "datatypes/object.hpp"
#include "datatypes/typeset.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/call.hpp"
#include "evaluator/code_dump.hpp"
#include "evaluator/fast_ops.hpp"
#include "evaluator/lookup.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/natives.hpp"
#include "runtime/collector.hpp"
#include "runtime/context.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"

namespace qel::compile {

namespace {

using series::cells_of;

// How deep blocks are compiled in place into one another.
constexpr uint32_t MAX_NESTING = 12;
// Blocks are numbered in the 16 bits of an instruction's blk (sites take
// 32: an instruction's up and a).
constexpr uint32_t MAX_BLOCKS = 60000;
// The most arguments a compiled call takes (and path elements a path call
// names): an argument's number fits the 8 bits of an instruction's argi,
// and a path call keeps its refinements in arrays this long.
constexpr uint32_t MAX_ARGS = 32;

// The header stack::mark gives a frame of the kind named by name.
uint32_t frame_header(const Cell& name, stack::FrameKind kind, uint32_t flags) {
    return stack::frame_header(&name, kind, flags);
}

// The flags of the body frame of a call of fn, as stack::mark_func_body
// gives them.
uint32_t body_flags(const Cell& fn) { return stack::body_frame_flags(fn.header & function::FN_PASSES_EXITS); }

// The argument of a native making a function that is the function's body,
// when the native binds a block compose has just made in place (func,
// function and has take it second); none for other natives.
uint32_t body_argument(natives::NativeFn fn) {
    return fn == &natives::native_func || fn == &natives::native_function || fn == &natives::native_has ? 1 : UINT32_MAX;
}

// The flags of the call frame of fn: a body run in place in it lets return
// and exit through as its own body frame would.
uint32_t call_flags(const Cell& fn) { return body_flags(fn) & stack::frame_flag::PASSES_EXITS; }

node_t frame_context(const Cell& name) { return stack::frame_word_context(&name); }

// The word naming the frame of a set-path's site.
const Cell& set_path_frame_name() { return words::w_set_path ? *words::w_set_path : *words::w_body; }

// Whether a native's entry is not's.
bool is_own_not(const natives::Entry* e) { return e && e->fn == &natives::native_not; }

// The invoking instruction of a call of the action in slot, made without
// refinements: one with a way of its own for the common types, or
// InvokeNat.
Op invoke_of_action(uint32_t slot, uint32_t argc) {
    switch (slot) {
        case datatype::APPEND: return argc == 2 ? Op::InvokeAppend : Op::InvokeNat;
        case datatype::INSERT: return argc == 2 ? Op::InvokeInsert : Op::InvokeNat;
        case datatype::PICK: return argc == 2 ? Op::InvokePick : Op::InvokeNat;
        case datatype::POKE: return argc == 3 ? Op::InvokePoke : Op::InvokeNat;
        case datatype::TAIL: return argc == 1 ? Op::InvokeTail : Op::InvokeNat;
        case datatype::LENGTH_Q: return argc == 1 ? Op::InvokeLength : Op::InvokeNat;
        default: return Op::InvokeNat;
    }
}

// Whether the second element of a two-element path is a key whose value
// selects (a get-word's, or an integer), rather than a field's word.
bool is_key_element(const Cell& element) {
    const uint32_t t = cell::type_of(&element);
    return t == TYPE_GET_WORD || t == TYPE_INTEGER;
}

// A block record's hold on the code its buffer carries (a stub made for
// it when it has none), whose index tells the code when the cells change.
void hold_code(Block& b) {
    const node_t n = series_node(b.cell);
    Code* held = block_code::find(n);
    if (!held) {
        held = new Code;
        held->kind = Kind::Inlined;
        block_code::attach(n, held);
    }
    held->refs++;
    b.code = series::buffer_of(n)->code;
    b.ref = held;
}

bool runs_code(uint32_t t) {
    return is_any_word(t) || is_any_path(t) || t == TYPE_PAREN || t == TYPE_ISSUE || is_any_function(t);
}

class Compiler {
public:
    explicit Compiler(Code& code) : c_(code) {}

    // The contexts (of stack values) the words met before the home
    // context was chosen are bound to, none of them running then; false
    // once there were too many to keep.
    static constexpr uint32_t MAX_MET = 8;
    node_t met[MAX_MET] = {};
    uint32_t met_count = 0;
    bool met_all = true;

    // Compiles block record r (its cell set) and every expression in it;
    // answers nothing: an expression that cannot be compiled is walked.
    void block(uint16_t r, uint32_t depth);

    // Makes the code as a copy of the template of the block's shape, when
    // there is one made from the same cells (see copy_template below).
    bool copy_template(const Cell& blk, uint64_t key);

private:
    Code& c_;
    uint16_t blk_ = 0;
    node_t node_ = 0;
    uint32_t tail_ = 0;
    uint32_t depth_ = 0;
    uint32_t loops_ = 0;  // loops in place around the one being compiled

    const Cell& at(uint32_t pos) const { return cells_of(node_)[pos]; }

    Ins& emit(Op op, uint32_t pos, int32_t up, uint32_t argi) {
        Ins i{};
        i.op = op;
        i.argi = static_cast<uint8_t>(argi);
        i.blk = blk_;
        i.up = up;
        i.pos = pos;
        c_.ins.push_back(i);
        return c_.ins.back();
    }

    Reach reach_of(const Cell& w, uint32_t& index);

    // A site named by the word `name` at pos, an operand of site `up`,
    // pushing frames with the given header.
    // A site at pos, an operand of site `up`, named by nothing yet.
    Site bare_site(SiteKind kind, uint32_t pos, int32_t up, uint32_t argi) const {
        Site s{};
        s.kind = kind;
        s.argi = static_cast<uint8_t>(argi);
        s.up = up;
        s.blk = blk_;
        s.pos = pos;
        s.fast = fast_ops::NOT_FAST;
        return s;
    }
    Site site_of(SiteKind kind, uint32_t pos, int32_t up, uint32_t argi, const Cell& name, uint32_t header) {
        Site s = bare_site(kind, pos, up, argi);
        s.name = name;
        s.reach = reach_of(name, s.index);
        s.header = header;
        s.word_ctx = frame_context(name);
        return s;
    }
    bool operand(uint32_t& pos, bool no_infix, int32_t up, uint32_t argi, bool& may_unset);
    bool chain(uint32_t& pos, int32_t up, uint32_t argi, bool& may_unset);
    bool call(uint32_t& pos, const Cell& fn, bool no_infix, int32_t up, uint32_t argi);
    // Whether the operand compiled from instruction start on is a call of
    // compose by its word and nothing more: its value is the block compose
    // has just made, which nothing else holds.
    bool made_by_compose(size_t start) const {
        if (start >= c_.ins.size()) return false;
        const Ins& call = c_.ins[start];
        const Ins& invoke = c_.ins.back();
        return call.op == Op::CallNat && invoke.op == Op::InvokeNat && invoke.a == call.a &&
               c_.sites[call.a].entry == &natives::native_compose;
    }
    // The check of argument i of the site, whose operand was compiled from
    // instruction start on: its type against the argument's typeset when
    // typed, else that it is set when it may be unset. None for a constant
    // the typeset takes, or a block compose made when it takes blocks: the
    // check could never fail.
    void check_operand(size_t start, uint32_t pos, int32_t site, uint32_t i, bool typed, bool may_unset) {
        if (!typed && !may_unset) return;
        const Cell& types = c_.pool[c_.sites[static_cast<size_t>(site)].list_at + i];
        if (made_by_compose(start) && (!typed || typeset::has(&types, TYPE_BLOCK))) return;
        if (typed && !may_unset && start < c_.ins.size() && c_.ins[start].op == Op::Const) {
            bool constant = true;
            for (size_t k = start + 1; k < c_.ins.size() && constant; k++) constant = c_.ins[k].op == Op::NotOp;
            if (constant && typeset::has(&types, cell::type_of(&c_.ins[start].k))) return;
        }
        Ins& k = emit(typed ? Op::Check : Op::Unset, pos, site, i);
        k.a = static_cast<uint32_t>(site);
        k.c = i;
    }
    // Whether the instructions from start on only read values and check
    // them: none runs code that could change a block.
    bool reads_only(size_t start) const {
        for (size_t k = start; k < c_.ins.size(); k++) {
            const Op op = c_.ins[k].op;
            if (op != Op::Const && op != Op::Local && op != Op::Global && op != Op::Word && op != Op::NotOp &&
                op != Op::Check && op != Op::Unset)
                return false;
        }
        return true;
    }
    bool field_site(Site& s, const Cell& path, bool settable);
    bool field(const Cell& path, uint32_t pos, int32_t up, uint32_t argi);
    void key_reach(Ins& i, const Site& s);
    const Cell* path_function(const Cell& path) const;
    bool path_call(uint32_t& pos, const Cell& path, const Cell& fn, int32_t up, uint32_t argi);
    bool loop(uint32_t& pos, int32_t site, uint32_t argc, int32_t up, uint32_t argi);
    bool conds(uint32_t& pos, int32_t site);
    uint16_t hold_block(const Cell& cell, bool paren);
    bool may_place(const Cell& child) const;
    bool in_place(const Cell& child, bool paren, const Cell& outer_position);
    Cell position_here() const;
    uint32_t skip(uint32_t pos, bool no_infix, uint32_t depth);
    void undo(size_t ins, size_t sites, size_t blocks);
};

Reach Compiler::reach_of(const Cell& w, uint32_t& index) {
    const node_t ctx = word_context(w);
    const int32_t i = word_index(w);
    index = 0;
    if (!ctx || i < 0) return Reach::Word;
    index = static_cast<uint32_t>(i);
    if (ctx == context::global) return Reach::Global;
    if (ctx == c_.home) return Reach::Local;
    if (!c_.home) {
        if (context::has_stack_values(context::cell_of(ctx)) && context_values(context::cell_of(ctx))) {
            c_.home = ctx;
            return Reach::Local;
        }
        // Another code made from the same cells takes the same home only
        // while this context is still none that runs.
        if (std::find(met, met + met_count, ctx) == met + met_count) {
            if (met_count < MAX_MET) met[met_count++] = ctx;
            else met_all = false;
        }
    }
    return Reach::Word;
}

void Compiler::undo(size_t ins, size_t sites, size_t blocks) {
    c_.ins.resize(ins);
    c_.sites.resize(sites);
    while (c_.blocks.size() > blocks) {
        release(c_.blocks.back().ref);
        c_.blocks.pop_back();
    }
}

// Where the expression from pos ends, as the walker would find it with
// the values words have now; pos itself when that cannot be told.
uint32_t Compiler::skip(uint32_t pos, bool no_infix, uint32_t depth) {
    if (pos >= tail_ || depth > 64) return pos;
    const Cell v = at(pos);
    const uint32_t t = cell::type_of(&v);
    uint32_t p = pos + 1;
    const Cell* fn = nullptr;
    if (t == TYPE_WORD) {
        const Cell* slot = lookup::peek(&v);
        if (slot && is_any_function(cell::type_of(slot)) && cell::type_of(slot) != TYPE_OP) fn = slot;
    } else if (t == TYPE_PATH) {
        const Cell head = cells_of(series_node(v))[series_index(v)];
        if (cell::type_of(&head) == TYPE_WORD) {
            const Cell* slot = lookup::peek(&head);
            if (slot && is_any_function(cell::type_of(slot)) && cell::type_of(slot) != TYPE_OP) fn = slot;
        }
    } else if (t == TYPE_SET_WORD || t == TYPE_SET_PATH) {
        const uint32_t e = skip(p, false, depth + 1);
        if (e == p) return pos;
        p = e;
    }
    if (fn) {
        // The arguments before the refinements; a path's refinements take
        // theirs too, which this guess leaves out.
        const Cell fv = *fn;
        const node_t list = series_node(function::arg_list_of(fv));
        const uint32_t count = series::cell_count(list);
        for (uint32_t i = 0; i < count; i++) {
            const Cell e = cells_of(list)[i];
            if (cell::type_of(&e) != TYPE_TYPESET) break;
            if (function::arg_kind(e) != function::ArgKind::EVALUATED) {
                p++;
                continue;
            }
            const uint32_t n = skip(p, false, depth + 1);
            if (n == p) return pos;
            p = n;
        }
    }
    if (no_infix) return p;
    while (p < tail_ && cell::type_of(&at(p)) == TYPE_WORD) {
        const Cell w = at(p);
        const Cell* slot = lookup::peek(&w);
        if (!slot || cell::type_of(slot) != TYPE_OP) break;
        const uint32_t n = skip(p + 1, true, depth + 1);
        if (n == p + 1) return pos;
        p = n;
    }
    return p;
}

void Compiler::block(uint16_t r, uint32_t depth) {
    const uint16_t saved_blk = blk_;
    const node_t saved_node = node_;
    const uint32_t saved_tail = tail_;
    const uint32_t saved_depth = depth_;
    blk_ = r;
    node_ = series_node(c_.blocks[r].cell);
    tail_ = series::cell_count(node_);
    depth_ = depth;
    uint32_t pos = series_index(c_.blocks[r].cell);
    // An expression for every three cells or so.
    c_.blocks[r].starts.reserve((tail_ - std::min(pos, tail_)) / 3 + 1);
    bool first = true;
    while (pos < tail_) {
        if (!first && r == 0 && c_.one_expression) break;
        const size_t ins = c_.ins.size(), sites = c_.sites.size(), blocks = c_.blocks.size();
        const Conds conds = c_.blocks[r].conds;
        {
            Ins& e = emit(Op::Expr, pos, -1, 0);
            e.a = r;
            // Each value of reduce's block stays where it was made.
            e.b = first || conds == Conds::Reduce ? 0 : 1;
            if (conds != Conds::None) {
                e.k = c_.blocks[r].position;
            } else {
                e.k = c_.blocks[r].cell;
                series_index(e.k) = pos;
            }
        }
        c_.blocks[r].starts.emplace_back(pos, static_cast<uint32_t>(ins));
        uint32_t p = pos;
        bool may_unset = false;
        if (!operand(p, false, -1, 0, may_unset)) {
            undo(ins + 1, sites, blocks);
            c_.ins[ins].c = 1;  // walked
            p = skip(pos, false, 0);
            if (p == pos) {
                // Where it ends is not known: the rest is walked, and the
                // walker finds no start after this one.
                break;
            }
        }
        // The value of an expression of any or all decides, or the next
        // expression runs (c set by conds).
        if (tests_values(conds)) emit(Op::CondsTest, pos, -1, 0).b = conds == Conds::Any ? 1 : 0;
        first = false;
        pos = p;
    }
    c_.blocks[r].limit = r == 0 && c_.one_expression ? pos : UINT32_MAX;
    blk_ = saved_blk;
    node_ = saved_node;
    tail_ = saved_tail;
    depth_ = saved_depth;
}

// A block whose cells the code takes in (a block compiled in place, or
// the path of a call, whose cells are only checked): its record, and a
// hold on the code its buffer carries (a stub made for it when it has
// none), whose index tells the code when the cells change. Answers the
// record's number.
uint16_t Compiler::hold_block(const Cell& cell, bool paren) {
    Block b{};
    b.cell = cell;
    hold_code(b);
    b.paren = paren;
    b.seen = block_code::generation - 1;
    c_.blocks.push_back(b);
    return static_cast<uint16_t>(c_.blocks.size() - 1);
}

// Whether a block may be compiled in place here: not too deep, and not
// inside itself.
bool Compiler::may_place(const Cell& child) const {
    const node_t n = series_node(child);
    if (depth_ >= MAX_NESTING || c_.blocks.size() >= MAX_BLOCKS) return false;
    for (const Block& b : c_.blocks)
        if (series_node(b.cell) == n) return false;
    return true;
}

// The position the walker shows while the running expression of the block
// being compiled runs: the block at that expression's start; in the block
// of any or all, whose native leaves the position alone, the one of the
// block around it.
Cell Compiler::position_here() const {
    const Block& b = c_.blocks[blk_];
    if (b.conds != Conds::None) return b.position;
    Cell here = b.cell;
    series_index(here) = c_.ins[b.starts.back().second].pos;
    return here;
}

// A paren or the literal block of a conditional, compiled where it stands.
// outer_position is the position of the block around it, as the walker
// leaves it in interp::current_position.
bool Compiler::in_place(const Cell& child, bool paren, const Cell& outer_position) {
    const node_t n = series_node(child);
    if (!may_place(child)) return false;
    const uint16_t r = hold_block(child, paren);
    const size_t enter = c_.ins.size();
    emit(Op::Enter, 0, -1, 0).b = r;
    if (series_index(child) >= series::cell_count(n)) {
        Ins& u = emit(Op::Const, 0, -1, 0);
        u.k = shared::unset;
    } else {
        block(r, depth_ + 1);
    }
    const size_t leave = c_.ins.size();
    Ins& l = emit(Op::Leave, 0, -1, 0);
    l.k = outer_position;
    l.b = blk_;
    c_.blocks[r].end = static_cast<uint32_t>(leave);
    c_.ins[enter].c = static_cast<uint32_t>(leave);
    return true;
}

bool Compiler::operand(uint32_t& pos, bool no_infix, int32_t up, uint32_t argi, bool& may_unset) {
    if (pos >= tail_) return false;
    const Cell v = at(pos);
    const uint32_t t = cell::type_of(&v);
    may_unset = false;
    if (t == TYPE_WORD) {
        const Cell* slot = lookup::peek(&v);
        if (!slot) return false;
        const Cell value = *slot;
        const uint32_t vt = cell::type_of(&value);
        // A word without a value now (a loop's word before its first
        // turn, say) is read as a value: its check hands it over should it
        // still have none when it runs.
        if (vt == TYPE_OP) return false;
        if (is_any_function(vt)) {
            if (!call(pos, value, no_infix, up, argi)) return false;
            may_unset = true;
        } else {
            uint32_t index;
            const Reach r = reach_of(v, index);
            Ins& i = emit(r == Reach::Global ? Op::Global : r == Reach::Local ? Op::Local : Op::Word, pos, up, argi);
            i.a = index;
            i.k = v;
            pos++;
        }
    } else if (t == TYPE_SET_WORD) {
        if (pos + 1 >= tail_) return false;
        c_.sites.push_back(site_of(SiteKind::Set, pos, up, argi, v, frame_header(v, stack::FrameKind::Native, 0)));
        const auto site = static_cast<int32_t>(c_.sites.size() - 1);
        emit(Op::SetBegin, pos, up, argi).a = static_cast<uint32_t>(site);
        uint32_t p = pos + 1;
        bool inner_unset = false;
        if (!operand(p, false, site, 0, inner_unset)) return false;
        emit(Op::SetEnd, p, site, 0).a = static_cast<uint32_t>(site);
        pos = p;
    } else if (t == TYPE_SET_PATH) {
        if (pos + 1 >= tail_) return false;
        const Cell& frame_name = set_path_frame_name();
        Site s = site_of(SiteKind::SetPath, pos, up, argi, frame_name,
                         frame_header(frame_name, stack::FrameKind::Native, 0));
        s.fn = v;
        // A field of an object is set straight into its context while the
        // word names the same object (the frame's name is in its header);
        // a key held by a word is set into a map, block or object by its
        // value (SetKeyEnd).
        const bool placed = field_site(s, v, true);
        const bool keyed = placed && is_key_element(s.element);
        s.sets_field = placed && !keyed;
        c_.sites.push_back(s);
        const auto site = static_cast<int32_t>(c_.sites.size() - 1);
        emit(Op::SetBegin, pos, up, argi).a = static_cast<uint32_t>(site);
        uint32_t p = pos + 1;
        bool inner_unset = false;
        if (!operand(p, false, site, 0, inner_unset)) return false;
        Ins& end = emit(keyed ? Op::SetKeyEnd : Op::SetPathEnd, p, site, 0);
        end.a = static_cast<uint32_t>(site);
        if (keyed) key_reach(end, c_.sites[static_cast<size_t>(site)]);
        pos = p;
    } else if (t == TYPE_PATH) {
        const Cell* fn = path_function(v);
        if (fn) {
            if (!path_call(pos, v, *fn, up, argi)) return false;
            may_unset = true;
        } else {
            if (!field(v, pos, up, argi)) return false;
            pos++;
        }
    } else if (t == TYPE_LIT_WORD || t == TYPE_LIT_PATH) {
        // The word or path as the walker makes it: the cell with its type
        // changed and its flags dropped, a path keeping no index record.
        // Its binding is the block's, which no bind changes without
        // dropping the code.
        Cell k = v;
        k.header = t == TYPE_LIT_WORD ? TYPE_WORD : TYPE_PATH;
        if (t == TYPE_LIT_PATH) hash_index_node(k) = 0;
        emit(Op::Const, pos, up, argi).k = k;
        pos++;
    } else if (t == TYPE_GET_WORD) {
        // The word's value, whatever it is; a word that finds no value
        // cell is handed to the walker, which raises its error.
        uint32_t index;
        const Reach r = reach_of(v, index);
        Ins& i = emit(Op::GetWord, pos, up, argi);
        i.b = static_cast<uint32_t>(r);
        i.c = index;
        i.k = v;
        may_unset = true;
        pos++;
    } else if (t == TYPE_GET_PATH) {
        emit(Op::Walk1, pos, up, argi);
        may_unset = true;
        pos++;
    } else if (t == TYPE_PAREN) {
        // The walker's position stays at the expression that holds the
        // paren.
        if (!in_place(v, true, position_here())) return false;
        Ins& l = c_.ins.back();
        l.a = 1;
        l.up = up;
        l.argi = static_cast<uint8_t>(argi);
        l.pos = pos + 1;
        may_unset = true;
        pos++;
    } else if (runs_code(t)) {
        return false;
    } else {
        emit(Op::Const, pos, up, argi).k = v;
        may_unset = t == TYPE_UNSET;
        pos++;
    }
    if (no_infix) return true;
    return chain(pos, up, argi, may_unset);
}

// A path of two words whose first names an object that has the second as
// a field, a map, or nothing yet: the site keeps the object's field layout and the
// field's index, the path's words and how the first reaches its value. A field read must hold
// a value (no function, not unset); one set may hold anything.
// A path word/:key, whose key is the get-word's value, or word/integer,
// whose key is the integer, is taken while the first word names a map, a
// block, an object or nothing yet: what it selects is found at each use
// (Key, SetKeyEnd), by the type met then.
bool Compiler::field_site(Site& s, const Cell& path, bool settable) {
    const node_t pn = series_node(path);
    const uint32_t first = series_index(path);
    if (series::cell_count(pn) != first + 2) return false;
    const Cell head = cells_of(pn)[first];
    const Cell element = cells_of(pn)[first + 1];
    const uint32_t et = cell::type_of(&element);
    const bool keyed = et == TYPE_GET_WORD || et == TYPE_INTEGER;
    if (cell::type_of(&head) != TYPE_WORD || (et != TYPE_WORD && !keyed)) return false;
    const Cell* obj = lookup::peek(&head);
    const uint32_t ot = obj ? cell::type_of(obj) : TYPE_UNSET;
    if (keyed && ot != TYPE_UNSET && ot != TYPE_NONE && ot != TYPE_MAP && ot != TYPE_BLOCK && ot != TYPE_OBJECT)
        return false;
    s.name = head;
    s.reach = reach_of(head, s.index);
    s.element = element;
    // No object met yet (ctx 0): the first one takes the site's layout, or
    // is looked up.
    s.ctx = 0;
    s.path_buffer = series::buffer_of(pn);
    s.body_seen = ~uint64_t{0};
    s.other = {0, 0};
    s.field_seen = memory::generation;
    s.field_cycles = collector::cycles;
    if (ot == TYPE_UNSET || ot == TYPE_NONE || ot == TYPE_MAP || keyed) {
        // No object yet (a loop's word before its first turn, a local
        // before it is set), or a map, whose keys are looked up at each
        // use: no layout either.
        s.keys = 0;
        return true;
    }
    if (ot != TYPE_OBJECT) return false;
    const int32_t index = object::field_index(obj, &element);
    if (index < 0) return false;
    const uint32_t ft = cell::type_of(object::value_at(obj, static_cast<uint32_t>(index)));
    if (!settable && (is_any_function(ft) || ft == TYPE_UNSET)) return false;
    s.keys = context_words(context::cell_of(object_context(obj)));
    s.field = static_cast<uint32_t>(index);
    return true;
}

// A path that reads a field: straight from the object's values while it
// has the layout the site keeps.
bool Compiler::field(const Cell& path, uint32_t pos, int32_t up, uint32_t argi) {
    Site s = bare_site(SiteKind::Field, pos, up, argi);
    s.fn = path;
    if (!field_site(s, path, false)) return false;
    c_.sites.push_back(s);
    const bool keyed = is_key_element(s.element);
    Ins& i = emit(keyed ? Op::Key : Op::Field, pos, up, argi);
    i.a = static_cast<uint32_t>(c_.sites.size() - 1);
    if (keyed) key_reach(i, c_.sites.back());
    return true;
}

// How a Key or SetKeyEnd reads its key, the value of the site's get-word
// or the integer: b its Reach (Const for the integer), c its index, k the
// get-word or the integer.
void Compiler::key_reach(Ins& i, const Site& s) {
    uint32_t index = 0;
    i.b = static_cast<uint32_t>(cell::type_of(&s.element) == TYPE_INTEGER ? Reach::Const
                                                                           : reach_of(s.element, index));
    i.c = index;
    i.k = s.element;
}

// The function!, native! or action! that a path's first word holds now,
// when the path is that word and at least one more: null for every other
// path.
const Cell* Compiler::path_function(const Cell& path) const {
    const node_t pn = series_node(path);
    const uint32_t first = series_index(path);
    if (series::cell_count(pn) < first + 2) return nullptr;
    const Cell head = cells_of(pn)[first];
    if (cell::type_of(&head) != TYPE_WORD) return nullptr;
    const Cell* slot = lookup::peek(&head);
    if (!slot) return nullptr;
    const uint32_t t = cell::type_of(slot);
    return t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION ? slot : nullptr;
}

// A function!, native! or action! called through a path whose other
// elements are words, each naming another of its refinements, every
// argument evaluated. A function's frame gets the main arguments, then the
// cells of an unused call; each refinement then sets its flag and takes
// its arguments into their cells, in path order, as the walker's call
// does. A native's or action's frame gets the main arguments, then those
// of its refinements in path order; where each starts is known now, so the
// call passes the site's refinement integers (path_refinements). The
// path's buffer gets a code stub (as a block compiled in place does) so
// that a change of its cells is seen where the walker would read them.
bool Compiler::path_call(uint32_t& pos, const Cell& path, const Cell& fn, int32_t up, uint32_t argi) {
    const node_t pn = series_node(path);
    const uint32_t first = series_index(path);
    const uint32_t n = series::cell_count(pn);
    const bool native = cell::type_of(&fn) != TYPE_FUNCTION;
    const Cell list_cell = function::arg_list_of(fn);
    if (native && (list_cell.header & function::UNFIT_ENTRY)) return false;
    const node_t list = series_node(list_cell);
    const uint32_t count = series::cell_count(list);
    if (count > MAX_ARGS || n - first > MAX_ARGS || c_.blocks.size() >= MAX_BLOCKS) return false;
    const natives::NativeFn entry = native ? call::entry_of(fn) : nullptr;
    if (native && !entry) return false;
    uint32_t argc = 0;
    while (argc < count && cell::type_of(&cells_of(list)[argc]) == TYPE_TYPESET) {
        if (function::arg_kind(cells_of(list)[argc]) != function::ArgKind::EVALUATED) return false;
        argc++;
    }
    // The refinement entry each element names.
    uint32_t named[MAX_ARGS];
    bool taken[MAX_ARGS] = {};
    for (uint32_t k = first + 1; k < n; k++) {
        const Cell elem = cells_of(pn)[k];
        if (cell::type_of(&elem) != TYPE_WORD) return false;
        const int32_t sym = symbol::canonical(word_symbol(elem));
        uint32_t j = argc;
        for (; j < count; j++) {
            const Cell& e = cells_of(list)[j];
            if (cell::type_of(&e) == TYPE_REFINEMENT && symbol::canonical(word_symbol(e)) == sym) break;
        }
        if (j >= count || taken[j]) return false;
        taken[j] = true;
        for (uint32_t a = j + 1; a < count && cell::type_of(&cells_of(list)[a]) == TYPE_TYPESET; a++)
            if (function::arg_kind(cells_of(list)[a]) != function::ArgKind::EVALUATED) return false;
        named[k - first - 1] = j;
    }
    int32_t refs[call::MAX_REFINEMENTS];
    if (native && !call::path_refinements(cells_of(list), count, cells_of(pn) + first + 1, n - first - 1, refs))
        return false;
    const uint16_t path_blk = hold_block(path, false);
    const Cell head = cells_of(pn)[first];
    Site s = native
                 ? site_of(SiteKind::Native, pos, up, argi, head, frame_header(head, stack::FrameKind::NativeCall, 0))
                 : site_of(SiteKind::Function, pos, up, argi, head, frame_header(head, stack::FrameKind::Call, call_flags(fn)));
    s.path_blk = path_blk;
    s.fn = fn;
    s.list_cell = list_cell;
    if (!native) s.list_cycles = collector::cycles;
    s.list_at = static_cast<uint32_t>(c_.pool.size());
    s.list_n = count;
    c_.pool.insert(c_.pool.end(), cells_of(list), cells_of(list) + count);
    s.path_at = static_cast<uint32_t>(c_.pool.size());
    s.path_n = n - first;
    c_.pool.insert(c_.pool.end(), cells_of(pn) + first, cells_of(pn) + n);
    if (native) {
        s.spec = native_spec(fn);
        s.entry = entry;
        s.rest_at = static_cast<uint32_t>(c_.path_refs.size());
        c_.path_refs.insert(c_.path_refs.end(), refs, refs + call::MAX_REFINEMENTS);
    } else {
        s.body_header = frame_header(head, stack::FrameKind::Native, body_flags(fn));
        s.ctx = function_context(fn);
        s.rest_at = static_cast<uint32_t>(c_.pool.size());
        call::each_unused_cell(list, argc, [&](const Cell& c) { c_.pool.push_back(c); });
        s.rest_n = static_cast<uint32_t>(c_.pool.size()) - s.rest_at;
    }
    c_.sites.push_back(s);
    const auto site = static_cast<int32_t>(c_.sites.size() - 1);
    emit(Op::CallPath, pos, up, argi).a = static_cast<uint32_t>(site);
    // Where a native's path was last checked: its elements need no look of
    // their own while nothing that could change it ran since.
    size_t checked = c_.ins.size();
    uint32_t p = pos + 1;
    for (uint32_t i = 0; i < argc; i++) {
        bool may_unset = false;
        const size_t operand_start = c_.ins.size();
        if (!operand(p, false, site, i, may_unset)) return false;
        check_operand(operand_start, p, site, i, i >= function::arg_list_plain(list_cell), may_unset);
    }
    for (uint32_t k = first + 1; k < n; k++) {
        const uint32_t j = named[k - first - 1];
        if (!native || !reads_only(checked)) {
            Ins& r = emit(native ? Op::RefineNat : Op::Refine, p, site, 0);
            r.a = static_cast<uint32_t>(site);
            r.b = j;
            r.c = k == first + 1;
            r.d = k;
            checked = c_.ins.size();
        }
        for (uint32_t a = j + 1; a < count && cell::type_of(&cells_of(list)[a]) == TYPE_TYPESET; a++) {
            bool may_unset = false;
            const size_t operand_start = c_.ins.size();
            if (!operand(p, false, site, a, may_unset)) return false;
            // A native's argument stays where it was pushed.
            if (native) {
                check_operand(operand_start, p, site, a, true, may_unset);
                continue;
            }
            Ins& put = emit(Op::Place, p, site, a);
            put.a = static_cast<uint32_t>(site);
            put.c = a;
        }
    }
    // The call checks that no element follows (d, the path's tail).
    Ins& call = emit(native ? Op::InvokeRefined : Op::InvokeFn, p, up, argi);
    call.a = static_cast<uint32_t>(site);
    call.d = n;
    pos = p;
    return true;
}

bool Compiler::chain(uint32_t& pos, int32_t up, uint32_t argi, bool& may_unset) {
    bool first = true;
    while (pos < tail_ && cell::type_of(&at(pos)) == TYPE_WORD) {
        const Cell w = at(pos);
        const Cell* slot = lookup::peek(&w);
        if (!slot || cell::type_of(slot) != TYPE_OP) {
            emit(Op::NotOp, pos, up, argi).k = w;
            return true;
        }
        const Cell op = *slot;
        const Cell fn = op_function(op);
        const uint32_t inner = cell::type_of(&fn);
        if (inner != TYPE_NATIVE && inner != TYPE_ACTION) return false;
        const Cell list_cell = function::arg_list_of(fn);
        if (list_cell.header & function::UNFIT_ENTRY) return false;
        const node_t list = series_node(list_cell);
        if (series::cell_count(list) < 2) return false;
        for (uint32_t i = 0; i < 2; i++) {
            const Cell e = cells_of(list)[i];
            if (cell::type_of(&e) != TYPE_TYPESET || function::arg_kind(e) != function::ArgKind::EVALUATED)
                return false;
        }
        if (pos + 1 >= tail_) return false;
        Site s = site_of(SiteKind::Infix, pos, up, argi, w, frame_header(w, stack::FrameKind::NativeCall, 0));
        s.fast = fast_ops::fast_op_of(op);
        s.fn = fn;
        s.op = op;
        s.spec = native_spec(fn);
        c_.sites.push_back(s);
        const auto site = static_cast<uint32_t>(c_.sites.size() - 1);
        // A right operand that runs no code and cannot fail is read by the
        // operation itself.
        const Cell right = at(pos + 1);
        const uint32_t rt = cell::type_of(&right);
        const Cell* rslot = rt == TYPE_WORD ? lookup::peek(&right) : nullptr;
        const bool plain_word = rslot && !is_any_function(cell::type_of(rslot));
        if (s.fast != fast_ops::NOT_FAST && (!runs_code(rt) || plain_word)) {
            // A left operand read from a word just before is read by the
            // same instruction.
            const Ins& last = c_.ins.back();
            const bool fuse = first && (last.op == Op::Local || last.op == Op::Global) && last.pos + 1 == pos &&
                              last.up == up && last.argi == argi;
            Ins& i = fuse ? c_.ins.back() : emit(Op::Arith, pos, up, argi);
            if (fuse) {
                i.op = i.op == Op::Local ? Op::LocalArith : Op::GlobalArith;
                i.d = i.a;
            }
            i.a = site;
            i.k = right;
            if (!runs_code(rt)) {
                i.b = static_cast<uint32_t>(Reach::Const);
            } else {
                uint32_t index;
                i.b = static_cast<uint32_t>(reach_of(right, index));
                i.c = index;
            }
            pos += 2;
            may_unset = false;
            first = false;
            continue;
        }
        emit(Op::OpBegin, pos, up, argi).a = site;
        uint32_t p = pos + 1;
        bool right_unset = false;
        if (!operand(p, true, static_cast<int32_t>(site), 1, right_unset)) return false;
        emit(Op::OpEnd, p, static_cast<int32_t>(site), 1).a = site;
        pos = p;
        first = false;
        may_unset = true;
    }
    return true;
}

bool Compiler::call(uint32_t& pos, const Cell& fn, bool no_infix, int32_t up, uint32_t argi) {
    const uint32_t t = cell::type_of(&fn);
    if (t != TYPE_FUNCTION && t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_ROUTINE) return false;
    const Cell list_cell = function::arg_list_of(fn);
    if (t != TYPE_FUNCTION && (list_cell.header & function::UNFIT_ENTRY)) return false;
    const node_t list = series_node(list_cell);
    const uint32_t count = series::cell_count(list);
    // repeat and foreach take their word as it stands: compiled when a word
    // stands there, or for foreach a block of words.
    const natives::Entry* native_entry =
        t == TYPE_NATIVE ? natives::entry_of(static_cast<int32_t>(native_index(fn))) : nullptr;
    const bool is_foreach = native_entry && native_entry->fn == &natives::native_foreach;
    const bool word_first = is_foreach || (native_entry && native_entry->fn == &natives::native_repeat);
    uint32_t argc = 0;
    while (argc < count && cell::type_of(&cells_of(list)[argc]) == TYPE_TYPESET) {
        const uint32_t first_type = pos + 1 < tail_ ? cell::type_of(&at(pos + 1)) : TYPE_UNSET;
        const bool literal_word = word_first && argc == 0 &&
                                  (first_type == TYPE_WORD || (is_foreach && first_type == TYPE_BLOCK));
        if (function::arg_kind(cells_of(list)[argc]) != function::ArgKind::EVALUATED && !literal_word) return false;
        argc++;
    }
    if (argc > MAX_ARGS) return false;
    const Cell name = at(pos);
    Site s = t == TYPE_FUNCTION
                 ? site_of(SiteKind::Function, pos, up, argi, name, frame_header(name, stack::FrameKind::Call, call_flags(fn)))
                 : site_of(SiteKind::Native, pos, up, argi, name, frame_header(name, stack::FrameKind::NativeCall, 0));
    s.fn = fn;
    s.list_cell = list_cell;
    s.list_at = static_cast<uint32_t>(c_.pool.size());
    s.list_n = count;
    c_.pool.insert(c_.pool.end(), cells_of(list), cells_of(list) + count);
    if (t == TYPE_FUNCTION) {
        s.list_cycles = collector::cycles;
        s.body_header = frame_header(name, stack::FrameKind::Native, body_flags(fn));
        s.ctx = function_context(fn);
        // The frame's cells after the arguments, as a call without
        // refinements lays them out.
        s.rest_at = static_cast<uint32_t>(c_.pool.size());
        call::each_unused_cell(list, argc, [&](const Cell& c) { c_.pool.push_back(c); });
        s.rest_n = static_cast<uint32_t>(c_.pool.size()) - s.rest_at;
    } else {
        s.spec = native_spec(fn);
        if (t == TYPE_NATIVE || t == TYPE_ACTION) {
            s.entry = call::entry_of(fn);
            if (!s.entry) return false;
            const natives::NativeFn e = s.entry;
            if (e == &natives::native_if) s.kind = SiteKind::If;
            else if (e == &natives::native_either) s.kind = SiteKind::Either;
            else if (e == &natives::native_unless) s.kind = SiteKind::Unless;
            else if (e == &natives::native_while) s.kind = SiteKind::While;
            else if (e == &natives::native_until) s.kind = SiteKind::Until;
            else if (e == &natives::native_loop) s.kind = SiteKind::Loop;
            else if (e == &natives::native_forever) s.kind = SiteKind::Forever;
            else if (e == &natives::native_repeat) s.kind = SiteKind::Repeat;
            else if (e == &natives::native_foreach) s.kind = SiteKind::Foreach;
            else if (e == &natives::native_any) s.kind = SiteKind::Any;
            else if (e == &natives::native_all) s.kind = SiteKind::All;
            else if (e == &natives::native_reduce && argc == 1) s.kind = SiteKind::Reduce;
        } else {
            // A routine (no entry): its call reads a cell for every name of
            // its spec, laid out as for a function called without
            // refinements.
            s.rest_at = static_cast<uint32_t>(c_.pool.size());
            call::each_unused_cell(list, argc, [&](const Cell& c) { c_.pool.push_back(c); });
            s.rest_n = static_cast<uint32_t>(c_.pool.size()) - s.rest_at;
        }
    }
    c_.sites.push_back(s);
    const auto site = static_cast<int32_t>(c_.sites.size() - 1);
    const SiteKind kind = s.kind;
    emit(t == TYPE_FUNCTION ? Op::CallFn : Op::CallNat, pos, up, argi).a = static_cast<uint32_t>(site);
    uint32_t p = pos + 1;
    if (is_loop(kind)) return loop(pos, site, argc, up, argi);
    if (kind == SiteKind::Any || kind == SiteKind::All || kind == SiteKind::Reduce) {
        if (conds(pos, site)) return true;
        c_.sites[static_cast<size_t>(site)].kind = SiteKind::Native;
    }
    bool conditional = kind == SiteKind::If || kind == SiteKind::Either || kind == SiteKind::Unless;
    const uint32_t blocks = kind == SiteKind::Either ? 2 : 1;
    if (conditional && argc != blocks + 1) {
        conditional = false;
        c_.sites[static_cast<size_t>(site)].kind = SiteKind::Native;
    }
    // The body argument of a native making a function is the block a plain
    // compose has just made.
    bool owned_body = false;
    for (uint32_t i = 0; i < argc; i++) {
        if (conditional && i == 1) {
            // The blocks run in place only when they are written there.
            bool literal = argc == blocks + 1;
            for (uint32_t k = 0; k < blocks && literal; k++)
                literal = p + k < tail_ && cell::type_of(&at(p + k)) == TYPE_BLOCK;
            if (literal) break;
            conditional = false;
            c_.sites[static_cast<size_t>(site)].kind = SiteKind::Native;
            Ins& k = emit(Op::Check, p, site, 0);  // the condition's, left for a Branch
            k.a = static_cast<uint32_t>(site);
            k.c = 0;
        }
        bool may_unset = false;
        const size_t operand_start = c_.ins.size();
        if (!operand(p, false, site, i, may_unset)) return false;
        if (native_entry && i == body_argument(native_entry->fn)) owned_body = made_by_compose(operand_start);
        // The condition of a conditional compiled in place is checked by
        // its Branch, once it is known that the blocks follow.
        if (conditional && i == 0) continue;
        check_operand(operand_start, p, site, i, i >= function::arg_list_plain(list_cell), may_unset);
    }
    if (!conditional) {
        // A call of a math native or action on two values, or of a test
        // of one: their integer step, or the test of an integer, needs no
        // call.
        const int32_t math = t == TYPE_FUNCTION ? fast_ops::NOT_FAST
                             : argc == 2        ? fast_ops::fast_call_of(fn)
                             : argc == 1        ? fast_ops::int_test_of(fn)
                                                : fast_ops::NOT_FAST;
        if (math != fast_ops::NOT_FAST) c_.sites[static_cast<size_t>(site)].fast = math;
        Ins& invoke = emit(t == TYPE_FUNCTION                 ? Op::InvokeFn
                           : math != fast_ops::NOT_FAST       ? (argc == 2 ? Op::InvokeMath : Op::InvokeTest)
                           : t == TYPE_ACTION                 ? invoke_of_action(native_index(fn) - 1, argc)
                           : argc == 1 && is_own_not(native_entry) && fast_ops::takes_own_arguments(fn) ? Op::InvokeNot
                                                              : Op::InvokeNat,
                           p, up, argi);
        invoke.a = static_cast<uint32_t>(site);
        invoke.b = owned_body ? 1 : 0;
        pos = p;
        return true;
    }
    // if, either, unless with literal blocks: the chosen block runs in
    // place, inside the native's frame as the walker's would.
    const Cell outer = position_here();
    const size_t branch = c_.ins.size();
    {
        Ins& b = emit(Op::Branch, p, site, 1);
        b.a = static_cast<uint32_t>(site);
        // The word after the last block, which must not be an operator.
        if (p + blocks < tail_ && cell::type_of(&at(p + blocks)) == TYPE_WORD) b.k = at(p + blocks);
    }
    if (!in_place(at(p), false, outer)) return false;
    if (kind == SiteKind::Either) {
        const size_t jump = c_.ins.size();
        emit(Op::Jump, p + 2, -1, 0);
        c_.ins[branch].c = static_cast<uint32_t>(c_.ins.size());
        if (!in_place(at(p + 1), false, outer)) return false;
        c_.ins[jump].c = static_cast<uint32_t>(c_.ins.size());
    } else {
        c_.ins[branch].c = static_cast<uint32_t>(c_.ins.size());
    }
    emit(Op::PopFrame, p + blocks, site, 0).a = static_cast<uint32_t>(site);
    pos = p + blocks;
    return true;
}

// any, all and reduce, whose CallNat is emitted, with the block written
// there and no operator after it now: the block in place in the native's
// frame. For any and all each expression's value is tested as the native
// tests it: a value that decides goes to the PopFrame (all's as none); at
// the end of the block any's value is none, all's the last one. reduce's
// values stay one above the other from the frame's base, and become its
// new block at the end. False, with nothing emitted, when the block is
// not to be compiled in place.
bool Compiler::conds(uint32_t& pos, int32_t site) {
    const uint32_t p = pos + 1;
    if (p >= tail_ || cell::type_of(&at(p)) != TYPE_BLOCK || !may_place(at(p))) return false;
    Cell after{};
    if (p + 1 < tail_ && cell::type_of(&at(p + 1)) == TYPE_WORD) {
        after = at(p + 1);
        const Cell* v = lookup::peek(&after);
        if (v && cell::type_of(v) == TYPE_OP) return false;
    }
    const SiteKind kind = c_.sites[static_cast<size_t>(site)].kind;
    const bool any = kind == SiteKind::Any;
    const bool reduce = kind == SiteKind::Reduce;
    const Cell outer = position_here();
    const size_t enter = c_.ins.size();
    {
        Ins& e = emit(Op::CondsEnter, p, site, 0);
        e.a = static_cast<uint32_t>(site);
        e.k = after;
    }
    const Cell child = at(p);
    const uint16_t r = hold_block(child, false);
    c_.ins[enter].b = r;
    c_.blocks[r].conds = reduce ? Conds::Reduce : any ? Conds::Any : Conds::All;
    c_.blocks[r].position = outer;
    if (series_index(child) < series::cell_count(series_node(child))) block(r, depth_ + 1);
    else if (!reduce) emit(Op::Const, p, -1, 0).k = shared::none;
    const size_t end = c_.ins.size();
    if (any) emit(Op::CondsEnd, p, site, 0).a = static_cast<uint32_t>(site);
    if (reduce) emit(Op::ReduceEnd, p, site, 0).a = static_cast<uint32_t>(site);
    const auto pop = static_cast<uint32_t>(c_.ins.size());
    emit(Op::PopFrame, p + 1, site, 0).a = static_cast<uint32_t>(site);
    for (size_t i = enter + 1; i < end; i++)
        if (c_.ins[i].op == Op::CondsTest && c_.ins[i].blk == r) c_.ins[i].c = pop;
    c_.blocks[r].end = static_cast<uint32_t>(end);
    c_.blocks[r].decided = pop;
    c_.ins[enter].c = pop + 1;
    pos = p + 1;
    return true;
}

// while, until, loop, forever, repeat and foreach, whose CallNat is emitted: the arguments
// as for any native, then, when the blocks are written there, the loop in
// place. The native's frame holds the arguments, the loop frame above it
// each turn's value, as the natives' own.
bool Compiler::loop(uint32_t& pos, int32_t site, uint32_t argc, int32_t up, uint32_t argi) {
    Site& s0 = c_.sites[static_cast<size_t>(site)];
    const SiteKind kind = s0.kind;
    const bool word_first = kind == SiteKind::Repeat || kind == SiteKind::Foreach;
    const uint32_t first_block = kind == SiteKind::Loop ? 1 : word_first ? 2 : 0;
    const uint32_t wanted = kind == SiteKind::While || kind == SiteKind::Loop ? 2 : word_first ? 3 : 1;
    bool in_place_loop = argc == wanted;
    const Cell list_cell = function::arg_list_of(s0.fn);
    uint32_t block_at[2] = {0, 0};
    uint32_t p = pos + 1;
    for (uint32_t i = 0; i < argc; i++) {
        if (word_first && i == 0) {
            // The word (or foreach's block of words), as the argument wants.
            emit(Op::Const, p, site, 0).k = at(p);
            p++;
            continue;
        }
        const size_t from = c_.ins.size();
        const uint32_t at_arg = p;
        bool may_unset = false;
        if (!operand(p, false, site, i, may_unset)) return false;
        if (i >= first_block && in_place_loop) {
            // The block as it stands, nothing after it but words that are
            // no operators now.
            bool literal = p == at_arg + 1 && c_.ins[from].op == Op::Const &&
                           cell::type_of(&c_.ins[from].k) == TYPE_BLOCK;
            for (size_t k = from + 1; k < c_.ins.size() && literal; k++) literal = c_.ins[k].op == Op::NotOp;
            if (literal) block_at[i - first_block] = at_arg;
            else in_place_loop = false;
        }
        check_operand(from, p, site, i, i >= function::arg_list_plain(list_cell), may_unset);
    }
    if (!in_place_loop || depth_ + 1 >= MAX_NESTING) {
        c_.sites[static_cast<size_t>(site)].kind = SiteKind::Native;
        emit(Op::InvokeNat, p, up, argi).a = static_cast<uint32_t>(site);
        pos = p;
        return true;
    }
    {
        Site& s = c_.sites[static_cast<size_t>(site)];
        s.body_header = frame_header(*words::w_body, stack::FrameKind::Loop, 0);
        s.ctx = frame_context(*words::w_body);
    }
    const Cell outer = position_here();
    const size_t begin = c_.ins.size();
    // The loops a run of the code may be inside at once.
    struct Nest {
        uint32_t& n;
        explicit Nest(uint32_t& depth, uint32_t& most) : n(depth) { most = std::max(most, ++n); }
        ~Nest() { n--; }
    } nest(loops_, c_.loops);
    {
        Ins& b = emit(Op::LoopBegin, p, site, 0);
        b.a = static_cast<uint32_t>(site);
        b.k = outer;
    }
    const auto head = static_cast<uint32_t>(c_.ins.size());
    {
        Ins& h = emit(Op::LoopHead, p, site, 0);
        h.a = static_cast<uint32_t>(site);
        h.b = kind == SiteKind::Loop      ? TURN_COUNTED
              : kind == SiteKind::Repeat  ? TURN_REPEAT
              : kind == SiteKind::Foreach ? TURN_FOREACH
                                          : TURN_PLAIN;
    }
    size_t test = 0;
    if (kind == SiteKind::While) {
        if (!in_place(at(block_at[0]), false, outer)) return false;
        test = c_.ins.size();
        emit(Op::LoopTest, p, site, 0).b = 0;
        if (!in_place(at(block_at[1]), false, outer)) return false;
        emit(Op::Jump, p, -1, 0).c = head;
    } else if (kind == SiteKind::Until) {
        if (!in_place(at(block_at[0]), false, outer)) return false;
        Ins& t = emit(Op::LoopTest, p, site, 0);
        t.b = 0;
        t.c = head;
    } else {
        if (!in_place(at(block_at[0]), false, outer)) return false;
        emit(Op::Jump, p, -1, 0).c = head;
    }
    const auto end = static_cast<uint32_t>(c_.ins.size());
    emit(Op::LoopEnd, p, site, 0).a = static_cast<uint32_t>(site);
    if (kind == SiteKind::While) c_.ins[test].c = end;
    c_.ins[head].c = end;
    const auto pop = static_cast<uint32_t>(c_.ins.size());
    emit(Op::PopFrame, p, site, 0).a = static_cast<uint32_t>(site);
    c_.ins[begin].b = head;
    c_.ins[begin].c = end;
    c_.ins[begin].d = pop;
    pos = p;
    return true;
}

// The bits of a TestBranch for a comparison (an integer step) deciding a
// conditional of the kind given.
uint32_t test_bits(int32_t fast, SiteKind kind, bool global) {
    uint32_t orders = 0;
    switch (fast) {
    case fast_ops::OP_EQUAL:
    case fast_ops::OP_STRICT_EQUAL: orders = TEST_EQUAL; break;
    case fast_ops::OP_NOT_EQUAL: orders = TEST_LESS | TEST_GREATER; break;
    case fast_ops::OP_LESSER: orders = TEST_LESS; break;
    case fast_ops::OP_LESSER_OR_EQUAL: orders = TEST_LESS | TEST_EQUAL; break;
    case fast_ops::OP_GREATER: orders = TEST_GREATER; break;
    case fast_ops::OP_GREATER_OR_EQUAL: orders = TEST_GREATER | TEST_EQUAL; break;
    default: break;
    }
    // unless enters its block when the comparison fails.
    if (kind == SiteKind::Unless) orders ^= TEST_LESS | TEST_EQUAL | TEST_GREATER;
    if (global) orders |= TEST_GLOBAL;
    if (kind != SiteKind::Either) orders |= TEST_NONE;
    return orders;
}

// The value instruction of a block in place entered at instruction e
// (whose c is its Leave) whose whole content is one word or constant read
// (a Local, Global or Const), or 0.
uint32_t single_value(const code_pool::Vec<Ins>& v, size_t e) {
    using S = shape::OneValue;
    if (e + S::leave >= v.size() || (v[e].op != Op::Enter && v[e].op != Op::EnterPos) || v[e].c != e + S::leave)
        return 0;
    const Ins& x = v[e + S::expr];
    const Ins& val = v[e + S::value];
    const Ins& leave = v[e + S::leave];
    if ((x.op != Op::Expr && x.op != Op::Pos) || x.b || x.c || x.a != v[e].b) return 0;
    if ((val.op != Op::Local && val.op != Op::Global && val.op != Op::Const) || val.up != -1) return 0;
    if ((leave.op != Op::Leave && leave.op != Op::LeaveJump) || leave.a) return 0;
    return static_cast<uint32_t>(e + S::value);
}

// The PopFrame of the conditional whose CallNat is at i and whose Branch
// is at branch: where the Jump after either's first block goes, or where
// the Branch goes; 0 when it is not found so.
size_t cond_pop(const Code& code, size_t i, size_t branch, size_t taken) {
    const code_pool::Vec<Ins>& v = code.ins;
    size_t pop = v[branch].c;
    if (code.sites[v[i].a].kind == SiteKind::Either) {
        const size_t jump = v[taken].c + 1;
        if (jump >= v.size() || v[jump].op != Op::Jump) return 0;
        pop = v[jump].c;
    }
    return pop < v.size() && v[pop].op == Op::PopFrame && v[pop].a == v[i].a ? pop : 0;
}

// Makes the conditional whose CallNat is at i a CondCall when its
// condition is a test (even? and the like) of one word: answers whether
// it did.
bool cond_call(Code& code, size_t i) {
    using S = shape::CondCall;
    code_pool::Vec<Ins>& v = code.ins;
    if (i + S::taken >= v.size()) return false;
    Ins& x = v[i];
    const Ins& test = v[i + S::test];
    const Ins& word = v[i + S::word];
    const Ins& check = v[i + S::check];
    const Ins& invoke = v[i + S::invoke];
    const Ins& branch = v[i + S::branch];
    const auto up = static_cast<int32_t>(x.a);
    if (test.op != Op::CallNat || test.up != up || test.argi != 0 || invoke.op != Op::InvokeTest ||
        invoke.a != test.a || (word.op != Op::Local && word.op != Op::Global) ||
        word.up != static_cast<int32_t>(test.a) || word.argi != 0 || check.op != Op::Check || check.a != test.a ||
        branch.op != Op::Branch || branch.a != x.a || cell::type_of(&branch.k) == TYPE_WORD ||
        !typeset::has(&code.sites[x.a].list[0], TYPE_LOGIC))
        return false;
    const size_t pop = cond_pop(code, i, i + S::branch, i + S::taken);
    if (!pop) return false;
    x.d = static_cast<uint32_t>(pop + 1);
    x.op = Op::CondCall;
    return true;
}

// if, either and unless whose condition is a TestBranch (fused already):
// their CallNat becomes a CondTest; or a test of one word: a CondCall.
void fuse_conditionals(Code& code) {
    using S = shape::CondTest;
    code_pool::Vec<Ins>& v = code.ins;
    for (size_t i = 0; i + S::taken < v.size(); i++) {
        Ins& x = v[i];
        if (x.op != Op::CallNat) continue;
        const SiteKind kind = code.sites[x.a].kind;
        if (kind != SiteKind::If && kind != SiteKind::Either && kind != SiteKind::Unless) continue;
        if (cond_call(code, i)) continue;
        const Ins& test = v[i + S::test];
        const Ins& branch = v[i + S::branch];
        if (test.op != Op::TestBranch || test.up != static_cast<int32_t>(x.a) || branch.op != Op::Branch ||
            branch.a != x.a)
            continue;
        const size_t pop = cond_pop(code, i, i + S::branch, i + S::taken);
        if (!pop || test.d > COND_MAX_INDEX) continue;
        x.b = single_value(v, i + S::taken);
        x.c = kind == SiteKind::Either ? single_value(v, branch.c) : 0;
        x.d = static_cast<uint32_t>(pop + 1);
        x.e = cond_bits(test.c, test.d);
        x.k = test.k;
        x.op = Op::CondTest;
    }
}

// Whether the OpBegin at i takes one Field as its right operand, then
// ends: OpField's shape.
bool op_field(const code_pool::Vec<Ins>& v, size_t i) {
    using S = shape::OpField;
    if (i + S::end >= v.size()) return false;
    const Ins& f = v[i + S::field];
    const Ins& end = v[i + S::end];
    return f.op == Op::Field && f.up == static_cast<int32_t>(v[i].a) && f.argi == 1 && end.op == Op::OpEnd &&
           end.a == v[i].a;
}

// Whether the set-path's SetBegin at i sets a field from a Field, alone
// or then one step (SetField's shape); e says which.
bool set_field(const Code& code, size_t i, uint32_t& e) {
    using S = shape::SetField;
    const code_pool::Vec<Ins>& v = code.ins;
    const uint32_t site = v[i].a;
    if (!code.sites[site].sets_field || i + S::step >= v.size()) return false;
    const Ins& f = v[i + S::value];
    if (f.op != Op::Field || f.up != static_cast<int32_t>(site) || f.argi != 0) return false;
    const Ins& next = v[i + S::step];
    if (next.op == Op::SetPathEnd) e = SET_FIELD_ONLY;
    else if (next.op == Op::Arith && !next.e && next.up == static_cast<int32_t>(site) && next.argi == 0)
        e = SET_FIELD_ARITH;
    else if (next.op == Op::OpBegin && next.up == static_cast<int32_t>(site) && next.argi == 0 &&
             op_field(v, i + S::step))
        e = SET_FIELD_OP;
    else
        return false;
    const size_t end = i + set_field_size(e) - 1;
    return end < v.size() && v[end].op == Op::SetPathEnd && v[end].a == site;
}

// Whether the CallNat at i is append or insert of one value whose
// operands are read without a call (PutOne's shape); sets its b, c and d.
bool put_one(const Code& code, size_t i, uint32_t& value, uint32_t& invoke, uint32_t& notops) {
    const code_pool::Vec<Ins>& v = code.ins;
    const uint32_t site = v[i].a;
    const auto up = static_cast<int32_t>(site);
    const auto mine = [&](size_t j, uint32_t argi) { return j < v.size() && v[j].up == up && v[j].argi == argi; };
    const auto checks = [&](size_t j, uint32_t argi) {
        return j < v.size() && (v[j].op == Op::Check || v[j].op == Op::Unset) && v[j].a == site && v[j].c == argi;
    };
    const Site& s = code.sites[site];
    if (s.kind != SiteKind::Native || s.list_n < 2 || !typeset::has(&s.list[0], TYPE_BLOCK)) return false;
    size_t j = i + 1;
    const auto read = [](Op op) { return op == Op::Global || op == Op::Local || op == Op::Word; };
    if (!mine(j, 0) || !read(v[j].op)) return false;
    j++;
    notops = 0;
    if (mine(j, 0) && v[j].op == Op::NotOp) {
        notops |= PUT_NOTOP_SERIES;
        j++;
    }
    if (checks(j, 0)) j++;
    if (!mine(j, 1)) return false;
    const Ins& x = v[j];
    const bool step = (x.op == Op::LocalArith || x.op == Op::GlobalArith) && !x.e;
    if (!step && !read(x.op) && x.op != Op::Const) return false;
    // A block or paren written there is spliced by the action itself.
    if (x.op == Op::Const && is_block_like(cell::type_of(&x.k))) return false;
    value = static_cast<uint32_t>(j);
    j++;
    if (mine(j, 1) && v[j].op == Op::NotOp) {
        notops |= PUT_NOTOP_VALUE;
        j++;
    }
    if (checks(j, 1)) j++;
    if (j >= v.size() || (v[j].op != Op::InvokeAppend && v[j].op != Op::InvokeInsert) || v[j].a != site) return false;
    invoke = static_cast<uint32_t>(j);
    return true;
}

// The step a NatArgs takes for a call of the action in slot, made without
// refinements (NatStep); false for an action it does not take.
bool nat_step(uint32_t slot, uint32_t& step) {
    switch (slot) {
        case datatype::LENGTH_Q: step = NAT_LENGTH; return true;
        case datatype::TAIL: step = NAT_TAIL; return true;
        case datatype::NEXT: step = NAT_NEXT; return true;
        case datatype::BACK: step = NAT_BACK; return true;
        case datatype::HEAD: step = NAT_HEAD; return true;
        case datatype::HEAD_Q: step = NAT_HEAD_Q; return true;
        case datatype::TAIL_Q: step = NAT_TAIL_Q; return true;
        case datatype::INDEX_Q: step = NAT_INDEX_Q; return true;
        default: return false;
    }
}

// Whether the CallNat at i is one of the series steps of NatStep, called
// on one operand, a Const, Local or Global, maybe followed by a NotOp and
// then by its check (NatArgs' shape); sets where its Invoke* stands, how
// the operand is read (NatOperand) and the step.
bool nat_args(const Code& code, size_t i, uint32_t& invoke, uint32_t& bits, uint32_t& step) {
    const code_pool::Vec<Ins>& v = code.ins;
    const uint32_t site = v[i].a;
    const Site& s = code.sites[site];
    if (s.kind != SiteKind::Native || s.path_blk || i + 2 >= v.size()) return false;
    if (cell::type_of(&s.fn) != TYPE_ACTION || !nat_step(native_index(s.fn) - 1, step)) return false;
    const Ins& x = v[i + 1];
    if (x.up != static_cast<int32_t>(site) || x.argi != 0) return false;
    switch (x.op) {
    case Op::Const: bits = NAT_CONST; break;
    case Op::Local: bits = NAT_LOCAL; break;
    case Op::Global: bits = NAT_GLOBAL; break;
    default: return false;
    }
    size_t j = i + 2;
    if (v[j].op == Op::NotOp && v[j].up == static_cast<int32_t>(site) && v[j].argi == 0) {
        bits |= NAT_NOTOP;
        if (++j >= v.size()) return false;
    }
    if ((v[j].op == Op::Check || v[j].op == Op::Unset) && v[j].a == site && v[j].c == 0) {
        bits |= v[j].op == Op::Check ? NAT_CHECK : NAT_UNSET;
        j++;
    }
    if (j >= v.size() || v[j].a != site ||
        (v[j].op != Op::InvokeLength && v[j].op != Op::InvokeTail && v[j].op != Op::InvokeNat))
        return false;
    invoke = static_cast<uint32_t>(j);
    return true;
}

// Where a set-word's value ends at instruction after (site the set-word's):
// 0 when its SetEnd stands there, 1 when a NotOp of its operand stands
// there and the SetEnd after it, -1 for anything else. The e of its fused
// SetBegin.
int32_t set_end_after(const code_pool::Vec<Ins>& v, size_t after, uint32_t site) {
    const size_t n = v.size();
    const int32_t e = after < n && v[after].op == Op::NotOp && v[after].up == static_cast<int32_t>(site) &&
                              v[after].argi == 0
                          ? 1
                          : 0;
    return after + e < n && v[after + e].op == Op::SetEnd && v[after + e].a == site ? e : -1;
}

// Gives the common shapes of the code their fused instructions (see
// code_ops.def and the namespace shape): the first instruction of a shape
// takes the fused form, the others stay where they are.
void fuse(Code& code) {
    code_pool::Vec<Ins>& v = code.ins;
    const size_t n = v.size();
    // The instruction at i + k, or null past the end.
    const auto at = [&](size_t i, uint32_t k) -> const Ins* { return i + k < n ? &v[i + k] : nullptr; };
    for (size_t i = 0; i < n; i++) {
        Ins& x = v[i];
        switch (x.op) {
        case Op::Expr:
            if (!x.c) x.op = x.b ? Op::Next : Op::Pos;
            break;
        case Op::Enter: {
            const Ins* y = at(i, shape::EnterPos::expr);
            if (y && y->op == Op::Expr && !y->b && !y->c && y->a == x.b && x.c != i + shape::EnterPos::expr)
                x.op = Op::EnterPos;
            break;
        }
        case Op::Leave: {
            const Ins* jump = at(i, shape::LeaveJump::jump);
            const Ins* end = at(i, shape::LeaveOpEnd::end);
            if (!x.a && jump && jump->op == Op::Jump) x.op = Op::LeaveJump;
            else if (x.a && end && end->op == Op::OpEnd) x.op = Op::LeaveOpEnd;
            break;
        }
        case Op::Arith:
        case Op::LocalArith:
        case Op::GlobalArith: {
            const Ins* y = at(i, shape::TestBranch::branch);
            if (!y || !fast_ops::compares(code.sites[x.a].fast)) break;
            const Ins* z = at(i, shape::WhileTest::test);
            // The condition of if, either or unless, with no word after
            // the blocks to look at.
            if (y->op == Op::Branch && x.up == static_cast<int32_t>(y->a) && x.argi == 0 &&
                cell::type_of(&y->k) != TYPE_WORD && typeset::has(&code.sites[y->a].list[0], TYPE_LOGIC)) {
                x.e = FUSE_BRANCH;
                // A word against an integer: decided without a value made.
                if (x.op != Op::Arith && static_cast<Reach>(x.b) == Reach::Const &&
                    cell::type_of(&x.k) == TYPE_INTEGER) {
                    x.c = test_bits(code.sites[x.a].fast, code.sites[y->a].kind, x.op == Op::GlobalArith);
                    x.op = Op::TestBranch;
                }
            }
            // The last expression of a while's condition.
            else if (z && x.up < 0 && v[i + shape::WhileTest::leave].op == Op::Leave &&
                     !v[i + shape::WhileTest::leave].a && z->op == Op::LoopTest)
                x.e = FUSE_TEST;
            break;
        }
        case Op::OpBegin: {
            using S = shape::OpParen;
            if (i + S::end >= n) break;
            const Ins& enter = v[i + S::enter];
            const Ins& expr = v[i + S::expr];
            const Ins& step = v[i + S::step];
            if (enter.op == Op::Enter && expr.op == Op::Expr && !expr.b && !expr.c &&
                (step.op == Op::LocalArith || step.op == Op::GlobalArith) && step.up < 0 && !step.e &&
                v[i + S::leave].op == Op::Leave && v[i + S::leave].a && v[i + S::end].op == Op::OpEnd &&
                v[i + S::end].a == x.a && enter.b == expr.a)
                x.op = Op::OpParen;
            else if (op_field(v, i))
                x.op = Op::OpField;
            break;
        }
        case Op::CallFn: {
            using S = shape::CallArith;
            const Ins* step = at(i, S::step);
            const Ins* invoke = at(i, S::invoke);
            if (step && invoke && (step->op == Op::LocalArith || step->op == Op::GlobalArith) &&
                step->up == static_cast<int32_t>(x.a) && step->argi == 0 && !step->e &&
                invoke->op == Op::InvokeFn && invoke->a == x.a)
                x.op = Op::CallArith;
            break;
        }
        case Op::CallNat: {
            uint32_t value, invoke, notops;
            uint32_t bits, step;
            if (put_one(code, i, value, invoke, notops)) {
                x.op = Op::PutOne;
                x.b = value;
                x.c = invoke;
                x.d = notops;
            } else if (nat_args(code, i, invoke, bits, step)) {
                x.op = Op::NatArgs;
                x.b = step;
                x.c = invoke;
                x.d = bits;
            }
            break;
        }
        case Op::SetBegin: {
            using S = shape::SetArith;
            if (code.sites[x.a].kind == SiteKind::SetPath) {
                uint32_t e;
                if (set_field(code, i, e)) {
                    x.op = Op::SetField;
                    x.e = e;
                }
                break;
            }
            const Ins* step = at(i, S::step);
            const Ins* end = at(i, S::end);
            if (step && end && (step->op == Op::LocalArith || step->op == Op::GlobalArith) &&
                step->up == static_cast<int32_t>(x.a) && step->argi == 0 && !step->e && end->op == Op::SetEnd &&
                end->a == x.a) {
                x.op = Op::SetArith;
                break;
            }
            // name: value, of one Const, Local or Global.
            using O = shape::SetOne;
            const auto operand = [&](const Ins* y) {
                return y && y->up == static_cast<int32_t>(x.a) && y->argi == 0;
            };
            const Ins* value = at(i, O::value);
            const int32_t e = set_end_after(v, i + O::end, x.a);
            if (code.sites[x.a].kind == SiteKind::Set && operand(value) &&
                (value->op == Op::Const || value->op == Op::Local || value->op == Op::Global) && e >= 0) {
                x.op = Op::SetOne;
                x.e = static_cast<uint32_t>(e);
            }
            break;
        }
        default:
            break;
        }
    }
    // name: word op (word op value), once its OpParen is made.
    for (size_t i = 0; i < n; i++) {
        using S = shape::SetOpParen;
        const Ins& x = v[i];
        if (x.op != Op::SetBegin || code.sites[x.a].kind != SiteKind::Set || i + S::end >= n) continue;
        const auto site = static_cast<int32_t>(x.a);
        const auto operand = [&](const Ins& y) { return y.up == site && y.argi == 0; };
        const Ins& left = v[i + S::left];
        const Ins& op = v[i + S::op];
        const int32_t e = set_end_after(v, i + S::end, x.a);
        if ((left.op == Op::Local || left.op == Op::Global) && operand(left) && op.op == Op::OpParen &&
            operand(op) && e >= 0) {
            v[i].op = Op::SetOpParen;
            v[i].e = static_cast<uint32_t>(e);
        }
    }
    // left op (a series step giving an integer, alone or in a paren of its
    // own), once its NatArgs is made.
    const auto integer_step = [&](const Ins& nat, size_t end_after_invoke) {
        return nat.op == Op::NatArgs && (nat.b == NAT_LENGTH || nat.b == NAT_INDEX_Q) && nat.c + end_after_invoke < n;
    };
    for (size_t i = 0; i + 1 < n; i++) {
        Ins& x = v[i];
        if (x.op != Op::OpBegin) continue;
        const Ins& nat = v[i + shape::OpNat::nat];
        if (integer_step(nat, 1) && nat.up == static_cast<int32_t>(x.a) && nat.argi == 1) {
            const Ins& end = v[nat.c + 1];
            if (end.op == Op::OpEnd && end.a == x.a) x.op = Op::OpNat;
            continue;
        }
        using S = shape::OpParenNat;
        if (i + S::nat >= n) continue;
        const Ins& enter = v[i + S::enter];
        const Ins& expr = v[i + S::expr];
        const Ins& inner = v[i + S::nat];
        if (enter.op != Op::EnterPos || expr.op != Op::Pos || expr.a != enter.b ||
            !integer_step(inner, S::end_after_invoke) || inner.up >= 0 ||
            enter.c != inner.c + S::leave_after_invoke)
            continue;
        const Ins& leave = v[inner.c + S::leave_after_invoke];
        const Ins& end = v[inner.c + S::end_after_invoke];
        if (leave.op == Op::LeaveOpEnd && end.op == Op::OpEnd && end.a == x.a) x.op = Op::OpParenNat;
    }
    // name: a series step, once its NatArgs is made.
    for (size_t i = 0; i + shape::SetNat::nat < n; i++) {
        Ins& x = v[i];
        const Ins& nat = v[i + shape::SetNat::nat];
        if (x.op != Op::SetBegin || code.sites[x.a].kind != SiteKind::Set || nat.op != Op::NatArgs ||
            nat.up != static_cast<int32_t>(x.a) || nat.argi != 0)
            continue;
        const int32_t e = set_end_after(v, nat.c + 1, x.a);
        if (e >= 0) {
            x.op = Op::SetNat;
            x.e = static_cast<uint32_t>(e);
        }
    }
    // name: word op (a series step), once its OpNat is made.
    for (size_t i = 0; i + shape::SetOpNat::nat < n; i++) {
        using S = shape::SetOpNat;
        Ins& x = v[i];
        if (x.op != Op::SetBegin || code.sites[x.a].kind != SiteKind::Set) continue;
        const auto site = static_cast<int32_t>(x.a);
        const auto operand = [&](const Ins& y) { return y.up == site && y.argi == 0; };
        const Ins& left = v[i + S::left];
        const Ins& op = v[i + S::op];
        if (!(left.op == Op::Local || left.op == Op::Global) || !operand(left) || op.op != Op::OpNat ||
            !operand(op))
            continue;
        // After the OpEnd: maybe a NotOp, then the SetEnd.
        const int32_t e = set_end_after(v, v[i + S::nat].c + 2, x.a);
        if (e >= 0) {
            x.op = Op::SetOpNat;
            x.e = static_cast<uint32_t>(e);
        }
    }
    fuse_conditionals(code);
}

// A site no longer takes the global word at index on trust.
void untrust(uint32_t index) {
    auto& counts = block_code::trusted_globals;
    if (index < counts.size() && counts[index]) counts[index]--;
}

// The code's sites that take a global word on trust count in
// block_code::trusted_globals while the code lives.
void count_trusting(const Code& code, bool add) {
    auto& counts = block_code::trusted_globals;
    for (const Site& s : code.sites) {
        if (!trusts_global(s)) continue;
        if (!add) {
            untrust(s.index);
            continue;
        }
        if (s.index >= counts.size()) counts.resize(s.index + 1, 0);
        counts[s.index]++;
    }
}

// The sites' pointers into the code's own vectors.
void point_sites(Code& code) {
    for (Site& s : code.sites) {
        s.list = code.pool.data() + s.list_at;
        if (s.kind == SiteKind::Native && s.path_blk) s.refs = code.path_refs.data() + s.rest_at;
        else s.rest = code.pool.data() + s.rest_at;
        s.path = code.pool.data() + s.path_at;
    }
}

// The code's trust counted, once its instructions are made.
void finish(Code& code) {
    count_trusting(code, true);
    if (dump_wanted()) [[unlikely]] std::fputs(dump(code).c_str(), stderr);
}

void destroy(Code* code) {
    count_trusting(*code, false);
    for (size_t i = 1; i < code->blocks.size(); i++) release(code->blocks[i].ref);
    delete code;
}

// ---- Bodies made from one template ----------------------------------------
// A function made anew at every turn of a loop (collect's keep, a closure
// made by func in a loop) gets a fresh copy of one literal body each time,
// bound to its own context; once the body is called often enough its code
// is made, every time from cells that differ from the last copy's only in
// the nodes of the series inside and in the context its own words are
// bound to. The code made from such a body is kept, as it was when made,
// with a copy of the body's cells (every series of cells inside, as far as
// it reaches), and the code of a body found to be the same is made as a
// copy of it, each reference to the old body's series and context turned
// to the new body's.
//
// The copy keeps no value alive and holds no pointer into the collected
// heap: its cells are compared, by their bits, with the cells of a body
// that lives, and the node ids it holds are only matched with the ones
// the code it was made with holds, both taken at the same moment. What
// the code took from the values of words when it was made (the function a
// call names, its argument list, an operator, the field layout of an
// object) is looked up again and must be found the same, as a code made
// now would find it; the code is then made under the binding epoch now.
//
// A shape is kept only when it was made twice: most bodies are compiled
// once.
constexpr uint32_t TEMPLATE_MISSES = 4;

constexpr uint32_t TEMPLATES = 16;
constexpr uint32_t SHAPES = 32;
// The largest body kept: cells, series of cells, nesting.
constexpr uint32_t TEMPLATE_CELLS = 2048;
constexpr uint32_t TEMPLATE_SERIES = 128;
constexpr uint32_t TEMPLATE_DEPTH = 32;
constexpr uint32_t TEMPLATE_OTHERS = 16;

// A series of cells of the body: its node then, and its cells in the copy.
struct Shot {
    node_t node;
    uint32_t at, count;
};

struct Template {
    bool used = false;
    uint64_t key = 0;
    // Bodies of its shape not found the same since it was kept (a literal
    // block the body changes, a call of another function now): made afresh,
    // the last of them kept in its place once they are this many.
    mutable uint32_t misses = 0;
    uint32_t start = 0;
    node_t home = 0;
    // The contexts met before the home was chosen (none running then),
    // and those the body's other words are bound to.
    std::vector<node_t> met;
    std::vector<node_t> others;
    std::vector<Cell> cells;
    // How each of cells is compared with a body's (see CellKind).
    std::vector<uint8_t> kinds;
    std::vector<Shot> series;
    // The cells of the code that may name the body (a series, a word of
    // its home): the instructions' by index, the sites' by index and
    // field (SITE_FIELDS per site), the pool's by index. Only these are
    // retargeted in a copy.
    std::vector<uint32_t> ins_marks, site_marks, pool_marks;
    // The code as made (blocks' ref and code left out).
    uint32_t loops = 0;
    code_pool::Vec<Ins> ins;
    code_pool::Vec<Site> sites;
    code_pool::Vec<Block> blocks;
    code_pool::Vec<Cell> pool;
    code_pool::Vec<int32_t> path_refs;
};

Template templates[TEMPLATES];
uint32_t next_template = 0;
uint64_t shapes[SHAPES] = {};
uint32_t next_shape = 0;

// Series whose cells the compiler reads: compared cell by cell.
bool deep_series(uint32_t t) { return is_block_like(t) && t != TYPE_HASH; }
// Series whose cells it never reads: their node only follows the body's.
bool flat_series(uint32_t t) { return is_any_string(t) || t == TYPE_BINARY; }

// How a cell of a template is matched with a body's: by its bits, as a
// series of either kind, or as a word.
enum CellKind : uint8_t { BITS, DEEP, FLAT, WORD };
CellKind kind_of_cell(const Cell& c) {
    const uint32_t t = cell::type_of(&c);
    return deep_series(t) ? DEEP : flat_series(t) ? FLAT : is_all_word(t) ? WORD : BITS;
}

// Whether a cell of the code may name the body a template was made from:
// one of its series, or a word bound to its home.
bool may_name_body(const Cell& c, node_t home) {
    const CellKind k = kind_of_cell(c);
    return k == DEEP || k == FLAT || (k == WORD && word_context(c) == home);
}

// The cells of a site a copy retargets, numbered as site_marks numbers them.
constexpr uint32_t SITE_FIELDS = 3;
Cell& site_field(Site& s, uint32_t field) { return field == 0 ? s.fn : field == 1 ? s.name : s.element; }

// The key of a block's shape: its index, length and the types (and words'
// spellings) of its cells, not looking inside. 0 for a block too large.
uint64_t shape_key(const Cell& blk) {
    const node_t n = series_node(blk);
    const uint32_t count = series::cell_count(n);
    if (count > TEMPLATE_CELLS) return 0;
    uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t{count} << 32 | series_index(blk));
    const Cell* cells = cells_of(n);
    for (uint32_t i = 0; i < count; i++) {
        const Cell& c = cells[i];
        const uint32_t t = cell::type_of(&c);
        uint64_t v = c.header;
        if (is_all_word(t)) v ^= uint64_t(uint32_t(word_symbol(c))) << 32;
        else if (deep_series(t) || flat_series(t)) v ^= uint64_t{series_index(c)} << 32;
        else v ^= uint64_t{payload_word(c, 0)} << 32 ^ payload_word(c, 1) ^ uint64_t{payload_word(c, 2)} << 16;
        h = (h ^ v) * 0x100000001b3ull;
    }
    return h | 1;
}

// Copies the cells of the series of node n, and of every series of cells
// inside not met before, into the template.
bool shoot(Template& t, node_t n, uint32_t depth) {
    const uint32_t count = series::cell_count(n);
    if (depth > TEMPLATE_DEPTH || t.series.size() >= TEMPLATE_SERIES || t.cells.size() + count > TEMPLATE_CELLS)
        return false;
    const auto at = static_cast<uint32_t>(t.cells.size());
    t.series.push_back({n, at, count});
    const Cell* cells = cells_of(n);
    t.cells.insert(t.cells.end(), cells, cells + count);
    for (uint32_t k = 0; k < count; k++) t.kinds.push_back(kind_of_cell(cells[k]));
    for (uint32_t k = 0; k < count; k++) {
        const Cell c = t.cells[at + k];
        const uint32_t type = cell::type_of(&c);
        if (deep_series(type)) {
            const node_t m = series_node(c);
            bool met = false;
            for (const Shot& s : t.series) met = met || s.node == m;
            if (!met && !shoot(t, m, depth + 1)) return false;
        } else if (is_all_word(type)) {
            const node_t ctx = word_context(c);
            if (ctx && ctx != t.home && ctx != context::global &&
                std::find(t.others.begin(), t.others.end(), ctx) == t.others.end()) {
                if (t.others.size() >= TEMPLATE_OTHERS) return false;
                t.others.push_back(ctx);
            }
        }
    }
    return true;
}

// Keeps the code just made of a function's body as the template of its
// shape, when the shape was made before.
void keep_template(const Cell& blk, const Code& code, uint64_t key, const Compiler& c) {
    if (!key || !code.home || !c.met_all) return;
    Template* t = nullptr;
    for (Template& e : templates)
        if (e.used && e.key == key) t = &e;
    // Code made again after a check of it failed replaces the template at
    // once: the template may be what failed.
    if (t && !code.remade && t->misses < TEMPLATE_MISSES) return;
    if (!t) {
        if (std::find(std::begin(shapes), std::end(shapes), key) == std::end(shapes)) {
            shapes[next_shape] = key;
            next_shape = (next_shape + 1) % SHAPES;
            return;
        }
        t = &templates[next_template];
        next_template = (next_template + 1) % TEMPLATES;
    }
    t->used = false;
    t->misses = 0;
    t->key = key;
    t->start = series_index(blk);
    t->home = code.home;
    t->met.assign(c.met, c.met + c.met_count);
    t->others.clear();
    t->cells.clear();
    t->kinds.clear();
    t->series.clear();
    if (!shoot(*t, series_node(blk), 0)) return;
    t->loops = code.loops;
    t->ins = code.ins;
    t->sites = code.sites;
    t->ins_marks.clear();
    t->site_marks.clear();
    t->pool_marks.clear();
    for (uint32_t i = 0; i < t->ins.size(); i++)
        if (may_name_body(t->ins[i].k, t->home)) t->ins_marks.push_back(i);
    for (uint32_t i = 0; i < t->sites.size(); i++) {
        Site& st = t->sites[i];
        for (uint32_t f = 0; f < SITE_FIELDS; f++)
            if (may_name_body(site_field(st, f), t->home)) t->site_marks.push_back(i * SITE_FIELDS + f);
        for (uint32_t k = 0; k < st.path_n; k++)
            if (may_name_body(code.pool[st.path_at + k], t->home)) t->pool_marks.push_back(st.path_at + k);
    }
    t->blocks = code.blocks;
    for (Block& b : t->blocks) {
        b.ref = nullptr;
        b.code = 0;
    }
    t->pool = code.pool;
    t->path_refs = code.path_refs;
    t->used = true;
}

// The match of a body with a template: the body's series for the
// template's, and its home context.
struct Match {
    const Template& t;
    node_t home = 0;
    std::vector<std::pair<node_t, node_t>>& nodes;  // the template's node, the body's
    uint32_t next = 0;                              // the template's series met so far

    // One match at a time: its pairs in one vector kept for all.
    static std::vector<std::pair<node_t, node_t>>& kept_nodes() {
        static std::vector<std::pair<node_t, node_t>> kept;
        return kept;
    }
    explicit Match(const Template& tp) : t(tp), nodes(kept_nodes()) { nodes.clear(); }

    const node_t* find(node_t old) const {
        for (const auto& p : nodes)
            if (p.first == old) return &p.second;
        return nullptr;
    }
    // The series of the template at old stands for the body's at now.
    bool pair(node_t old, node_t now, bool& fresh) {
        if (const node_t* m = find(old)) {
            fresh = false;
            return *m == now;
        }
        for (const auto& p : nodes)
            if (p.second == now) return false;
        nodes.emplace_back(old, now);
        fresh = true;
        return true;
    }
    // Whether the body's series at n has the cells of the template's
    // series number r, deep.
    bool cells(node_t n, uint32_t r) {
        const Shot& shot = t.series[r];
        if (series::cell_count(n) != shot.count) return false;
        const Cell* now = cells_of(n);
        for (uint32_t k = 0; k < shot.count; k++) {
            const Cell& a = t.cells[shot.at + k];
            const Cell& b = now[k];
            if (a.header != b.header) return false;
            const CellKind kind = static_cast<CellKind>(t.kinds[shot.at + k]);
            if (kind == DEEP || kind == FLAT) {
                // The index and the third word alike, the node paired below.
                if (series_index(a) != series_index(b) || payload_word(a, 2) != payload_word(b, 2)) return false;
                bool fresh;
                if (!pair(series_node(a), series_node(b), fresh)) return false;
                if (fresh && kind == DEEP) {
                    const uint32_t inner = ++next;
                    if (inner >= t.series.size() || t.series[inner].node != series_node(a) ||
                        !cells(series_node(b), inner))
                        return false;
                }
            } else if (kind == WORD) {
                if (word_symbol(a) != word_symbol(b) || word_index(a) != word_index(b)) return false;
                if (word_context(a) == t.home) {
                    if (!home) home = word_context(b);
                    if (!home || word_context(b) != home) return false;
                } else if (word_context(a) != word_context(b)) {
                    return false;
                }
            } else if (!same_bits(a, b)) {
                return false;
            }
        }
        return true;
    }
    // A cell of the template's code, made the body's.
    void retarget(Cell& c) const {
        const uint32_t type = cell::type_of(&c);
        if (deep_series(type) || flat_series(type)) {
            if (const node_t* m = find(series_node(c))) series_node(c) = *m;
        } else if (is_all_word(type) && word_context(c) == t.home) {
            word_context(c) = home;
        }
    }
};

bool runs_now(node_t ctx) {
    const Cell* c = context::cell_of(ctx);
    return context::has_stack_values(c) && context_values(c);
}

// Whether the word naming a call site holds the value it was made for,
// with the same argument list.
bool names_same(const Code& code, const Site& s) {
    const Cell* v = lookup::peek(&s.name);
    if (!v || !same_bits(*v, s.kind == SiteKind::Infix ? s.op : s.fn)) return false;
    const uint32_t t = cell::type_of(v);
    if (t != TYPE_FUNCTION && t != TYPE_ROUTINE) return true;
    const Cell list = function::arg_list_of(v);
    if (!same_bits(list, s.list_cell) || series::cell_count(series_node(list)) != s.list_n) return false;
    const Cell* cells = cells_of(series_node(list));
    for (uint32_t k = 0; k < s.list_n; k++)
        if (!same_bits(cells[k], code.pool[s.list_at + k])) return false;
    return true;
}

}  // namespace

// Makes the code of blk as a copy of the template of its shape, when it
// has the template's cells (see above).
//
// Every field of the code's instructions, sites and blocks is, in the
// copy:
//   Ins: all copied; k retargeted (a cell of the body: a series of it, a
//     word of its home).
//   Site: kind, argi, up, blk, reach, body_own, index, pos, fast, header,
//     body_header, list_cell, list_at, list_n, rest_at, rest_n, path_blk,
//     sets_field, path_at, path_n, spec, entry, op/other copied as made;
//     fn, name, element and the cells of its path in the pool retargeted,
//     word_ctx turned to the new home when it was the old one; the
//     function, operator or native a call names looked up again (must be
//     the same); list, rest/refs and path pointed into the copy's pool; a
//     Field's or SetPath's ctx, keys, field, path_buffer, body_seen, other,
//     field_seen and field_cycles made again as field_site makes them (a
//     function's list_cycles, which shares field_cycles, copied as made);
//     field_at, body, body_node, body_index, values_at and values_seen as
//     made (nothing found yet).
//   Block: paren, conds, decided, end, limit, starts copied; cell and
//     position retargeted; code, ref held as hold_block holds them (the
//     first the code's own); seen a generation before the one now.
// A field added to Ins, Site or Block must be put in one of these.
static_assert(sizeof(Site) == 256 && sizeof(Block) == 96 && sizeof(Ins) == 48,
              "a field was added: say above how a copy of a template takes it");
bool Compiler::copy_template(const Cell& blk, uint64_t key) {
    if (!key) return false;
    const Template* t = nullptr;
    for (const Template& e : templates)
        if (e.used && e.key == key && e.start == series_index(blk)) t = &e;
    if (!t) return false;
    // Counted as a miss until the copy is made.
    t->misses++;
    Match m(*t);
    bool fresh;
    m.pair(t->series[0].node, series_node(blk), fresh);
    if (!m.cells(series_node(blk), 0) || !m.home || !runs_now(m.home) ||
        std::find(t->others.begin(), t->others.end(), m.home) != t->others.end())
        return false;
    for (node_t ctx : t->met)
        if (runs_now(ctx)) return false;
    Code& code = c_;
    code.home = m.home;
    code.ins = t->ins;
    code.sites = t->sites;
    code.pool = t->pool;
    code.path_refs = t->path_refs;
    for (uint32_t i : t->ins_marks) m.retarget(code.ins[i].k);
    for (uint32_t i : t->site_marks) m.retarget(site_field(code.sites[i / SITE_FIELDS], i % SITE_FIELDS));
    for (uint32_t i : t->pool_marks) m.retarget(code.pool[i]);
    bool same = true;
    for (Site& s : code.sites) {
        if (s.word_ctx && s.word_ctx == t->home) s.word_ctx = m.home;
        if (s.kind == SiteKind::Set) continue;
        if (s.kind == SiteKind::Field) {
            // Made again as field() makes it.
            Site f = bare_site(SiteKind::Field, s.pos, s.up, s.argi);
            f.blk = s.blk;
            f.fn = s.fn;
            same = same && field_site(f, f.fn, false);
            s = f;
        } else if (s.kind == SiteKind::SetPath) {
            // Made again as operand() makes it; the end of its expression
            // as made must be the one made now.
            const auto index = static_cast<uint32_t>(&s - code.sites.data());
            bool keyed_then = false;
            for (const Ins& i : code.ins)
                keyed_then = keyed_then || (i.op == Op::SetKeyEnd && i.a == index);
            const Cell& frame_name = set_path_frame_name();
            Site f = site_of(SiteKind::SetPath, s.pos, s.up, s.argi, frame_name,
                             frame_header(frame_name, stack::FrameKind::Native, 0));
            f.blk = s.blk;
            f.fn = s.fn;
            const bool placed = field_site(f, f.fn, true);
            const bool keyed = placed && cell::type_of(&f.element) == TYPE_GET_WORD;
            f.sets_field = placed && !keyed;
            same = same && keyed == keyed_then && f.sets_field == s.sets_field;
            s = f;
        } else {
            same = same && names_same(code, s);
        }
    }
    if (!same) {
        code.home = 0;
        code.ins.clear();
        code.sites.clear();
        code.pool.clear();
        code.path_refs.clear();
        return false;
    }
    code.blocks = t->blocks;
    for (Block& b : code.blocks) {
        m.retarget(b.cell);
        m.retarget(b.position);
    }
    code.blocks[0].code = series::buffer_of(series_node(blk))->code;
    code.blocks[0].ref = &code;
    for (size_t i = 1; i < code.blocks.size(); i++) hold_code(code.blocks[i]);
    for (Block& b : code.blocks) b.seen = block_code::generation - 1;
    code.loops = t->loops;
    t->misses = 0;
    return true;
}

void compile(const Cell& blk, Code& code) {
    code.kind = Kind::Compiled;
    code.stale = false;
    code.start = series_index(blk);
    code.home = 0;
    code.loops = 0;
    code.made_epoch = block_code::epoch;
    code.epoch = collector::stress ? UINT64_MAX : code.made_epoch;
    code.retrusts = 0;
    code.blocks_seen = code.blocks_failed = UINT64_MAX;
    const uint64_t key = code.one_expression ? 0 : shape_key(blk);
    Compiler c(code);
    // Code made again (a check of it failed) is made afresh, from what
    // words hold now, and kept as the template of its shape.
    if (!code.remade && c.copy_template(blk, key)) {
        point_sites(code);
        finish(code);
        return;
    }
    Block b{};
    b.cell = blk;
    b.code = series::buffer_of(series_node(blk))->code;
    b.ref = &code;
    b.seen = block_code::generation - 1;
    // Room for the usual shapes at once: most blocks are small, and made
    // code of a block that is run only a few times should cost little.
    const uint32_t cells = series::cell_count(series_node(blk)) - series_index(blk);
    code.ins.reserve(2 * cells + 4);
    code.sites.reserve(cells / 2 + 2);
    code.blocks.reserve(4);
    // The argument lists of its calls: a few cells each.
    code.pool.reserve(cells + 8);
    code.blocks.push_back(b);
    c.block(0, 0);
    code.blocks[0].end = static_cast<uint32_t>(code.ins.size());
    Ins r{};
    r.op = Op::Return;
    r.up = -1;
    code.ins.push_back(r);
    point_sites(code);
    fuse(code);
    keep_template(blk, code, key, c);
    finish(code);
}

namespace {

const int32_t* const loop_names[] = {&words::sym_while,  &words::sym_until,  &words::sym_loop,
                                     &words::sym_forever, &words::sym_repeat, &words::sym_foreach};

// One bit per loop name, by its symbol's low six bits (a bit of a 64-bit
// word): most words are told apart by that bit alone. Made at the first
// look, once the names' symbols are made.
constexpr int32_t LOOP_BIT_OF = 63;
uint64_t loop_bit(int32_t symbol) { return uint64_t{1} << (symbol & LOOP_BIT_OF); }
uint64_t loop_bits = 0;
uint64_t loop_name_bits() {
    if (!loop_bits)
        for (const int32_t* l : loop_names) loop_bits |= loop_bit(*l);
    return loop_bits;
}

// Whether a word is spelled as one of the loop natives: only those are
// looked up, as most words of a block name something else.
bool spelled_as_loop(const Cell& w, uint64_t bits) {
    const int32_t s = symbol::canonical(word_symbol(w));
    if (!(bits & loop_bit(s))) return false;
    for (const int32_t* l : loop_names)
        if (s == *l) return true;
    return false;
}

}  // namespace

bool runs_loop(const Cell& blk) {
    const node_t n = series_node(blk);
    const uint32_t tail = series::cell_count(n);
    // Nothing below allocates: the cells stay where they are.
    const Cell* cells = cells_of(n);
    const uint64_t bits = loop_name_bits();
    for (uint32_t i = series_index(blk); i < tail; i++) {
        const Cell* w = cells + i;
        if (cell::type_of(w) != TYPE_WORD || !spelled_as_loop(*w, bits)) continue;
        const Cell* v = lookup::peek(w);
        if (!v || cell::type_of(v) != TYPE_NATIVE) continue;
        const natives::Entry* e = natives::entry_of(static_cast<int32_t>(native_index(*v)));
        if (e && (e->fn == &natives::native_while || e->fn == &natives::native_until ||
                  e->fn == &natives::native_loop || e->fn == &natives::native_forever ||
                  e->fn == &natives::native_repeat || e->fn == &natives::native_foreach))
            return true;
    }
    return false;
}

void stop_trusting(const Site& s) {
    if (!trusts_global(s)) return;
    s.reach = Reach::Compared;
    untrust(s.index);
}

void free_code(Code* code) {
    code->dead = true;
    if (!code->running && !code->refs) destroy(code);
}

void end_run(Code* code) {
    code->running--;
    if (code->dead && !code->running && !code->refs) destroy(code);
}

void release(Code* code) {
    if (code->refs) code->refs--;
    if (code->dead && !code->running && !code->refs) destroy(code);
}

Code* remake(const Cell& blk, Code* code) {
    const uint32_t remade = code->remade + 1;
    if (code->running || code->refs) {
        code = new Code;
        block_code::attach(series_node(blk), code);
    } else {
        count_trusting(*code, false);
        for (size_t i = 1; i < code->blocks.size(); i++) release(code->blocks[i].ref);
        code->ins.clear();
        code->sites.clear();
        code->blocks.clear();
        code->pool.clear();
        code->path_refs.clear();
    }
    code->remade = remade;
    if (remade > MAX_REMADE) {
        code->kind = Kind::Never;
        return code;
    }
    compile(blk, *code);
    return code;
}

}  // namespace qel::compile
