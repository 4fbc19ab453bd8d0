// Text metrics of the text-mode back end (see text_metrics.hpp).
#include "view/terminal/text_metrics.hpp"

#include <algorithm>
#include <memory>

#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "datatypes/point.hpp"
#include "datatypes/string.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/render.hpp"

namespace qel::tui {

namespace {

// Whether the value is a word naming the symbol of the given name, in any
// spelling.
bool is_word_named(const qel::Cell& value, const char* name) {
    if (cell::type_of(&value) != TYPE_WORD) return false;
    return symbol_named(static_cast<uint32_t>(symbol::canonical(word_symbol(value))), name);
}

// The field of an object of at least count fields, copied; none otherwise.
qel::Cell field_of(const qel::Cell* object, uint32_t count, uint32_t position) {
    if (cell::type_of(object) != TYPE_OBJECT || object::field_count(object) < count) return shared::none;
    return *face_field(object, position);
}

}  // namespace

TextSize measure_text(const qel::Cell* string, int32_t max_width, bool escapes) {
    TextSize size{0, 1};
    if (cell::type_of(string) != TYPE_STRING) return size;
    const uint32_t head = series_index(string);
    const uint32_t end = head + string::length(string);
    int32_t run = 0;
    SgrState scratch;
    for (uint32_t i = head; i < end;) {
        const uint32_t cp = string::char_at(string, i);
        if (cp == '\n') {
            size.lines++;
            if (run > size.width) size.width = run;
            run = 0;
            i++;
            continue;
        }
        if (escapes && cp == 0x1B) {
            const int consumed = apply_csi(string, i, scratch);
            if (consumed > 0) {
                i += static_cast<uint32_t>(consumed);
                continue;
            }
        }
        const int32_t w = char_width(cp);
        if (max_width > 0 && run + w > max_width) {
            // The character starts the next line, unless nothing fits
            // before it: then no line can hold it.
            size.lines++;
            if (run > size.width) size.width = run;
            if (run < 1) return size;
            run = 0;
            continue;
        }
        run += w;
        i++;
    }
    if (run > size.width) size.width = run;
    return size;
}

uint32_t para_bits(const qel::Cell* para) {
    const qel::Cell align = field_of(para, para_field::COUNT, para_field::ALIGN);
    const qel::Cell v_align = field_of(para, para_field::COUNT, para_field::V_ALIGN);
    const qel::Cell wrap = field_of(para, para_field::COUNT, para_field::WRAP);
    uint32_t bits = 0;
    if (is_word_named(align, "right")) bits |= para_bit::RIGHT;
    else if (is_word_named(align, "center")) bits |= para_bit::CENTER;
    if (is_word_named(v_align, "middle")) bits |= para_bit::MIDDLE;
    else if (is_word_named(v_align, "bottom")) bits |= para_bit::BOTTOM;
    if (cell::type_of(&wrap) == TYPE_LOGIC && logic_value(wrap) != 0) bits |= para_bit::WRAP;
    return bits;
}

uint32_t font_color(const qel::Cell* font) {
    const qel::Cell color = field_of(font, font_field::COUNT, font_field::COLOR);
    if (cell::type_of(&color) != TYPE_TUPLE) return 0;
    return rgb_to_256(tuple_color(&color));
}

void get_text_size(const qel::Cell* string, qel::Cell* out) {
    const TextSize size = measure_text(string, 0);
    *out = shared::none;
    point::make2_at(out, size.width, size.lines);
}

namespace {

// Raises err_code with a copy of the value, kept on the argument stack
// while the error is made.
[[noreturn]] void raise_with(int err_code, const qel::Cell& value) {
    const qel::Cell* kept = stack::push(&value);
    err::raise(err_code, kept);
}

void set_integer(qel::Cell* out, int64_t v) {
    v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
    *out = qel::Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(static_cast<int32_t>(v)), 0};
}

// A text laid out the way the painter wraps it: a line feed ends a line,
// and a character that would take its line past the limit starts the
// next one. Column and line are those of the next character once place()
// has answered true.
class Layout {
public:
    Layout(const qel::Cell& text, int64_t limit) : text_(text), limit_(limit) {
        if (cell::type_of(&text) != TYPE_STRING) return;
        at_ = series_index(text);
        end_ = at_ + string::length(&text);
    }

