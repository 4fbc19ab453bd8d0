// event!: registration, make, the fields read by path and pick, the one
// field that can be set (type), form, mold and compare.
//
// The record of an event is a block, read through its node every time: a
// field read never keeps a pointer into it across an allocation.
#include "view/terminal/event.hpp"

#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/text.hpp"
#include "datatypes/time.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"

namespace qel::event {

namespace {

// Cells of a made event's record.
constexpr uint32_t M_FACE = 0, M_WINDOW = 1, M_OFFSET = 2, M_PICKED = 3, M_KEY = 4;
// Cells of a back-end event's record.
constexpr uint32_t B_FACE = 0, B_X = 1, B_Y = 2, B_KEY = 3, B_WHEEL = 4;
// Both record layouts hold five cells, so attach_record copies either one with this single count,
// and read_field reads a record only when it holds at least this many cells.
constexpr uint32_t RECORD_CELLS = 5;

// Listed in the order of the Type codes, so index i is code i + 1. For example, "wheel" at index
// 10 is code 11, Type::Wheel, and type_code_of adds the one.
const char* const TYPE_NAMES[TYPE_COUNT] = {
    "down", "up", "mid-down", "mid-up", "alt-down", "alt-up", "aux-down", "aux-up", "click",
    "dbl-click", "wheel", "over", "key", "key-down", "key-up", "ime", "focus", "unfocus",
    "enter", "zoom", "pan", "rotate", "two-tap", "press-tap", "select", "change", "menu",
    "close", "move", "resize", "moving", "resizing", "time", "drawing", "scroll",
};

// Listed in the order of the Field enum, so index i is field i + 1. For example, "picked" at index
// 5 is Field::Picked (6).
const char* const FIELD_NAMES[FIELD_COUNT] = {
    "type", "face", "window", "offset", "key", "picked", "flags", "away?",
    "down?", "mid-down?", "alt-down?", "aux-down?", "ctrl?", "shift?", "orientation",
};

struct FlagWord {
    const char* name;
    uint32_t bit;
};
// In the order the flags field lists them; command comes last and is
// never listed, only set by make.
const FlagWord FLAG_WORDS[] = {
    {"away", flag::AWAY},       {"down", flag::DOWN},       {"mid-down", flag::MID_DOWN},
    {"alt-down", flag::ALT_DOWN}, {"aux-down", flag::AUX_DOWN}, {"control", flag::CONTROL},
    {"shift", flag::SHIFT},     {"alt", flag::ALT},         {"command", flag::COMMAND},
};
// Nine words in all. flags_of_block matches every one of them, command included.
constexpr uint32_t FLAG_WORD_COUNT = sizeof FLAG_WORDS / sizeof FLAG_WORDS[0];
// Eight, so flags_block's loop stops before command and never lists it.
constexpr uint32_t LISTED_FLAGS = FLAG_WORD_COUNT - 1;

// Special keys by -20 - code: up (-20) ... page-down (-29), nothing at
// -30, F1 (-31) ... F12 (-42).
const char* const SPECIAL_NAMES[] = {
    "up", "down", "right", "left", "end", "home", "insert", "delete", "page-up", "page-down", nullptr,
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
};
// Twenty-three slots. For example, F1 (-31) maps to -20 - (-31) = 11 and F12 (-42) to 22, the last
// slot.
constexpr int32_t SPECIAL_COUNT = sizeof SPECIAL_NAMES / sizeof SPECIAL_NAMES[0];

// The words the event reads as and matches, kept in the root block.
const Cell* type_words[TYPE_COUNT];
// Filled once by init, each entry a word made while keep_words was set. Slot 10 of special_words
// stays nullptr.
const Cell* field_words[FIELD_COUNT];
const Cell* flag_words[FLAG_WORD_COUNT];
const Cell* special_words[SPECIAL_COUNT];

// Words are compared by canonical symbol only, never by word kind. A set-word `type:` in a make
// spec therefore matches the kept word "type".
int32_t canonical_of(const Cell* word) { return symbol::canonical(word_symbol(word)); }

// Position of the word among count kept words, or -1.
int32_t position_of(const Cell* word, const Cell* const* words, uint32_t count) {
    // Any non-word value, an integer for example, matches nothing.
    if (!is_all_word(cell::type_of(word))) return -1;
    const int32_t sym = canonical_of(word);
    // A linear scan in which the first kept word with the same canonical symbol wins.
    for (uint32_t i = 0; i < count; i++)
        if (canonical_of(words[i]) == sym) return static_cast<int32_t>(i);
    return -1;
}

// The type code of a type word, 0 when the word names no type.
uint32_t type_code_of(const Cell* word) {
    // A miss gives -1 + 1 = 0. For example, "key" at position 12 gives code 13, Type::Key.
    return static_cast<uint32_t>(position_of(word, type_words, TYPE_COUNT) + 1);
}

// Only a word or a lit-word names a type. make ignores a get-word or set-word given as the type,
// and a path set rejects it.
bool is_type_word(uint32_t t) { return t == TYPE_WORD || t == TYPE_LIT_WORD; }

// The field of a selector word, 0 when it names none.
int32_t field_of(const Cell* selector) { return position_of(selector, field_words, FIELD_COUNT) + 1; }

// x and y are stored as raw 32-bit words; negative coordinates pass through the unsigned cast and
// back.
Cell pair_cell(int32_t x, int32_t y) { return Cell{TYPE_PAIR, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)}; }

// A fresh record block of RECORD_CELLS cells copied from cells (which lie
// on the argument stack), its node stored into the event cell out.
void attach_record(Cell* out, const Cell* cells) {
    // The node is stored into out before anything else. The five cells are then appended one by
    // one through a block cell held on the argument stack, and that cell is popped afterwards.
    const node_t n = memory::alloc_cells(RECORD_CELLS);
    event_record(out) = n;
    Cell* holder = stack::push(&shared::none);
    *holder = Cell{TYPE_BLOCK, 0, n, 0};
    for (uint32_t i = 0; i < RECORD_CELLS; i++) block::append_copy(holder, &cells[i]);
    stack::pop_n(1);
}

// The flags field: a new block of the listed flag words that are set.
Cell* flags_block(uint32_t flags, Cell* out) {
    // Room is made for the eight listed words, the most that can be set. For example, DOWN|SHIFT
    // gives [down shift], in FLAG_WORDS order.
    block::make_at(out, static_cast<int32_t>(LISTED_FLAGS));
    for (uint32_t i = 0; i < LISTED_FLAGS; i++) {
        if (!(flags & FLAG_WORDS[i].bit)) continue;
        const Cell w = *flag_words[i];
        block::append_copy(out, &w);
    }
    return out;
}

Cell key_of_backend(uint32_t flags, int32_t key) {
    // Special codes map through -20 - key. For example, -20 reads as up. The gap at -30 and any
    // code outside -20..-42 read as none.
    if (flags & flag::KEY_SPECIAL) {
        const int32_t at = -20 - key;
        if (at >= 0 && at < SPECIAL_COUNT && special_words[at]) return *special_words[at];
        return shared::none;
    }
    // A plain key becomes a char! only for codes 1..0x10FFFF; zero, negatives and larger values
    // read as none.
    if (key <= 0 || key > 0x10FFFF) return shared::none;
    return Cell{TYPE_CHAR, 0, static_cast<uint32_t>(key), 0};
}

// ---- make ----------------------------------------------------------------

// A spec value as make takes it: a bound word or a get-word stands for its
// value (a word that has none stays itself, so `type: key` names the type).
Cell spec_value(const Cell* v) {
    // Only a bound word or get-word is looked up. An unbound word, or a value of any other type,
    // is returned as given.
    const uint32_t t = cell::type_of(v);
    if ((t == TYPE_WORD || t == TYPE_GET_WORD) && word_context(v)) {
        Cell w = *v;
        const Cell got = *word::get(&w);
        // A plain word whose value is unset stays itself, so `type: key` names the type. A
        // get-word returns even an unset value.
        if (cell::type_of(&got) != TYPE_UNSET || t == TYPE_GET_WORD) return got;
    }
    return *v;
}

// or-s the bits of the flag words of a block into flags.
uint32_t flags_of_block(const Cell* block) {
    // Non-word cells and unknown words are skipped. For example, [down shift] gives
    // 0x2000000|0x20000000 = 0x22000000.
    uint32_t flags = 0;
    const int32_t n = series::length_of(block);
    for (int32_t i = 0; i < n; i++) {
        const Cell w = series::cells_of(series_node(block))[series_index(block) + static_cast<uint32_t>(i)];
        const int32_t at = position_of(&w, flag_words, FLAG_WORD_COUNT);
        if (at >= 0) flags |= FLAG_WORDS[at].bit;
    }
    return flags;
}

// All five record cells are pushed onto the argument stack and popped when saved goes out of
// scope. Face, window and key start as none, offset as 0x0 and picked as 0. The spec is read as
// set-word/value pairs, later pairs overriding earlier ones. A value of the wrong type is silently
// skipped, and a spec that is not a block gives an event with code 0 and no record.
Cell* make_slot(Cell* proto, Cell* spec, uint32_t) {
    const stack::Saved saved;
    Cell* record = stack::push(&shared::none);
    for (uint32_t i = 1; i < RECORD_CELLS; i++) stack::push(&shared::none);
    record[M_OFFSET] = pair_cell(0, 0);
    integer::make_at(&record[M_PICKED], 0);
    Cell* spec_copy = stack::push(spec);
    uint32_t code = 0, flags = flag::RECORD_IS_BLOCK;
    bool with_record = false;
    if (cell::type_of(spec_copy) == TYPE_BLOCK) {
        const int32_t n = series::length_of(spec_copy);
        // The loop stops before an odd trailing value. For example, [type: 'key face:] has length
        // 3, so only the pair at 0 is read.
        for (int32_t i = 0; i + 1 < n; i += 2) {
            const uint32_t at = series_index(spec_copy) + static_cast<uint32_t>(i);
            // Cells are read through the spec's node on each pass rather than through a kept
            // pointer.
            const Cell key = series::cells_of(series_node(spec_copy))[at];
            if (cell::type_of(&key) != TYPE_SET_WORD) continue;
            const Cell raw = series::cells_of(series_node(spec_copy))[at + 1];
            const Cell v = spec_value(&raw);
            const uint32_t vt = cell::type_of(&v);
            // A set-word that names no field gives 0 and falls to the default case. Flag-only
            // fields such as `down?:` are also ignored here.
            switch (static_cast<Field>(field_of(&key))) {
                case Field::Type:
                    if (!is_type_word(vt)) break;
                    code = type_code_of(&v);
                    if (!code) {
                        Cell w = v;
                        // The unknown type is reported as a plain word, whatever kind of word it
                        // was given as.
                        cell::set_type(&w, TYPE_WORD);
                        err::raise(err::NOT_EVENT_TYPE, &w);
                    }
                    break;
                case Field::Face:
                    if (vt != TYPE_OBJECT) break;
                    record[M_FACE] = v;
                    with_record = true;
                    break;
                case Field::Window:
                    if (vt != TYPE_OBJECT) break;
                    record[M_WINDOW] = v;
                    with_record = true;
                    break;
                case Field::Offset:
                    if (vt != TYPE_PAIR && vt != TYPE_POINT2D) break;
                    record[M_OFFSET] = v;
                    with_record = true;
                    break;
                case Field::Key:
                    if (vt != TYPE_CHAR) break;
                    record[M_KEY] = v;
                    with_record = true;
                    break;
                case Field::Picked:
                    if (vt != TYPE_INTEGER) break;
                    record[M_PICKED] = v;
                    with_record = true;
                    break;
                case Field::Flags:
                    // Flags blocks accumulate by or, and a command word here is the only way
                    // COMMAND gets set.
                    if (vt == TYPE_BLOCK) flags |= flags_of_block(&v);
                    break;
                default: break;
            }
        }
    }
    *proto = Cell{TYPE_EVENT, code, 0, flags};
    // Without any record field the event keeps record 0. read_field then yields none, 0x0 and 0,
    // the same values the record defaults hold.
    if (with_record) attach_record(proto, record);
    return proto;
}

// ---- reading and setting fields -----------------------------------------

[[noreturn]] void raise_at(int code, const datatype::PathStep& step) {
    // The error carries the whole path when the step has one, else only the element.
    if (step.path) err::raise(code, step.path, step.element);
    err::raise(code, step.element);
}

// A read puts the named field into a fresh cell on the argument stack. A write is allowed only for
// the type field with a word or lit-word. An unknown field raises INVALID_PATH, any other write
// raises BAD_PATH_SET, and an unknown type word raises NOT_EVENT_TYPE.
Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    const int32_t field = field_of(step.element);
    if (!field) raise_at(err::INVALID_PATH, step);
    if (!step.new_value) return read_field(value, static_cast<Field>(field), stack::push(&shared::none));
    if (static_cast<Field>(field) != Field::Type || !is_type_word(cell::type_of(step.new_value)))
        raise_at(err::BAD_PATH_SET, step);
    const uint32_t code = type_code_of(step.new_value);
    if (!code) err::raise(err::NOT_EVENT_TYPE, step.new_value);
    event_code(value) = code;
    // The code is changed in the event cell, then that cell is handed to time_type::store_back
    // with the step's path, parent, previous and index.
    time_type::store_back(value, step.path, step.parent, step.previous, step.index);
    return step.new_value;
}

