// The engine of split (see split_routines.hpp).
//
// A piece ends where find would find the delimiter: a char or a string
// matches with letter case folded (the fold of every search of text), a
// bitset by its own members. The delimiter is read once per call into a
// Cutter. On text of one-byte units the scan is a memchr where one byte
// value alone may start a match. Otherwise a long text gets a table of
// the bytes that may, and a short one (split is called on many short
// lines, which are not worth the table) has its bytes folded through a
// table made once. Wider texts are scanned for the few characters that
// fold as the delimiter's (first) one does, and fold unit by unit only
// when a character has more such partners.
//
// The delimiters are counted first, so that the block of pieces is made at
// its size and is never grown (a grown block copies its cells and leaves
// its old buffer behind). Each piece is a buffer of its own holding just
// its units: of the series' type with its new-line mark, as copy/part
// makes it, but in the narrowest units its own characters need (a piece of
// ASCII cut from a text that holds one wide character elsewhere takes one
// byte a character), and an empty piece has no data area at all (it grows
// as any string does when appended to). The block lives on the argument
// stack while pieces are made. Nothing here runs user code, so the text and
// the delimiter do not change while they are cut, but their buffers are
// read again through their nodes after each allocation.
#include "evaluator/split_routines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_search.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"

namespace qel::split_io {

namespace {

// The fold of each byte value, and how many byte values share it: made
// once.
struct ByteFolds {
    std::array<uint32_t, 256> fold;
    std::array<uint16_t, 256> sharing;
};

const ByteFolds& byte_folds() {
    static const ByteFolds table = [] {
        ByteFolds t{};
        for (uint32_t b = 0; b < 256; b++) t.fold[b] = string::fold(b);
        for (uint32_t b = 0; b < 256; b++)
            for (uint32_t c = 0; c < 256; c++) t.sharing[b] += t.fold[b] == t.fold[c];
        return t;
    }();
    return table;
}

// From this many units on, a text of one-byte units is scanned through a
// table of its matching bytes.
constexpr uint32_t TABLE_FROM = 512;
// Strings this long or shorter keep their folded units in the Cutter.
constexpr uint32_t SHORT_PATTERN = 16;

class Cutter {
public:
    // dlm: a char!, a string! (from its index) or a bitset! on the
    // argument stack; width and length: those of the text to cut.
    Cutter(const Cell* dlm, uint32_t width, uint32_t length)
        : dlm_(dlm), width_(width), folds_(byte_folds()) {
        const uint32_t t = cell::type_of(dlm);
        if (t == TYPE_CHAR) {
            kind_ = Kind::Unit;
            unit_ = string::fold(char_code(*dlm));
        } else if (t == TYPE_BITSET) {
            kind_ = Kind::Set;
        } else {
            kind_ = Kind::Pattern;
            SeriesBuffer* const b = series::buffer_of(series_node(*dlm));
            const uint32_t w = string::width(b);
            const uint32_t total = (b->tail - b->head) / w;
            const uint32_t index = series_index(*dlm);
            size_ = index < total ? total - index : 0;
            if (size_ > SHORT_PATTERN) long_pattern_.resize(size_);
            uint32_t* units = pattern();
            const uint8_t* from = series::head_ptr(b) + size_t{index} * w;
            if (size_) first_ = string::read_unit(from, w);
            if (w == 1) {
                for (uint32_t k = 0; k < size_; k++) units[k] = folds_.fold[from[k]];
            } else {
                for (uint32_t k = 0; k < size_; k++) units[k] = fold(string::read_unit(from + size_t{k} * w, w));
            }
            if (size_) unit_ = units[0];
        }
        if (width_ != 1) {
            // Wider text is scanned for the characters that fold as the
            // first one does, when they are few.
            if (kind_ == Kind::Unit) variants_ = string::case_variants(char_code(*dlm), variant_units_.data());
            else if (kind_ == Kind::Pattern && size_) variants_ = string::case_variants(first_, variant_units_.data());
            return;
        }
        if (length >= TABLE_FROM) {
            make_table();
        } else if (kind_ != Kind::Set) {
            // A char (a string's first one) that no other byte folds
            // alike is found by memchr.
            uint32_t c = 256;
            if (kind_ == Kind::Unit) c = char_code(*dlm);
            else if (size_) c = first_;
            if (c < 256 && folds_.sharing[c] == 1) only_ = static_cast<int>(c);
        }
    }

