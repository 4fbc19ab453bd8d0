// The draw dialect in a text terminal (see draw.hpp): the command reader,
// the argument grammars, and the painters of boxes, lines, triangles,
// ellipses and text into the cell buffer.
//
// A block is read through a Reader that keeps the block on the argument
// stack (the collector sees it there, and rewrites its node when nodes are
// renumbered) and reads every value again through the node, bounded by the
// series' current tail: nothing breaks when the block changes or moves
// while it is drawn. Coordinates are 64-bit from the start, so that no
// sum or product of them overflows, and every painter walks only the
// cells inside the clip rectangle or the buffer, however large its shape.
#include "view/terminal/draw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "datatypes/system_object.hpp"
#include "runtime/context.hpp"
#include "runtime/cycles.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/text_metrics.hpp"

namespace qel::tui::draw {

namespace {

using i64 = int64_t;

// The glyphs: points of lines and outlines, and the corners and sides of
// a box.
constexpr uint32_t FULL_BLOCK = 0x2588;
constexpr uint32_t TOP_LEFT = 0x250C, TOP_RIGHT = 0x2510, BOTTOM_LEFT = 0x2514, BOTTOM_RIGHT = 0x2518;
constexpr uint32_t VERTICAL = 0x2502, HORIZONTAL = 0x2500;

// Radii up to this many cells are drawn by the error-term walk over the
// outline, whose terms then stay far inside 64 bits; larger ellipses are
// drawn row by row inside the clip.
constexpr i64 WALK_RADIUS_LIMIT = 4096;

// Thrown by an error while system/view/silent? is true: the evaluation of
// the whole draw block ends quietly. Never leaves this file.
struct Quiet {};

// The commands, in the order their names are compared.
enum class Command : int {
    Pen, FillPen, Box, Line, LineWidth, LineJoin, LineCap, LinePattern, Triangle, Polygon, Circle, Ellipse,
    AntiAlias, Font, Text, Arc, Curve, Spline, Image, Shadow, Clip, Shape, Rotate, Scale, Translate, Skew,
    Transform, Push, Matrix, ResetMatrix, InvertMatrix, None
};
constexpr const char* COMMAND_NAMES[] = {
    "pen",    "fill-pen", "box",   "line",   "line-width", "line-join", "line-cap",  "line-pattern",
    "triangle", "polygon", "circle", "ellipse", "anti-alias", "font",   "text",      "arc",
    "curve",  "spline",   "image", "shadow", "clip",       "shape",     "rotate",    "scale",
    "translate", "skew",  "transform", "push", "matrix",   "reset-matrix", "invert-matrix"};
static_assert(sizeof COMMAND_NAMES / sizeof COMMAND_NAMES[0] == static_cast<size_t>(Command::None));

const Cell END{TYPE_UNSET, 0, 0, 0};

uint32_t type_of(const Cell& v) { return cell::type_of(&v); }

// Whether the value is a word! (or, with lit, a lit-word! too) spelled as
// the name, in any letter case.
bool is_named(const Cell& v, const char* name, bool lit = false) {
    const uint32_t t = type_of(v);
    if (t != TYPE_WORD && !(lit && t == TYPE_LIT_WORD)) return false;
    return symbol_named(static_cast<uint32_t>(symbol::canonical(word_symbol(v))), name);
}

Command command_of(const Cell& v) {
    const uint32_t sym = static_cast<uint32_t>(symbol::canonical(word_symbol(v)));
    for (size_t i = 0; i < static_cast<size_t>(Command::None); i++)
        if (symbol_named(sym, COMMAND_NAMES[i])) return static_cast<Command>(i);
    return Command::None;
}

// The value a word refers to, copied; unset when it refers to none.
// Raises nothing and allocates nothing.
Cell word_value(const Cell& w) {
    if (type_of(w) != TYPE_WORD) return END;
    const node_t ctx = word_context(w);
    if (ctx == 0) return END;
    int32_t index = word_index(w);
    if (index < 0) {
        index = context::find_symbol(ctx, word_symbol(w), false);
        if (index < 0) index = context::find_symbol(ctx, word_symbol(w), true);
        if (index < 0) return END;
    }
    const Cell* slot = context::slot_at(ctx, static_cast<uint32_t>(index));
    return slot != nullptr ? *slot : END;
}

// The value itself, or the value of the word it is.
Cell resolved(const Cell& v) { return type_of(v) == TYPE_WORD ? word_value(v) : v; }

bool is_point(const Cell& v) { return type_of(v) == TYPE_PAIR || type_of(v) == TYPE_POINT2D; }
bool is_number(const Cell& v) { return type_of(v) == TYPE_INTEGER || type_of(v) == TYPE_FLOAT; }
bool is_block(const Cell& v) { return type_of(v) == TYPE_BLOCK; }
bool is_color(const Cell& v) { return type_of(resolved(v)) == TYPE_TUPLE; }
bool is_image(const Cell& v) { return type_of(resolved(v)) == TYPE_IMAGE; }

double number_of(const Cell& v) {
    return type_of(v) == TYPE_INTEGER ? static_cast<double>(integer_value(v)) : cell::get_double(&v);
}

// Whether the key word of an object's field at the position is the name.
bool field_named(const Cell& object, uint32_t position, const char* name) {
    const node_t ctx = object_context(object);
    if (ctx == 0 || position >= context::word_count(ctx)) return false;
    return symbol_named(static_cast<uint32_t>(symbol::canonical(word_symbol(*context::word_at(ctx, position)))),
                        name);
}

bool is_font(const Cell& v) {
    return type_of(v) == TYPE_OBJECT && object::field_count(&v) >= font_field::COUNT &&
           field_named(v, font_field::NAME, "name") && field_named(v, font_field::COLOR, "color");
}

bool is_face(const Cell& v) {
    return type_of(v) == TYPE_OBJECT && object::field_count(&v) >= facet::COUNT &&
           field_named(v, facet::TYPE, "type") && field_named(v, facet::DRAW, "draw");
}

bool is_rich_text_face(const Cell& face) {
    const Cell* type = face_field(&face, facet::TYPE);
    return is_named(*type, "rich-text", true);
}

// A point's column and row, components truncated.
void point_of(const Cell& v, i64& x, i64& y) {
    if (type_of(v) == TYPE_PAIR) {
        x = pair_x(v);
        y = pair_y(v);
    } else {
        x = truncate_coordinate(point_coord(&v, 0));
        y = truncate_coordinate(point_coord(&v, 1));
    }
}

int narrow(i64 v) { return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX)); }

