// vector!: making, texts, comparison, arithmetic, element stores and the
// element reads of the series actions (see vector.hpp).
//
// Values going into a vector are checked and encoded into a C++ byte
// vector before the buffer is touched, so a refused value changes nothing
// and a vector changed from itself contributes what it held when the
// action began. Sizes are computed in 64 bits and refused beyond what a
// buffer can hold before anything is allocated.
#include "datatypes/vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/block_search.hpp"
#include "datatypes/char.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/mold.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text.hpp"
#include "runtime/actions.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/owner.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/sort.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel::vector {

namespace {


// The buffer behind the vector's node; its unit is the element width in bytes, and its head, tail
// and size are counted in bytes.
SeriesBuffer* buf(const Cell* v) { return series::buffer_of(series_node(v)); }

// Bytes of count elements of width; beyond a buffer's reach raises
// internal no-memory.
uint32_t checked_bytes(uint64_t count, uint32_t width) {
    // The product is formed in 64 bits, so a count of UINT32_MAX elements of width 8 does not
    // wrap; it is then measured against the data limit, and only after that check is it narrowed
    // to 32 bits.
    uint64_t bytes;
    if (__builtin_mul_overflow(count, uint64_t{width}, &bytes) || bytes > memory::MAX_DATA_BYTES)
        err::raise(err::NO_MEMORY);
    return static_cast<uint32_t>(bytes);
}

// The position i counts elements from the buffer's head, not from the cell's index, so callers add
// series_index themselves. The product is taken in size_t so that a large index times the width
// does not wrap in 32 bits.
uint8_t* element_ptr(const Cell* v, uint32_t i) {
    SeriesBuffer* s = buf(v);
    return series::head_ptr(s) + static_cast<size_t>(i) * series::unit(s);
}

// Integer elements are signed: the byte 0xFF reads as -1. Any width other than 1 or 2 reads 4
// bytes. memcpy is used because an element need not be aligned for a direct load.
int32_t read_int(const uint8_t* p, uint32_t width) {
    switch (width) {
        case 1: return static_cast<int8_t>(*p);
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Character elements are unsigned, so the byte 0xFF reads as 255 where read_int would give -1.
uint32_t read_char(const uint8_t* p, uint32_t width) {
    switch (width) {
        case 1: return *p;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// A 4-byte element is a float widened to double; every other width reads 8 bytes.
double read_float(const uint8_t* p, uint32_t width) {
    if (width == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Integer and character elements are both written from a 32-bit pattern, keeping only the low
// bytes. For example, 300 written at width 1 stores 44, and -1 at width 2 stores 0xFFFF, which
// read_int gives back as -1.
void write_int(uint8_t* p, uint32_t width, uint32_t v) {
    switch (width) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: {
            const uint16_t u = static_cast<uint16_t>(v);
            std::memcpy(p, &u, 2);
            break;
        }
        default: std::memcpy(p, &v, 4); break;
    }
}

// At width 4 the double is narrowed to float, so a stored value may read back slightly different,
// as 0.1 does.
void write_float(uint8_t* p, uint32_t width, double d) {
    if (width == 4) {
        const float f = static_cast<float>(d);
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &d, 8);
    }
}

// percent! elements are stored and computed exactly like float! ones; only their text differs.
bool is_float_type(uint32_t type) { return type == TYPE_FLOAT || type == TYPE_PERCENT; }

// An element read as a number that orders like the element.
double number_at(const uint8_t* p, uint32_t width, uint32_t type) {
    // Every 32-bit integer and every code point is exact in a double, so one double comparison
    // orders all three element kinds.
    if (is_float_type(type)) return read_float(p, width);
    if (type == TYPE_CHAR) return read_char(p, width);
    return read_int(p, width);
}

// Characters must stay code points: a 4-byte character element refuses
// an integer result outside 0..10FFFF (narrower ones keep the low bits).
void check_fits(uint32_t width, uint32_t type, int32_t v) {
    // Only 4-byte character elements are checked. A 1- or 2-byte character element takes the low
    // bits through write_int, so 97 + 200 in a 1-byte char vector stores 41.
    if (type == TYPE_CHAR && width == 4 && (v < 0 || static_cast<uint32_t>(v) > unicode::MAX_CODEPOINT))
        err::raise(err::INVALID_CHAR);
}

// Raises bad-make-arg with the vector! datatype and the spec that was refused.
[[noreturn]] void bad_make(const Cell* spec) {
    const Cell dt = datatype_cell(TYPE_VECTOR);
    err::raise(err::BAD_MAKE_ARG, &dt, spec);
}

}  // namespace

// ---- routines for other parts ------------------------------------------------------

uint32_t width(const Cell* v) { return series::unit(buf(v)); }

// The number of elements in the whole buffer, whatever the cell's index.
uint32_t total_length(const Cell* v) { return series::buffer_length(series_node(v)); }

// The number of elements from the index to the tail; 0 when the index is at or past the tail, as
// after the series has been shortened under it.
uint32_t length(const Cell* v) {
    const uint32_t t = total_length(v);
    return series_index(v) < t ? t - series_index(v) : 0;
}

// The size is checked before anything is allocated, and a capacity of 0 still gets room for one
// element. The element type is kept in the cell itself. The new series holds no elements:
// make_zeros and make_from_values append to it afterwards.
Cell* make_at(Cell* cell, uint32_t type, uint32_t width, uint32_t capacity) {
    checked_bytes(capacity, width);
    const node_t n = memory::alloc_series(capacity ? capacity : 1, width, 0);
    *cell = Cell{TYPE_VECTOR, 0, n, type};
    return cell;
}

// Characters and integers carry their number in the cell's third field. Any type other than these
// two is built as a float-like cell holding a double.
Cell element_value(const uint8_t* p, uint32_t width, uint32_t type) {
    switch (type) {
        case TYPE_CHAR: return Cell{TYPE_CHAR, 0, read_char(p, width), 0};
        case TYPE_INTEGER: return Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(read_int(p, width)), 0};
        default: {
            Cell c{type, 0, 0, 0};
            cell::put_double(&c, read_float(p, width));
            return c;
        }
    }
}

// Reads the element at absolute position i, counted from the head.
Cell* push_element(const Cell* v, uint32_t i) {
    const Cell e = element_value(element_ptr(v, i), width(v), element_type(v));
    return stack::push(&e);
}

// The value's type must equal the element type exactly: the integer 1 given to a float vector
// raises invalid-arg with that value, with no conversion. The encoded element is written at p,
// which is usually a staging buffer rather than the vector.
void check_element(uint8_t* p, const Cell* value, uint32_t width, uint32_t type) {
    if (cell::type_of(value) != type) err::raise(err::INVALID_ARG, value);
    switch (type) {
        case TYPE_CHAR: write_int(p, width, char_code(value)); break;
        case TYPE_INTEGER: write_int(p, width, static_cast<uint32_t>(integer_value(value))); break;
        default: write_float(p, width, cell::get_double(value)); break;
    }
}

// Only the elements from the index are copied. The block is given room for at least one cell even
// when the vector is empty.
Cell* to_block(const Cell* value) {
    const Cell v = *value;
    const uint32_t n = length(&v);
    Cell* out = block::push_new(static_cast<int32_t>(std::max<uint32_t>(n, 1)));
    const uint32_t w = width(&v), type = element_type(v);
    for (uint32_t i = 0; i < n; i++) {
        const Cell e = element_value(element_ptr(&v, series_index(v) + i), w, type);
        block::append_copy(out, &e);
    }
    return out;
}

namespace {

// The scalar of integer vector arithmetic: an integer, or a float or
// percent truncated toward zero (one outside the 32-bit range is refused).
int32_t integer_scalar(const Cell* scalar) {
    // A float or percent is truncated toward zero, so 3.9 gives 3 and -3.9 gives -3. The range
    // test is written so that NaN fails it as well; 3e9 raises out-of-range with the scalar. Any
    // other type is not-done.
    const uint32_t t = cell::type_of(scalar);
    if (t == TYPE_INTEGER) return integer_value(scalar);
    if (t != TYPE_FLOAT && t != TYPE_PERCENT) err::raise(err::NOT_DONE);
    const double d = std::trunc(cell::get_double(scalar));
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) err::raise(err::OUT_OF_RANGE, scalar);
    return static_cast<int32_t>(d);
}

// An integer scalar is widened to double; any type other than an integer, float or percent is
// not-done.
double float_scalar(const Cell* scalar) {
    const uint32_t t = cell::type_of(scalar);
    if (t == TYPE_INTEGER) return integer_value(scalar);
    if (t != TYPE_FLOAT && t != TYPE_PERCENT) err::raise(err::NOT_DONE);
    return cell::get_double(scalar);
}

// Integer element arithmetic: add, subtract and multiply wrap around in 32
// bits; the others are integer!'s (division truncates, by zero raises).
int32_t int_op(int32_t x, int32_t y, MathOp op) {
    // The wrapping is done on unsigned values, where overflow is defined: 2147483647 + 1 gives
    // -2147483648.
    switch (op) {
        case MathOp::Add: return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
        case MathOp::Subtract: return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
        case MathOp::Multiply: return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
        default: return integer::arith(x, y, op, nullptr);
    }
}

}  // namespace

// Changes the vector in place, from its index to its tail. Character vectors take the integer
// path, reading their elements unsigned.
void do_math_scalar(MathOp op, Cell* v, const Cell* scalar) {
    const uint32_t type = element_type(v);
    const uint32_t w = width(v);
    const uint32_t n = length(v);
    const uint32_t from = series_index(v);
    if (is_float_type(type)) {
        const double y = float_scalar(scalar);
        // Adding or subtracting 0 and multiplying or dividing by 1 change nothing, so the elements
        // are not visited at all.
        if (((op == MathOp::Add || op == MathOp::Subtract) && y == 0) ||
            ((op == MathOp::Multiply || op == MathOp::Divide) && y == 1))
            return;
        // Float results are written back one by one as they are made; at width 4 each one is
        // narrowed to float.
        for (uint32_t i = 0; i < n; i++) {
            uint8_t* p = element_ptr(v, from + i);
            write_float(p, w, float_type::scalar_op(read_float(p, w), y, op));
        }
        return;
    }
    // The scalar is converted, and any refusal of it raised, before any element is read or
    // written.
    const int32_t y = integer_scalar(scalar);
    if (((op == MathOp::Add || op == MathOp::Subtract) && y == 0) ||
        ((op == MathOp::Multiply || op == MathOp::Divide) && y == 1))
        return;
    // Every result first, so that a refused one (a division by zero, a
    // character out of range) leaves the vector as it was.
    std::vector<int32_t> results(n);
    // An example: in a 1-byte character vector, #"a" (97) + 200 gives 297, which check_fits allows
    // because the width is not 4, and which is stored as 41.
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* p = element_ptr(v, from + i);
        const int32_t x = type == TYPE_CHAR ? static_cast<int32_t>(read_char(p, w)) : read_int(p, w);
        results[i] = int_op(x, y, op);
        check_fits(w, type, results[i]);
    }
    for (uint32_t i = 0; i < n; i++) write_int(element_ptr(v, from + i), w, static_cast<uint32_t>(results[i]));
}

namespace {

// ---- make ---------------------------------------------------------------------------

// The element type a word names (integer!, char!, float!, percent!), 0
// for any other word.
uint32_t named_type(const Cell* word) {
    // The word's canonical symbol is compared with each type word's canonical symbol, so any
    // spelling that shares a canonical symbol names the same element type.
    const int32_t s = symbol::canonical(word_symbol(word));
    if (s == symbol::canonical(words::sym_type_integer)) return TYPE_INTEGER;
    if (s == symbol::canonical(words::sym_type_char)) return TYPE_CHAR;
    if (s == symbol::canonical(words::sym_type_float)) return TYPE_FLOAT;
    if (s == symbol::canonical(words::sym_type_percent)) return TYPE_PERCENT;
    return 0;
}

// A vector of the layout holding the values of a block (from its index).
Cell* make_from_values(uint32_t type, uint32_t w, const Cell* values) {
    // The block (from its index) is encoded into bytes before the vector is allocated. A value of
    // the wrong type therefore raises before anything is made.
    const Cell b = *values;
    const int32_t count = std::max(block::length(&b), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(checked_bytes(static_cast<uint32_t>(count), w)));
    for (int32_t i = 0; i < count; i++)
        check_element(bytes.data() + static_cast<size_t>(i) * w, block::cell_at(&b, series_index(b) + i), w, type);
    // The pushed slot holds a plain unset cell until make_at overwrites it with the vector.
    Cell* r = stack::push_slot();
    *r = Cell{TYPE_UNSET, 0, 0, 0};
    make_at(r, type, w, static_cast<uint32_t>(count));
    series::append_bytes(series_node(r), bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

// size zero elements of the layout (none for a size below 1).
Cell* make_zeros(uint32_t type, uint32_t w, int64_t size) {
    // A size below 1 gives an empty vector. A size above UINT32_MAX is clamped to UINT32_MAX,
    // which checked_bytes then refuses with no-memory.
    const uint32_t n = size < 1 ? 0 : static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
    const uint32_t bytes = checked_bytes(n, w);
    Cell* r = stack::push_slot();
    *r = Cell{TYPE_UNSET, 0, 0, 0};
    make_at(r, type, w, n);
    SeriesBuffer* s = buf(r);
    // The tail is a byte offset, so it advances by the byte count, not by the element count.
    std::memset(series::tail_ptr(s), 0, bytes);
    s->tail += bytes;
    return r;
}

// [type bits size-or-values] or [type size-or-values].
Cell* make_long_form(const Cell* spec) {
    // Examples: [integer! 16 [1 2 3]] gives three 2-byte integers, and [char! 8 4] gives four zero
    // characters. A bit count that is not a multiple of 8 (such as 10), or a width the type does
    // not allow, is a bad make. percent! may leave out the bits, as in [percent! [10%]]; when it
    // does give an integer there, that integer is passed over, and the default width stays.
    const Cell b = *spec;
    const int32_t n = block::length(&b);
    auto at = [&](int32_t k) { return block::cell_at(&b, series_index(b) + static_cast<uint32_t>(k)); };
    if (n < 2) bad_make(&b);
    const uint32_t type = named_type(at(0));
    if (!type) bad_make(&b);
    const Cell second = *at(1);
    const uint32_t st = cell::type_of(&second);
    uint32_t w = default_width(type);
    int32_t next = 1;
    if (st == TYPE_INTEGER) {
        if (type != TYPE_PERCENT) {
            const int32_t bits = integer_value(second);
            if (bits % 8 != 0 || !is_valid_width(type, static_cast<uint32_t>(bits / 8))) bad_make(&b);
            w = static_cast<uint32_t>(bits / 8);
        }
        next = 2;
    } else if (type != TYPE_PERCENT) {
        // Any type other than percent! must give its bits: [float! [1.0]] raises
        // invalid-spec-field.
        err::raise(err::INVALID_SPEC_FIELD, &b);
    }
    if (next >= n) err::raise(err::INVALID_SPEC_FIELD, &b);
    const Cell what = *at(next);
    // After the bits comes either a size (zero elements) or a block of values. [percent! 5] takes
    // the 5 as bits, finds nothing after it, and is refused.
    if (cell::type_of(&what) == TYPE_INTEGER) return make_zeros(type, w, integer_value(what));
    if (cell::type_of(&what) == TYPE_BLOCK) return make_from_values(type, w, &what);
    err::raise(err::INVALID_SPEC_FIELD, &b);
}

// An integer spec gives that many 32-bit integer zeros.
Cell* make(Cell*, Cell* spec, uint32_t) {
    const uint32_t t = cell::type_of(spec);
    if (t == TYPE_INTEGER) return make_zeros(TYPE_INTEGER, 4, integer_value(spec));
    if (t == TYPE_FLOAT) {
        const double d = cell::get_double(spec);
        // Written so that NaN fails too.
        if (!(d > -2147483649.0 && d < 2147483648.0)) err::raise(err::OUT_OF_RANGE, spec);
        // The cast truncates toward zero, so 3.7 gives three zeros. A value such as -0.5, or
        // anything down to -2147483648.5, passes the range test and then gives an empty vector
        // through make_zeros.
        return make_zeros(TYPE_INTEGER, 4, static_cast<int64_t>(d));
    }
    if (t != TYPE_BLOCK) err::raise(err::NOT_DONE);
    // An empty block gives an empty 32-bit integer vector.
    if (block::length(spec) <= 0) return make_zeros(TYPE_INTEGER, 4, 0);
    const Cell first = *block::cell_at(spec, series_index(spec));
    const uint32_t ft = cell::type_of(&first);
    if (ft == TYPE_WORD) return make_long_form(spec);
    if (!is_element_type(ft)) err::raise_with_type(err::INVALID_TYPE, ft);
    // The first value's type sets the element type, with that type's default width. Every later
    // value must have the same type: [1 2.0] raises invalid-arg at the 2.0.
    return make_from_values(ft, default_width(ft), spec);
}

// ---- form and mold -------------------------------------------------------------------

const char* type_name(uint32_t type) {
    // Only called with element types, so any type other than the three named ones is percent!.
    switch (type) {
        case TYPE_CHAR: return "char!";
        case TYPE_INTEGER: return "integer!";
        case TYPE_FLOAT: return "float!";
        default: return "percent!";
    }
}

// One element's text; characters as themselves when forming and as
// character literals when molding. Answers the characters written.
int64_t write_element(node_t out, const uint8_t* p, uint32_t w, uint32_t type, bool molding) {
    // The digits are written into a local array and then appended, since every form but a molded
    // character is plain Latin-1 text. A molded character may be escaped, so its count is measured
    // as the growth of the output. The kind of number follows the width. A percent element is
    // scaled by 100, so a stored 0.5 is written from 50.
    char digits[float_type::FORMAT_MAX];
    size_t n;
    switch (type) {
        case TYPE_CHAR: {
            const uint32_t cp = read_char(p, w);
            if (!molding) {
                text::append_codepoint(out, cp);
                return 1;
            }
            const uint32_t before = text::length(out);
            text::append_latin1(out, "#\"", 2);
            char_type::mold_char(out, cp, true, false);
            text::append_latin1(out, "\"", 1);
            return text::length(out) - before;
        }
        case TYPE_INTEGER: n = integer::to_decimal(read_int(p, w), digits); break;
        case TYPE_FLOAT:
            n = float_type::format_number(read_float(p, w), w == 8 ? float_type::KIND_FLOAT : float_type::KIND_FLOAT32,
                                          digits);
            break;
        default:
            n = float_type::format_number(read_float(p, w) * 100,
                                          w == 8 ? float_type::KIND_PERCENT : float_type::KIND_PERCENT32, digits);
            break;
    }
    text::append_latin1(out, digits, n);
    return static_cast<int64_t>(n);
}

// The limit is tested only before each element. An element that has been started is written whole,
// so the limit may end below 0. One space is written before every element but the first, and it is
// spent from the limit as well.
int32_t write_elements(const Cell* value, node_t out, bool molding, bool part, int32_t limit) {
    const Cell v = *value;
    const uint32_t n = length(&v);
    const uint32_t w = width(&v), type = element_type(v);
    for (uint32_t i = 0; i < n; i++) {
        if (part && limit <= 0) break;
        if (i > 0) {
            text::append_latin1(out, " ", 1);
            limit = mold::spend(limit, 1);
        }
        // Re-read through the node: appending allocates.
        limit = mold::spend(limit, write_element(out, element_ptr(&v, series_index(v) + i), w, type, molding));
    }
    return limit;
}

// Forming writes only the elements, separated by spaces, with no brackets and no type.
int32_t form(const Cell* value, node_t out, bool part, int32_t limit) {
    return write_elements(value, out, false, part, limit);
}

// The short form (make vector! [1 2 3]) is used only when the width is the type's default and the
// buffer has elements. Otherwise the type and the bits are written, as in make vector! [integer!
// 16 [1 2]]. An empty short form would read back through make's empty-block case as an integer
// vector, so an empty float vector needs the long form to keep its type.
int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t) {
    const uint32_t type = element_type(value);
    const uint32_t w = width(value);
    auto put = [&](const char* s) {
        text::append_cstr(out, s);
        limit = mold::spend(limit, static_cast<int64_t>(std::strlen(s)));
    };
    if (!options.only) put("make vector! [");
    const bool short_form = total_length(value) > 0 && w == default_width(type);
    if (!short_form) {
        put(type_name(type));
        put(" ");
        put(std::to_string(8 * w).c_str());
        put(" [");
    }
    limit = write_elements(value, out, true, options.part, limit);
    if (options.only) return limit;
    put(short_form ? "]" : "]]");
    return limit;
}

// ---- compare -------------------------------------------------------------------------

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    // -2 is the answer when b is not a vector at all, apart from the -1/0/1 of an order. Element
    // types must match, but widths need not: a 16-bit [1 2] equals a 32-bit [1 2].
    if (cell::type_of(b) != TYPE_VECTOR) return -2;
    if (element_type(a) != element_type(b)) err::raise(err::NOT_SAME_TYPE);
    const bool same = series_node(a) == series_node(b) && series_index(a) == series_index(b);
    if (op == CompareOp::Same) return same ? 0 : -1;
    // Two cells at the same node and index are equal by content without reading any element; for
    // content equality, vectors of different lengths are unequal before any element is read.
    if (same && is_content_equality(op)) return 0;
    const uint32_t la = length(a), lb = length(b);
    if (la != lb && is_content_equality(op)) return 1;
    const uint32_t type = element_type(a), wa = width(a), wb = width(b);
    const uint32_t n = std::min(la, lb);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* pa = element_ptr(a, series_index(a) + i);
        const uint8_t* pb = element_ptr(b, series_index(b) + i);
        // A NaN element is neither less nor greater than the other element, so the loop passes it
        // over as if it were equal.
        if (is_float_type(type)) {
            const double x = read_float(pa, wa), y = read_float(pb, wb);
            if (x < y) return -1;
            if (x > y) return 1;
        } else {
            // Characters are read unsigned and integers signed; both are widened to 64 bits before
            // the comparison.
            const int64_t x = type == TYPE_CHAR ? int64_t{read_char(pa, wa)} : int64_t{read_int(pa, wa)};
            const int64_t y = type == TYPE_CHAR ? int64_t{read_char(pb, wb)} : int64_t{read_int(pb, wb)};
            if (x != y) return x < y ? -1 : 1;
        }
    }
    // When the common elements agree, the shorter vector orders first.
    return la == lb ? 0 : la < lb ? -1 : 1;
}

// ---- arithmetic ----------------------------------------------------------------------

// Element i of the result is l[i] op r[i]; the result has the shorter
// length and the wider width, in a new series that l's cell takes.
void vector_math(MathOp op, Cell* l, const Cell* r) {
    // Example: a 16-bit l of [1 2 3] and a 32-bit r of [10 20] give a 32-bit [11 22]. Every result
    // is made in the byte buffer before l is touched, so a refused element leaves l as it was. r
    // is never changed.
    if (element_type(l) != element_type(r)) err::raise(err::NOT_SAME_TYPE);
    const uint32_t type = element_type(l);
    const uint32_t wl = width(l), wr = width(r), w = std::max(wl, wr);
    const uint32_t n = std::min(length(l), length(r));
    std::vector<uint8_t> bytes(checked_bytes(n, w));
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* pl = element_ptr(l, series_index(l) + i);
        const uint8_t* pr = element_ptr(r, series_index(r) + i);
        uint8_t* p = bytes.data() + static_cast<size_t>(i) * w;
        if (is_float_type(type)) {
            write_float(p, w, float_type::scalar_op(read_float(pl, wl), read_float(pr, wr), op));
        } else {
            const bool c = type == TYPE_CHAR;
            const int32_t x = c ? static_cast<int32_t>(read_char(pl, wl)) : read_int(pl, wl);
            const int32_t y = c ? static_cast<int32_t>(read_char(pr, wr)) : read_int(pr, wr);
            const int32_t z = int_op(x, y, op);
            check_fits(w, type, z);
            write_int(p, w, static_cast<uint32_t>(z));
        }
    }
    Cell result;
    make_at(&result, type, w, n);
    series::append_bytes(series_node(result), bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The result keeps the bits of l's header outside the type, and the type is then set to
    // vector! again.
    result.header = l->header & ~cell_flag::TYPE_MASK;
    cell::set_type(&result, TYPE_VECTOR);
    *l = result;
}

// The two operands are the first two cells of the argument frame. The left one is the result: a
// scalar operation changes its series in place, and a vector operation replaces its cell with a
// new series.
void do_math(MathOp op) {
    Cell* l = stack::arg_base;
    const Cell* r = l + 1;
    if (cell::type_of(r) == TYPE_VECTOR) vector_math(op, l, r);
    else do_math_scalar(op, l, r);
}

// scalar (op) vector, handed over by integer!, char! and float!: computed
// as vector (op) scalar, so the operations whose order matters are
// refused rather than answered reversed.
void scalar_first_math(MathOp op) {
    // Add and multiply give the same answer in either order, so 2 * v is computed as v * 2 on the
    // vector's own series, and the vector is then copied into the first argument slot. 2 - v and 2
    // / v raise not-related, naming the action and vector!.
    Cell* l = stack::arg_base;
    Cell* r = l + 1;
    if (op == MathOp::Subtract || op == MathOp::Divide) {
        const Cell w = *word::make_from_cstr(action_name(op));
        const Cell t = datatype_cell(TYPE_VECTOR);
        err::raise(err::NOT_RELATED, &w, &t);
    }
    do_math_scalar(op, r, l);
    *l = *r;
}

// One instance of this template is made for each operation, so that each math slot is a plain
// function that takes no arguments.
template <MathOp Op>
void math_slot() {
    do_math(Op);
}

// ---- append, insert, change ------------------------------------------------------------

// The encoded elements a value stands for: a block's (at most part of
// them; all with part below 0) unless only, a vector's of the same element
// type when vectors are taken, or the value itself.
std::vector<uint8_t> encode(const Cell* series, const Cell* value, int32_t part, bool only, bool vectors) {
    // Examples: appending [1 2 3] with a part of 2 encodes two elements. With only, the block is
    // one value, which check_element then refuses, since a block is no element type. A vector
    // source is taken element by element only when vectors is set, as it is for change; its values
    // are re-encoded at this vector's width, so a 32-bit 300 becomes 44 in an 8-bit vector.
    const uint32_t type = element_type(series), w = width(series);
    const uint32_t vt = cell::type_of(value);
    std::vector<uint8_t> bytes;
    if (is_block_paren_or_hash(vt) && !only) {
        const int32_t len = std::max(block::length(value), 0);
        const uint32_t n = static_cast<uint32_t>(part >= 0 ? std::min(part, len) : len);
        bytes.resize(checked_bytes(n, w));
        for (uint32_t i = 0; i < n; i++)
            check_element(bytes.data() + static_cast<size_t>(i) * w, block::cell_at(value, series_index(value) + i), w,
                          type);
    } else if (vt == TYPE_VECTOR && vectors) {
        if (element_type(value) != type) err::raise(err::INVALID_ARG, value);
        const uint32_t n = length(value), vw = width(value);
        bytes.resize(checked_bytes(n, w));
        for (uint32_t i = 0; i < n; i++) {
            const Cell e = element_value(element_ptr(value, series_index(value) + i), vw, type);
            check_element(bytes.data() + static_cast<size_t>(i) * w, &e, w, type);
        }
    } else {
        bytes.resize(w);
        check_element(bytes.data(), value, w, type);
    }
    return bytes;
}

// Writes dup copies of bytes over replaced elements at element position at
// (from the head), moving what follows.
void splice(const Cell* v, uint32_t at, uint32_t replaced, const std::vector<uint8_t>& bytes, uint64_t dup) {
    // Positions and counts are in elements, and are clamped to what the vector holds. need is the
    // new used size in bytes: with 10 elements of width 4, at 3, replaced 2 and 12 bytes written,
    // it is (10 - 2) * 4 + 12 = 44.
    const uint32_t w = width(v);
    const uint32_t used = total_length(v);
    at = std::min(at, used);
    replaced = std::min(replaced, used - at);
    uint64_t written;
    if (__builtin_mul_overflow(static_cast<uint64_t>(bytes.size()), dup, &written) || written > memory::MAX_DATA_BYTES)
        err::raise(err::NO_MEMORY);
    const uint64_t need = (uint64_t{used} - replaced) * w + written;
    if (need > memory::MAX_DATA_BYTES) err::raise(err::NO_MEMORY);
    SeriesBuffer* s = buf(v);
    // A buffer that is too small grows to at least twice the need, and at least twice its old
    // size, never past the data limit; a fixed buffer raises limit-hit instead. expand_series may
    // move the buffer, so dst is taken only after this step.
    if (s->head + need > s->size) {
        if (s->flags & series_flag::FIXED) err::raise(err::LIMIT_HIT);
        const uint64_t doubled = std::max<uint64_t>(2 * need, 2 * uint64_t{s->size});
        s = memory::expand_series(s, static_cast<uint32_t>(std::min(doubled, memory::MAX_DATA_BYTES)));
    }
    uint8_t* dst = series::head_ptr(s) + static_cast<size_t>(at) * w;
    const size_t rest = static_cast<size_t>(used - at - replaced) * w;
    // The elements after the replaced ones move first, to open or close the gap; the source and
    // destination may overlap, which memmove allows.
    std::memmove(dst + written, dst + static_cast<size_t>(replaced) * w, rest);
    const size_t one = bytes.size();
    if (one > 0) {
        std::memcpy(dst, bytes.data(), one);
        // The copies are doubled from what is already written. For 4 bytes and a dup of 5 (20
        // bytes), the chunks after the first copy are 4, 8 and 4.
        for (size_t done = one; done < written;) {
            const size_t chunk = std::min<size_t>(done, written - done);
            std::memcpy(dst + done, dst, chunk);
            done += chunk;
        }
    }
    s->tail = s->head + static_cast<uint32_t>(need);
}

// A dup below 1 or a part of 0 changes nothing. The values are encoded before the change handler
// runs, so a refused value raises with no handler call and no change.
Cell* insert_at(Cell* series, Cell* value, int32_t part, bool only, int32_t dup, bool at_tail) {
    if (dup < 1 || part == 0) return series;
    const std::vector<uint8_t> bytes = encode(series, value, part, only, false);
    const uint32_t w = width(series);
    const Cell* word = at_tail ? words::w_append : words::w_insert;
    const Cell* done = at_tail ? words::w_appended : words::w_inserted;
    const int32_t index = static_cast<int32_t>(series_type::clamp_index(series));
    const bool owned = owner::check_change(series, word, value, index, part);
    // A change handler may have shortened the series.
    const uint32_t at = at_tail ? total_length(series) : series_type::clamp_index(series);
    splice(series, at, 0, bytes, static_cast<uint64_t>(dup));
    // The handler is told again afterwards, with the past-tense word, only if its first call
    // reported an owner.
    if (owned) owner::check_change(series, done, value, index, part);
    if (!at_tail) {
        // Insert leaves the index just past what it put in: an index of 2, [7 8] and a dup of 3
        // give an index of 8, clamped to the length. Append leaves the index where it was.
        const uint64_t after = at + bytes.size() / w * static_cast<uint64_t>(dup);
        series_index(series) = static_cast<uint32_t>(std::min<uint64_t>(after, total_length(series)));
    }
    return series;
}

// The series! common code drives both append and insert, with insert_at doing the work for
// vectors.
Cell* append(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return series_type::append_by<insert_at>(series, value, part, only, dup);
}

Cell* insert(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return series_type::insert_by<insert_at>(series, value, part, only, dup);
}

// Without a part, as many elements are replaced as are written. At index 1 of [1 2 3 4 5],
// changing with [8 9] gives [1 8 9 4 5]; with a part of 1 it gives [1 8 9 3 4 5]. Either way the
// index ends past the new elements (3 here).
Cell* change(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    if (dup < 1 || part == 0) return series;
    const std::vector<uint8_t> bytes = encode(series, value, -1, only, true);
    const uint32_t w = width(series);
    const uint64_t count = bytes.size() / w * static_cast<uint64_t>(dup);
    uint32_t index = series_type::clamp_index(series);
    uint64_t replaced = part >= 0 ? static_cast<uint64_t>(part) : count;
    replaced = std::min<uint64_t>(replaced, total_length(series) - index);
    const bool owned = owner::check_change(series, words::w_change, value, static_cast<int32_t>(index),
                                           static_cast<int32_t>(replaced));
    // The index and the replaced count are clamped again, because the handler may have shortened
    // the vector.
    index = series_type::clamp_index(series);
    replaced = std::min<uint64_t>(replaced, total_length(series) - index);
    splice(series, index, static_cast<uint32_t>(replaced), bytes, static_cast<uint64_t>(dup));
    if (owned)
        owner::check_change(series, words::w_changed, value, static_cast<int32_t>(index),
                            static_cast<int32_t>(replaced));
    series_index(series) = static_cast<uint32_t>(std::min<uint64_t>(index + count, total_length(series)));
    return series;
}

// ---- find, select, eval-path, take -------------------------------------------------------

[[noreturn]] void bad_refinement(const Cell* refinement, const Cell* value) {
    // Raises invalid-refine-arg with the refinement's word and the value it was given.
    const Cell w = string::refinement_word(refinement);
    err::raise(err::INVALID_REFINE_ARG, &w, value);
}

struct Match {
    bool found = false;
    uint32_t position = 0;  // elements from the head
    uint32_t length = 0;
};

// The numbers a searched value stands for: a number or character, or the
// elements of a vector of the same element type; empty for anything else.
std::vector<double> needle_of(const Cell* series, const Cell* value) {
    // All needles are doubles, so the integer 2 finds 2.0 in a float vector, and #"a" finds 97 in
    // an integer vector. A vector of another element type, or any other value, gives an empty
    // needle, and nothing is found.
    const uint32_t vt = cell::type_of(value);
    if (vt == TYPE_INTEGER) return {static_cast<double>(integer_value(value))};
    if (vt == TYPE_CHAR) return {static_cast<double>(char_code(value))};
    if (vt == TYPE_FLOAT || vt == TYPE_PERCENT) return {cell::get_double(value)};
    std::vector<double> out;
    if (vt != TYPE_VECTOR || element_type(value) != element_type(series)) return out;
    const uint32_t n = length(value), w = width(value);
    for (uint32_t i = 0; i < n; i++) out.push_back(number_at(element_ptr(value, series_index(value) + i), w,
                                                             element_type(value)));
    return out;
}

// The skip must be an integer of at least 1, and the part is cut to the elements that lie in the
// direction of the search. An empty needle finds nothing.
Match search(Cell* series, Cell* value, const datatype::FindOptions& options) {
    Match none;
    const uint32_t total = total_length(series);
    const uint32_t index = series_type::clamp_index(series);
    if (total == 0 || (index == total && !options.reverse)) return none;
    if (options.any || options.with) err::raise(err::NOT_DONE);
    int64_t step = 1;
    if (options.skip) {
        if (cell::type_of(options.skip) != TYPE_INTEGER) bad_refinement(words::ref_skip, options.skip);
        step = integer_value(options.skip);
        if (step < 1) err::raise(err::OUT_OF_RANGE, options.skip);
    }
    int64_t count = -1;
    if (options.part) {
        count = series_type::part_count(series, options.part);
        count = std::min<int64_t>(count, options.reverse ? index : total - index);
        if (count < 1) return none;
    }
    const std::vector<double> needle = needle_of(series, value);
    const int64_t n = static_cast<int64_t>(needle.size());
    if (n == 0) return none;
    int64_t p, end, dir;
    // /last searches backward from the end of the range (index + part, or the tail) down to the
    // index. /reverse searches backward from just before the index. The forward search runs from
    // the index to the end of the range.
    if (options.last) {
        dir = -1;
        end = index;
        p = (count >= 0 ? index + count : total) - 1;
    } else if (options.reverse) {
        dir = -1;
        p = static_cast<int64_t>(index) - 1;
        end = count >= 0 ? std::max<int64_t>(p + 1 - count, 0) : 0;
        if (p < end || options.match) return none;
    } else {
        dir = 1;
        end = count >= 0 ? index + count : total;
        p = index;
    }
    const uint32_t w = width(series), type = element_type(series);
    Match m;
    for (;;) {
        int64_t start;
        // Going backward, p is the last element of the window, so the window starts at p - (n -
        // 1). Going forward, with a total of 10, an index of 2 and a 3-element needle, the last
        // start tried is 7.
        if (dir > 0) {
            if (p + n > end) break;
            start = p;
        } else {
            if (p - end + 1 < n) break;
            start = p - (n - 1);
        }
        bool ok = true;
        for (int64_t k = 0; k < n && ok; k++)
            ok = number_at(element_ptr(series, static_cast<uint32_t>(start + k)), w, type) == needle[k];
        if (ok) {
            m = Match{true, static_cast<uint32_t>(start), static_cast<uint32_t>(n)};
            break;
        }
        // With /match only the first position is tried.
        if (options.match) break;
        p += dir * step;
        if (dir < 0 ? p < end : p >= end) break;
    }
    // With /tail the position is just past the match, clamped to the tail.
    if (m.found && options.tail) m.position = static_cast<uint32_t>(std::min<int64_t>(int64_t{m.position} + n, total));
    return m;
}

// The series! common code does the work, with search as the matcher.
Cell* find(Cell* series, Cell* value, const datatype::FindOptions& options) {
    return series_type::find_by<search>(series, value, options);
}

// The element after the match is pushed as a number by push_element.
Cell* select(Cell* series, Cell* value, const datatype::FindOptions& options) {
    return series_type::select_by<search, push_element>(series, value, options);
}

// A position reads or writes an element; another number selects the
// element after the first one equal to it, and setting writes there.
Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    return series_type::eval_path_by(value, step, &find, &select, {});
}