Cell* pick_slot(Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = index;
    // A word picks by field name, an integer by its own value, and any other index type by 0,
    // which raises. For example, pick with 'key gives field 5 and pick with 6 gives picked.
    if (index_cell && is_all_word(cell::type_of(index_cell))) field = field_of(index_cell);
    else if (index_cell && cell::type_of(index_cell) != TYPE_INTEGER) field = 0;
    if (field < 1 || field > FIELD_COUNT) {
        // Without an index cell, the integer index itself is made into the error's argument.
        const Cell i = index_cell ? *index_cell : Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(index), 0};
        err::raise(err::OUT_OF_RANGE, &i);
    }
    return read_field(value, static_cast<Field>(field), stack::push(&shared::none));
}

int32_t form_slot(const Cell*, node_t out, bool, int32_t limit) {
    // Every event forms as the five letters "event", whatever its contents; the limit drops by
    // exactly 5.
    text::append_latin1(out, "event", 5);
    return limit - 5;
}

int32_t mold_slot(const Cell* value, node_t out, const datatype::MoldOptions&, int32_t limit, int32_t) {
    return form_slot(value, out, false, limit);
}

// Events carry no order and no identity worth comparing: any two are
// equal under the tests that only ask for equality.
int32_t compare_slot(const Cell*, const Cell* b, CompareOp op) {
    // -2 is returned both for a non-event operand and for an operation that needs an order.
    if (cell::type_of(b) != TYPE_EVENT) return -2;
    return answers_without_order(op) ? 0 : -2;
}

