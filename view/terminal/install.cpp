// Installs the layers above the library (see install.hpp).
#include "view/terminal/install.hpp"

#include "console/console_routines.hpp"
#include "evaluator/routines.hpp"
#include "library/startup.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/event_loop.hpp"
#include "view/terminal/event_routines.hpp"

namespace qel::upper_layers {

void install() {
    console_io::register_routines();
    routines::register_segment(routines::Segment::View, event_routines::view_routines,
                               sizeof event_routines::view_routines / sizeof event_routines::view_routines[0]);
    startup::add_layer_step(&event::init);
    tui::event_loop_init();
}

}  // namespace qel::upper_layers