// The clip rectangle cut to the buffer.
ClipRect bounded(ClipRect k) {
    const Screen& s = screen();
    k.left = std::max(k.left, 0);
    k.top = std::max(k.top, 0);
    k.right = std::min(k.right, s.width);
    k.bottom = std::min(k.bottom, s.height);
    if (k.right < k.left) k.right = k.left;
    if (k.bottom < k.top) k.bottom = k.top;
    return k;
}

// ---- raising ----------------------------------------------------------------------

bool silent() {
    const Cell* flag = system_object::field({"view", "silent?"});
    return flag != nullptr && type_of(*flag) == TYPE_LOGIC && logic_value(*flag) != 0;
}

// The argument goes on the stack first: looking up silent? may allocate.
[[noreturn]] void raise_draw(int code, const Cell& argument) {
    const Cell* arg = stack::push(&argument);
    if (silent()) throw Quiet{};
    err::raise(code, arg);
}

// ---- reading a block ------------------------------------------------------------

class Reader {
public:
    // The caller keeps a stack::TopSaved around the reader's life.
    explicit Reader(const Cell& block) : block_(stack::push(&block)), position_(series_index(block)) {}

    bool at_end() const { return position_ >= tail(); }
    Cell peek() const { return at_end() ? END : series::cells_of(series_node(*block_))[position_]; }
    Cell take() {
        const Cell v = peek();
        position_++;
        return v;
    }
    [[noreturn]] void fail() const { error(block_, position_); }

