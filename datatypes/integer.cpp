// integer!: its actions, its conversions and the 32-bit arithmetic core.
//
// Arithmetic with a value of another type is handed to that type: the
// float-like types (float!, percent!, time!) get the integer converted to a
// float first, the composite types (pair!, tuple!, date!, points) get the
// operands exchanged, and each then runs its own action slot. All of that
// lives in the hand-off section below, so that a type arriving later only
// has to fill its slots (or install a neighbour hook) to take part.
#include "datatypes/integer.hpp"

#include <cmath>
#include <cstring>

#include "datatypes/fills.hpp"
#include "datatypes/float.hpp"
#include "datatypes/text.hpp"
#include "runtime/actions.hpp"
#include "runtime/random.hpp"
#include "runtime/stack.hpp"
#include "runtime/checks.hpp"
#include "runtime/entry.hpp"
#include "runtime/errors.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel::integer {

// Hooks for types whose math, conversions or comparisons with integer! are reached through a
// function pointer. Each one is tested before use: a null math hook raises not-done, a null date
// or money conversion hook raises not-done, and a null money compare hook leaves compare answering
// -2.
Neighbours neighbours;

namespace {

// Raised by abs_checked, negate, round, and by divide and remainder for the one quotient a 32-bit
// integer cannot hold.
[[noreturn]] void raise_overflow() { err::raise(err::OVERFLOW); }

}  // namespace

// ---- helpers ---------------------------------------------------------------

Cell* make_at(Cell* c, int32_t v) {
    // Only the type bits of the header change, so other header flags the cell carries are kept.
    c->header = (c->header & ~cell_flag::TYPE_MASK) | TYPE_INTEGER;
    integer_value(c) = v;
    return c;
}

// INT32_MIN has no positive counterpart in 32 bits, so its magnitude raises overflow instead of
// wrapping back to itself.
int32_t abs_checked(int32_t v) {
    if (v == INT32_MIN) raise_overflow();
    return v < 0 ? -v : v;
}

// Writes an optional sign, the digits and a terminating zero byte to out, and returns the count
// without the zero. For example, -1234 gives the pair 34, then the pair 12, so out holds "-1234"
// and 5 is returned. The longest result, "-2147483648", needs 12 bytes.
uint32_t to_decimal(int32_t v, char* out) {
    // Two digits per division, written from the right into a scratch
    // array, which is then copied out in one piece.
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Built from the unsigned magnitude, which holds the minimum's too.
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // Ten digits hold the largest magnitude, 2147483648.
    char digits[10];
    // Digits are filled from the end of the array backwards, so p always points at the leftmost
    // digit written so far.
    char* p = digits + sizeof digits;
    while (m >= 100) {
        const uint32_t pair = m % 100;
        m /= 100;
        p -= 2;
        std::memcpy(p, PAIRS + 2 * pair, 2);
    }
    // A remainder of 10 to 99 takes a whole pair, and 0 to 9 takes one character, so the result
    // has no leading zero. Zero itself becomes "0".
    if (m >= 10) {
        p -= 2;
        std::memcpy(p, PAIRS + 2 * m, 2);
    } else {
        *--p = static_cast<char>('0' + m);
    }
    uint32_t k = 0;
    if (v < 0) out[k++] = '-';
    const auto n = static_cast<uint32_t>(digits + sizeof digits - p);
    std::memcpy(out + k, p, n);
    k += n;
    out[k] = 0;
    return k;
}

// Switches the cell to float! and keeps the other header flags. Payload word 0 is zeroed before
// the double is stored. arith, power and round use this to move a value into floating point in
// place.
Cell* make_float(Cell* c, double d) {
    c->header = (c->header & ~cell_flag::TYPE_MASK) | TYPE_FLOAT;
    payload_word(c, 0) = 0;
    cell::put_double(c, d);
    return c;
}

// Both bounds are inclusive, so -2147483648.0 passes while 3e9 and 2147483647.5 are outside.
bool outside_integer_range(double d) {
    // NaN fails both tests, so it is caught by the negation.
    return !(d >= -2147483648.0 && d <= 2147483647.0);
}

