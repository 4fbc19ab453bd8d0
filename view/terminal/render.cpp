// The face-tree renderer (see render.hpp): paints the current window's
// widgets, depth first, into the cell buffer.
//
// Nothing here keeps a pointer into a series across a call that may run
// user code (a widget's draw function, the draw block): a face's fields
// and pane are read again, as values, each time they are needed.
#include "view/terminal/render.hpp"

#include <algorithm>
#include <climits>

#include "datatypes/block.hpp"
#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "runtime/series.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/text_metrics.hpp"

namespace qel::tui {

DrawBlockHook draw_block_hook = nullptr;

namespace {

constexpr uint32_t ESC = 0x1B;

// A window widget is the root of its tree: positions are summed up to it,
// and it clips nobody.
bool is_window(const Widget* w) { return w->window != nullptr || w->parent == nullptr; }

// A field of the widget's face, copied out of its context.
qel::Cell field(const Widget* w, uint32_t position) { return *face_field(&w->face, position); }

bool is_string(const qel::Cell& value) { return cell::type_of(&value) == TYPE_STRING; }
bool is_block(const qel::Cell& value) { return cell::type_of(&value) == TYPE_BLOCK; }

// a + b, held inside the int range.
int add_clamped(int a, int b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

// A wide character stands in two cells, the second marked skip. Before
// cells [left, right) of a row are painted over, a wide character that
// would lose one of its halves there gives up the other one too: its
// remaining half becomes a space, so the row keeps its columns.
void release_cells(Screen& s, int row, int left, int right) {
    TuiCell* r = s.row(row);
    if (left > 0 && left < s.width && (r[left].style & style::SKIP) && char_width(r[left - 1].code_point) == 2)
        r[left - 1].code_point = ' ';
    if (right >= 0 && right < s.width && (r[right].style & style::SKIP)) {
        r[right].style &= ~style::SKIP;
        r[right].code_point = ' ';
    }
}

// Writes a character of width n (at least 1) at (column, row), which the
// caller has checked to lie inside the buffer. Background 0 keeps the
// cell's background.
void put_char(Screen& s, int column, int row, uint32_t cp, int n, uint32_t foreground, uint32_t background,
              uint32_t cell_style) {
    release_cells(s, row, column, column + n);
    TuiCell& c = s.at(column, row);
    c.code_point = cp;
    c.foreground = foreground;
    if (background != 0) c.background = background;
    c.style = cell_style;
    // A masked character shows one "*" per cell it takes, so that the
    // columns after it stay where the text's width puts them.
    for (int k = 1; k < n; k++) {
        TuiCell& rest = s.at(column + k, row);
        if (cell_style & style::MASK) {
            rest.code_point = ' ';
            rest.style = cell_style;
        } else {
            rest.style = style::SKIP;
        }
    }
}

// The image cells: a grid as wide as the widget, from (column, row),
// inside the clip.
void paint_image_cells(const Widget* w, int column, int row, const ClipRect& clip) {
    int width = 0, height = 0;
    widget_size(w, width, height);
    if (width < 1) return;
    Screen& s = screen();
    const auto count = static_cast<int64_t>(w->image_cells.size());
    for (int64_t i = 0; i < count; i++) {
        const int64_t x = static_cast<int64_t>(column) + i % width;
        const int64_t y = static_cast<int64_t>(row) + i / width;
        if (y >= clip.bottom) break;
        if (x < clip.left || x >= clip.right || y < clip.top) continue;
        const TuiCell& from = w->image_cells[static_cast<size_t>(i)];
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        release_cells(s, cy, cx, cx + 1);
        s.at(cx, cy) = from;
        s.at(cx, cy).style &= ~style::SKIP;
    }
}

bool is_rich_text(const Widget* w) {
    return symbol_named(static_cast<uint32_t>(symbol::canonical(static_cast<int32_t>(w->type_symbol))), "rich-text");
}

// The string after the word hint in the face's options block, or none.
qel::Cell hint_of(const Widget* w) {
    const qel::Cell options = field(w, facet::OPTIONS);
    if (!is_block(options)) return shared::none;
    qel::Cell word{TYPE_WORD, 0, 0, static_cast<uint32_t>(-1)};
    word_symbol(word) = symbol::intern_any_case("hint");
    return *block::find_word_value(&options, &word, false);
}

// The pane's entry at index i (from the pane's position), as a value;
// false when the pane is not a block or ends before it.
bool pane_entry(const Widget* w, uint32_t i, qel::Cell& entry) {
    const qel::Cell pane = field(w, facet::PANE);
    if (!is_block(pane)) return false;
    const node_t node = series_node(pane);
    const uint64_t at = static_cast<uint64_t>(series_index(pane)) + i;
    if (at >= series::cell_count(node)) return false;
    entry = series::cells_of(node)[at];
    return true;
}

// Whether the widget is still the live widget of its handle: a draw
// function or draw block may have destroyed it.
bool still_alive(const Widget* w, uint32_t handle) { return handle == 0 || widget_of_handle(handle) == w; }

// The child widget of an entry of w's pane: a face whose widget hangs
// under w. Anything else in a pane is passed over.
Widget* child_widget(const Widget* w, const qel::Cell& entry) {
    Widget* c = face_widget(&entry);
    return c != nullptr && c->parent == w ? c : nullptr;
}

}  // namespace

void widget_size(const Widget* w, int& width, int& height) {
    width = truncate_coordinate(static_cast<double>(w->right) - static_cast<double>(w->left));
    height = truncate_coordinate(static_cast<double>(w->bottom) - static_cast<double>(w->top));
}

void widget_origin(const Widget* w, int& column, int& row) {
    float x = 0, y = 0;
    for (const Widget* p = w; p != nullptr && !is_window(p); p = p->parent) {
        x += p->left;
        y += p->top;
    }
    column = truncate_coordinate(x);
    row = truncate_coordinate(y);
}

ClipRect clip_rect(int column, int row, Widget* w) {
    int width = 0, height = 0;
    widget_size(w, width, height);
    int64_t left = column, top = row;
    int64_t right = left + width, bottom = top + height;
    if (w->parent != nullptr && !is_window(w->parent)) {
        const int64_t parent_column = left - truncate_coordinate(w->left);
        const int64_t parent_row = top - truncate_coordinate(w->top);
        int parent_width = 0, parent_height = 0;
        widget_size(w->parent, parent_width, parent_height);
        right = std::min(right, parent_column + parent_width);
        bottom = std::min(bottom, parent_row + parent_height);
        left = std::max(left, parent_column);
        top = std::max(top, parent_row);
    }
    const Screen& s = screen();
    right = std::min<int64_t>(right, s.width);
    bottom = std::min<int64_t>(bottom, s.height);
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return ClipRect{narrow(left), narrow(top), narrow(right), narrow(bottom)};
}

void fill_rect(int left, int top, int width, int height, uint32_t background) {
    Screen& s = screen();
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(left) + width, s.width));
    const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(top) + height, s.height));
    for (int y = y0; y < y1; y++) {
        if (x0 >= x1) break;
        release_cells(s, y, x0, x1);
        for (int x = x0; x < x1; x++) {
            TuiCell& c = s.at(x, y);
            c.code_point = ' ';
            c.background = background;
            // The space replaces whatever half of a wide character stood
            // here: it is written like any other cell.
            c.style &= ~style::SKIP;
        }
    }
}

