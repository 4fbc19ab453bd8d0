// The back end's start-up and the platform operations that have little or
// nothing to do in a text terminal.
//
// gui_init runs once when the platform starts: it fills in the platform
// object's version, build and product, asks how many colours the terminal
// shows, sets up the screen and the timer list, lets the collector see the
// widgets' values and gives the terminal layer the renderer's part of the
// print hooks.
//
// Layer: view/ (the text-mode back end).
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace qel::tui {

struct Widget;

// The colour support level in use: LEVEL_DIRECT or LEVEL_PALETTE
// (colors.hpp). Direct colour until gui_init has asked the terminal.
uint32_t color_mode();
void set_color_mode(uint32_t level);

// gui/init.
void gui_init();
// gui/get-screen-size: measures the terminal again; out (a cell that does
// not move) becomes a pair! of its columns and rows.
void get_screen_size(Cell* out);

// Platform hooks with nothing to do here.
void get_text_alt(const Cell* face, int32_t index);                     // update-text
void update_scroller(const Cell* scroller, int32_t field);              // update-scroller
void set_dark_mode(Widget* w, bool dark, bool window);                  // set-dark-mode
void os_draw_face(Widget* w, const Cell* commands, uint32_t flags);     // draw-face
bool support_dark_mode();                                               // false
void request_font(const Cell* font, const Cell* selected, bool mono);   // no font requester
int32_t data_facet(const Cell* face);                                   // 0

}  // namespace qel::tui