    // Places the next character, moving it to a new line when it does not
    // fit on this one. False at the end of the text, and for a character
    // wider than the limit, which no line holds: the layout ends there (at
    // the start of a line).
    bool place() {
        if (at_ >= end_) return false;
        cp_ = string::char_at(&text_, at_);
        width_ = cp_ == '\n' ? 0 : char_width(cp_);
        if (column_ + width_ <= limit_) return true;
        if (column_ > 0) {
            line_++;
            column_ = 0;
        }
        return width_ <= limit_;
    }
    // Steps over the character placed.
    void advance() {
        at_++;
        if (cp_ == '\n') {
            line_++;
            column_ = 0;
        } else {
            column_ += width_;
        }
    }

    uint32_t code_point() const { return cp_; }
    int64_t column() const { return column_; }
    int64_t line() const { return line_; }
    bool at_end() const { return at_ >= end_; }

private:
    const qel::Cell text_;
    const int64_t limit_;
    uint32_t at_ = 0, end_ = 0;
    uint32_t cp_ = 0;
    int64_t width_ = 0;
    int64_t column_ = 0, line_ = 0;
};

// Where character p (from 1; below 1 counts as 1) starts; past the text,
// where a character after the last would start.
void caret_place(Layout& layout, int64_t p, int64_t& column, int64_t& line) {
    for (int64_t k = 1; layout.place(); k++) {
        if (k >= p) break;
        layout.advance();
    }
    column = layout.column();
    line = layout.line();
}

// The index (from 1) of the character at (x, y): the characters before
// line y are passed over, then those of line y that start left of x; a
// line feed ends line y uncounted. Answers through reached_end whether
// every character was passed over.
int64_t index_at(Layout& layout, double x, int64_t y, bool& reached_end) {
    int64_t index = 1;
    bool placed = layout.place();
    while (placed && layout.line() < y) {
        layout.advance();
        index++;
        placed = layout.place();
    }
    const int64_t line = layout.line();
    while (placed && layout.line() == line && layout.code_point() != '\n' &&
           static_cast<double>(layout.column()) < x) {
        layout.advance();
        index++;
        placed = layout.place();
    }
    reached_end = layout.at_end();
    return index;
}

// The width a face's text wraps at: its size's width when that is above
// 0, else no limit.
int64_t width_limit(const qel::Cell* face) {
    qel::Cell size = *face_field(face, facet::SIZE);
    pair_to_point(&size);
    const int64_t width = cell::type_of(&size) == TYPE_POINT2D ? truncate_coordinate(point_coord(&size, 0)) : 0;
    return width > 0 ? width : INT64_MAX;
}

}  // namespace

void text_box_metrics(const qel::Cell* face, const qel::Cell* value, int32_t code, qel::Cell* out) {
    const qel::Cell text = *face_field(face, facet::TEXT);
    const int64_t limit = width_limit(face);
    Layout layout(text, limit);
    *out = shared::none;
    switch (code) {
        case metrics_query::CARET_TO_OFFSET:
        case metrics_query::CARET_TO_OFFSET_LOWER: {
            if (cell::type_of(value) != TYPE_INTEGER) raise_with(err::INVALID_ARG, *value);
            int64_t column = 0, line = 0;
            caret_place(layout, integer_value(value), column, line);
            if (code == metrics_query::CARET_TO_OFFSET_LOWER) line++;
            point::make2_at(out, static_cast<double>(column), static_cast<double>(line));
            return;
        }
        case metrics_query::OFFSET_TO_CARET:
        case metrics_query::OFFSET_TO_CHAR: {
            qel::Cell point = *value;
            pair_to_point(&point);
            if (cell::type_of(&point) != TYPE_POINT2D) raise_with(err::INVALID_ARG, *value);
            bool reached_end = false;
            int64_t index =
                index_at(layout, point_coord(&point, 0), truncate_coordinate(point_coord(&point, 1)), reached_end);
            // Past the whole text a character index names the last one.
            if (code == metrics_query::OFFSET_TO_CHAR && reached_end) index--;
            set_integer(out, index);
            return;
        }
        case metrics_query::LINE_HEIGHT:
            integer::make_float(out, 1.0);
            return;
        case metrics_query::SIZE_TEXT:
        case metrics_query::LINE_COUNT: {
            const int32_t max_width = limit > INT32_MAX ? 0 : static_cast<int32_t>(limit);
            const TextSize size = measure_text(&text, max_width);
            if (code == metrics_query::LINE_COUNT) set_integer(out, size.lines);
            else point::make2_at(out, size.width, size.lines);
            return;
        }
        default: {
            const qel::Cell code_value{TYPE_INTEGER, 0, static_cast<uint32_t>(code), 0};
            raise_with(err::INVALID_ARG, code_value);
        }
    }
}

