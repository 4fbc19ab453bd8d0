// The JSON encoder behind to-json (see json_routines.hpp).
//
// One walk over the data that writes straight into the result string:
// texts are copied a run of plain characters at a time, escapes written
// where needed; numbers, words and other values are formed or molded by
// their own datatypes into the result. The containers being written are
// kept in a list, so that data holding themselves end the walk instead of
// running for ever.
#include "evaluator/json_routines.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "datatypes/map.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text.hpp"
#include "runtime/actions.hpp"
#include "runtime/context.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"

namespace qel::json_io {

namespace {

// Every character of a text that is written as it is: anything but the
// control characters, the quote, the backslash and the surrogate code
// points (a surrogate standing alone has no UTF-8 form); with ascii, only
// the printable ASCII characters and DEL.
inline bool plain(uint32_t c, bool ascii) {
    if (c < 32 || c == '"' || c == '\\') return false;
    return ascii ? c <= 127 : c < 0xD800 || c > 0xDFFF;
}

class Encoder {
public:
    Encoder(node_t out, const Cell* indent, bool ascii) : out_(out), indent_(indent), ascii_(ascii) {}

    // False when the data hold themselves.
    bool value(const Cell* v) {
        const Cell c = *v;
        switch (cell::type_of(&c)) {
            case TYPE_NONE: latin1("null"); return true;
            case TYPE_LOGIC: latin1(logic_value(c) ? "true" : "false"); return true;
            case TYPE_INTEGER: actions::form(&c, out_, false, 0); return true;
            case TYPE_FLOAT: number(cell::get_double(&c)); return true;
            case TYPE_PERCENT: number(cell::get_double(&c)); return true;
            case TYPE_STRING: text(&c); return true;
            case TYPE_MAP: return map(&c);
            case TYPE_OBJECT: return object(&c);
            default: break;
        }
        const uint32_t t = cell::type_of(&c);
        if (is_block_like(t)) return block(&c);
        // Other texts by their form, anything else by its mold, written as
        // a string.
        Cell* held = stack::push(&shared::none);
        *held = Cell{TYPE_STRING, 0, text::make_buffer(16), 0};
        if (is_any_string(t)) actions::form(&c, series_node(*held), false, 0);
        else actions::mold(&c, series_node(*held), datatype::MoldOptions{}, 0, 0);
        text(held);
        stack::pop_n(1);
        return true;
    }

private:
    node_t out_;
    const Cell* indent_;  // none or a string, on the argument stack
    bool ascii_;
    int32_t level_ = 0;
    // The blocks, maps and objects being written, outermost first, by the
    // node of their buffer or context: one met again inside itself would
    // be written for ever.
    std::vector<node_t> open_;

    void latin1(const char* s) { unicode::append_latin1(out_, s, std::strlen(s)); }

    // Floats keep every digit that tells them apart (form would round
    // them); infinities and NaN have no JSON form.
    void number(double d) {
        if (!(d - d == 0.0)) {
            latin1("null");
            return;
        }
        Cell f{TYPE_FLOAT, 0, 0, 0};
        cell::put_double(&f, d);
        actions::mold(&f, out_, datatype::MoldOptions{}, 0, 0);
    }

    // count units of the text src from index from, whose widest character
    // is top.
    void units(node_t src, uint32_t from, uint32_t count, uint32_t top) {
        if (count == 0) return;
        SeriesBuffer* o = series::buffer_of(out_);
        if (string::append_width(top) > series::unit(o)) o = unicode::ensure_width(out_, top);
        const uint32_t ow = series::unit(o);
        uint8_t* p = series::reserve_bytes(o, count * ow);
        SeriesBuffer* s = series::buffer_of(src);
        const uint32_t sw = series::unit(s);
        const uint8_t* q = series::head_ptr(s) + size_t{from} * sw;
        if (sw == ow) {
            std::memcpy(p, q, size_t{count} * sw);
            return;
        }
        for (uint32_t i = 0; i < count; i++) string::write_unit(p + size_t{i} * ow, ow, string::read_unit(q + size_t{i} * sw, sw));
    }

    void escape(uint32_t c) {
        char buf[16];
        switch (c) {
            case '"': latin1("\\\""); return;
            case '\\': latin1("\\\\"); return;
            case 8: latin1("\\b"); return;
            case 12: latin1("\\f"); return;
            case '\n': latin1("\\n"); return;
            case '\r': latin1("\\r"); return;
            case '\t': latin1("\\t"); return;
            default: break;
        }
        if (c <= 0xFFFF) {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
        } else {
            const uint32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04X\\u%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 1023));
        }
        latin1(buf);
    }

