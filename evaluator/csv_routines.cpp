// The CSV reader and line writer behind load-csv and to-csv (see
// csv_routines.hpp).
//
// The reader walks the string's own units in place, read again through
// its node after anything that allocates; each value becomes a string as
// soon as its end is known and goes into its row, which lives on the
// argument stack while it grows.
//
// A line ends at CR LF, LF or CR. A value is quoted when it opens with the
// quote character: it runs to the next lone quote character (two of them
// stand for one), and the delimiter, a line end or the end of the text
// must follow. Any other value runs to the delimiter or the line end; a
// character of a delimiter of several characters belongs to the value
// where the whole delimiter does not follow. With trim, blanks may stand
// around the quotes of a quoted value, a value that is not whole as a
// quoted value is read as a plain one, each value is trimmed as trim does,
// and a value that then starts and ends with the quote character loses
// both.
#include "evaluator/csv_routines.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_modify.hpp"
#include "datatypes/text.hpp"
#include "evaluator/native_fns.hpp"
#include "runtime/actions.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/memory.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"

namespace qel::csv_io {

namespace {

// The characters of a delimiter: a char!, or a string from its index.
std::vector<uint32_t> chars_of(const Cell* delimiter) {
    std::vector<uint32_t> d;
    if (cell::type_of(delimiter) == TYPE_CHAR) {
        d.push_back(char_code(*delimiter));
    } else {
        const uint32_t n = series::buffer_length(series_node(*delimiter));
        for (uint32_t i = series_index(*delimiter); i < n; i++) d.push_back(string::char_at(delimiter, i));
    }
    return d;
}

class Reader {
public:
    struct Options {
        bool trim = false;
        bool header = false;
        bool ignore_empty = false;
        bool strict = false;
        bool flat = false;
    };

    Reader(const Cell* text, std::vector<uint32_t> delimiter, uint32_t quote, const Options& options)
        : node_(series_node(*text)), delim_(std::move(delimiter)), quote_(quote), options_(options) {
        end_ = series::buffer_length(node_);
        pos_ = std::min(series_index(*text), end_);
        refresh();
    }

    // Fills result (a block [rows names longest outcome], on the argument
    // stack).
    void read(Cell* result) {
        Cell* rows = stack::push(&shared::none);
        block::make_at(rows, 16);
        Cell* names = stack::push(&shared::none);
        Cell* row = stack::push(&shared::none);
        block::make_at(row, 8);
        Cell* value = stack::push(&shared::none);
        refresh();
        int32_t outcome = 0;
        int32_t row_count = 1;
        uint32_t longest = 0;
        if (options_.header) {
            const bool ok = values(row, value) && line_end(pos_) > 0;
            if (ok) pos_ += line_end(pos_);
            if (ok && pos_ < end_) {
                *names = *row;
                block::make_at(row, static_cast<int32_t>(block::length(names)));
                refresh();
                row_count = 2;
            } else {
                finish(result, rows, names, 0, 0);
                return;
            }
        }
        for (;;) {
            uint32_t p = pos_;
            while (uint32_t n = line_end(p)) p += n;
            if (p >= end_) {
                pos_ = p;
                break;
            }
            if (!values(row, value)) {
                outcome = row_count;
                break;
            }
            if (uint32_t n = line_end(pos_)) {
                pos_ += n;
            } else if (pos_ < end_) {
                outcome = row_count;
                break;
            }
            // The row is done.
            int32_t len = block::length(row);
            if (options_.ignore_empty && len > 0) {
                const Cell last = *block::cell_at(row, static_cast<uint32_t>(len - 1));
                if (string::length(&last) == 0) block::set_tail_index(row, static_cast<uint32_t>(--len));
            }
            if (longest == 0) longest = static_cast<uint32_t>(len);
            if (options_.strict && longest != static_cast<uint32_t>(len)) {
                outcome = -1;
                break;
            }
            longest = std::max(longest, static_cast<uint32_t>(len));
            if (options_.flat) {
                for (int32_t i = 0; i < len; i++) {
                    const Cell v = *block::cell_at(row, static_cast<uint32_t>(i));
                    block::append_copy(rows, &v);
                }
                block::set_tail_index(row, 0);
            } else {
                block::append_copy(rows, row);
                block::make_at(row, std::max<int32_t>(len, 1));
            }
            refresh();
            row_count++;
        }
        finish(result, rows, names, longest, outcome);
    }

private:
    node_t node_;
    std::vector<uint32_t> delim_;
    uint32_t quote_;
    Options options_;
    uint32_t end_ = 0;
    uint32_t pos_ = 0;
    const uint8_t* base_ = nullptr;
    uint32_t width_ = 1;
    // The text of a quoted value, its doubled quotes made single.
    std::vector<uint32_t> quoted_;

    void refresh() {
        SeriesBuffer* s = series::buffer_of(node_);
        base_ = series::head_ptr(s);
        width_ = series::unit(s);
    }

