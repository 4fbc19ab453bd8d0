// Action entries that normalise their refinements before calling a slot
// (see action_entries.hpp).
#include "evaluator/action_entries.hpp"

#include <algorithm>
#include <utility>

#include "datatypes/series.hpp"
#include "runtime/actions.hpp"
#include "runtime/checks.hpp"
#include "runtime/errors.hpp"
#include "runtime/words.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text.hpp"
#include "runtime/stack.hpp"

namespace qel::actions {

namespace {

// Result of normalising /part and /dup for one call of append, insert or change; the fields go
// straight to the slot as its count and repeat arguments.
struct Counts {
    bool nothing = false;  // the action leaves the series as it is
    // -1 means no /part count: the slot gets -1 when /part is absent, and a value from 0 up to
    // INT32_MAX otherwise.
    int32_t part = -1;
    // Repeat count for /dup; stays 1 when /dup is absent or its argument is not an integer.
    int32_t dup = 1;
};

// The /part count measured on `measured` (the value for append and insert,
// the series for change), whose index this brings back to its tail and
// moves back for a negative count.
Counts normalise(Cell* series, Cell* value, Cell* part, Cell* dup, bool change) {
    Counts c;
    if (dup) {
        // A /dup argument of any type other than integer counts as 1, so only an integer below 1
        // can turn the call into a no-op.
        c.dup = cell::type_of(dup) == TYPE_INTEGER ? integer_value(dup) : 1;
        // A repeat of 0 or less inserts nothing, so the slot is skipped and the series comes back
        // unchanged, whatever /part says.
        if (c.dup < 1) {
            c.nothing = true;
            return c;
        }
    }
    if (!part) return c;
    // change counts the part on the series it overwrites, while append and insert count the part
    // on the value they copy from.
    Cell* measured = change ? series : value;
    // Only a series has an index that can be clamped and moved back; for other measured values the
    // count is used as given.
    const bool positional = series_type::is_series(cell::type_of(measured));
    int64_t n;
    if (cell::type_of(part) == TYPE_INTEGER) {
        n = integer_value(part);
    } else {
        // A position as /part makes sense for append and insert only when the value is a series or
        // a map.
        if (!change && !positional && cell::type_of(value) != TYPE_MAP) err::raise(err::INVALID_PART, part);
        // The position must be of the same type, refer to the same series node and be positional,
        // so that subtracting the indices gives a distance within one series.
        if (cell::type_of(part) != cell::type_of(measured) || series_node(part) != series_node(measured) ||
            !positional) {
            const Cell w = *word::make_from_cstr("part");
            err::raise(err::INVALID_REFINE_ARG, &w, part);
        }
        // Example: measured at index 5 and the /part position at index 2 give n = -3.
        n = static_cast<int64_t>(series_index(part)) - series_index(measured);
    }
    // Whether the count pointed backwards is kept before the index adjustment below rewrites n to
    // a non-negative number.
    const bool backwards = n < 0;
    if (positional) {
        const uint32_t index = series_type::clamp_index(measured);
        if (n < 0) {
            // Example: index 5 and n = -3 give start 2, n = 3 and the measured index moved to 2.
            // Index 1 with n = -3 clamps start to 0 and gives n = 1.
            const uint32_t start = static_cast<uint32_t>(std::max<int64_t>(0, index + n));
            n = index - start;
            series_index(measured) = start;
        }
    }
    // change with a count of 0 replaces nothing and still writes the values.
    if (n < 0 || (n == 0 && (backwards || !change))) {
        c.nothing = true;
        return c;
    }
    // Counts beyond the int32 range are capped at INT32_MAX for the slot.
    c.part = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    return c;
}

// Shared body of append, insert and change; S picks the slot and whether the part is measured on
// the series or on the value.
template <datatype::Slot S>
Cell* dispatch(Cell* series, Cell* value, Cell* part, bool only, Cell* dup) {
    // Without /part and /dup there is nothing to measure.
    if (!part && !dup) [[likely]]
        return slot<S>(series)(series, value, -1, only, 1);
    // normalise may move the index of the series or of the value, so it runs before the slot reads
    // them.
    const Counts c = normalise(series, value, part, dup, S == datatype::CHANGE);
    // Nothing to do: the series is returned as it is and the slot is not called.
    if (c.nothing) return series;
    return slot<S>(series)(series, value, c.part, only, c.dup);
}

}  // namespace

Cell* append(Cell* series, Cell* value, Cell* part, bool only, Cell* dup) {
    return dispatch<datatype::APPEND>(series, value, part, only, dup);
}

Cell* insert(Cell* series, Cell* value, Cell* part, bool only, Cell* dup) {
    return dispatch<datatype::INSERT>(series, value, part, only, dup);
}

Cell* change(Cell* series, Cell* value, Cell* part, bool only, Cell* dup) {
    return dispatch<datatype::CHANGE>(series, value, part, only, dup);
}

// Turns a pick or poke index into a number for the slot. Logic true gives 1 and false gives 2; a
// char gives its code; other types give 0. The original cell is passed too, so the slot can still
// read it.
int32_t index_argument(const Cell* index) {
    switch (cell::type_of(index)) {
        case TYPE_LOGIC: return logic_value(index) ? 1 : 2;
        case TYPE_CHAR: return static_cast<int32_t>(char_code(index));
        case TYPE_INTEGER: return integer_value(index);
        default: return 0;
    }
}

Cell* pick(Cell* series, Cell* index) {
    return slot<datatype::PICK>(series)(series, index_argument(index), index);
}

Cell* poke(Cell* series, Cell* index, Cell* value) {
    return slot<datatype::POKE>(series)(series, index_argument(index), value, index);
}

// The slot reports a length as int32; a negative value means there is no length, which gives none,
// and any other value becomes an integer cell.
Cell length(Cell* series) {
    const int32_t n = slot<datatype::LENGTH_Q>(series)(series);
    return n < 0 ? shared::none : Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(n), 0};
}


