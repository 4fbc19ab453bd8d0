// The draw dialect in a text terminal: evaluates draw blocks (a face's
// draw field, an image's draw-image) against the cell buffer.
//
// Every command of the dialect is read and its arguments checked as a
// vector back end would check them, so a malformed block fails here too;
// only boxes, lines, triangles, circles, ellipses and text draw anything,
// with block characters, box-drawing characters and spaces, their colours
// mapped to the 256-colour palette. Everything else is checked and then
// does nothing; clipping and transformations draw their blocks untouched.
//
// Shapes are drawn relative to the face's origin and never outside its
// clip rectangle or the buffer, whatever the coordinates; a drawing for an
// image has an empty clip: it is evaluated and checked, and draws nothing.
//
// Nothing is allocated while drawing but the temporary widget of a
// rich-text face given to `text`.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/widget.hpp"

namespace qel::tui::draw {

// The state of one evaluation of a draw block.
struct Context {
    int column = 0;            // absolute origin of the face
    int row = 0;
    ClipRect clip{0, 0, 0, 0};
    bool pen_on = true;
    uint32_t pen = 0;          // cell colour
    bool fill_on = false;
    uint32_t fill = 0;
    bool font_color = false;   // a font gave the text its own colour
    uint32_t text_color = 0;
    uint32_t flags = 0;        // render flags given to text
};

// draw/evaluate: evaluates the block (a block! value) in the context.
// Raises "DRAW - invalid input at:" at the first malformed value and
// "DRAW - infinite recursion at:" for a block drawn from inside itself;
// while system/view/silent? is true, either ends the evaluation quietly.
void evaluate(Context& context, const Cell* block);

// draw/run: a fresh context for the face (its widget's origin and clip)
// or the image (nothing drawn), then the block evaluated in it. With no
// widget and an empty block nothing happens.
void run(const Cell* target, Widget* w, const Cell* block);

// draw/error: the draw error for the value at the position (an index into
// the block's series) of the block: "DRAW - infinite recursion at:" with
// the value when it is a block being drawn, else "DRAW - invalid input
// at:" with the block from that position on. Called only while a block is
// evaluated: with silent? true it ends that evaluation.
[[noreturn]] void error(const Cell* block, uint32_t position);

// gui/OS-do-draw: draw-image, the block evaluated for the image.
void os_do_draw(const Cell* image, const Cell* block);

// The renderer's hook for a face's draw block.
void draw_face_block(Widget* w, int column, int row, const ClipRect& clip);

}  // namespace qel::tui::draw