    uint32_t at(uint32_t i) const { return string::read_unit(base_ + size_t{i} * width_, width_); }

    void finish(Cell* result, Cell* rows, Cell* names, uint32_t longest, int32_t outcome) {
        block::make_at(result, 4);
        block::append_copy(result, rows);
        block::append_copy(result, names);
        const Cell l{TYPE_INTEGER, 0, longest, 0};
        block::append_copy(result, &l);
        const Cell o{TYPE_INTEGER, 0, static_cast<uint32_t>(outcome), 0};
        block::append_copy(result, &o);
    }

    // The units a line end takes at p: CR LF, LF or CR; 0 when none.
    uint32_t line_end(uint32_t p) const {
        if (p >= end_) return 0;
        const uint32_t c = at(p);
        if (c == '\n') return 1;
        if (c != '\r') return 0;
        return p + 1 < end_ && at(p + 1) == '\n' ? 2 : 1;
    }

    bool delimiter_at(uint32_t p) const {
        if (p + delim_.size() > end_) return false;
        for (size_t k = 0; k < delim_.size(); k++)
            if (at(p + static_cast<uint32_t>(k)) != delim_[k]) return false;
        return true;
    }

    // Whether the value that ended at p is whole: the delimiter, a line
    // end or the end of the text follows.
    bool ends_value(uint32_t p) const { return p >= end_ || delimiter_at(p) || line_end(p) > 0; }

    // Blanks around a quoted value that trim drops: space and tab, unless
    // the delimiter holds them.
    bool outer_blank(uint32_t c) const {
        return (c == ' ' || c == '\t') && std::find(delim_.begin(), delim_.end(), c) == delim_.end();
    }

    // A plain value from p: its end.
    uint32_t plain_end(uint32_t p) const {
        while (p < end_ && !line_end(p) && !delimiter_at(p)) p++;
        return p;
    }

    // A quoted value whose opening quote is at p: the position after its
    // closing quote, its text in quoted_; 0 when it is not closed.
    uint32_t quoted_end(uint32_t p) {
        quoted_.clear();
        p++;
        for (;;) {
            while (p < end_ && at(p) != quote_) quoted_.push_back(at(p++));
            if (p + 1 < end_ && at(p + 1) == quote_) {
                quoted_.push_back(quote_);
                p += 2;
                continue;
            }
            break;
        }
        if (p >= end_) return 0;
        return p + 1;
    }

    // A new string of units [from, to) of the text in out.
    void make_plain(Cell* out, uint32_t from, uint32_t to) {
        uint32_t top = 0;
        for (uint32_t i = from; i < to; i++) top = std::max(top, at(i));
        const uint32_t length = to - from;
        const uint32_t width = string::append_width(top);
        SeriesBuffer* s = memory::new_buffer(std::max(length, 1u), width);
        *out = Cell{TYPE_STRING, 0, s->node, 0};
        refresh();
        uint8_t* dst = series::head_ptr(s);
        if (width == width_) std::memcpy(dst, base_ + size_t{from} * width_, size_t{length} * width);
        else
            for (uint32_t i = 0; i < length; i++) string::write_unit(dst + size_t{i} * width, width, at(from + i));
        s->tail = s->head + length * width;
    }

    void make_quoted(Cell* out) {
        uint32_t top = 0;
        for (const uint32_t c : quoted_) top = std::max(top, c);
        const uint32_t length = static_cast<uint32_t>(quoted_.size());
        const uint32_t width = string::append_width(top);
        SeriesBuffer* s = memory::new_buffer(std::max(length, 1u), width);
        *out = Cell{TYPE_STRING, 0, s->node, 0};
        refresh();
        uint8_t* dst = series::head_ptr(s);
        for (uint32_t i = 0; i < length; i++) string::write_unit(dst + size_t{i} * width, width, quoted_[i]);
        s->tail = s->head + length * width;
    }

    // One value from pos_ into value, then appended to row; false when the
    // text there is no value.
    bool one_value(Cell* row, Cell* value) {
        bool done = false;
        if (pos_ < end_ && at(pos_) == quote_) {
            const uint32_t q = quoted_end(pos_);
            if (q && ends_value(q)) {
                make_quoted(value);
                pos_ = q;
                done = true;
            }
        }
        if (!done && options_.trim) {
            uint32_t p = pos_;
            while (p < end_ && outer_blank(at(p))) p++;
            if (p < end_ && at(p) == quote_) {
                uint32_t q = quoted_end(p);
                if (q) {
                    while (q < end_ && outer_blank(at(q))) q++;
                    if (ends_value(q)) {
                        make_quoted(value);
                        pos_ = q;
                        done = true;
                    }
                }
            }
            if (!done) {
                const uint32_t e = plain_end(pos_);
                make_plain(value, pos_, e);
                pos_ = e;
                done = true;
            }
        }
        if (!done) {
            if (pos_ < end_ && at(pos_) == quote_) return false;
            const uint32_t e = plain_end(pos_);
            make_plain(value, pos_, e);
            pos_ = e;
        }
        if (options_.trim) trim_value(value);
        if (!block::append_in_room(row, value)) block::append_copy(row, value);
        refresh();
        return true;
    }