// ---- entries of the action words ----------------------------------------------

namespace {

// Argument i of the current call, counted from the base of the argument stack.
inline Cell* arg(int i) { return stack::arg_base + i; }
// r holds, for each refinement k, the stack offset of its argument, or a negative value when the
// refinement is absent; absent gives nullptr.
inline Cell* ref_arg(const int32_t* r, int k) { return r[k] < 0 ? nullptr : stack::arg_base + r[k]; }
inline bool has(const int32_t* r, int k) { return r[k] >= 0; }

// A null slot result becomes none, so every entry built on store leaves a value.
void store(const Cell* result) {
    const Cell v = result ? *result : shared::none;
    stack::set_last_reset(&v);
}

// Entry for actions whose slot takes no C++ arguments; nothing is stored here, unlike the other
// entries.
template <datatype::Slot S>
void direct(const int32_t*) {
    actions::slot<S>(arg(0))();
}

// A datatype argument selects the type it names, and any other value selects its own type, so the
// slot table is indexed by the target type either way.
uint32_t target_type(const Cell* v) {
    return cell::type_of(v) == TYPE_DATATYPE ? datatype_id(v) : cell::type_of(v);
}

void e_make(const int32_t*) {
    Cell* proto = arg(0);
    const uint32_t t = target_type(proto);
    const auto slot = datatype::action<datatype::MAKE>(t);
    // A missing make slot is handed to lookup_or_raise before the slot is called.
    if (!slot) lookup_or_raise(proto, datatype::MAKE);
    store(slot(proto, arg(1), t));
}

void e_to(const int32_t*) {
    Cell* proto = arg(0);
    const uint32_t t = target_type(proto);
    const auto slot = datatype::action<datatype::TO>(t);
    if (!slot) lookup_or_raise(proto, datatype::TO);
    store(slot(proto, arg(1), t));
}

// The second argument is read as a word, and its symbol selects what to reflect.
void e_reflect(const int32_t*) {
    store(slot<datatype::REFLECT>(arg(0))(arg(0), word_symbol(arg(1))));
}

// The output text of form and mold, kept on the argument stack above the
// arguments while the value is written (the entry's caller resets the top).
node_t kept_buffer() {
    // Starts with a capacity of 16; the pushed string cell is what keeps the buffer referenced
    // while writing.
    const Cell s{TYPE_STRING, 0, text::make_buffer(16), 0};
    return series_node(stack::push(&s));
}

// Replaces the last stack value with the buffer as a string, which is the result of form or mold.
void text_result(node_t out) {
    const Cell s{TYPE_STRING, 0, out, 0};
    stack::set_last_reset(&s);
}

// form and mold: a limit below 1 with /part gives an empty string; the
// slot's output is cut to the limit afterwards.
int32_t part_limit(const int32_t* r, int k) {
    // An absent refinement or a non-integer argument gives INT32_MAX, which cut never reaches.
    if (!has(r, k)) return 0x7FFFFFFF;
    const Cell* l = ref_arg(r, k);
    return cell::type_of(l) == TYPE_INTEGER ? integer_value(l) : 0x7FFFFFFF;
}

// Example: a limit of 3 with the output "abcdef" leaves "abc". A negative limit leaves the output
// untouched, though form and mold never write with a limit below 1.
void cut(node_t out, int32_t limit) {
    if (limit >= 0 && text::length(out) > static_cast<uint32_t>(limit)) string::truncate(out, static_cast<uint32_t>(limit));
}

void e_form(const int32_t* r) {
    const int32_t limit = part_limit(r, 0);
    const node_t out = kept_buffer();
    // With /part and a limit of 0 or less nothing is written, and the empty buffer is the result.
    if (!(has(r, 0) && limit < 1)) {
        // The value is copied to a local cell after kept_buffer has pushed the buffer, and form
        // then reads that copy.
        const Cell v = *arg(0);
        actions::form(&v, out, has(r, 0), limit);
        cut(out, limit);
    }
    text_result(out);
}

void e_mold(const int32_t* r) {
    const int32_t limit = part_limit(r, 3);
    const node_t out = kept_buffer();
    if (!(has(r, 3) && limit < 1)) {
        const Cell v = *arg(0);
        // Refinement slots 0 to 3 of mold are only, all, flat and part, in that order; the
        // trailing 0 passed to mold is its starting depth.
        const datatype::MoldOptions options{.only = has(r, 0), .all = has(r, 1), .flat = has(r, 2), .part = has(r, 3)};
        actions::mold(&v, out, options, limit, 0);
        cut(out, limit);
    }
    text_result(out);
}

void e_negate(const int32_t*) { store(slot<datatype::NEGATE>(arg(0))(arg(0))); }
void e_complement(const int32_t*) { store(slot<datatype::COMPLEMENT>(arg(0))(arg(0))); }

void e_even(const int32_t*) {
    const bool b = slot<datatype::EVEN_Q>(arg(0))(arg(0));
    stack::set_last_logic(b);
}
void e_odd(const int32_t*) {
    const bool b = slot<datatype::ODD_Q>(arg(0))(arg(0));
    stack::set_last_logic(b);
}

// For all three, refinement 0 is /part, 1 is /only and 2 is /dup, matching the parameters of the
// action functions above.
void e_append(const int32_t* r) { store(append(arg(0), arg(1), ref_arg(r, 0), has(r, 1), ref_arg(r, 2))); }
void e_insert(const int32_t* r) { store(insert(arg(0), arg(1), ref_arg(r, 0), has(r, 1), ref_arg(r, 2))); }
void e_change(const int32_t* r) { store(change(arg(0), arg(1), ref_arg(r, 0), has(r, 1), ref_arg(r, 2))); }
void e_clear(const int32_t*) { store(slot<datatype::CLEAR>(arg(0))(arg(0))); }

void e_copy(const int32_t* r) {
    Cell* types = ref_arg(r, 2);
    // The /types argument must be a datatype or a typeset. Otherwise the error names the call, the
    // type it got and the name of argument 2.
    if (types && cell::type_of(types) != TYPE_DATATYPE && cell::type_of(types) != TYPE_TYPESET) {
        const Cell n = stack::get_call_name();
        const Cell t{TYPE_DATATYPE, cell::type_of(types), 0, 0};
        const Cell kind = err::arg_name_at(2);
        err::raise(err::EXPECT_ARG, &n, &t, &kind);
    }
    // An unset cell is pushed for the slot to fill with the copy, so the copy is on the stack
    // while it is made.
    Cell* result = stack::push(&shared::unset);
    store(slot<datatype::COPY>(arg(0))(arg(0), result, ref_arg(r, 0), has(r, 1), types));
}

// The refinements find and select share, in their order: part only case
// same any with skip last reverse (find adds tail and match).
datatype::FindOptions find_options(const int32_t* r) {
    // Refinements 0 to 8 fill the shared options; absent value refinements stay nullptr and absent
    // flags stay false.
    datatype::FindOptions o;
    o.part = ref_arg(r, 0);
    o.only = has(r, 1);
    o.case_sensitive = has(r, 2);
    o.same = has(r, 3);
    o.any = has(r, 4);
    o.with = ref_arg(r, 5);
    o.skip = ref_arg(r, 6);
    o.last = has(r, 7);
    o.reverse = has(r, 8);
    return o;
}

// Whether none of the first count refinements is used: each is -1 when
// absent, so their bits and together keep the sign bit only then. Most
// calls of find and select have none, and skip reading them one by one.
template <size_t... k>
bool none_of(const int32_t* r, std::index_sequence<k...>) {
    // Folds r[0] & r[1] & ... & -1. Example: all -1 gives -1, which is below 0. Any refinement
    // present has a non-negative offset with a clear sign bit, so the result is at least 0.
    return (r[k] & ... & -1) < 0;
}
template <size_t count>
bool none_used(const int32_t* r) {
    return none_of(r, std::make_index_sequence<count>{});
}

// Default options for the fast path, where no refinement is present.
const datatype::FindOptions no_find_options{};

void e_find(const int32_t* r) {
    // find checks 11 slots: the 9 shared refinements plus /tail at 9 and /match at 10.
    if (none_used<11>(r)) [[likely]] {
        store(slot<datatype::FIND>(arg(0))(arg(0), arg(1), no_find_options));
        return;
    }
    datatype::FindOptions o = find_options(r);
    o.tail = has(r, 9);
    o.match = has(r, 10);
    store(slot<datatype::FIND>(arg(0))(arg(0), arg(1), o));
}

void e_select(const int32_t* r) {
    // select has only the 9 shared refinements, so it checks 9 slots.
    if (none_used<9>(r)) [[likely]] {
        store(slot<datatype::SELECT>(arg(0))(arg(0), arg(1), no_find_options));
        return;
    }
    store(slot<datatype::SELECT>(arg(0))(arg(0), arg(1), find_options(r)));
}

// length returns a cell by value rather than a pointer, so it is set directly instead of going
// through store.
void e_length(const int32_t*) {
    const Cell v = length(arg(0));
    stack::set_last_reset(&v);
}
void e_pick(const int32_t*) { store(pick(arg(0), arg(1))); }
void e_poke(const int32_t*) { store(poke(arg(0), arg(1), arg(2))); }
// Refinement 0 of put is passed to the slot as a flag only; its argument is not read.
void e_put(const int32_t* r) { store(slot<datatype::PUT>(arg(0))(arg(0), arg(1), arg(2), has(r, 0))); }
void e_remove(const int32_t* r) {
    store(slot<datatype::REMOVE>(arg(0))(arg(0), ref_arg(r, 0), ref_arg(r, 1)));
}
void e_reverse(const int32_t* r) {
    store(slot<datatype::REVERSE>(arg(0))(arg(0), ref_arg(r, 0), ref_arg(r, 1)));
}
void e_sort(const int32_t* r) {
    // The sort refinement slots are: case 0, skip 1, comparator 2, part 3, all 4, reverse 5,
    // stable 6. The initialiser lists them by field order, not by slot order.
    const datatype::SortOptions o{.skip = ref_arg(r, 1),
                                  .comparator = ref_arg(r, 2),
                                  .part = ref_arg(r, 3),
                                  .case_sensitive = has(r, 0),
                                  .all = has(r, 4),
                                  .reverse = has(r, 5),
                                  .stable = has(r, 6)};
    store(slot<datatype::SORT>(arg(0))(arg(0), o));
}
void e_swap(const int32_t*) { store(slot<datatype::SWAP>(arg(0))(arg(0), arg(1))); }
// Refinement 0 of take passes its argument, and refinements 1 and 2 pass only whether they are
// present.
void e_take(const int32_t* r) {
    store(slot<datatype::TAKE>(arg(0))(arg(0), ref_arg(r, 0), has(r, 1), has(r, 2)));
}
void e_trim(const int32_t* r) {
    datatype::TrimOptions o;
    o.head = has(r, 0);
    o.tail = has(r, 1);
    o.automatic = has(r, 2);
    o.lines = has(r, 3);
    o.all = has(r, 4);
    o.with = ref_arg(r, 5);
    store(slot<datatype::TRIM>(arg(0))(arg(0), o));
}
void e_move(const int32_t* r) { store(slot<datatype::MOVE>(arg(0))(arg(0), arg(1), ref_arg(r, 0))); }
// Refinement 0 of round carries the scale argument; slots 1 to 6 are mode flags passed through to
// the slot unchanged.
void e_round(const int32_t* r) {
    datatype::RoundOptions o;
    o.scale = ref_arg(r, 0);
    o.even = has(r, 1);
    o.down = has(r, 2);
    o.half_down = has(r, 3);
    o.floor = has(r, 4);
    o.ceiling = has(r, 5);
    o.half_ceiling = has(r, 6);
    store(slot<datatype::ROUND>(arg(0))(arg(0), o));
}
void e_random(const int32_t* r) {
    store(slot<datatype::RANDOM>(arg(0))(arg(0), has(r, 0), has(r, 1), has(r, 2)));
}
// The first argument's word of each port action, for the error of an
// empty slot.
const char* port_arg_name(uint32_t s) {
    switch (s) {
        case datatype::READ: return "source";
        case datatype::RENAME: return "from";
        case datatype::WRITE: return "destination";
        case datatype::QUERY: return "target";
        default: return "port";
    }
}

// Entry for port actions. TWO says whether the action takes a second argument; the slot gets the
// whole refinement table r to read its own refinements.
template <datatype::Slot S, bool TWO>
void port_action(const int32_t* r) {
    // The slot is looked up by the type of the first argument, and a missing slot is reported as a
    // wrong argument type, not as an unknown action.
    const auto f = datatype::action<S>(cell::type_of(arg(0)));
    if (!f) {
        const Cell name = stack::get_call_name();
        const Cell type{TYPE_DATATYPE, cell::type_of(arg(0)), 0, 0};
        const Cell word = *word::make_from_cstr(port_arg_name(S));
        err::raise(err::EXPECT_ARG, &name, &type, &word);
    }
    store(f(arg(0), TWO ? arg(1) : nullptr, r));
}

// The slot's return value is ignored, and the refinement flag at 0 is passed as a bool.
void e_modify(const int32_t* r) {
    slot<datatype::MODIFY>(arg(0))(arg(0), arg(1), arg(2), has(r, 0));
    // stack::keep_first is called in place of store to set up the result of modify.
    stack::keep_first();
}

}  // namespace