void apply_sgr(SgrState& state, int32_t n) {
    // The style bit each of 1-9 sets and 21-29 clears (0: none).
    static constexpr uint32_t BITS[10] = {0,           style::BOLD,  style::DIM, style::ITALIC, style::UNDERLINE,
                                          style::BLINK, 0,           style::INVERSE, style::HIDDEN, style::STRIKE};
    if (n == 0) {
        state.background = state.reset_background;
        state.foreground = state.reset_foreground;
        state.style = state.reset_style;
    } else if (n >= 1 && n <= 9) {
        state.style |= BITS[n];
    } else if (n == 22) {
        // Normal intensity: neither bold nor dim.
        state.style &= ~(style::BOLD | style::DIM);
    } else if (n >= 21 && n <= 29) {
        state.style &= ~BITS[n - 20];
    } else if ((n >= 30 && n <= 37) || n == 39) {
        state.foreground = color_kind::make(color_kind::BASIC, static_cast<uint32_t>(n - 30));
    } else if ((n >= 40 && n <= 47) || n == 49) {
        state.background = color_kind::make(color_kind::BASIC, static_cast<uint32_t>(n - 40));
    } else if (n >= 90 && n <= 97) {
        state.foreground = color_kind::make(color_kind::BASIC, static_cast<uint32_t>(n - 80));
    } else if (n >= 100 && n <= 107) {
        state.background = color_kind::make(color_kind::BASIC, static_cast<uint32_t>(n - 90));
    }
}

namespace {

// The parameters of an SGR sequence, applied as they are read. A colour
// given as 38 or 48 with 5 and an index takes three parameters, and one
// given with 2 and three components takes five (the text-mode screen
// shows no direct colour from text: it is passed over); the queue holds a
// colour's parameters until it is complete.
class SgrParameters {
public:
    explicit SgrParameters(SgrState& state) : state_(state) {}

