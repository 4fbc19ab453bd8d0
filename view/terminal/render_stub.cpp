// Temporary: stands in for the renderer until it is merged.
#include "view/terminal/render.hpp"

namespace qel::tui {
__attribute__((weak)) void paint_tree(Widget*) {}
__attribute__((weak)) void draw_face(Widget*, int, int) {}
}  // namespace qel::tui