int32_t make_font_handle(const qel::Cell*) { return 0; }

void update_font(const qel::Cell* font, int32_t kind) {
    switch (kind) {
        case font_field::NAME:
        case font_field::SIZE:
        case font_field::STYLE:
        case font_field::ANGLE:
        case font_field::ANTI_ALIAS:
            free_font(font);
            break;
        default:
            break;
    }
}

// ---- rich text ---------------------------------------------------------------

namespace {

// A rich-text widget's own data: its cells, empty for none.
struct RichTextData : KindData {
    std::vector<TuiCell> cells;
};

RichTextData* rich_data(const Widget* w) { return dynamic_cast<RichTextData*>(w->kind_data.get()); }

// The 16-bit units a code point takes.
uint32_t units_of(uint32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// Maps character offsets of a text (from its position) to offsets in its
// cells: each character above U+FFFF before an offset moves it on by one.
// Offsets before the text and past it move by what lies before them.
class UnitMap {
public:
    explicit UnitMap(const qel::Cell& text) {
        if (cell::type_of(&text) != TYPE_STRING) return;
        const uint32_t head = series_index(text);
        const uint32_t n = string::length(&text);
        uint32_t i = 0;
        while (i < n && units_of(string::char_at(&text, head + i)) == 1) i++;
        if (i == n) return;  // the common case: one cell per character
        before_.assign(static_cast<size_t>(n) + 1, 0);
        for (; i < n; i++) before_[i + 1] = before_[i] + units_of(string::char_at(&text, head + i)) - 1;
    }
    int64_t operator()(int64_t offset) const {
        if (before_.empty() || offset <= 0) return offset;
        const size_t at = std::min<size_t>(static_cast<size_t>(std::min<int64_t>(offset, INT32_MAX)), before_.size() - 1);
        return offset + before_[at];
    }

private:
    std::vector<uint32_t> before_;  // before_[k]: characters above U+FFFF among the first k; empty for none
};

// The current range of apply_rich_data, in cells: [start, end), clipped.
struct Range {
    int64_t start = 0;
    int64_t end = 0;
};

template <typename Change>
void for_range(std::vector<TuiCell>& cells, const Range& range, Change change) {
    const int64_t first = std::max<int64_t>(range.start, 0);
    const int64_t last = std::min<int64_t>(range.end, static_cast<int64_t>(cells.size()));
    for (int64_t i = first; i < last; i++) change(cells[static_cast<size_t>(i)]);
}

void rich_draw(Widget* w, int column, int row) { render_face(column, row, w, 0); }

}  // namespace

void apply_rich_data(std::vector<TuiCell>& cells, const qel::Cell* data, const qel::Cell* text) {
    if (cell::type_of(data) != TYPE_BLOCK) return;
    const qel::Cell block = *data;
    const node_t node = series_node(block);
    const UnitMap unit(*text);
    Range range;
    // The block is read afresh at every value: nothing here changes it,
    // but its length is never taken for granted.
    auto value_at = [&](uint32_t i, qel::Cell& out) {
        if (i >= series::cell_count(node)) return false;
        out = series::cells_of(node)[i];
        return true;
    };
    qel::Cell v;
    for (uint32_t i = series_index(block); value_at(i, v); i++) {
        switch (cell::type_of(&v)) {
            case TYPE_PAIR: {
                const int64_t start = static_cast<int64_t>(pair_x(&v)) - 1;
                const int64_t length = pair_y(&v);
                range.start = unit(start);
                range.end = length > 0 ? unit(start + length) : range.start;
                continue;
            }
            case TYPE_TUPLE: {
                const uint32_t color = rgb_to_256(tuple_color(&v));
                for_range(cells, range, [color](TuiCell& c) { c.foreground = color; });
                continue;
            }
            case TYPE_STRING:
            case TYPE_INTEGER:
            case TYPE_FLOAT:
                continue;
            case TYPE_WORD:
                break;
            default:
                raise_with(err::DRAW_INVALID, v);
        }
        if (is_word_named(v, "backdrop")) {
            qel::Cell color;
            if (!value_at(i + 1, color)) raise_with(err::DRAW_INVALID, v);
            qel::Cell resolved = color;
            if (cell::type_of(&color) == TYPE_WORD && word_context(color) != 0) resolved = *word::get(&color);
            if (cell::type_of(&resolved) != TYPE_TUPLE) raise_with(err::DRAW_INVALID, color);
            const uint32_t background = rgb_to_256(tuple_color(&resolved));
            for_range(cells, range, [background](TuiCell& c) { c.background = background; });
            i++;
            continue;
        }
        uint32_t bit = 0;
        bool decorated = true;  // a tuple and a lit-word may follow
        if (is_word_named(v, "bold")) {
            bit = style::BOLD;
            decorated = false;
        } else if (is_word_named(v, "italic")) {
            bit = style::ITALIC;
            decorated = false;
        } else if (is_word_named(v, "underline")) {
            bit = style::UNDERLINE;
        } else if (is_word_named(v, "strike")) {
            bit = style::STRIKE;
        } else if (!is_word_named(v, "border")) {
            raise_with(err::DRAW_INVALID, v);
        }
        for_range(cells, range, [bit](TuiCell& c) { c.style |= bit; });
        if (!decorated) continue;
        qel::Cell next;
        if (value_at(i + 1, next) && cell::type_of(&next) == TYPE_TUPLE) i++;
        if (value_at(i + 1, next) && cell::type_of(&next) == TYPE_LIT_WORD) i++;
    }
}

void build_rich_cells(Widget* w) {
    auto* rich = rich_data(w);
    if (!rich) return;
    const qel::Cell text = *face_field(&w->face, facet::TEXT);
    if (cell::type_of(&text) != TYPE_STRING) return;
    const qel::Cell data = *face_field(&w->face, facet::DATA);
    const uint32_t head = series_index(text);
    const uint32_t n = string::length(&text);
    if (n == 0 || cell::type_of(&data) != TYPE_BLOCK) {
        // Cells kept from another text or data would show what is gone.
        std::vector<TuiCell>().swap(rich->cells);
        return;
    }
    uint32_t background = 0;
    const qel::Cell color = *face_field(&w->face, facet::COLOR);
    if (cell::type_of(&color) == TYPE_TUPLE && (tuple_length(&color) == 3 || tuple_length(&color) == 4))
        background = rgb_to_256(tuple_color(&color));
    std::vector<TuiCell>& cells = rich->cells;
    cells.clear();
    cells.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t cp = string::char_at(&text, head + i);
        cells.push_back(TuiCell{cp, background, 0, 0});
        if (units_of(cp) == 2) cells.push_back(TuiCell{0, background, 0, 0});
    }
    apply_rich_data(cells, &data, &text);
}

void set_up_rich_text(Widget* w) {
    w->kind_data = std::make_unique<RichTextData>();
    w->update = build_rich_cells;
    w->draw = rich_draw;
    build_rich_cells(w);
}

const std::vector<TuiCell>* rich_text_cells(const Widget* w) {
    const RichTextData* rich = rich_data(w);
    return rich && !rich->cells.empty() ? &rich->cells : nullptr;
}

}  // namespace qel::tui