    void add(uint32_t p) {
        queue_[count_++] = p;
        drain(false);
    }
    // The sequence ends: an unfinished colour has no effect.
    void finish() { drain(true); }

private:
    void drain(bool final) {
        while (count_ > 0) {
            const uint32_t p = queue_[0];
            if (p == 38 || p == 48) {
                if (count_ < 2) {
                    if (!final) return;
                    pop(1);
                    continue;
                }
                const uint32_t mode = queue_[1];
                const uint32_t needed = mode == 5 ? 3 : mode == 2 ? 5 : 1;
                if (count_ < needed) {
                    if (!final) return;
                    pop(count_);
                    continue;
                }
                if (mode == 5) {
                    const uint32_t color = color_kind::make(color_kind::PALETTE, queue_[2] & 0xFF);
                    (p == 38 ? state_.foreground : state_.background) = color;
                }
                pop(needed);
                continue;
            }
            apply_sgr(state_, static_cast<int32_t>(p));
            pop(1);
        }
    }
    void pop(uint32_t n) {
        for (uint32_t i = n; i < count_; i++) queue_[i - n] = queue_[i];
        count_ -= n;
    }

    SgrState& state_;
    uint32_t queue_[5] = {};
    uint32_t count_ = 0;
};

}  // namespace

int apply_csi(const qel::Cell* text, uint32_t pos, SgrState& state) {
    const uint32_t end = series_index(text) + string::length(text);
    if (pos + 1 >= end || string::char_at(text, pos + 1) != '[') return 0;
    SgrState scratch = state;
    SgrParameters parameters(scratch);
    uint32_t value = 0;
    bool started = false;  // a digit or a separator was read
    uint32_t i = pos + 2;
    for (; i < end; i++) {
        const uint32_t c = string::char_at(text, i);
        if (c >= '0' && c <= '9') {
            value = (value * 10 + (c - '0')) % 65535;
            started = true;
        } else if (c == ';') {
            parameters.add(value);
            value = 0;
            started = true;
        } else if (c == 'm') {
            // No parameter at all means 0: a reset.
            parameters.add(started ? value : 0);
            parameters.finish();
            state = scratch;
            return static_cast<int>(i + 1 - pos);
        } else if (c == 'A' || c == 'B' || c == 'C' || c == 'D' || c == 'H' || c == 'f' || c == 'J' ||
                   c == 'K' || c == 's' || c == 'u') {
            // Cursor movement and erasing mean nothing inside a face.
            return static_cast<int>(i + 1 - pos);
        } else {
            break;
        }
    }
    // Ended by a character outside the grammar, or by the text's end: the
    // characters read are consumed and change nothing.
    return static_cast<int>(i - pos);
}

void paint_text(const qel::Cell* text, int column, int row, ClipRect clip, const TextStyle& text_style) {
    Screen& s = screen();
    clip.right = std::min(clip.right, s.width);
    clip.bottom = std::min(clip.bottom, s.height);
    clip.left = std::max({clip.left, 0, column});
    clip.top = std::max(clip.top, 0);
    if (clip.empty() || row >= clip.bottom) return;

    const std::vector<TuiCell>* cells = text_style.cells;
    uint32_t i = 0, end = 0;
    if (cells != nullptr) {
        end = static_cast<uint32_t>(cells->size());
    } else {
        if (text == nullptr || !is_string(*text)) return;
        i = series_index(*text);
        end = i + string::length(text);
    }
    const bool wrap = (text_style.paragraph & para_bit::WRAP) != 0;
    const bool escapes = cells == nullptr && (text_style.flags & render_flag::ESCAPES) != 0;
    SgrState current;
    current.foreground = current.reset_foreground = text_style.foreground;
    current.style = current.reset_style = text_style.flags;

    // Rows above the clip are walked like the others, but nothing is
    // written there; escape sequences still take effect.
    int x = column, y = row;
    bool cut = false;  // the rest of this line lies right of the clip
    while (i < end && y < clip.bottom) {
        const uint32_t cp = cells != nullptr ? (*cells)[i].code_point : string::char_at(text, i);
        if (escapes && cp == ESC) {
            const int consumed = apply_csi(text, i, current);
            if (consumed > 0) {
                i += static_cast<uint32_t>(consumed);
                continue;
            }
        }
        if (cp == '\n') {
            y++;
            x = column;
            cut = false;
            i++;
            continue;
        }
        const int n = char_width(cp);
        if (cut || n == 0) {
            i++;
            continue;
        }
        if (x + n > clip.right) {
            // Wrapping moves the character to the next row; one that
            // does not fit even at the start of a row ends the painting.
            if (wrap) {
                if (x == column) return;
                y++;
                x = column;
            } else {
                cut = true;
            }
            continue;
        }
        if (y >= clip.top && x >= clip.left) {
            if (cells != nullptr) {
                const TuiCell& from = (*cells)[i];
                put_char(s, x, y, cp, n, from.foreground, from.background,
                         (from.style & ~style::SKIP) | (current.style & CELL_STYLE_BITS));
            } else {
                put_char(s, x, y, cp, n, current.foreground, current.background, current.style & CELL_STYLE_BITS);
            }
        }
        x += n;
        i++;
    }
}