    // The arguments: each either is there and is taken, or the error is
    // raised at the value found in its place.
    void point(i64& x, i64& y) {
        const Cell v = peek();
        if (!is_point(v)) fail();
        point_of(v, x, y);
        position_++;
    }
    void point() {
        i64 x, y;
        point(x, y);
    }
    double number() {
        const Cell v = peek();
        if (!is_number(v)) fail();
        position_++;
        return number_of(v);
    }
    Cell block_value() {
        const Cell v = peek();
        if (!is_block(v)) fail();
        position_++;
        return v;
    }
    // One of the names (a null-terminated list).
    void one_of(const char* const* names) {
        const Cell v = peek();
        for (const char* const* n = names; *n != nullptr; n++)
            if (is_named(v, *n)) {
                position_++;
                return;
            }
        fail();
    }
    uint32_t color() {
        const Cell v = resolved(peek());
        if (type_of(v) != TYPE_TUPLE) fail();
        position_++;
        return rgb_to_256(tuple_color(&v));
    }
    void image() {
        if (!is_image(peek())) fail();
        position_++;
    }

    // Optional values: taken when they are there.
    bool next_is_point() const { return is_point(peek()); }
    bool next_is_number() const { return is_number(peek()); }
    bool next_is_block() const { return is_block(peek()); }
    bool optional_name(const char* name, bool lit = false) {
        if (!is_named(peek(), name, lit)) return false;
        position_++;
        return true;
    }
    bool optional_number() {
        if (!next_is_number()) return false;
        position_++;
        return true;
    }
    bool optional_point() {
        if (!next_is_point()) return false;
        position_++;
        return true;
    }
    // A run of at least min points.
    void points(int min) {
        int n = 0;
        while (next_is_point()) {
            position_++;
            n++;
        }
        if (n < min) fail();
    }

private:
    uint32_t tail() const { return series::cell_count(series_node(*block_)); }

    Cell* block_;
    uint32_t position_;
};

// ---- painting --------------------------------------------------------------------

// The cell at (x, y) ready to be written over, or null outside the clip
// (which lies inside the buffer). A wide character that loses one half
// gives up the other as a space, so the row keeps its columns.
TuiCell* writable(const Context& c, i64 x, i64 y) {
    if (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom) return nullptr;
    Screen& s = screen();
    TuiCell* r = s.row(static_cast<int>(y));
    const int cx = static_cast<int>(x);
    if (r[cx].style & style::SKIP) {
        r[cx].style &= ~style::SKIP;
        if (cx > 0 && char_width(r[cx - 1].code_point) == 2) r[cx - 1].code_point = ' ';
    } else if (cx + 1 < s.width && (r[cx + 1].style & style::SKIP)) {
        r[cx + 1].style &= ~style::SKIP;
        r[cx + 1].code_point = ' ';
    }
    return &r[cx];
}

void put_glyph(const Context& c, i64 x, i64 y, uint32_t glyph) {
    if (TuiCell* cell = writable(c, x, y)) {
        cell->code_point = glyph;
        cell->foreground = c.pen;
    }
}

void put_fill(const Context& c, i64 x, i64 y) {
    if (TuiCell* cell = writable(c, x, y)) {
        cell->code_point = ' ';
        cell->background = c.fill;
    }
}

// Spaces on the fill colour in the columns [from, to] of a row, inside
// the clip.
void fill_span(const Context& c, i64 y, i64 from, i64 to) {
    if (y < c.clip.top || y >= c.clip.bottom) return;
    from = std::max<i64>(from, c.clip.left);
    to = std::min<i64>(to, static_cast<i64>(c.clip.right) - 1);
    for (i64 x = from; x <= to; x++) put_fill(c, x, y);
}