// Maps an action slot to its entry. Slots that need no argument shaping use direct, and port slots
// use port_action.
ActionEntry entry_of_slot(uint32_t s) {
    using namespace datatype;
    switch (s) {
        case MAKE: return e_make;
        case RANDOM: return e_random;
        case REFLECT: return e_reflect;
        case TO: return e_to;
        case FORM: return e_form;
        case MOLD: return e_mold;
        case ABSOLUTE: return direct<ABSOLUTE>;
        case ADD: return direct<ADD>;
        case DIVIDE: return direct<DIVIDE>;
        case MULTIPLY: return direct<MULTIPLY>;
        case NEGATE: return e_negate;
        case POWER: return direct<POWER>;
        case REMAINDER: return direct<REMAINDER>;
        case ROUND: return e_round;
        case SUBTRACT: return direct<SUBTRACT>;
        case EVEN_Q: return e_even;
        case ODD_Q: return e_odd;
        case AND_T: return direct<AND_T>;
        case COMPLEMENT: return e_complement;
        case OR_T: return direct<OR_T>;
        case XOR_T: return direct<XOR_T>;
        case APPEND: return e_append;
        case AT: return direct<AT>;
        case BACK: return direct<BACK>;
        case CHANGE: return e_change;
        case CLEAR: return e_clear;
        case COPY: return e_copy;
        case FIND: return e_find;
        case HEAD: return direct<HEAD>;
        case HEAD_Q: return direct<HEAD_Q>;
        case INDEX_Q: return direct<INDEX_Q>;
        case INSERT: return e_insert;
        case LENGTH_Q: return e_length;
        case MOVE: return e_move;
        case NEXT: return direct<NEXT>;
        case PICK: return e_pick;
        case POKE: return e_poke;
        case PUT: return e_put;
        case REMOVE: return e_remove;
        case REVERSE: return e_reverse;
        case SELECT: return e_select;
        case SORT: return e_sort;
        case SKIP: return direct<SKIP>;
        case SWAP: return e_swap;
        case TAIL: return direct<TAIL>;
        case TAIL_Q: return direct<TAIL_Q>;
        case TAKE: return e_take;
        case TRIM: return e_trim;
        case MODIFY: return e_modify;
        case CREATE: return port_action<CREATE, false>;
        case CLOSE: return port_action<CLOSE, false>;
        case DELETE: return port_action<DELETE, false>;
        case OPEN: return port_action<OPEN, false>;
        case OPEN_Q: return port_action<OPEN_Q, false>;
        case QUERY: return port_action<QUERY, false>;
        case READ: return port_action<READ, false>;
        case RENAME: return port_action<RENAME, true>;
        case UPDATE: return port_action<UPDATE, false>;
        case WRITE: return port_action<WRITE, true>;
        // Slots not listed have no entry, and nullptr is returned for them.
        default: return nullptr;
    }
}

}  // namespace qel::actions