    // Units a delimiter takes.
    uint32_t size() const { return size_; }

    // The start of the first delimiter in units [p, end) of the text at
    // data, or end when there is none.
    [[gnu::always_inline]] uint32_t next(const uint8_t* data, uint32_t p, uint32_t end) const {
        if (kind_ == Kind::Pattern) {
            if (size_ == 0 || end - p < size_) return end;
            const uint32_t last = end - size_;
            for (;;) {
                p = first_start(data, p, last + 1);
                if (p > last) return end;
                if (rest_matches(data, p)) return p;
                p++;
            }
        }
        return first_start(data, p, end);
    }

private:
    enum class Kind { Unit, Set, Pattern };
    const Cell* dlm_;
    uint32_t width_;
    const ByteFolds& folds_;
    Kind kind_ = Kind::Unit;
    uint32_t unit_ = 0;  // the folded char, or a string's first unit folded
    uint32_t first_ = 0;  // a string's first unit as it is
    uint32_t size_ = 1;
    int only_ = -1;  // the one byte value that may start a match, -1 when not one
    // On wider text, the characters that may start a match, when there
    // are few (variants_ of them; 0 when not).
    uint32_t variants_ = 0;
    std::array<uint32_t, string::CASE_VARIANTS> variant_units_;
    bool has_table_ = false;
    // The byte values that may start a match, one bit each: set only when
    // has_table_ (a call on a short text does not pay for clearing it).
    std::array<uint64_t, 4> starts_;
    // A string's units folded: short ones here, long ones in long_pattern_.
    std::array<uint32_t, SHORT_PATTERN> short_pattern_;
    std::vector<uint32_t> long_pattern_;

    uint32_t* pattern() { return size_ > SHORT_PATTERN ? long_pattern_.data() : short_pattern_.data(); }
    const uint32_t* pattern() const {
        return size_ > SHORT_PATTERN ? long_pattern_.data() : short_pattern_.data();
    }

    bool in_table(uint8_t b) const { return (starts_[b >> 6] >> (b & 63)) & 1; }

    void make_table() {
        has_table_ = true;
        starts_.fill(0);
        uint32_t count = 0;
        for (uint32_t b = 0; b < 256; b++) {
            if (!starts(b)) continue;
            starts_[b >> 6] |= uint64_t{1} << (b & 63);
            count++;
            only_ = static_cast<int>(b);
        }
        if (count != 1) only_ = -1;
    }

    uint32_t unit_at(const uint8_t* data, uint32_t i) const {
        return string::read_unit(data + size_t{i} * width_, width_);
    }
    uint32_t fold(uint32_t c) const { return c < 256 ? folds_.fold[c] : string::fold(c); }

    // Whether the unit c matches the delimiter (a string's first unit).
    bool starts(uint32_t c) const {
        return kind_ == Kind::Set ? string::bitset_has(dlm_, c) : fold(c) == unit_;
    }

    // The first unit in [p, end) that may start a delimiter, or end.
    [[gnu::always_inline]] uint32_t first_start(const uint8_t* data, uint32_t p, uint32_t end) const {
        if (p >= end) return end;
        if (only_ >= 0) {
            const void* hit = std::memchr(data + p, only_, end - p);
            return hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data) : end;
        }
        if (has_table_) {
            while (p < end && !in_table(data[p])) p++;
            return p;
        }
        if (width_ == 1 && kind_ != Kind::Set) {
            while (p < end && folds_.fold[data[p]] != unit_) p++;
            return p;
        }
        if (variants_) return string::find_units(data, width_, p, end, variant_units_.data(), variants_);
        while (p < end && !starts(unit_at(data, p))) p++;
        return p;
    }

