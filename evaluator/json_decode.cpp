// The JSON decoder behind load-json (see json_routines.hpp).
//
// A recursive descent over the string's own units, read in place through
// its node: every pointer into the text is read again after anything that
// allocates. Each value goes into a cell of the argument stack as soon as
// it is made, so the collector reaches it; arrays and objects grow their
// block or map one value at a time.
//
// The grammar is the strict one: literals true, false and null in lower
// case, numbers without a leading plus or zeros, strings without raw
// control characters, blanks only space, tab, CR and LF. Where the text
// stops being JSON, the decoder stops at once; the line count and the mark
// (the end of the last value or name read, or of the last line break
// passed, whichever came later) are what the error of load-json reports.
#include "evaluator/json_routines.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <cstring>
#include <unordered_map>

#include "datatypes/block.hpp"
#include "datatypes/float_text.hpp"
#include "datatypes/map.hpp"
#include "datatypes/number_text.hpp"
#include "datatypes/string.hpp"
#include "datatypes/word.hpp"
#include "evaluator/native_fns.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel::json_io {

namespace {

// Number texts this long or longer are not read as they are: the lexer's
// float reader takes shorter ones only (see short_number).
constexpr size_t NUMBER_TEXT_LIMIT = number_text::FLOAT_TEXT_LIMIT;
// Significant digits kept of a long number.
constexpr size_t LONG_DIGITS = 290;
// Past a million the exponent only says zero or infinite.
constexpr int64_t EXPONENT_CAP = 1000000;
// Arrays and objects nested deeper than this raise parse-stack: each level
// takes room on the machine stack and the argument stack.
constexpr uint32_t MAX_DEPTH = 1000;

inline bool is_digit(uint32_t c) { return c - '0' < 10; }
inline bool is_hex(uint32_t c) { return is_digit(c) || (c | 0x20) - 'a' < 6; }
inline uint32_t hex_of(uint32_t c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Characters that end a name of the lexer or that it reads as something
// else than a word; a name that holds none of them (and starts with no
// digit and no "'") may become a word.
bool not_word_char(uint32_t c) {
    switch (c) {
        case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}':
        case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case ' ': case 0xA0:
        case '\t': case '\r': case '<': case '>':
            return true;
        default:
            return false;
    }
}

// A number text of NUMBER_TEXT_LIMIT characters or more, written shorter:
// its significant digits cut to LONG_DIGITS, a final 1 standing for any
// non-zero digit cut off (so that the value still rounds upwards of the
// cut), the exponent taking up the rest. Zero keeps its sign.
std::string short_number(const std::string& text) {
    size_t i = 0;
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        i = 1;
    }
    std::string digits;
    int64_t exponent = 0;
    while (i < text.size() && is_digit(static_cast<uint8_t>(text[i]))) digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        i++;
        const size_t from = i;
        while (i < text.size() && is_digit(static_cast<uint8_t>(text[i]))) digits += text[i++];
        exponent -= static_cast<int64_t>(i - from);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        const bool negative = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') i++;
        // The exponent as a 32-bit integer; beyond that range it only
        // says which way.
        int64_t part = 0;
        bool fits = true;
        for (; i < text.size(); i++) {
            part = part * 10 + (text[i] - '0');
            if (part > int64_t{INT32_MAX} + 1) {
                fits = false;
                break;
            }
        }
        if (fits) {
            if (negative) part = -part;
            if (part > INT32_MAX) fits = false;
        }
        if (!fits) part = negative ? -EXPONENT_CAP : EXPONENT_CAP;
        exponent += std::max(-EXPONENT_CAP, std::min(EXPONENT_CAP, part));
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return sign + "0.0";
    digits.erase(0, first);
    const size_t last = digits.find_last_not_of('0');
    exponent += static_cast<int64_t>(digits.size() - last - 1);
    digits.resize(last + 1);
    if (digits.size() > LONG_DIGITS) {
        exponent += static_cast<int64_t>(digits.size() - LONG_DIGITS);
        digits.resize(LONG_DIGITS);
        digits += '1';
        exponent -= 1;
    }
    return sign + digits + "e" + std::to_string(exponent);
}

class Decoder {
public:
    Decoder(const Cell* text, Cell* conflict) : node_(series_node(*text)), conflict_(conflict) {
        end_ = series::buffer_length(node_);
        pos_ = std::min(series_index(*text), end_);
        mark_ = last_lf_ = pos_;
        refresh();
    }