bool in_buffer(i64 x, i64 y) {
    const Screen& s = screen();
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// Bresenham from (x0, y0) to (x1, y1), stopping at the first point outside
// the buffer: a line walks at most the buffer's width and height.
void paint_line(const Context& c, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const i64 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    i64 err = dx + dy;
    for (;;) {
        if (!in_buffer(x0, y0)) return;
        put_glyph(c, x0, y0, FULL_BLOCK);
        const i64 e2 = 2 * err;
        if (e2 >= dy) {
            if (x0 == x1) return;
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            if (y0 == y1) return;
            err += dx;
            y0 += sy;
        }
    }
}

// A box from two corners relative to the origin.
void paint_box(const Context& c, i64 ax, i64 ay, i64 bx, i64 by) {
    const i64 x0 = std::min(ax, bx) + c.column, x1 = std::max(ax, bx) + c.column;
    const i64 y0 = std::min(ay, by) + c.row, y1 = std::max(ay, by) + c.row;
    const i64 left = std::max<i64>({x0, c.column, c.clip.left});
    const i64 top = std::max<i64>({y0, c.row, c.clip.top});
    const i64 right = std::min<i64>(x1, static_cast<i64>(c.clip.right) - 1);
    const i64 bottom = std::min<i64>(y1, static_cast<i64>(c.clip.bottom) - 1);
    for (i64 y = top; y <= bottom; y++) {
        for (i64 x = left; x <= right; x++) {
            TuiCell* cell = writable(c, x, y);
            if (cell == nullptr) continue;
            if (c.fill_on) {
                cell->code_point = ' ';
                cell->background = c.fill;
            }
            if (!c.pen_on) continue;
            // The corners first: a box of one cell is a top-left corner.
            uint32_t glyph = 0;
            if (x == x0 && y == y0) glyph = TOP_LEFT;
            else if (x == x1 && y == y0) glyph = TOP_RIGHT;
            else if (x == x0 && y == y1) glyph = BOTTOM_LEFT;
            else if (x == x1 && y == y1) glyph = BOTTOM_RIGHT;
            else if (x == x0 || x == x1) glyph = VERTICAL;
            else if (y == y0 || y == y1) glyph = HORIZONTAL;
            if (glyph != 0) {
                cell->code_point = glyph;
                cell->foreground = c.pen;
            }
        }
    }
}

struct Point {
    i64 x, y;
};

// A filled, outlined triangle, its points already moved by the origin.
void paint_triangle(const Context& c, Point (&p)[3]) {
    std::stable_sort(std::begin(p), std::end(p), [](const Point& a, const Point& b) { return a.y < b.y; });
    if (c.fill_on) {
        const i64 total = p[2].y - p[0].y;
        const i64 first_half = p[1].y - p[0].y;
        // Only the rows inside the clip are walked.
        const i64 from = std::max<i64>(0, static_cast<i64>(c.clip.top) - p[0].y);
        const i64 to = std::min<i64>(total - 1, static_cast<i64>(c.clip.bottom) - 1 - p[0].y);
        for (i64 i = from; i <= to; i++) {
            const double long_x = static_cast<double>(p[0].x) +
                                  static_cast<double>(p[2].x - p[0].x) * static_cast<double>(i) /
                                      static_cast<double>(total);
            double short_x;
            if (i < first_half) {
                short_x = static_cast<double>(p[0].x) + static_cast<double>(p[1].x - p[0].x) *
                                                             static_cast<double>(i) / static_cast<double>(first_half);
            } else {
                short_x = static_cast<double>(p[1].x) +
                          static_cast<double>(p[2].x - p[1].x) * static_cast<double>(i - first_half) /
                              static_cast<double>(p[2].y - p[1].y);
            }
            i64 a = static_cast<i64>(long_x), b = static_cast<i64>(short_x);
            if (a > b) std::swap(a, b);
            fill_span(c, p[0].y + i, a, b);
        }
    }
    if (c.pen_on) {
        paint_line(c, p[0].x, p[0].y, p[1].x, p[1].y);
        paint_line(c, p[1].x, p[1].y, p[2].x, p[2].y);
        paint_line(c, p[2].x, p[2].y, p[0].x, p[0].y);
    }
}

// One point of an ellipse's outline, and the fill of its row up to its
// mirror point.
void plot(const Context& c, i64 cx, i64 x, i64 y) {
    if (c.pen_on && in_buffer(x, y)) put_glyph(c, x, y, FULL_BLOCK);
    if (c.fill_on) {
        const i64 mirror = 2 * cx - x;
        fill_span(c, y, std::min(x, mirror) + 1, std::max(x, mirror) - 1);
    }
}

// The error-term walk over the outline, for radii within
// WALK_RADIUS_LIMIT.
void walk_ellipse(const Context& c, i64 cx, i64 cy, i64 a, i64 b) {
    i64 x = -a, y = 0;
    i64 dx = b * b * (2 * x + 1), dy = a * a;
    i64 err = dx + dy;
    while (x <= 0) {
        plot(c, cx, cx - x, cy + y);
        plot(c, cx, cx + x, cy + y);
        plot(c, cx, cx + x, cy - y);
        plot(c, cx, cx - x, cy - y);
        const i64 e2 = 2 * err;
        if (e2 >= dx) {
            x++;
            dx += 2 * b * b;
            err += dx;
        }
        if (e2 <= dy) {
            y++;
            dy += 2 * a * a;
            err += dy;
        }
    }
    while (y + 1 < b) {
        y++;
        plot(c, cx, cx, cy + y);
        plot(c, cx, cx, cy - y);
    }
}

// How far from the centre column an ellipse reaches at a height of t rows
// from its centre row (t may fall between rows); -1 past its top.
double reach(i64 a, i64 b, double t) {
    if (t > static_cast<double>(b)) return -1;
    if (b == 0) return static_cast<double>(a);
    const double q = t / static_cast<double>(b);
    return static_cast<double>(a) * std::sqrt(std::max(0.0, 1.0 - q * q));
}

// A large ellipse row by row, only the rows and columns of the clip. The
// outline of a row covers the columns the curve passes while it crosses
// the row, from where it leaves the row's outer edge to where it meets
// its inner edge; the fill lies inside that.
void rows_ellipse(const Context& c, i64 cx, i64 cy, i64 a, i64 b) {
    const i64 top = std::max<i64>(cy - b, c.clip.top);
    const i64 bottom = std::min<i64>(cy + b, static_cast<i64>(c.clip.bottom) - 1);
    for (i64 row = top; row <= bottom; row++) {
        const i64 y = std::llabs(row - cy);
        const i64 outer = static_cast<i64>(reach(a, b, std::max(0.0, static_cast<double>(y) - 0.5)));
        const double inner_reach = reach(a, b, static_cast<double>(y) + 0.5);
        const i64 from = inner_reach < 0 ? 0 : std::min(outer, static_cast<i64>(inner_reach) + 1);
        if (c.fill_on) fill_span(c, row, cx - from + 1, cx + from - 1);
        if (!c.pen_on) continue;
        // Right side, then its mirror, each cut to the clip's columns.
        const i64 right = static_cast<i64>(c.clip.right) - 1;
        for (i64 x = std::max<i64>(cx + from, c.clip.left), end = std::min(cx + outer, right); x <= end; x++)
            put_glyph(c, x, row, FULL_BLOCK);
        for (i64 x = std::max<i64>(cx - outer, c.clip.left), end = std::min(cx - from, right); x <= end; x++)
            put_glyph(c, x, row, FULL_BLOCK);
    }
}

// An ellipse around (cx, cy), moved by the origin. A radius below 1 in
// either direction, or a negative one, draws nothing: the walk would
// still mark the centre.
void paint_ellipse(const Context& c, i64 cx, i64 cy, i64 a, i64 b, bool allow_zero) {
    if (a < 0 || b < 0 || (!allow_zero && (a < 1 || b < 1))) return;
    cx += c.column;
    cy += c.row;
    if (a <= WALK_RADIUS_LIMIT && b <= WALK_RADIUS_LIMIT) walk_ellipse(c, cx, cy, a, b);
    else rows_ellipse(c, cx, cy, a, b);
}

// ---- text -------------------------------------------------------------------------

// Frees a temporary widget however the painting ends; the widget was
// never shown, so its going marks nothing for redrawing.
class TemporaryWidget {
public:
    explicit TemporaryWidget(Widget* w) : w_(w) {}
    ~TemporaryWidget() {
        if (w_ == nullptr) return;
        Screen& s = screen();
        const bool dirty = s.dirty;
        destroy_widget(w_);
        s.dirty = dirty;
    }
    TemporaryWidget(const TemporaryWidget&) = delete;
    TemporaryWidget& operator=(const TemporaryWidget&) = delete;

private:
    Widget* w_;
};

TextStyle text_style(const Context& c) {
    TextStyle style;
    style.flags = c.flags | render_flag::ESCAPES;
    style.paragraph = para_bit::WRAP;
    style.foreground = c.font_color ? c.text_color : c.pen_on ? c.pen : 0;
    return style;
}

void paint_string(const Context& c, i64 x, i64 y, const Cell& text) {
    const stack::TopSaved saved;
    const Cell* pushed = stack::push(&text);
    paint_text(pushed, narrow(x + c.column), narrow(y + c.row), c.clip, text_style(c));
}

// A rich-text face: its own paragraph bits and its widget's rich-text
// cells (a face that has no widget gets one for the time of the painting).
void paint_rich_text(const Context& c, i64 x, i64 y, const Cell& face) {
    const stack::TopSaved saved;
    Cell* f = stack::push(&face);
    Widget* w = face_widget(f);
    Widget* temporary = nullptr;
    if (w == nullptr) {
        Cell* handle = stack::push(&shared::none);
        temporary = w = make_view(f, nullptr, handle);
    }
    const TemporaryWidget owner(temporary);
    TextStyle style = text_style(c);
    style.paragraph = para_bits(face_field(f, facet::PARA));
    Cell* text = stack::push(face_field(f, facet::TEXT));
    if (w != nullptr) style.cells = rich_text_cells(w);
    if (style.cells == nullptr && type_of(*text) != TYPE_STRING) return;
    paint_text(text, narrow(x + c.column), narrow(y + c.row), c.clip, style);
}

// ---- the commands -----------------------------------------------------------------

void evaluate_block(Context& c, const Cell& block);

// The grammar of a gradient after its word: its points and numbers (its
// extent, centre, radius, focal point or angle), before or after at
// least two colour stops, each a colour with an optional offset; then an
// optional spread.
void check_gradient(Reader& r) {
    while (r.next_is_point() || r.next_is_number()) r.take();
    int stops = 0;
    while (is_color(r.peek())) {
        r.take();
        r.optional_number();
        stops++;
    }
    if (stops < 2) r.fail();
    while (r.next_is_point() || r.next_is_number()) r.take();
    if (!r.optional_name("pad") && !r.optional_name("repeat")) r.optional_name("reflect");
}

void check_pattern(Reader& r) {
    r.point();
    if (r.optional_point()) r.point();
    r.block_value();
}

void check_bitmap(Reader& r) {
    r.image();
    if (r.optional_point()) r.point();
    static constexpr const char* MODES[] = {"tile", "flip-x", "flip-y", "flip-xy", "clamp"};
    for (const char* m : MODES)
        if (r.optional_name(m)) break;
}

// pen and fill-pen: a colour, off, or a gradient, pattern or bitmap
// (checked, and the colour left as it was).
void set_pen(Context& c, Reader& r, bool fill) {
    const Cell v = r.peek();
    if (is_named(v, "off")) {
        r.take();
        (fill ? c.fill_on : c.pen_on) = false;
        return;
    }
    if (is_named(v, "linear") || is_named(v, "radial") || is_named(v, "diamond")) {
        r.take();
        check_gradient(r);
        return;
    }
    if (is_named(v, "pattern")) {
        r.take();
        check_pattern(r);
        return;
    }
    if (is_named(v, "bitmap")) {
        r.take();
        check_bitmap(r);
        return;
    }
    const uint32_t color = r.color();
    if (fill) {
        c.fill = color;
        c.fill_on = true;
    } else {
        c.pen = color;
        c.pen_on = true;
    }
}

// The shape sub-dialect: its words (plain, or lit-words for relative
// coordinates) with their arguments.
void check_shape(const Cell& block) {
    const stack::TopSaved saved;
    Reader r(block);
    while (!r.at_end()) {
        const Cell v = r.peek();
        auto named = [&](const char* n) { return is_named(v, n, true); };
        if (named("move")) {
            r.take();
            r.point();
        } else if (named("line")) {
            r.take();
            r.points(1);
        } else if (named("hline") || named("vline")) {
            r.take();
            r.number();
        } else if (named("arc")) {
            r.take();
            r.point();
            r.number();
            r.number();
            r.number();
            for (int i = 0; i < 2; i++)
                if (!r.optional_name("sweep")) r.optional_name("large");
        } else if (named("curve")) {
            r.take();
            r.points(3);
        } else if (named("curv") || named("qcurve")) {
            r.take();
            r.points(2);
        } else if (named("qcurv")) {
            r.take();
            r.points(1);
        } else if (named("close")) {
            r.take();
        } else {
            r.fail();
        }
    }
}

// The optional pen or fill-pen word of a transformation.
void optional_pen_word(Reader& r) {
    if (!r.optional_name("pen", true)) r.optional_name("fill-pen", true);
}

// A transformation's optional block: drawn as it is.
void optional_block(Context& c, Reader& r) {
    if (r.next_is_block()) evaluate_block(c, r.take());
}

void check_matrix(Reader& r) {
    const Cell m = r.block_value();
    const stack::TopSaved saved;
    Reader inner(m);
    for (int i = 0; i < 6; i++) inner.number();
    if (!inner.at_end()) inner.fail();
}

void run_command(Context& c, Reader& r, Command command) {
    i64 x0, y0, x1, y1;
    switch (command) {
        case Command::Pen:
        case Command::FillPen:
            set_pen(c, r, command == Command::FillPen);
            break;
        case Command::Box:
            r.point(x0, y0);
            r.point(x1, y1);
            r.optional_number();
            paint_box(c, x0, y0, x1, y1);
            break;
        case Command::Line: {
            r.point(x0, y0);
            r.point(x1, y1);
            paint_line(c, x0 + c.column, y0 + c.row, x1 + c.column, y1 + c.row);
            while (r.next_is_point()) {
                x0 = x1;
                y0 = y1;
                r.point(x1, y1);
                paint_line(c, x0 + c.column, y0 + c.row, x1 + c.column, y1 + c.row);
            }
            break;
        }
        case Command::LineWidth:
            r.number();
            break;
        case Command::LineJoin: {
            static constexpr const char* JOINS[] = {"miter", "round", "bevel", "miter-bevel", nullptr};
            r.one_of(JOINS);
            break;
        }
        case Command::LineCap: {
            static constexpr const char* CAPS[] = {"flat", "square", "round", nullptr};
            r.one_of(CAPS);
            break;
        }
        case Command::LinePattern:
            if (r.optional_name("off")) break;
            if (is_color(r.peek())) r.take();
            r.number();
            while (r.optional_number()) {
            }
            break;
        case Command::Triangle: {
            Point p[3];
            for (Point& point : p) {
                r.point(point.x, point.y);
                point.x += c.column;
                point.y += c.row;
            }
            paint_triangle(c, p);
            break;
        }
        case Command::Polygon:
            r.points(3);
            break;
        case Command::Circle: {
            r.point(x0, y0);
            double radius = r.number();
            if (r.next_is_number()) radius = r.number();
            const i64 rr = truncate_coordinate(radius);
            paint_ellipse(c, x0, y0, 2 * rr, rr, false);
            break;
        }
        case Command::Ellipse:
            r.point(x0, y0);
            r.point(x1, y1);
            if (x1 >= 1 && y1 >= 1) {
                const i64 a = (2 * x1 + 1) / 4, b = (2 * y1 + 1) / 4;
                paint_ellipse(c, x0 + a, y0 + b, a, b, true);
            }
            break;
        case Command::AntiAlias: {
            if (type_of(r.peek()) == TYPE_LOGIC) {
                r.take();
                break;
            }
            static constexpr const char* SWITCHES[] = {"on", "off", "true", "false", nullptr};
            r.one_of(SWITCHES);
            break;
        }
        case Command::Font: {
            const Cell font = resolved(r.peek());
            if (!is_font(font)) r.fail();
            r.take();
            const Cell* color = face_field(&font, font_field::COLOR);
            c.font_color = type_of(*color) == TYPE_TUPLE;
            if (c.font_color) c.text_color = rgb_to_256(tuple_color(color));
            break;
        }
        case Command::Text: {
            r.point(x0, y0);
            const Cell what = resolved(r.peek());
            if (type_of(what) == TYPE_STRING) {
                r.take();
                paint_string(c, x0, y0, what);
            } else if (is_face(what) && is_rich_text_face(what)) {
                r.take();
                paint_rich_text(c, x0, y0, what);
            } else {
                r.fail();
            }
            break;
        }
        case Command::Arc:
            r.point();
            r.point();
            r.number();
            r.number();
            r.optional_name("closed");
            break;
        case Command::Curve:
            r.points(3);
            break;
        case Command::Spline:
            r.points(2);
            r.optional_name("closed");
            break;
        case Command::Image:
            r.image();
            if (r.optional_point() && r.optional_point() && r.optional_point()) r.point();
            r.optional_name("border");
            if (r.optional_name("crop")) {
                r.point();
                r.point();
            }
            break;
        case Command::Shadow:
            if (r.optional_name("off")) break;
            r.point();
            if (r.optional_number()) r.optional_number();
            if (is_color(r.peek())) r.take();
            r.optional_name("inset");
            break;
        case Command::Clip: {
            if (r.next_is_point()) {
                r.point();
                r.point();
            } else {
                check_shape(r.block_value());
            }
            static constexpr const char* MODES[] = {"replace", "intersect", "union", "xor", "exclude"};
            for (const char* m : MODES)
                if (r.optional_name(m)) break;
            optional_block(c, r);
            break;
        }
        case Command::Shape:
            check_shape(r.block_value());
            break;
        case Command::Rotate:
            optional_pen_word(r);
            r.number();
            r.optional_point();
            optional_block(c, r);
            break;
        case Command::Scale:
            optional_pen_word(r);
            r.number();
            r.number();
            optional_block(c, r);
            break;
        case Command::Translate:
            optional_pen_word(r);
            r.point();
            optional_block(c, r);
            break;
        case Command::Skew:
            optional_pen_word(r);
            r.number();
            r.optional_number();
            optional_block(c, r);
            break;
        case Command::Transform:
            optional_pen_word(r);
            r.optional_point();
            r.number();
            r.number();
            r.number();
            r.point();
            optional_block(c, r);
            break;
        case Command::Push:
            evaluate_block(c, r.block_value());
            break;
        case Command::Matrix:
            optional_pen_word(r);
            check_matrix(r);
            break;
        case Command::ResetMatrix:
        case Command::InvertMatrix:
            optional_pen_word(r);
            break;
        case Command::None:
            break;
    }
}

void evaluate_block(Context& c, const Cell& block) {
    if (cycles::find(series_node(block))) raise_draw(err::DRAW_INFINITE, block);
    const stack::TopSaved saved;
    Reader r(block);
    const cycles::Entry entry(series_node(block));
    while (!r.at_end()) {
        const Cell v = r.peek();
        if (type_of(v) == TYPE_WORD) {
            const Command command = command_of(v);
            if (command == Command::None) r.fail();
            r.take();
            run_command(c, r, command);
        } else if (is_block(v)) {
            // A block drawn from inside itself is refused where it stands.
            if (cycles::find(series_node(v))) r.fail();
            r.take();
            evaluate_block(c, v);
        } else {
            r.fail();
        }
    }
}

}  // namespace