// series!'s take; a single element taken without /part is that element.
Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    // Without /part, a take of one element answers the number itself rather than a one-element
    // vector; with /part 1 the answer stays a vector.
    Cell* r = series_type::take(series, part, deep, last);
    if (!part && cell::type_of(r) == TYPE_VECTOR && length(r) == 1) {
        const Cell e = element_value(element_ptr(r, series_index(r)), width(r), element_type(r));
        *r = e;
    }
    return r;
}

// ---- sort ----------------------------------------------------------------------------------

// Records of size elements are sorted as record numbers; the elements
// then take their new places. With a compare function the records' values
// are held in C++ memory while user code runs, and are written back only
// when the vector still has the sorted range in the same layout.
struct SortSpec {
    std::vector<double> keys;     // every element of the range, in order
    std::vector<Cell> values;     // the same as values, for a function
    uint32_t size = 1;            // elements per record
    uint32_t offset = 0;          // compared element inside a record
    bool whole = false;           // compare whole records
    bool reverse = false;
    const Cell* function = nullptr;
};

// Each record is a uint32_t record number, read with memcpy. The function is called with (y, x),
// or with (x, y) under /reverse. Without a function, the elements are compared as doubles, either
// the one at the offset or, with whole, all of the record in turn. Equal records answer 0, so a
// merge sort keeps them in their first order.
int compare_records(const void* a, const void* b, void* context, uint32_t) {
    const SortSpec& s = *static_cast<const SortSpec*>(context);
    uint32_t ra, rb;
    std::memcpy(&ra, a, sizeof ra);
    std::memcpy(&rb, b, sizeof rb);
    if (s.function) {
        const Cell& x = s.values[static_cast<size_t>(ra) * s.size + s.offset];
        const Cell& y = s.values[static_cast<size_t>(rb) * s.size + s.offset];
        const Cell result = s.reverse ? block::call_comparator(s.function, &x, &y, 0)
                                      : block::call_comparator(s.function, &y, &x, 0);
        return block::comparator_order(&result);
    }
    const uint32_t from = s.whole ? 0 : s.offset;
    const uint32_t to = s.whole ? s.size : s.offset + 1;
    for (uint32_t k = from; k < to; k++) {
        const double x = s.keys[static_cast<size_t>(ra) * s.size + k];
        const double y = s.keys[static_cast<size_t>(rb) * s.size + k];
        if (x != y) {
            const int r = x > y ? 1 : -1;
            return s.reverse ? -r : r;
        }
    }
    return 0;
}