    // The whole text one value; out a cell of the argument stack.
    bool document(Cell* out) { return value(out) && pos_ == end_; }

    uint32_t line() const { return line_; }
    uint32_t mark() const { return mark_; }
    uint32_t last_lf() const { return last_lf_; }
    // The two names of the first object found to hold names that differ
    // only in letter case (on the argument stack), or null.
    const Cell* conflict() const { return has_conflict_ ? conflict_ : nullptr; }

private:
    node_t node_;
    uint32_t end_ = 0;
    uint32_t pos_ = 0;
    uint32_t line_ = 1;
    uint32_t mark_ = 0;
    uint32_t last_lf_ = 0;
    const uint8_t* base_ = nullptr;
    uint32_t width_ = 1;
    // The two names of the first object found to hold names that differ
    // only in letter case: cells of the argument stack.
    Cell* conflict_;
    bool has_conflict_ = false;
    std::string scratch_;
    uint32_t depth_ = 0;
    // Names already read: the word each becomes, or a string! cell header
    // for a name that stays a string.
    std::unordered_map<std::string, Cell> names_;

    // After anything that allocates: the text's buffer may have moved.
    void refresh() {
        SeriesBuffer* s = series::buffer_of(node_);
        base_ = series::head_ptr(s);
        width_ = series::unit(s);
    }

    uint32_t at(uint32_t i) const { return string::read_unit(base_ + size_t{i} * width_, width_); }

    void skip_blanks() {
        while (pos_ < end_) {
            const uint32_t c = at(pos_);
            if (c == ' ' || c == '\t' || c == '\r') {
                pos_++;
            } else if (c == '\n') {
                pos_++;
                line_++;
                last_lf_ = mark_ = pos_;
            } else {
                break;
            }
        }
    }

    bool literal(const char* word) {
        uint32_t p = pos_;
        for (const char* w = word; *w; w++, p++)
            if (p >= end_ || at(p) != static_cast<uint8_t>(*w)) return false;
        pos_ = p;
        return true;
    }

    bool value(Cell* out) {
        skip_blanks();
        if (pos_ >= end_) return false;
        switch (at(pos_)) {
            case 't':
                if (!literal("true")) return false;
                *out = shared::true_value;
                break;
            case 'f':
                if (!literal("false")) return false;
                *out = shared::false_value;
                break;
            case 'n':
                if (!literal("null")) return false;
                *out = shared::none;
                break;
            case '{':
                if (!object(out)) return false;
                break;
            case '[':
                if (!array(out)) return false;
                break;
            case '"':
                if (!string(out)) return false;
                break;
            default:
                if (!number(out)) return false;
        }
        mark_ = pos_;
        skip_blanks();
        return true;
    }

    // Entered at each array or object, left when it closes.
    struct Level {
        explicit Level(uint32_t& depth) : depth_(depth) {
            if (++depth_ > MAX_DEPTH) err::raise(err::PARSE_STACK);
        }
        ~Level() { depth_--; }
        uint32_t& depth_;
    };

    // The members of the array or object being read wait on the argument
    // stack from first, so that the block or map is made at its size once
    // they are all read. A long one (or a stack filling up under deep
    // nesting) moves them into it a batch at a time.
    static constexpr uint32_t BATCH = 4096;
    static constexpr uint32_t STACK_ROOM = 2048;
    static bool full(const Cell* first) {
        return static_cast<uint32_t>(stack::arg_top - first) >= BATCH ||
               static_cast<uint32_t>(stack::arg_limit - stack::arg_top) < STACK_ROOM;
    }

    // The items from first to the stack top appended to the block (made
    // first when made is false).
    static void move_items(Cell* out, Cell* first, bool& made) {
        const uint32_t n = static_cast<uint32_t>(stack::arg_top - first);
        if (!made) block::make_at(out, static_cast<int32_t>(std::max(n, 1u)));
        made = true;
        for (uint32_t i = 0; i < n; i++)
            if (!block::append_in_room(out, first + i)) block::append_copy(out, first + i);
        stack::arg_top = first;
    }

