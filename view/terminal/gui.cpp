// The back end's start-up and its platform operations with little to do
// (see gui.hpp).
#include "view/terminal/gui.hpp"

#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/system_object.hpp"
#include "datatypes/tuple.hpp"
#include "runtime/collector.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "view/terminal/colors.hpp"
#include "view/terminal/draw.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"

namespace qel::tui {

namespace {

// Starts at direct colour. ask_color_support may switch it to palette, and set_color_mode
// overrides it at any time.
uint32_t level = LEVEL_DIRECT;

// What the platform object says of the back end.
constexpr uint8_t VERSION[] = {10, 10, 10};
constexpr int32_t BUILD = 1000;
constexpr int32_t PRODUCT = 0;

// The field of an object named by its text, or null.
Cell* field_named(const Cell* object, const char* name) {
    // The word is built from the interned name, so field_index matches the field by symbol.
    const Cell word{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr(name)), UINT32_MAX};
    const int32_t at = object::field_index(object, &word);
    // A negative index means the object has no such field. Callers then skip that field.
    return at < 0 ? nullptr : object::value_at(object, static_cast<uint32_t>(at));
}

void set_platform_fields() {
    Cell* platform = system_object::field({"view", "platform"});
    // Without a platform object there is nothing to fill in.
    if (!platform || cell::type_of(platform) != TYPE_OBJECT) return;
    const stack::TopSaved saved;
    // The object is held on the stack while its fields are written, and TopSaved drops it on
    // return.
    Cell* object = stack::push(platform);
    if (Cell* version = field_named(object, "version")) tuple::make_at(version, VERSION, sizeof VERSION);
    if (Cell* build = field_named(object, "build")) integer::make_at(build, BUILD);
    if (Cell* product = field_named(object, "product")) integer::make_at(product, PRODUCT);
}

void ask_color_support() {
    const stack::TopSaved saved;
    Cell* result = stack::push(&shared::none);
    // A failed call or a non-integer answer leaves the colour level as it was.
    if (!object::call_global_field("TUI-helpers", "check-color-support", nullptr, 0, result)) return;
    if (cell::type_of(result) != TYPE_INTEGER) return;
    // Only the palette level's own value selects palette; any other integer, such as 0, selects
    // direct.
    level = integer_value(result) == static_cast<int32_t>(LEVEL_PALETTE) ? LEVEL_PALETTE : LEVEL_DIRECT;
}

// The terminal layer's part of the print hooks and of a size change.
void mark_dirty() { screen().dirty = true; }
void resize_buffer(int, int) {
    // With no current window there is nothing to resize. The size arguments are ignored.
    if (Window* window = screen().current) size_buffer(window);
}

}  // namespace

uint32_t color_mode() { return level; }
void set_color_mode(uint32_t l) { level = l; }

// The platform fields and colour level are settled before the screen and timers start. mark_screen
// is registered with the collector, and the renderer hooks are installed.
void gui_init() {
    set_platform_fields();
    ask_color_support();
    screen_init();
    timers_init();
    collector::add_mark_callback(&mark_screen);
    RendererHooks hooks;
    hooks.erase = &erase_inline_frame;
    hooks.mark_dirty = &mark_dirty;
    hooks.resize = &resize_buffer;
    set_renderer_hooks(hooks);
    draw_block_hook = &draw::draw_face_block;
}

void get_screen_size(Cell* out) {
    // Refreshes the terminal size first, so the pair holds the current columns by rows.
    tui::get_screen_size();
    pair::make_at(out, screen_columns(), screen_rows());
}

// These platform operations do nothing in this back end. support_dark_mode answers false and
// data_facet answers 0.
void get_text_alt(const Cell*, int32_t) {}
void update_scroller(const Cell*, int32_t) {}
void set_dark_mode(Widget*, bool, bool) {}
void os_draw_face(Widget*, const Cell*, uint32_t) {}
bool support_dark_mode() { return false; }
void request_font(const Cell*, const Cell*, bool) {}
int32_t data_facet(const Cell*) { return 0; }

}  // namespace qel::tui
