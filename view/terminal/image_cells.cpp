// A face's image shown in cells: two pixel rows per cell, the upper pixel
// as the cell's background and the lower one as the foreground of a lower
// half block. The image is resampled (nearest pixel) to the widget's width
// and twice its height in cells.
#include <cstdint>

#include "datatypes/image.hpp"
#include "runtime/series.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui {

namespace {

constexpr uint32_t LOWER_HALF_BLOCK = 0x2584;
constexpr uint32_t OPAQUE_FROM = 0x1000000;  // a pixel below is fully transparent
// Cells an image may be shown in: more than any terminal holds, and a
// bound on what a face of a huge size would otherwise ask for.
constexpr uint64_t MAX_IMAGE_CELLS = 1u << 22;

// A stored pixel (0xAARRGGBB) as a cell colour.
uint32_t pixel_color(uint32_t argb) {
    if (color_mode() == LEVEL_DIRECT) return color_kind::make(color_kind::RGB, argb & 0xFFFFFF);
    // The palette mapping takes R in the low byte and B in the third.
    const uint32_t rgb = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    return rgb_to_256(rgb);
}

}  // namespace

void face_image_cells(Widget* w, const Cell* image) {
    w->image_cells.clear();
    w->image_cells.shrink_to_fit();
    if (cell::type_of(image) != TYPE_IMAGE) return;
    const int32_t columns = truncate_coordinate(static_cast<double>(w->right) - w->left);
    const int32_t rows = truncate_coordinate(static_cast<double>(w->bottom) - w->top);
    const uint32_t image_w = image_width(image);
    const uint32_t image_h = image_height(image);
    if (columns < 1 || rows < 1 || image_w == 0 || image_h == 0) return;
    if (static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) > MAX_IMAGE_CELLS) return;

    const uint64_t pixel_rows = 2 * static_cast<uint64_t>(rows);
    // A pixel the buffer does not hold (one cut short) shows as transparent.
    const uint64_t stored = series::buffer_length(series_node(image));
    // The source pixel of column x and pixel row y of the resampled image.
    auto pixel_at = [&](int32_t x, uint64_t y) -> uint32_t {
        const uint64_t sx = static_cast<uint64_t>(x) * image_w / static_cast<uint64_t>(columns);
        const uint64_t sy = y * image_h / pixel_rows;
        const uint64_t i = sy * image_w + sx;
        return i < stored ? image::get_pixel(image, static_cast<uint32_t>(i)) : 0;
    };
    w->image_cells.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t c = 0; c < columns; c++) {
            const uint32_t upper = pixel_at(c, 2 * static_cast<uint64_t>(r));
            const uint32_t lower = pixel_at(c, 2 * static_cast<uint64_t>(r) + 1);
            TuiCell cell{' ', 0, 0, 0};
            if (upper >= OPAQUE_FROM) cell = TuiCell{LOWER_HALF_BLOCK, pixel_color(upper), pixel_color(lower), 0};
            w->image_cells.push_back(cell);
        }
    }
}

}  // namespace qel::tui