    bool array(Cell* out) {
        const Level level(depth_);
        pos_++;
        skip_blanks();
        Cell* const first = stack::arg_top;
        bool made = false;
        if (pos_ < end_ && at(pos_) == ']') {
            pos_++;
            move_items(out, first, made);
            refresh();
            return true;
        }
        for (;;) {
            Cell* item = stack::push(&shared::none);
            if (!value(item)) return false;
            if (full(first)) {
                move_items(out, first, made);
                refresh();
            }
            if (pos_ < end_ && at(pos_) == ',') {
                pos_++;
                skip_blanks();
                continue;
            }
            if (pos_ < end_ && at(pos_) == ']') break;
            return false;
        }
        pos_++;
        move_items(out, first, made);
        refresh();
        return true;
    }

    // The key of a name just read into name, whose text as written is
    // [from, to): a word when the name reads as one, else the string
    // itself. Names met before are found by their text as written.
    void key_of(Cell* name, uint32_t from, uint32_t to) {
        const std::string raw(reinterpret_cast<const char*>(base_ + size_t{from} * width_), size_t{to - from} * width_);
        Cell key = *name;
        const uint32_t n = string::length(name);
        std::u32string cps;
        bool wordlike = n > 0;
        // A name that starts with U+FEFF stays a string, whose mold shows
        // the mark: as a word it would read like the name without it.
        for (uint32_t i = 0; i < n && wordlike; i++) {
            const uint32_t c = string::char_at(name, i);
            wordlike = !not_word_char(c) && (i > 0 || (!is_digit(c) && c != '\'' && c != 0xFEFF));
            cps.push_back(static_cast<char32_t>(c));
        }
        if (wordlike) {
            const word_type::Scanned sc = word_type::scan(reinterpret_cast<const uint32_t*>(cps.data()), cps.size());
            if (sc.type != 0) {
                std::string utf8;
                for (size_t i = sc.name_start; i < sc.name_start + sc.name_len; i++) {
                    uint8_t b[4];
                    const uint32_t k = unicode::encode_utf8(cps[i], b);
                    utf8.append(reinterpret_cast<const char*>(b), k);
                }
                key = word::make_from_symbol(symbol::intern(utf8.data(), utf8.size()));
                *name = key;
            }
        }
        names_.emplace(raw, key);
        refresh();
    }

    // A name from its opening quote into key.
    bool name(Cell* key) {
        const uint32_t from = pos_ + 1;
        Literal lit;
        if (!scan_string(lit)) return false;
        // A name met before that became a word is that word again; no
        // string is made for it.
        scratch_.assign(reinterpret_cast<const char*>(base_ + size_t{from} * width_), size_t{lit.to - from} * width_);
        const auto known = names_.find(scratch_);
        if (known != names_.end() && cell::type_of(&known->second) != TYPE_STRING) {
            *key = known->second;
            return true;
        }
        make_string(key, from, lit);
        if (known == names_.end()) key_of(key, from, lit.to);
        return true;
    }

    // The pairs from first to the stack top set in the map (made first
    // when made is false). The first name of the object that differs from
    // an earlier one only in letter case is kept in conflict_.
    void move_pairs(Cell* out, Cell* first, bool& made, bool& clash) {
        const uint32_t n = static_cast<uint32_t>(stack::arg_top - first) / 2;
        if (!made) map::make_at(out, nullptr, n);
        made = true;
        for (uint32_t i = 0; i < n; i++) {
            if (!clash) clash = check_name(out, first + 2 * i);
            map::set(out, first + 2 * i, first + 2 * i + 1, false, out);
        }
        stack::arg_top = first;
    }

    bool object(Cell* out) {
        const Level level(depth_);
        pos_++;
        skip_blanks();
        Cell* const first = stack::arg_top;
        bool made = false;
        bool clash = false;
        if (pos_ < end_ && at(pos_) == '}') {
            pos_++;
            move_pairs(out, first, made, clash);
            refresh();
            return true;
        }
        for (;;) {
            Cell* key = stack::push(&shared::none);
            Cell* item = stack::push(&shared::none);
            if (pos_ >= end_ || at(pos_) != '"') return false;
            if (!name(key)) return false;
            skip_blanks();
            if (pos_ >= end_ || at(pos_) != ':') return false;
            pos_++;
            mark_ = pos_;
            if (!value(item)) return false;
            if (full(first)) {
                move_pairs(out, first, made, clash);
                refresh();
            }
            if (pos_ < end_ && at(pos_) == ',') {
                pos_++;
                skip_blanks();
                continue;
            }
            if (pos_ < end_ && at(pos_) == '}') break;
            return false;
        }
        pos_++;
        move_pairs(out, first, made, clash);
        refresh();
        return !clash;
    }