void align_text(const qel::Cell* text, int width, int height, uint32_t paragraph, bool escapes, int& column,
                int& row) {
    column = 0;
    row = 0;
    if (paragraph == 0) return;
    // A text that does not wrap keeps its lines whatever the width.
    const TextSize size = measure_text(text, (paragraph & para_bit::WRAP) ? width : 0, escapes);
    if (size.width < width) {
        if (paragraph & para_bit::CENTER) column = (width - size.width) / 2;
        else if (paragraph & para_bit::RIGHT) column = width - size.width;
    }
    if (size.lines < height) {
        if (paragraph & para_bit::MIDDLE) row = (height - size.lines) / 2;
        else if (paragraph & para_bit::BOTTOM) row = height - size.lines;
    }
}

void render_face(int column, int row, Widget* w, uint32_t flags) {
    TextStyle base;
    const qel::Cell color = field(w, facet::COLOR);
    if (cell::type_of(&color) == TYPE_TUPLE) base.background = rgb_to_256(tuple_color(&color));
    const qel::Cell font = field(w, facet::FONT);
    if (cell::type_of(&font) == TYPE_OBJECT) base.foreground = font_color(&font);
    const qel::Cell para = field(w, facet::PARA);
    if (cell::type_of(&para) == TYPE_OBJECT) base.paragraph = para_bits(&para);

    const ClipRect clip = clip_rect(column, row, w);
    if (clip.empty()) return;
    fill_rect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, base.background);

    if (!w->image_cells.empty()) paint_image_cells(w, column, row, clip);

    if (is_string(w->display)) {
        TextStyle style = base;
        style.flags = flags;
        const qel::Cell display = w->display;
        paint_text(&display, column, row, clip, style);
    }

    if (!(flags & render_flag::NO_TEXT)) {
        TextStyle style = base;
        style.flags = flags;
        qel::Cell text = field(w, facet::TEXT);
        const std::vector<TuiCell>* rich = is_string(text) && is_rich_text(w) ? rich_text_cells(w) : nullptr;
        if (rich != nullptr) {
            style.cells = rich;
        } else if (!is_string(text) || string::length(&text) == 0) {
            const qel::Cell hint = hint_of(w);
            if (is_string(hint)) {
                text = hint;
                style.flags |= render_flag::DIM;
            }
        }
        if (is_string(text)) {
            int width = 0, height = 0, dx = 0, dy = 0;
            widget_size(w, width, height);
            align_text(&text, width, height, style.paragraph,
                       rich == nullptr && (style.flags & render_flag::ESCAPES) != 0, dx, dy);
            paint_text(&text, add_clamped(column, dx), add_clamped(row, dy), clip, style);
        }
    }

    const qel::Cell draw = field(w, facet::DRAW);
    if (draw_block_hook != nullptr && is_block(draw) && series::length_of(&draw) > 0)
        draw_block_hook(w, column, row, clip);
}

void draw_face(Widget* w, int column, int row) { render_face(column, row, w, render_flag::ESCAPES); }

void paint_tree(Widget* w) {
    if (w == nullptr || (w->flags & widget_flag::HIDDEN)) return;
    const uint32_t handle = w->handle;
    int column = 0, row = 0;
    widget_origin(w, column, row);
    if (w->draw != nullptr) w->draw(w, column, row);
    qel::Cell entry;
    for (uint32_t i = 0; still_alive(w, handle) && pane_entry(w, i, entry); i++)
        if (Widget* child = child_widget(w, entry)) paint_tree(child);
}

Widget* hit_test(Widget* w, float column, float row) {
    const qel::Cell pane = field(w, facet::PANE);
    if (!is_block(pane)) return nullptr;
    qel::Cell entry;
    for (int32_t i = series::length_of(&pane) - 1; i >= 0; i--) {
        if (!pane_entry(w, static_cast<uint32_t>(i), entry)) continue;
        Widget* c = child_widget(w, entry);
        if (c == nullptr || (c->flags & widget_flag::HIDDEN)) continue;
        if (c->left <= column && column < c->right && c->top <= row && row < c->bottom) return c;
    }
    return nullptr;
}

}  // namespace qel::tui