void error(const Cell* block, uint32_t position) {
    const Cell b = *block;
    const node_t node = series_node(b);
    const Cell value = position < series::cell_count(node) ? series::cells_of(node)[position] : END;
    if (is_block(value) && cycles::find(series_node(value))) raise_draw(err::DRAW_INFINITE, value);
    Cell at = b;
    series_index(at) = position;
    raise_draw(err::DRAW_INVALID, at);
}

void evaluate(Context& context, const Cell* block) {
    if (type_of(*block) != TYPE_BLOCK) raise_draw(err::DRAW_INVALID, *block);
    context.clip = bounded(context.clip);
    try {
        evaluate_block(context, *block);
    } catch (const Quiet&) {
    }
}

// The target only says what is drawn for: a face is drawn through its
// widget, and an image draws nothing in a terminal.
void run(const Cell* /*target*/, Widget* w, const Cell* block) {
    if (w == nullptr && (type_of(*block) != TYPE_BLOCK || series::length_of(block) <= 0)) return;
    Context context;
    if (w != nullptr) {
        widget_origin(w, context.column, context.row);
        context.clip = clip_rect(context.column, context.row, w);
    }
    evaluate(context, block);
}

void os_do_draw(const Cell* image, const Cell* block) { run(image, nullptr, block); }

void draw_face_block(Widget* w, int column, int row, const ClipRect& clip) {
    const stack::TopSaved saved;
    const Cell* draw = stack::push(face_field(&w->face, facet::DRAW));
    if (type_of(*draw) != TYPE_BLOCK) return;
    Context context;
    context.column = column;
    context.row = row;
    context.clip = clip;
    evaluate(context, draw);
}

}  // namespace qel::tui::draw