Cell* sort(Cell* series, const datatype::SortOptions& options) {
    uint32_t index = series_type::clamp_index(series);
    const uint32_t total = total_length(series);
    // The count is the number of elements from the index to the tail, or the part's range.
    int64_t count = total - index;
    if (options.part) count = series_type::part_range(series, total, series_type::part_count(series, options.part), index);
    if (count == 0) return series;
    SortSpec spec;
    spec.reverse = options.reverse;
    if (options.skip) {
        if (cell::type_of(options.skip) != TYPE_INTEGER) bad_refinement(words::ref_skip, options.skip);
        const int32_t size = integer_value(options.skip);
        // The skip must divide the range: 6 elements with a skip of 4 are refused. /all without
        // /skip is refused with bad-refines.
        if (size < 1 || size > count || count % size != 0) bad_refinement(words::ref_skip, options.skip);
        spec.size = static_cast<uint32_t>(size);
        spec.whole = options.all;
    } else if (options.all) {
        err::raise(err::BAD_REFINES);
    }
    if (options.comparator) {
        const uint32_t ct = cell::type_of(options.comparator);
        if (ct == TYPE_INTEGER) {
            if (!options.skip || options.all) err::raise(err::BAD_REFINES);
            // An integer compare picks the element that orders the records, counted from 1: a skip
            // of 3 with a compare of 2 uses offset 1. This needs /skip without /all.
            const int32_t at = integer_value(options.comparator);
            if (at < 1 || static_cast<uint32_t>(at) > spec.size) err::raise(err::OUT_OF_RANGE, options.comparator);
            spec.offset = static_cast<uint32_t>(at - 1);
        } else if (ct == TYPE_FUNCTION) {
            if (!block::call_comparator) err::raise(err::NOT_DONE);
            spec.function = options.comparator;
        } else {
            bad_refinement(words::ref_compare, options.comparator);
        }
    }
    const uint32_t w = width(series), type = element_type(series);
    // The change handler runs before any element is read. If it leaves the range shorter, or the
    // width changed, nothing is sorted.
    const bool owned = owner::check_change(series, words::w_sort, &shared::none, static_cast<int32_t>(index),
                                           static_cast<int32_t>(count));
    if (uint64_t{index} + static_cast<uint64_t>(count) > total_length(series) || width(series) != w) return series;
    const uint32_t n = static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* p = element_ptr(series, index + i);
        spec.keys.push_back(number_at(p, w, type));
        if (spec.function) spec.values.push_back(element_value(p, w, type));
    }
    // Example: [5 1 3 2] with a skip of 2 has the records (5 1) and (3 2); the order is [1 0], and
    // the range becomes [3 2 5 1].
    const uint32_t records = n / spec.size;
    std::vector<uint32_t> order(records);
    std::iota(order.begin(), order.end(), 0u);
    if (options.stable || spec.function)
        sort::merge_sort(order.data(), order.size(), sizeof(uint32_t), &spec, 0, &compare_records);
    else
        sort::partition_sort(order.data(), order.size(), sizeof(uint32_t), &spec, 0, &compare_records);
    // A compare function may have changed the vector meanwhile.
    if (uint64_t{index} + n <= total_length(series) && width(series) == w && element_type(series) == type) {
        // The range is copied first, because each record is written from its old place, which may
        // already have been overwritten.
        const std::vector<uint8_t> before(element_ptr(series, index), element_ptr(series, index) + size_t{n} * w);
        const size_t record = size_t{spec.size} * w;
        for (uint32_t i = 0; i < records; i++)
            std::memcpy(element_ptr(series, index) + i * record, before.data() + order[i] * record, record);
    }
    if (owned)
        owner::check_change(series, words::w_sorted, &shared::none, static_cast<int32_t>(index),
                            static_cast<int32_t>(count));
    return series;
}

}  // namespace

