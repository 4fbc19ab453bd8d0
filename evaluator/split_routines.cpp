// The engine of split (see split_routines.hpp).
//
// A piece ends where find would find the delimiter: a char or a string
// matches with letter case folded (the fold of every search of text), a
// bitset by its own members. The delimiter is read once per call into a
// Cutter: for a text of one-byte units, a table of the bytes that match
// (or that may start a match of a string), so that the scan is a memchr
// when one byte value alone matches and a table look-up per byte
// otherwise; wider texts fold unit by unit. Each piece is copied the way
// copy/part copies, the series' type and its new-line mark kept. The block
// of pieces and the position in the text live on the argument stack; each
// piece waits there while the block may grow. Nothing here runs user code,
// so the text and the delimiter do not change while they are cut, but
// their buffers are read again through their nodes after each allocation.
#include "evaluator/split_routines.hpp"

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

const std::array<uint32_t, 256>& folded_bytes() {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; b++) t[b] = string::fold(b);
        return t;
    }();
    return table;
}

class Cutter {
public:
    // dlm: a char!, a string! (from its index) or a bitset! on the
    // argument stack; width: the unit width of the text to cut.
    Cutter(const Cell* dlm, uint32_t width) : dlm_(dlm), width_(width) {
        const uint32_t t = cell::type_of(dlm);
        if (t == TYPE_CHAR) {
            kind_ = Kind::Unit;
            unit_ = string::fold(char_code(*dlm));
        } else if (t == TYPE_BITSET) {
            kind_ = Kind::Set;
        } else {
            kind_ = Kind::Pattern;
            const uint32_t n = string::length(dlm);
            const uint32_t from = series_index(*dlm);
            pattern_.reserve(n);
            for (uint32_t k = 0; k < n; k++) pattern_.push_back(string::fold(string::char_at(dlm, from + k)));
        }
        if (width_ != 1) return;
        const auto& folded = folded_bytes();
        uint32_t count = 0;
        for (uint32_t b = 0; b < 256; b++) {
            const bool hit = kind_ == Kind::Set      ? string::bitset_has(dlm_, b)
                             : kind_ == Kind::Unit   ? folded[b] == unit_
                             : !pattern_.empty() && folded[b] == pattern_[0];
            starts_[b] = hit;
            if (hit) {
                count++;
                only_ = static_cast<int>(b);
            }
        }
        if (count != 1) only_ = -1;
    }

    // Units a delimiter takes.
    uint32_t size() const { return kind_ == Kind::Pattern ? static_cast<uint32_t>(pattern_.size()) : 1; }

    // The start of the first delimiter in units [p, end) of the text at
    // data, or end when there is none.
    uint32_t next(const uint8_t* data, uint32_t p, uint32_t end) const {
        if (kind_ == Kind::Pattern) {
            const auto n = static_cast<uint32_t>(pattern_.size());
            if (n == 0 || end - p < n) return end;
            const uint32_t last = end - n;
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
    Kind kind_ = Kind::Unit;
    uint32_t unit_ = 0;
    std::vector<uint32_t> pattern_;  // folded
    std::array<bool, 256> starts_{};
    int only_ = -1;  // the one byte value in starts_, -1 when not one

    uint32_t unit_at(const uint8_t* data, uint32_t i) const {
        return string::read_unit(data + size_t{i} * width_, width_);
    }

    // Whether the unit c matches the delimiter (a string's first unit).
    bool starts(uint32_t c) const {
        switch (kind_) {
            case Kind::Set: return string::bitset_has(dlm_, c);
            case Kind::Unit: return string::fold(c) == unit_;
            case Kind::Pattern: break;
        }
        return string::fold(c) == pattern_[0];
    }

    // The first unit in [p, end) that may start a delimiter, or end.
    uint32_t first_start(const uint8_t* data, uint32_t p, uint32_t end) const {
        if (p >= end) return end;
        if (width_ == 1) {
            if (only_ >= 0) {
                const void* hit = std::memchr(data + p, only_, end - p);
                return hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data) : end;
            }
            while (p < end && !starts_[data[p]]) p++;
            return p;
        }
        while (p < end && !starts(unit_at(data, p))) p++;
        return p;
    }

    // Whether the units after the first one at p match the rest of the
    // string (which fits before the end).
    bool rest_matches(const uint8_t* data, uint32_t p) const {
        const auto n = static_cast<uint32_t>(pattern_.size());
        if (width_ == 1) {
            const auto& folded = folded_bytes();
            for (uint32_t k = 1; k < n; k++)
                if (folded[data[p + k]] != pattern_[k]) return false;
            return true;
        }
        for (uint32_t k = 1; k < n; k++)
            if (string::fold(unit_at(data, p + k)) != pattern_[k]) return false;
        return true;
    }
};

void append_piece(Cell* out, Cell* piece) {
    if (!block::append_in_room(out, piece)) block::append_copy(out, piece);
}

}  // namespace

const Cell* pieces_routine(Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    block::make_at(out, 8);
    const Cell* dlm = stack::push(args[1]);
    Cell* piece = stack::push(&shared::none);
    const Cell text = *args[0];
    const node_t n = series_node(text);
    const uint32_t end = string::total_units(n);
    // The new-line mark of the series goes with each copy, as copy keeps it.
    const uint32_t type = cell::type_of(&text) | (text.header & cell_flag::NEW_LINE);
    const Cutter cutter(dlm, string::width(series::buffer_of(n)));
    uint32_t p = series_index(text);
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