void fill_slots(datatype::Record& r) {
    // Every action slot is cleared first, so only the six set below are ever filled.
    for (ActionFn& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::MAKE>(r, &make_slot);
    datatype::set_slot<datatype::FORM>(r, &form_slot);
    datatype::set_slot<datatype::MOLD>(r, &mold_slot);
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    datatype::set_slot<datatype::COMPARE>(r, &compare_slot);
    datatype::set_slot<datatype::PICK>(r, &pick_slot);
}

const Cell* kept(const char* name) { return word::make_from_cstr(name); }

}  // namespace

// RECORD_IS_BLOCK picks the record layout. With no record, or one shorter than RECORD_CELLS, each
// field falls back to none, 0x0 or 0.
Cell* read_field(const Cell* event, Field field, Cell* out) {
    const uint32_t flags = event_flags(event);
    const uint32_t code = event_code(event);
    const bool made = flags & flag::RECORD_IS_BLOCK;
    const node_t rec = event_record(event);
    const Cell* r = rec && series::cell_count(rec) >= RECORD_CELLS ? series::cells_of(rec) : nullptr;
    auto logic = [&](uint32_t bit) { *out = (flags & bit) ? shared::true_value : shared::false_value; };
    switch (field) {
        // Code 0, an event made without a type, reads as none, as does any code above 35.
        case Field::Type: *out = code >= 1 && code <= TYPE_COUNT ? *type_words[code - 1] : shared::none; break;
        case Field::Face: *out = r ? r[made ? M_FACE : B_FACE] : shared::none; break;
        case Field::Window: *out = made && r ? r[M_WINDOW] : shared::none; break;
        case Field::Offset:
            if (!r) *out = pair_cell(0, 0);
            else if (made) *out = r[M_OFFSET];
            else *out = pair_cell(tui::truncate_coordinate(cell::get_double(&r[B_X])), tui::truncate_coordinate(cell::get_double(&r[B_Y])));
            break;
        case Field::Key:
            if (!r) *out = shared::none;
            else if (made) *out = cell::type_of(&r[M_KEY]) == TYPE_CHAR && char_code(&r[M_KEY]) ? r[M_KEY] : shared::none;
            else *out = key_of_backend(flags, integer_value(&r[B_KEY]));
            break;
        case Field::Picked:
            if (!r) integer::make_at(out, 0);
            else if (made) *out = r[M_PICKED];
            else if (code == static_cast<uint32_t>(Type::Wheel)) *out = r[B_WHEEL];
            else *out = r[B_KEY];
            break;
        case Field::Flags: return flags_block(flags, out);
        case Field::Away: logic(flag::AWAY); break;
        case Field::Down: logic(flag::DOWN); break;
        case Field::MidDown: logic(flag::MID_DOWN); break;
        case Field::AltDown: logic(flag::ALT_DOWN); break;
        case Field::AuxDown: logic(flag::AUX_DOWN); break;
        case Field::Ctrl: logic(flag::CONTROL); break;
        case Field::Shift: logic(flag::SHIFT); break;
        // Orientation always reads as none.
        case Field::Orientation: *out = shared::none; break;
    }
    return out;
}