// Applies code to two 32-bit operands and returns the integer result, writing it into result when
// result is given. When add, subtract or multiply overflows, or a division is inexact, result
// becomes a float! and the return value is 0, so callers must read result, not the return value.
int32_t arith(int32_t left, int32_t right, MathOp code, Cell* result) {
    int32_t r;
    const double l = left, rt = right;
    switch (code) {
        case MathOp::Add:
            // For example, 2147483647 + 1 does not wrap: result becomes the float 2147483648.0.
            if (__builtin_add_overflow(left, right, &r)) {
                make_float(result, l + rt);
                return 0;
            }
            break;
        case MathOp::Subtract:
            if (__builtin_sub_overflow(left, right, &r)) {
                make_float(result, l - rt);
                return 0;
            }
            break;
        case MathOp::Multiply:
            if (__builtin_mul_overflow(left, right, &r)) {
                // Exact: both factors fit 31 bits and a double has 53.
                make_float(result, l * rt);
                return 0;
            }
            break;
        case MathOp::Divide:
            // Division by zero is checked before the overflow case, so 0 as divisor always raises
            // zero-divide.
            if (right == 0) err::raise(err::ZERO_DIVIDE);
            // The quotient 2147483648 does not fit, and in C++ the division itself is undefined,
            // so overflow is raised rather than promoting to float!.
            if (left == INT32_MIN && right == -1) raise_overflow();
            // Only an exact quotient stays integer!: 6 / 3 gives 2, while 7 / 2 gives the float
            // 3.5. Without a result cell the quotient truncates.
            if (result && left % right != 0) {
                make_float(result, l / rt);
                return 0;
            }
            r = left / right;
            break;
        case MathOp::Remainder:
            if (right == 0) err::raise(err::ZERO_DIVIDE);
            // The remainder would be 0, but C++ leaves INT32_MIN % -1 undefined, so it is rejected
            // like the division.
            if (left == INT32_MIN && right == -1) raise_overflow();
            r = left % right;  // C++ truncates: the sign follows the left operand
            break;
        case MathOp::Or: r = left | right; break;
        case MathOp::And: r = left & right; break;
        case MathOp::Xor: r = left ^ right; break;
        // An operation code outside this switch is an internal error, not a language error.
        default: rt::runtime_error(rt::code::NO_SWITCH, rt::here());
    }
    if (result) integer_value(result) = r;
    return r;
}

// ---- hand-offs to other types -----------------------------------------------

namespace {

// The error names integer! and the action word, as in "integer! not related to divide".
[[noreturn]] void not_related(MathOp code) {
    const Cell type = datatype_cell(TYPE_INTEGER);
    const Cell w = word::action_word(code);
    err::raise(err::NOT_RELATED, &type, &w);
}

// Swaps the two argument cells, so the composite type's own action sees its value first. This
// relies on the operation being reorderable, which do_math checks before calling.
void exchange() {
    const Cell first = stack::arg_base[0];
    stack::arg_base[0] = stack::arg_base[1];
    stack::arg_base[1] = first;
}

}  // namespace

// Runs the given type's slot for code on the arguments already on the stack. An empty slot raises
// not-done.
void other_type_math(uint32_t type, MathOp code) {
    if (!is_known(code)) rt::runtime_error(rt::code::NO_SWITCH, rt::here());
    const auto f = datatype::math_action(type, code);
    if (!f) err::raise(err::NOT_DONE);
    f();
}