    // When the map holds a name that differs from key only in letter case:
    // that name and key (words as words) go into conflict_. Answers
    // whether it did.
    bool check_name(const Cell* m, const Cell* key) {
        Cell probe = *key;
        if (is_any_word(cell::type_of(&probe))) probe.header = TYPE_SET_WORD;
        const Cell* found = map::find_pair(m, &probe, CompareOp::Equal);
        if (!found || map::find_pair(m, &probe, CompareOp::StrictEqual) == found) return false;
        Cell a = *found;
        if (is_any_word(cell::type_of(&a))) a.header = TYPE_WORD;
        conflict_[0] = a;
        conflict_[1] = *key;
        has_conflict_ = true;
        return true;
    }

    bool number(Cell* out) {
        const uint32_t start = pos_;
        uint32_t p = pos_;
        if (p < end_ && at(p) == '-') p++;
        if (p < end_ && at(p) == '0') {
            p++;
        } else if (p < end_ && is_digit(at(p))) {
            while (p < end_ && is_digit(at(p))) p++;
        } else {
            return false;
        }
        bool whole = true;
        if (p + 1 < end_ && at(p) == '.' && is_digit(at(p + 1))) {
            p += 2;
            while (p < end_ && is_digit(at(p))) p++;
            whole = false;
        }
        if (p < end_ && (at(p) | 0x20) == 'e') {
            uint32_t q = p + 1;
            if (q < end_ && (at(q) == '+' || at(q) == '-')) q++;
            if (q < end_ && is_digit(at(q))) {
                while (q < end_ && is_digit(at(q))) q++;
                p = q;
                whole = false;
            }
        }
        pos_ = p;
        std::string text(p - start, '\0');
        for (uint32_t i = start; i < p; i++) text[i - start] = static_cast<char>(at(i));
        if (text.size() >= NUMBER_TEXT_LIMIT) {
            text = short_number(text);
            whole = false;
        }
        const size_t digits = text.size() - (text[0] == '-');
        if (whole && digits <= 10) {
            int32_t status = 0;
            const int32_t v = number_text::scan_decimal_integer(text.data(), static_cast<uint32_t>(text.size()), 1, &status);
            if (status == number_text::STATUS_OK) {
                *out = Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(v), 0};
                return true;
            }
        }
        // Past the 32-bit integers a whole number is a float, as the lexer
        // reads it.
        size_t unparsed = 0;
        const double d = float_text::parse(text.data(), text.data() + text.size(), 0, &unparsed);
        Cell f{TYPE_FLOAT, 0, 0, 0};
        cell::put_double(&f, d);
        *out = f;
        return true;
    }

    // What scan_string learns of a string literal: where its text ends,
    // how many characters it decodes to, the widest of them (0xFFFF
    // standing for any \u escape) and whether it holds escapes.
    struct Literal {
        uint32_t to = 0;
        uint32_t length = 0;
        uint32_t top = 0;
        bool escaped = false;
    };

    // A string literal from its opening quote to after its closing one.
    // Escapes are checked as they are met (the surrogates of \u escapes
    // when the string is made).
    bool scan_string(Literal& lit) {
        ++pos_;
        for (;;) {
            if (pos_ >= end_) return false;
            uint32_t c = at(pos_);
            if (c == '"') break;
            if (c < 32) return false;
            if (c == '\\') {
                if (pos_ + 1 >= end_) return false;
                lit.escaped = true;
                switch (at(pos_ + 1)) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                        pos_ += 2;
                        lit.length++;
                        continue;
                    case 'u':
                        if (pos_ + 6 > end_) return false;
                        for (uint32_t k = pos_ + 2; k < pos_ + 6; k++)
                            if (!is_hex(at(k))) return false;
                        pos_ += 6;
                        lit.length++;
                        lit.top = std::max(lit.top, 0xFFFFu);
                        continue;
                    default:
                        return false;
                }
            }
            lit.top = std::max(lit.top, c);
            pos_++;
            lit.length++;
        }
        lit.to = pos_++;
        return true;
    }

    // The string of a literal whose text starts at from. A \u escape of a
    // high surrogate must be followed by the escape of a low one, else
    // invalid-data is raised with the string's text as written.
    void make_string(Cell* out, uint32_t from, const Literal& lit) {
        if (lit.escaped) {
            unescape(out, from, lit.to);
            return;
        }
        const uint32_t width = string::append_width(lit.top);
        const uint32_t length = lit.length;
        SeriesBuffer* s = memory::new_buffer(std::max(length, 1u), width);
        *out = Cell{TYPE_STRING, 0, s->node, 0};
        refresh();
        uint8_t* dst = series::head_ptr(s);
        if (width == width_) {
            std::memcpy(dst, base_ + size_t{from} * width_, size_t{length} * width);
        } else {
            for (uint32_t i = 0; i < length; i++) string::write_unit(dst + size_t{i} * width, width, at(from + i));
        }
        s->tail = s->head + length * width;
    }

    bool string(Cell* out) {
        const uint32_t from = pos_ + 1;
        Literal lit;
        if (!scan_string(lit)) return false;
        make_string(out, from, lit);
        return true;
    }

    uint32_t hex4(uint32_t i) const {
        return hex_of(at(i)) << 12 | hex_of(at(i + 1)) << 8 | hex_of(at(i + 2)) << 4 | hex_of(at(i + 3));
    }

    // The text of [from, to) with its escapes decoded (all of them well
    // formed but the surrogates, checked here).
    void unescape(Cell* out, uint32_t from, uint32_t to) {
        std::u32string cps;
        cps.reserve(to - from);
        for (uint32_t i = from; i < to;) {
            uint32_t c = at(i++);
            if (c == '\\') {
                switch (at(i++)) {
                    case 'b': c = 8; break;
                    case 'f': c = 12; break;
                    case 'n': c = 10; break;
                    case 'r': c = 13; break;
                    case 't': c = 9; break;
                    case 'u':
                        c = hex4(i);
                        i += 4;
                        if (c >= 0xD800 && c <= 0xDBFF) {
                            uint32_t low = 0;
                            if (i + 6 > to || at(i) != '\\' || at(i + 1) != 'u' ||
                                (low = hex4(i + 2)) < 0xDC00 || low > 0xDFFF)
                                bad_escape(out, from, to);
                            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                            i += 6;
                        }
                        break;
                    default: c = at(i - 1);  // " \ and /
                }
            }
            cps.push_back(static_cast<char32_t>(c));
        }
        uint32_t top = 0;
        for (const char32_t c : cps) top = std::max(top, static_cast<uint32_t>(c));
        const uint32_t width = string::append_width(top);
        const uint32_t length = static_cast<uint32_t>(cps.size());
        SeriesBuffer* s = memory::new_buffer(std::max(length, 1u), width);
        *out = Cell{TYPE_STRING, 0, s->node, 0};
        refresh();
        uint8_t* dst = series::head_ptr(s);
        for (uint32_t i = 0; i < length; i++) string::write_unit(dst + size_t{i} * width, width, cps[i]);
        s->tail = s->head + length * width;
    }

    // The string's text as written, in out, raised with invalid-data.
    [[noreturn]] void bad_escape(Cell* out, uint32_t from, uint32_t to) {
        const uint32_t length = to - from;
        SeriesBuffer* s = memory::new_buffer(std::max(length, 1u), width_);
        *out = Cell{TYPE_STRING, 0, s->node, 0};
        refresh();
        std::memcpy(series::head_ptr(s), base_ + size_t{from} * width_, size_t{length} * width_);
        s->tail = s->head + length * width_;
        const Cell text = *out;
        err::raise(err::INVALID_DATA, &text);
    }
};

}  // namespace

const Cell* decode_routine(Cell* const* args) {
    if (cell::type_of(args[0]) != TYPE_STRING) natives::expect_arg("json-decode", args[0], "text");
    const Cell text = *args[0];
    Cell* result = stack::push(&shared::none);
    *result = shared::none;
    Cell* conflict = stack::push(&shared::none);
    stack::push(&shared::none);
    Cell* slot = stack::push(&shared::none);
    Decoder d(&text, conflict);
    const bool ok = d.document(slot);
    const uint32_t count = ok ? 1 : d.conflict() ? 2 : 3;
    block::make_at(result, static_cast<int32_t>(count));
    if (ok) {
        block::append_copy(result, slot);
    } else if (d.conflict()) {
        block::append_copy(result, conflict);
        block::append_copy(result, conflict + 1);
    } else {
        const Cell line{TYPE_INTEGER, 0, d.line(), 0};
        block::append_copy(result, &line);
        Cell at = text;
        series_index(at) = d.mark();
        block::append_copy(result, &at);
        series_index(at) = d.last_lf();
        block::append_copy(result, &at);
    }
    stack::arg_top = result + 1;
    return result;
}

}  // namespace qel::json_io