void make_backend(Cell* out, uint32_t type, uint32_t flags, const Cell* face, float x, float y, int32_t key,
                  float wheel) {
    const stack::Saved saved;
    // Only an object face is kept; nullptr or any other value gives none.
    Cell* record = stack::push(face && cell::type_of(face) == TYPE_OBJECT ? face : &shared::none);
    for (uint32_t i = 1; i < RECORD_CELLS; i++) stack::push(&shared::none);
    float_type::make_at(&record[B_X], x);
    float_type::make_at(&record[B_Y], y);
    integer::make_at(&record[B_KEY], key);
    float_type::make_at(&record[B_WHEEL], wheel);
    *out = Cell{TYPE_EVENT, type, 0, flags & ~flag::RECORD_IS_BLOCK};
    attach_record(out, record);
}

void init() {
    // keep_words is set to 1 only while the words are made, then restored to its earlier value.
    const uint32_t saved = keep_words;
    keep_words = 1;
    for (uint32_t i = 0; i < TYPE_COUNT; i++) type_words[i] = kept(TYPE_NAMES[i]);
    for (int32_t i = 0; i < FIELD_COUNT; i++) field_words[i] = kept(FIELD_NAMES[i]);
    for (uint32_t i = 0; i < FLAG_WORD_COUNT; i++) flag_words[i] = kept(FLAG_WORDS[i].name);
    // The gap at code -30 gets no word, so key_of_backend reads it as none.
    for (int32_t i = 0; i < SPECIAL_COUNT; i++) special_words[i] = SPECIAL_NAMES[i] ? kept(SPECIAL_NAMES[i]) : nullptr;
    keep_words = saved;
    // The type is registered only after every word its actions read is made.
    datatype::Record r = datatype::make_record(TYPE_EVENT, 0, "event!");
    fill_slots(r);
    datatype::register_type(datatype::RECORD_WORDS, r);
}

}  // namespace qel::event