    // Whether the units after the first one at p match the rest of the
    // string (which fits before the end).
    bool rest_matches(const uint8_t* data, uint32_t p) const {
        const uint32_t* units = pattern();
        for (uint32_t k = 1; k < size_; k++)
            if (fold(unit_at(data, p + k)) != units[k]) return false;
        return true;
    }
};

// The unit width that count units of the given width at from need.
uint32_t narrowest(const uint8_t* from, uint32_t count, uint32_t width) {
    uint32_t widest = 0;
    if (width == 2) {
        for (uint32_t i = 0; i < count; i++) widest |= string::read_unit(from + size_t{i} * 2, 2);
    } else {
        for (uint32_t i = 0; i < count; i++) widest |= string::read_unit(from + size_t{i} * 4, 4);
    }
    return unicode::unit_for(widest);
}

// Units of type From at src stored as the narrower units of type To at
// dst, each of which holds its value.
template <class From, class To>
void narrow_units(const uint8_t* src, uint8_t* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        From u;
        std::memcpy(&u, src + size_t{i} * sizeof(From), sizeof(From));
        const auto v = static_cast<To>(u);
        std::memcpy(dst + size_t{i} * sizeof(To), &v, sizeof(To));
    }
}

// A new buffer holding count units of the text n from unit offset, with
// the text's flags (as copy/part carries them) and the narrowest width
// that holds them; no data area when count is 0.
node_t copy_piece(node_t n, uint32_t offset, uint32_t count, uint32_t width) {
    const uint8_t* src = series::head_ptr(series::buffer_of(n)) + size_t{offset} * width;
    const uint32_t unit = width == 1 || count == 0 ? 1 : narrowest(src, count, width);
    SeriesBuffer* copy = memory::new_buffer(count, unit);
    SeriesBuffer* s = series::buffer_of(n);
    copy->flags = (memory::carry_flags(s->flags & ~series_flag::OWNED, copy->flags) & ~series_flag::UNIT_MASK) | unit;
    src = series::head_ptr(s) + size_t{offset} * width;
    uint8_t* dst = series::data(copy);
    if (unit == width) {
        std::memcpy(dst, src, size_t{count} * width);
    } else if (width == 2) {
        narrow_units<uint16_t, uint8_t>(src, dst, count);
    } else if (unit == 1) {
        narrow_units<uint32_t, uint8_t>(src, dst, count);
    } else {
        narrow_units<uint32_t, uint16_t>(src, dst, count);
    }
    copy->tail = count * unit;
    return copy->node;
}

// Delimiters whose places the count keeps on the machine stack.
constexpr uint32_t KEPT = 64;

// Puts a piece at the tail of the block out, which was made with room for
// every piece (its buffer is read through its node: making the piece may
// have moved it). The block is new, so it has no code to drop.
void add_piece(const Cell* out, const Cell& piece) {
    SeriesBuffer* b = series::buffer_of(series_node(*out));
    *series::tail_cell(b) = piece;
    b->tail += sizeof(Cell);
}

}  // namespace

const Cell* pieces_routine(Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    const Cell* dlm = stack::push(args[1]);
    const Cell text = *args[0];
    const node_t n = series_node(text);
    const uint32_t end = string::total_units(n);
    uint32_t p = std::min(series_index(text), end);
    // The new-line mark of the series goes with each copy, as copy keeps it.
    const uint32_t type = cell::type_of(&text) | (text.header & cell_flag::NEW_LINE);
    const uint32_t width = string::width(series::buffer_of(n));
    const Cutter cutter(dlm, width, end - p);
    // One piece after each delimiter, and one before the first. The
    // places of the delimiters are kept (the first ones without a heap
    // allocation), so that the text is scanned once.
    uint32_t found = 0;
    std::array<uint32_t, KEPT> kept;
    std::vector<uint32_t> more;
    {
        const uint8_t* data = series::head_ptr(series::buffer_of(n));
        for (uint32_t q = p; (q = cutter.next(data, q, end)) < end; q += cutter.size()) {
            if (found < KEPT) kept[found] = q;
            else more.push_back(q);
            found++;
        }
    }
    block::make_at(out, static_cast<int32_t>(found + 1));
    for (uint32_t i = 0;; i++) {
        if (p >= end) {
            // The text ends at a delimiter (or is empty): an empty string!.
            add_piece(out, Cell{TYPE_STRING, 0, memory::new_buffer(0, 1)->node, 0});
            break;
        }
        const uint32_t at = i >= found ? end : i < KEPT ? kept[i] : more[i - KEPT];
        add_piece(out, Cell{type, 0, copy_piece(n, p, at - p, width), 0});
        if (at == end) break;
        p = at + cutter.size();
    }
    stack::arg_top = out + 1;
    return out;
}

}  // namespace qel::split_io