// Dispatches on the second argument's type. The first argument is this integer, and it is also
// where the result is left.
void do_math(MathOp code) {
    Cell* a = stack::arg_base;
    Cell* b = a + 1;
    const uint32_t t = cell::type_of(b);
    switch (t) {
        case TYPE_CHAR:
        case TYPE_INTEGER:
            // A char! operand's value is read as an integer, and arith writes the result over the
            // first argument.
            arith(integer_value(a), integer_value(b), code, a);
            return;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            // The integer becomes a float in place, and float!'s own slot then decides the result
            // type against float!, percent! or time!.
            make_float(a, integer_value(a));
            other_type_math(TYPE_FLOAT, code);
            return;
        case TYPE_VECTOR:
            if (!neighbours.vector_math) err::raise(err::NOT_DONE);
            neighbours.vector_math(code);
            return;
        case TYPE_PAIR:
        case TYPE_POINT2D:
        case TYPE_POINT3D:
            // n / p has no reordered form, so it is rejected before the operands are swapped.
            if (code == MathOp::Divide) not_related(code);
            exchange();
            if (code == MathOp::Subtract) {
                // n - p is -p + n: the composite type has no reversed subtract.
                const auto neg = datatype::action<datatype::NEGATE>(t);
                if (!neg) err::raise(err::NOT_DONE);
                // After the swap, a holds the composite value, so the negated copy replaces it
                // there.
                cell::copy(neg(a), a);
                code = MathOp::Add;
            }
            other_type_math(t, code);
            return;
        case TYPE_TUPLE:
            // Only add and multiply can be reordered for tuple!.
            if (code == MathOp::Subtract || code == MathOp::Divide) not_related(code);
            exchange();
            other_type_math(t, code);
            return;
        case TYPE_DATE:
            // Only integer + date is accepted, handed to date! as date + integer.
            if (code != MathOp::Add) not_related(code);
            exchange();
            other_type_math(t, code);
            return;
        case TYPE_MONEY:
            if (!neighbours.money_math) err::raise(err::NOT_DONE);
            neighbours.money_math(code);
            return;
        // The error names the second operand's type.
        default: {
            const Cell type = datatype_cell(t);
            err::raise(err::INVALID_TYPE, &type);
        }
    }
}

namespace {

// float! power of the argument base and the exponent cell, the base
// already a float!. Until float! fills its slot the plain double power
// stands in for it, which is what that slot computes for finite operands.
void float_power() {
    if (const auto f = datatype::action<datatype::POWER>(TYPE_FLOAT)) {
        f();
        return;
    }
    const Cell* e = stack::arg_base + 1;
    const double x = cell::get_double(stack::arg_base);
    // The exponent is an integer! or float! here, since power checks its type first.
    const double y = cell::type_of(e) == TYPE_INTEGER ? integer_value(e) : cell::get_double(e);
    make_float(stack::arg_base, std::pow(x, y));
}

// A non-integer scale such as 0.5 is handled entirely by float!'s round, on the value turned into
// a float.
Cell* float_round(Cell* value, const datatype::RoundOptions& options) {
    make_float(value, integer_value(value));
    const auto f = datatype::action<datatype::ROUND>(TYPE_FLOAT);
    if (!f) err::raise(err::NOT_DONE);
    return f(value, options);
}

int32_t float_compare(const Cell* a, const Cell* b, CompareOp op) {
    const auto f = datatype::action<datatype::COMPARE>(TYPE_FLOAT);
    // -2 is the same "not comparable" answer compare gives for unrelated types.
    if (!f) return -2;
    // A local float is used, so the integer argument itself is left unchanged.
    Cell af{TYPE_FLOAT, 0, 0, 0};
    make_float(&af, integer_value(a));
    return f(&af, b, op);
}

}  // namespace

// ---- conversions -----------------------------------------------------------

namespace {

[[noreturn]] void bad_to(const Cell* value) {
    const Cell type = datatype_cell(TYPE_INTEGER);
    err::raise(err::BAD_TO_ARG, &type, value);
}

// Decimal text with an optional sign and apostrophes between digits, as
// number literals are written. Stands in for the lexer's decimal scanner.
bool scan_decimal(const Cell* s, int32_t& out) {
    // Reading starts at the series index, so an empty or exhausted text fails. "-1'000" gives
    // -1000. An apostrophe is skipped only once a digit has been read, so "'1" fails and "1'"
    // gives 1. A lone sign fails.
    const node_t n = series_node(s);
    const uint32_t len = series::buffer_length(n);
    uint32_t i = series_index(s);
    if (i >= len) return false;
    bool negative = false;
    uint32_t c = unicode::codepoint_at(n, i);
    if (c == '+' || c == '-') {
        negative = c == '-';
        i++;
    }
    // Accumulated negatively, so that the minimum fits.
    int32_t v = 0;
    bool digit_seen = false;
    for (; i < len; i++) {
        c = unicode::codepoint_at(n, i);
        if (c == '\'' && digit_seen) continue;
        if (c < '0' || c > '9') return false;
        digit_seen = true;
        // Any digit that would take v past INT32_MIN fails the whole scan, and to then raises
        // bad-to.
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, static_cast<int32_t>(c - '0'), &v))
            return false;
    }
    if (!digit_seen) return false;
    if (!negative) {
        // "2147483648" accumulates exactly to INT32_MIN but has no positive form, so it is
        // rejected here while "-2147483648" is kept.
        if (v == INT32_MIN) return false;
        v = -v;
    }
    out = v;
    return true;
}

