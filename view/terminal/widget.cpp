// Widgets and windows of the text-mode back end (see widget.hpp).
#include "view/terminal/widget.hpp"

#include "datatypes/handle.hpp"
#include "datatypes/object.hpp"
#include "runtime/series.hpp"

namespace qel::tui {

namespace {

// The slot table behind widget handles. A handle's value holds the slot's
// index in its low bits and the slot's generation above them; freeing a
// slot moves its generation on, so a handle kept from before names nothing.
constexpr uint32_t INDEX_BITS = 20;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t GENERATION_MASK = (1u << (32 - INDEX_BITS)) - 1;

struct Slot {
    Widget* widget = nullptr;
    uint32_t generation = 1;
};

struct Registry {
    std::vector<Slot> slots;
    std::vector<uint32_t> free_slots;
};

Registry& registry() {
    static Registry r;
    return r;
}

uint32_t pack_handle(uint32_t index, uint32_t generation) {
    return ((generation & GENERATION_MASK) << INDEX_BITS) | ((index + 1) & INDEX_MASK);
}

}  // namespace

uint32_t register_widget(Widget* w) {
    Registry& r = registry();
    uint32_t index;
    if (!r.free_slots.empty()) {
        index = r.free_slots.back();
        r.free_slots.pop_back();
    } else {
        if (r.slots.size() >= INDEX_MASK) return 0;  // no room: the face gets no widget
        index = static_cast<uint32_t>(r.slots.size());
        r.slots.emplace_back();
    }
    r.slots[index].widget = w;
    w->handle = pack_handle(index, r.slots[index].generation);
    return w->handle;
}

void unregister_widget(Widget* w) {
    Widget* found = widget_of_handle(w->handle);
    if (found != w) return;
    Registry& r = registry();
    const uint32_t index = (w->handle & INDEX_MASK) - 1;
    r.slots[index].widget = nullptr;
    r.slots[index].generation = (r.slots[index].generation + 1) & GENERATION_MASK;
    if (r.slots[index].generation == 0) r.slots[index].generation = 1;
    r.free_slots.push_back(index);
    w->handle = 0;
}

Widget* widget_of_handle(uint32_t value) {
    const uint32_t slot = value & INDEX_MASK;
    if (slot == 0) return nullptr;
    Registry& r = registry();
    const uint32_t index = slot - 1;
    if (index >= r.slots.size()) return nullptr;
    const Slot& s = r.slots[index];
    if (s.widget == nullptr || pack_handle(index, s.generation) != value) return nullptr;
    return s.widget;
}

void make_widget_handle(const Widget* w, qel::Cell* out) {
    *out = qel::Cell{};
    cell::set_type(out, TYPE_HANDLE);
    handle_kind(out) = handle::WINDOW;
    handle_value(out) = w->handle;
    out->data3 = static_cast<uint32_t>(-1);
}

const qel::Cell* face_field(const qel::Cell* face, uint32_t position) {
    if (!object::is_object_type(cell::type_of(face)) || cell::type_of(face) != TYPE_OBJECT) return &shared::none;
    if (position >= object::field_count(face)) return &shared::none;
    return object::value_at(face, position);
}

Widget* face_widget(const qel::Cell* face) {
    if (cell::type_of(face) != TYPE_OBJECT || object::field_count(face) < facet::COUNT) return nullptr;
    const qel::Cell* state = object::value_at(face, facet::STATE);
    if (cell::type_of(state) != TYPE_BLOCK) return nullptr;
    const node_t node = series_node(state);
    if (series_index(state) >= series::cell_count(node)) return nullptr;
    const qel::Cell* first = series::cells_of(node) + series_index(state);
    if (cell::type_of(first) != TYPE_HANDLE || handle_kind(first) != handle::WINDOW) return nullptr;
    Widget* w = widget_of_handle(handle_value(first));
    // A state block copied into another face names a widget of a different
    // object: that face has none.
    if (w == nullptr || object_context(&w->face) != object_context(face)) return nullptr;
    return w;
}

}  // namespace qel::tui