    // trim's own trimming; then quotes at both ends go.
    void trim_value(Cell* value) {
        string::trim(value, datatype::TrimOptions{});
        const uint32_t n = string::length(value);
        if (n > 1 && string::char_at(value, 0) == quote_ && string::char_at(value, n - 1) == quote_) {
            Cell* whole = stack::push(value);
            const node_t inner = memory::new_buffer(n - 2 > 0 ? n - 2 : 1, 1)->node;
            *value = Cell{TYPE_STRING, 0, inner, 0};
            for (uint32_t i = 1; i + 1 < n; i++) string::append_char(inner, string::char_at(whole, i));
            stack::pop_n(1);
        }
        refresh();
    }

    // The values of a line into row; false when the first one is no value
    // (a later one that is not stops the line before its delimiter).
    bool values(Cell* row, Cell* value) {
        if (!one_value(row, value)) return false;
        while (delimiter_at(pos_)) {
            const uint32_t before = pos_;
            pos_ += static_cast<uint32_t>(delim_.size());
            if (!one_value(row, value)) {
                pos_ = before;
                break;
            }
        }
        return true;
    }
};

// A value's text as escape-value writes it into out: quoted when needed.
void append_value(node_t out, const Cell* v, const std::vector<uint32_t>& delim, uint32_t quote) {
    const Cell value = *v;
    Cell* text = stack::push(&shared::none);
    if (cell::type_of(&value) == TYPE_STRING) {
        *text = value;
    } else {
        *text = Cell{TYPE_STRING, 0, text::make_buffer(16), 0};
        actions::form(&value, series_node(*text), false, 0);
    }
    const node_t n = series_node(*text);
    const uint32_t from = std::min(series_index(*text), series::buffer_length(n));
    const uint32_t to = series::buffer_length(n);
    bool quoted = false;
    for (uint32_t i = from; i < to && !quoted; i++) {
        const uint32_t c = string::char_at(text, i);
        quoted = c == ' ' || c == '\n' || c == '\r' || c == quote || std::find(delim.begin(), delim.end(), c) != delim.end();
    }
    if (quoted) unicode::append_codepoint(out, quote);
    if (!quoted) {
        const Cell target{TYPE_STRING, 0, out, 0};
        Cell source = *text;
        series_index(source) = from;
        string::concatenate(&target, &source, -1, 0, false, string::APPEND);
    } else {
        for (uint32_t i = from; i < to; i++) {
            const uint32_t c = string::char_at(text, i);
            unicode::append_codepoint(out, c);
            if (c == quote) unicode::append_codepoint(out, quote);
        }
        unicode::append_codepoint(out, quote);
    }
    stack::pop_n(1);
}

}  // namespace

const Cell* split_routine(Cell* const* args) {
    if (cell::type_of(args[0]) != TYPE_STRING) natives::expect_arg("csv-split", args[0], "text");
    const Cell text = *args[0];
    Reader::Options o;
    o.trim = is_truthy(args[3]);
    o.header = is_truthy(args[4]);
    o.ignore_empty = is_truthy(args[5]);
    o.strict = is_truthy(args[6]);
    o.flat = is_truthy(args[7]);
    Cell* result = stack::push(&shared::none);
    Reader r(&text, chars_of(args[1]), char_code(*args[2]), o);
    r.read(result);
    stack::arg_top = result + 1;
    return result;
}

const Cell* line_routine(Cell* const* args) {
    const Cell out = *args[0];
    const Cell row = *args[1];
    const std::vector<uint32_t> delim = chars_of(args[2]);
    const uint32_t quote = char_code(*args[3]);
    Cell* held = stack::push(&out);
    stack::push(&row);
    const node_t o = series_node(out);
    const uint32_t start = series::buffer_length(o);
    const node_t r = series_node(row);
    const uint32_t from = series_index(row);
    for (uint32_t i = from; i < series::buffer_length(r); i++) {
        if (i > from)
            for (const uint32_t c : delim) unicode::append_codepoint(o, c);
        const Cell v = series::cells_of(r)[i];
        append_value(o, &v, delim, quote);
    }
    // A lone empty value: an empty line would read back as no row at all.
    if (from + 1 == series::buffer_length(r) && series::buffer_length(o) == start) {
        unicode::append_codepoint(o, quote);
        unicode::append_codepoint(o, quote);
    }
    unicode::append_codepoint(o, '\n');
    stack::arg_top = held;
    return args[0];
}

}  // namespace qel::csv_io