// Raises type-limit naming integer! outside the range. Inside it, the value truncates: 2.9 gives 2
// and -2.9 gives -2.
int32_t from_double(double d) {
    if (outside_integer_range(d)) {
        const Cell type = datatype_cell(TYPE_INTEGER);
        err::raise(err::TYPE_LIMIT, &type);
    }
    return static_cast<int32_t>(d);  // truncation toward zero
}

// Each of up to 8 characters adds one hex digit of 4 bits, so 8 digits fill all 32 bits and
// #FFFFFFFF gives -1. Each byte is masked to 7 bits before it is tested. An empty or longer name,
// or any other character, raises invalid-data.
int32_t from_issue(const Cell* issue) {
    const int32_t sym = word_symbol(issue);
    const char* name = symbol::name(sym);
    const uint32_t len = symbol::name_length(sym);
    if (len == 0 || len > 8) err::raise(err::INVALID_DATA, issue);
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; i++) {
        const uint32_t c = static_cast<uint8_t>(name[i]) & 0x7F;
        uint32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else err::raise(err::INVALID_DATA, issue);
        v = v << 4 | d;
    }
    return static_cast<int32_t>(v);
}

// Reads at most the first 4 bytes from the index, most significant first. #{0102} gives 258, and
// an empty binary gives 0.
int32_t from_binary(const Cell* bin) {
    SeriesBuffer* s = series::buffer_of(series_node(bin));
    const int32_t left = series::length_of(bin);
    const uint8_t* p = series::head_ptr(s) + series_index(bin);
    uint32_t v = 0;
    for (int32_t i = 0; i < left && i < 4; i++) v = v << 8 | p[i];
    return static_cast<int32_t>(v);
}

}  // namespace

// ---- actions ---------------------------------------------------------------

namespace {

// Every branch leaves the integer in v or raises. The result overwrites proto with a fresh
// integer! cell, so flags proto had are not kept.
Cell* to(Cell* proto, Cell* spec, uint32_t) {
    const uint32_t t = cell::type_of(spec);
    int32_t v = 0;
    if (t == TYPE_INTEGER || t == TYPE_CHAR) {
        v = integer_value(spec);
    } else if (is_any_string(t)) {
        if (!scan_decimal(spec, v)) bad_to(spec);
    } else if (t == TYPE_FLOAT || t == TYPE_PERCENT) {
        v = from_double(cell::get_double(spec));
    } else if (t == TYPE_TIME) {
        // The nearest whole second, a half away from zero, so that a
        // negative time converts as its magnitude does (adding a half and
        // truncating would turn -1:00 into -3599).
        const double seconds = cell::get_double(spec);
        // For example, 2.5 seconds gives 3 and -2.5 gives -floor(3.0) = -3.
        v = from_double(seconds < 0 ? -std::floor(0.5 - seconds) : std::floor(seconds + 0.5));
    } else if (t == TYPE_ISSUE) {
        v = from_issue(spec);
    } else if (t == TYPE_BINARY) {
        v = from_binary(spec);
    } else if (t == TYPE_DATE && neighbours.date_seconds) {
        v = neighbours.date_seconds(spec);
    } else if (t == TYPE_MONEY && neighbours.money_whole) {
        v = neighbours.money_whole(spec);
    } else if (t == TYPE_DATE || t == TYPE_MONEY) {
        err::raise(err::NOT_DONE);
    } else {
        bad_to(spec);
    }
    *proto = Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(v), 0};
    return proto;
}

// Only make accepts logic!: true gives 1 and false gives 0. Everything else converts as to does.
Cell* make(Cell* proto, Cell* spec, uint32_t type) {
    if (cell::type_of(spec) == TYPE_LOGIC) {
        *proto = Cell{TYPE_INTEGER, 0, logic_value(spec) ? 1u : 0u, 0};
        return proto;
    }
    return to(proto, spec, type);
}

