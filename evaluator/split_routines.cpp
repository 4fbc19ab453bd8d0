// The engine of split (see split_routines.hpp).
//
// A piece ends where find would find the delimiter: a char or a string
// matches with letter case folded (the fold of every search of text), a
// bitset by its own members. The delimiter is read once per call into a
// Cutter. On text of one-byte units the scan is a memchr where one byte
// value alone may start a match. Otherwise a long text gets a table of
// the bytes that may, and a short one (split is called on many short
// lines, which are not worth the table) has its bytes folded through a
// table made once; wider texts fold unit by unit. Each piece is copied the way
// copy/part copies, the series' type and its new-line mark kept. The block
// of pieces and the position in the text live on the argument stack; each
// piece waits there while the block may grow. Nothing here runs user code,
// so the text and the delimiter do not change while they are cut, but
// their buffers are read again through their nodes after each allocation.
#include "evaluator/split_routines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_search.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"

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
            size_ = string::length(dlm);
            if (size_ > SHORT_PATTERN) long_pattern_.resize(size_);
            uint32_t* units = pattern();
            const uint32_t from = series_index(*dlm);
            for (uint32_t k = 0; k < size_; k++) units[k] = string::fold(string::char_at(dlm, from + k));
            if (size_) unit_ = units[0];
        }
        if (width_ != 1) return;
        if (length >= TABLE_FROM) {
            make_table();
        } else if (kind_ != Kind::Set) {
            // A char (a string's first one) that no other byte folds
            // alike is found by memchr.
            uint32_t c = 256;
            if (kind_ == Kind::Unit) c = char_code(*dlm);
            else if (size_) c = string::char_at(dlm, series_index(*dlm));
            if (c < 256 && folds_.sharing[c] == 1) only_ = static_cast<int>(c);
        }
    }

    // Units a delimiter takes.
    uint32_t size() const { return size_; }

    // The start of the first delimiter in units [p, end) of the text at
    // data, or end when there is none.
    uint32_t next(const uint8_t* data, uint32_t p, uint32_t end) const {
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
    uint32_t size_ = 1;
    // A string's units folded: short ones here, long ones in long_pattern_.
    std::array<uint32_t, SHORT_PATTERN> short_pattern_{};
    std::vector<uint32_t> long_pattern_;
    bool has_table_ = false;
    std::array<bool, 256> starts_{};
    int only_ = -1;  // the one byte value that may start a match, -1 when not one

    uint32_t* pattern() { return size_ > SHORT_PATTERN ? long_pattern_.data() : short_pattern_.data(); }
    const uint32_t* pattern() const {
        return size_ > SHORT_PATTERN ? long_pattern_.data() : short_pattern_.data();
    }

    void make_table() {
        has_table_ = true;
        uint32_t count = 0;
        for (uint32_t b = 0; b < 256; b++) {
            starts_[b] = starts(b);
            if (starts_[b]) {
                count++;
                only_ = static_cast<int>(b);
            }
        }
        if (count != 1) only_ = -1;
    }

    uint32_t unit_at(const uint8_t* data, uint32_t i) const {
        return string::read_unit(data + size_t{i} * width_, width_);
    }
    uint32_t fold(uint32_t c) const { return width_ == 1 ? folds_.fold[c] : string::fold(c); }

    // Whether the unit c matches the delimiter (a string's first unit).
    bool starts(uint32_t c) const {
        return kind_ == Kind::Set ? string::bitset_has(dlm_, c) : fold(c) == unit_;
    }

    // The first unit in [p, end) that may start a delimiter, or end.
    uint32_t first_start(const uint8_t* data, uint32_t p, uint32_t end) const {
        if (p >= end) return end;
        if (only_ >= 0) {
            const void* hit = std::memchr(data + p, only_, end - p);
            return hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data) : end;
        }
        if (has_table_) {
            while (p < end && !starts_[data[p]]) p++;
            return p;
        }
        if (width_ == 1 && kind_ != Kind::Set) {
            while (p < end && folds_.fold[data[p]] != unit_) p++;
            return p;
        }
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

void append_piece(Cell* out, Cell* piece) {
    if (!block::append_in_room(out, piece)) block::append_copy(out, piece);
}

}  // namespace

// From this many units on, the delimiters are counted before the block of
// pieces is made, so that it is made at its size: a long text has many
// pieces, and a block grown by doubling would copy them and leave its old
// buffers behind.
constexpr uint32_t COUNT_FROM = 512;

const Cell* pieces_routine(Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    const Cell* dlm = stack::push(args[1]);
    Cell* piece = stack::push(&shared::none);
    const Cell text = *args[0];
    const node_t n = series_node(text);
    const uint32_t end = string::total_units(n);
    uint32_t p = std::min(series_index(text), end);
    // The new-line mark of the series goes with each copy, as copy keeps it.
    const uint32_t type = cell::type_of(&text) | (text.header & cell_flag::NEW_LINE);
    const Cutter cutter(dlm, string::width(series::buffer_of(n)), end - p);
    uint32_t pieces = 8;
    if (end - p >= COUNT_FROM) {
        // One piece after each delimiter, and one before the first.
        pieces = 1;
        const uint8_t* data = series::head_ptr(series::buffer_of(n));
        for (uint32_t q = p; (q = cutter.next(data, q, end)) < end; q += cutter.size()) pieces++;
    }
    block::make_at(out, static_cast<int32_t>(pieces));
    for (;;) {
        if (p >= end) {
            string::make_at(piece, 16);
            append_piece(out, piece);
            break;
        }
        const uint32_t at = cutter.next(series::head_ptr(series::buffer_of(n)), p, end);
        *piece = Cell{type, 0, series::copy_part(n, p, at - p), 0};
        append_piece(out, piece);
        if (at == end) break;
        p = at + cutter.size();
    }
    stack::arg_top = out + 1;
    return out;
}

}  // namespace qel::split_io