// Registers the vector! actions in the datatype record, and points integer!'s and float!'s hook
// for scalar-first arithmetic at scalar_first_math.
void fill(datatype::Record& r) {
    datatype::set_slot<datatype::MAKE>(r, &make);
    datatype::set_slot<datatype::FORM>(r, &form);
    datatype::set_slot<datatype::MOLD>(r, &mold);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    // Each operation's constant picks its own math_slot instance.
    datatype::fill_math_slots(r, [](auto op) { return &math_slot<decltype(op)::value>; }, true);
    datatype::set_slot<datatype::APPEND>(r, &append);
    datatype::set_slot<datatype::INSERT>(r, &insert);
    datatype::set_slot<datatype::CHANGE>(r, &change);
    datatype::set_slot<datatype::FIND>(r, &find);
    datatype::set_slot<datatype::SELECT>(r, &select);
    datatype::set_slot<datatype::SORT>(r, &sort);
    datatype::set_slot<datatype::TAKE>(r, &take);
    // Neither conversions nor the text-only actions apply to numbers.
    datatype::clear_slot<datatype::TO>(r);
    datatype::clear_slot<datatype::PUT>(r);
    datatype::clear_slot<datatype::SWAP>(r);
    datatype::clear_slot<datatype::TRIM>(r);
    // integer! and float! then hand over scalar op vector here, with the scalar as the first
    // argument.
    integer::neighbours.vector_math = &scalar_first_math;
    float_type::neighbours.vector_math = &scalar_first_math;
}

}  // namespace qel::vector
