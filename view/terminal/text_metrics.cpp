// Text metrics of the text-mode back end (see text_metrics.hpp).
#include "view/terminal/text_metrics.hpp"

#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "runtime/symbols.hpp"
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

const std::vector<TuiCell>* rich_text_cells(const Widget*) {
    // No widget kind keeps rich-text cells: every face's text is painted
    // from its string.
    return nullptr;
}

}  // namespace qel::tui