// With seed, the integer seeds the generator and unset is returned. Otherwise 0 stays 0, and any
// other n is replaced by random::integer's answer for n.
Cell* random_action(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        random::seed(integer_value(value));
        return &shared::unset;
    }
    const int32_t n = integer_value(value);
    if (n != 0) integer_value(value) = random::integer(secure, n);
    return value;
}

// Returns the limit minus the characters written. The limit is not checked here, so the answer can
// go below zero.
int32_t form(const Cell* value, node_t out, bool, int32_t limit) {
    char buf[12];
    const uint32_t n = to_decimal(integer_value(value), buf);
    text::append_latin1(out, buf, n);
    return limit - static_cast<int32_t>(n);
}

// An integer molds exactly as it forms. Only the part option is passed on.
int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t) {
    return form(value, out, options.part, limit);
}

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    const uint32_t t = cell::type_of(b);
    // Strict equality and find accept only integer! on the right, so 1 is strictly unequal to a
    // char! or float! of the same value.
    if ((op == CompareOp::StrictEqual || op == CompareOp::Find) && t != TYPE_INTEGER) return 1;
    if (t == TYPE_INTEGER || t == TYPE_CHAR) {
        const int32_t x = integer_value(a), y = integer_value(b);
        // Gives -1, 0 or 1 without subtracting, which would overflow for INT32_MIN against any
        // positive y.
        return (x > y) - (x < y);
    }
    if (float_type::is_float_like(t)) return float_compare(a, b, op);
    if (t == TYPE_MONEY && neighbours.money_compare) return neighbours.money_compare(a, b, op);
    return -2;
}

void absolute() {
    Cell* a = stack::arg_base;
    integer_value(a) = abs_checked(integer_value(a));
}

void add() { do_math(MathOp::Add); }
void subtract() { do_math(MathOp::Subtract); }
void multiply() { do_math(MathOp::Multiply); }
void divide() { do_math(MathOp::Divide); }
void remainder() { do_math(MathOp::Remainder); }
void or_action() { do_math(MathOp::Or); }
void and_action() { do_math(MathOp::And); }
void xor_action() { do_math(MathOp::Xor); }

Cell* negate(Cell* value) {
    const int32_t v = integer_value(value);
    if (v == INT32_MIN) raise_overflow();
    integer_value(value) = -v;
    return value;
}

// False when a product leaves 32 bits: power then starts over in floating
// point from the operands as given.
bool power_by_squaring(int32_t base, int32_t exponent, int32_t& result) {
    result = 1;
    auto e = static_cast<uint32_t>(exponent);
    while (e) {
        if ((e & 1) && __builtin_mul_overflow(result, base, &result)) return false;
        e >>= 1;
        // The last squaring would be unused; checking it would report
        // overflows that never happen.
        if (e && __builtin_mul_overflow(base, base, &base)) return false;
    }
    return true;
}

void power() {
    Cell* a = stack::arg_base;
    const Cell* e = a + 1;
    const uint32_t et = cell::type_of(e);
    // Only integer! and float! exponents are accepted. The error names the call, the type given
    // and the name of its second argument.
    if (et != TYPE_INTEGER && et != TYPE_FLOAT) {
        const Cell name = stack::get_call_name();
        const Cell type = datatype_cell(et);
        const Cell arg = err::arg_name_at(1);
        err::raise(err::EXPECT_ARG, &name, &type, &arg);
    }
    // A negative integer exponent would make a fraction, so 2 to the -1 goes through floating
    // point and gives 0.5.
    if (et == TYPE_FLOAT || integer_value(e) < 0) {
        make_float(a, integer_value(a));
        float_power();
        return;
    }
    int32_t r;
    if (power_by_squaring(integer_value(a), integer_value(e), r)) {
        integer_value(a) = r;
        return;
    }
    // The argument still holds the original base, so an overflowing power such as 2 to the 31st
    // restarts in floating point and gives 2147483648.0.
    make_float(a, integer_value(a));
    float_power();
}