    // A string from its index, quoted, with its escapes.
    void text(const Cell* str) {
        const Cell s = *str;
        const node_t n = series_node(s);
        unicode::append_latin1(out_, "\"", 1);
        uint32_t i = std::min(series_index(s), series::buffer_length(n));
        for (;;) {
            // A run of plain characters, read before anything is appended.
            const SeriesBuffer* b = series::buffer_of(n);
            const uint32_t w = series::unit(b);
            const uint8_t* base = series::head_ptr(const_cast<SeriesBuffer*>(b));
            const uint32_t end = series::buffer_length(n);
            const uint32_t from = i;
            uint32_t top = 0;
            uint32_t c = 0;
            while (i < end && plain(c = string::read_unit(base + size_t{i} * w, w), ascii_)) {
                top = std::max(top, c);
                i++;
            }
            units(n, from, i - from, top);
            if (i >= end) break;
            escape(c);
            i++;
        }
        unicode::append_latin1(out_, "\"", 1);
    }

    bool enter(node_t n) {
        if (std::find(open_.begin(), open_.end(), n) != open_.end()) return false;
        open_.push_back(n);
        return true;
    }

    void repeat_indent() {
        const Cell ind = *indent_;
        const node_t n = series_node(ind);
        for (int32_t k = 0; k < level_; k++) {
            const uint32_t from = std::min(series_index(ind), series::buffer_length(n));
            const uint32_t count = series::buffer_length(n) - from;
            uint32_t top = 0;
            for (uint32_t i = 0; i < count; i++) top = std::max(top, string::char_at(&ind, from + i));
            units(n, from, count, top);
        }
    }

    // Between two members: a comma, and with an indent a line break and
    // the indent of the level.
    void separate() {
        if (cell::type_of(indent_) == TYPE_STRING) {
            latin1(",\n");
            repeat_indent();
        } else {
            latin1(",");
        }
    }

    // After the opening bracket (step 1) or before the closing one (-1).
    void open_or_close(int32_t step) {
        if (cell::type_of(indent_) != TYPE_STRING) return;
        latin1("\n");
        level_ += step;
        repeat_indent();
    }

    // A container's members between its brackets (brackets holds both):
    // none, or each member written by write(i), i from 0 to count - 1,
    // after a separator from the second on. id names the container in the
    // list of those being written. False when the data hold themselves.
    template <typename Write>
    bool join(const Cell* container, node_t id, uint32_t count, const char* brackets, Write&& write) {
        if (count == 0) {
            latin1(brackets);
            return true;
        }
        if (!enter(id)) return false;
        Cell* held = stack::push(container);
        unicode::append_latin1(out_, brackets, 1);
        open_or_close(1);
        for (uint32_t i = 0; i < count; i++) {
            if (i > 0) separate();
            if (!write(i)) return false;
        }
        open_or_close(-1);
        unicode::append_latin1(out_, brackets + 1, 1);
        open_.pop_back();
        stack::arg_top = held;
        return true;
    }

    bool block(const Cell* b) {
        const Cell blk = *b;
        const node_t n = series_node(blk);
        const uint32_t from = std::min(series_index(blk), series::buffer_length(n));
        return join(&blk, n, series::buffer_length(n) - from, "[]", [&](uint32_t i) {
            const Cell item = series::cells_of(n)[from + i];
            return value(&item);
        });
    }

    // A member of an object: its name as a string (a word's name, a
    // string as it is, another key molded), the separator, its value.
    bool member(const Cell* key, const Cell* v) {
        const Cell k = *key;
        const uint32_t t = cell::type_of(&k);
        if (t == TYPE_STRING) {
            text(&k);
        } else {
            Cell* held = stack::push(&shared::none);
            *held = Cell{TYPE_STRING, 0, text::make_buffer(16), 0};
            if (is_any_word(t)) actions::form(&k, series_node(*held), false, 0);
            else actions::mold(&k, series_node(*held), datatype::MoldOptions{}, 0, 0);
            text(held);
            stack::pop_n(1);
        }
        latin1(cell::type_of(indent_) == TYPE_STRING ? ": " : ":");
        return value(v);
    }

    bool map(const Cell* m) {
        const Cell mc = *m;
        const node_t n = series_node(mc);
        uint32_t at = 0;  // the next pair's key in the entry block
        return join(&mc, n, static_cast<uint32_t>(map::count(&mc)), "{}", [&](uint32_t) {
            while (series::cells_of(n)[at + 1].header == 0) at += 2;  // a removed pair
            const Cell k = series::cells_of(n)[at];
            const Cell v = series::cells_of(n)[at + 1];
            at += 2;
            return member(&k, &v);
        });
    }

    bool object(const Cell* o) {
        const Cell oc = *o;
        const node_t ctx = object_context(oc);
        return join(&oc, ctx, context::word_count(ctx), "{}", [&](uint32_t i) {
            Cell k = *context::word_at(ctx, i);
            k.header = TYPE_WORD;
            const Cell v = *context::value_by_index(ctx, i);
            return member(&k, &v);
        });
    }
};

}  // namespace

const Cell* encode_routine(Cell* const* args) {
    const Cell data = *args[0];
    Cell* result = stack::push(&shared::none);
    *result = Cell{TYPE_STRING, 0, text::make_buffer(4000), 0};
    Cell* indent = stack::push(args[1]);
    stack::push(&data);
    Encoder e(series_node(*result), indent, is_truthy(args[2]));
    if (!e.value(&data)) *result = shared::none;
    stack::arg_top = result + 1;
    return result;
}

}  // namespace qel::json_io
