// Installs the layers above the library (see install.hpp).
#include "view/terminal/install.hpp"

#include <array>
#include <cstddef>

#include "console/console_routines.hpp"
#include "evaluator/routines.hpp"
#include "library/startup.hpp"
#include "view/terminal/event.hpp"
#include "view/terminal/event_loop.hpp"
#include "view/terminal/event_routines.hpp"
#include "view/terminal/platform_routines.hpp"

namespace qel::upper_layers {

namespace {

// The view layer's segment of the routine table: its tables one after the
// other.
template <size_t A, size_t B>
constexpr std::array<routines::Entry, A + B> join(const routines::Entry (&a)[A], const routines::Entry (&b)[B]) {
    std::array<routines::Entry, A + B> out{};
    for (size_t i = 0; i < A; i++) out[i] = a[i];
    for (size_t i = 0; i < B; i++) out[A + i] = b[i];
    return out;
}

constexpr auto view_table = join(event_routines::view_routines, platform_routines::platform_routines);

}  // namespace

void install() {
    console_io::register_routines();
    routines::register_segment(routines::Segment::View, view_table.data(), static_cast<uint32_t>(view_table.size()));
    startup::add_layer_step(&event::init);
    startup::add_library_step(&platform_routines::start);
    tui::event_loop_init();
}

}  // namespace qel::upper_layers