Cell* round(Cell* value, const datatype::RoundOptions& options) {
    if (options.scale && cell::type_of(options.scale) == TYPE_MONEY) {
        const Cell type = datatype_cell(TYPE_MONEY);
        const Cell name = stack::get_call_name();
        err::raise(err::NOT_RELATED, &type, &name);
    }
    const int32_t n = integer_value(value);
    // INT32_MIN has no 32-bit magnitude, so it is returned unrounded.
    if (n == INT32_MIN) return value;
    if (options.scale && cell::type_of(options.scale) != TYPE_INTEGER)
        return float_round(value, options);
    // The sign of the scale is ignored. A scale of INT32_MIN raises overflow, and a scale of 0
    // leaves the value as it is.
    const int32_t s = options.scale ? abs_checked(integer_value(options.scale)) : 1;
    if (s == 0) return value;
    const int32_t v = n < 0 ? -n : n;
    const int32_t q = v / s, r = v % s;
    if (r == 0) return value;
    const int32_t dn = v - r;
    // The step up is computed in 64 bits: 2147483647 at scale 10 has r 7 and up 2147483650.
    // Overflow is raised only by branches that call up_checked.
    const int64_t up = static_cast<int64_t>(v) + (s - r);
    const bool up_fits = up <= INT32_MAX;
    auto up_checked = [&]() -> int32_t {
        if (!up_fits) raise_overflow();
        return static_cast<int32_t>(up);
    };
    // Rounding works on the magnitude and puts the sign back. For -7 at scale 2: q 3, r 1, dn 6,
    // up 8, a tie. The default gives -8 (away from zero), and even also gives -8 because q is odd.
    const int32_t sgn = n < 0 ? -1 : 1;
    int32_t result;
    if (options.down) result = sgn * dn;
    else if (options.floor) result = n >= 1 ? (up_checked(), dn) : -up_checked();
    else if (options.ceiling) result = n >= 0 ? up_checked() : (up_checked(), -dn);
    else if (r < s - r) result = sgn * dn;
    else if (r > s - r) result = sgn * up_checked();
    else if (options.even) result = sgn * ((q & 1) ? up_checked() : dn);
    else if (options.half_down) result = sgn * dn;
    else if (options.half_ceiling) result = n >= 0 ? up_checked() : (up_checked(), -dn);
    else result = sgn * up_checked();
    integer_value(value) = result;
    return value;
}

// Two's complement keeps the low bit meaningful for negatives: -3 & 1 is 1, so -3 is odd.
bool even_q(Cell* value) { return (integer_value(value) & 1) == 0; }
bool odd_q(Cell* value) { return (integer_value(value) & 1) != 0; }

// Bitwise complement: 5 becomes -6.
Cell* complement(Cell* value) {
    integer_value(value) = ~integer_value(value);
    return value;
}

}  // namespace

void fill(datatype::Record& r) {
    // Every slot is cleared first, so any action not set below stays null. other_type_math and
    // similar look-ups then raise not-done.
    for (ActionFn& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::MAKE>(r, &make);
    datatype::set_slot<datatype::RANDOM>(r, &random_action);
    datatype::set_slot<datatype::TO>(r, &to);
    datatype::set_slot<datatype::FORM>(r, &form);
    datatype::set_slot<datatype::MOLD>(r, &mold);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
    datatype::set_slot<datatype::ABSOLUTE>(r, &absolute);
    datatype::set_slot<datatype::ADD>(r, &add);
    datatype::set_slot<datatype::DIVIDE>(r, &divide);
    datatype::set_slot<datatype::MULTIPLY>(r, &multiply);
    datatype::set_slot<datatype::NEGATE>(r, &negate);
    datatype::set_slot<datatype::POWER>(r, &power);
    datatype::set_slot<datatype::REMAINDER>(r, &remainder);
    datatype::set_slot<datatype::ROUND>(r, &round);
    datatype::set_slot<datatype::SUBTRACT>(r, &subtract);
    datatype::set_slot<datatype::EVEN_Q>(r, &even_q);
    datatype::set_slot<datatype::ODD_Q>(r, &odd_q);
    datatype::set_slot<datatype::AND_T>(r, &and_action);
    datatype::set_slot<datatype::COMPLEMENT>(r, &complement);
    datatype::set_slot<datatype::OR_T>(r, &or_action);
    datatype::set_slot<datatype::XOR_T>(r, &xor_action);
}

}  // namespace qel::integer
