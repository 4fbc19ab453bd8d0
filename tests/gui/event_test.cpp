// event! values made by the back end: each field as the language reads it,
// and a kept event whose record outlives collections and the reuse of the
// memory they free.
#include <gtest/gtest.h>

#include <string>

#include "runtime/collector.hpp"
#include "runtime/memory.hpp"
#include "runtime/words.hpp"
#include "view/terminal/event.hpp"
#include "../unit/library_support.hpp"

namespace qel {
namespace {

class BackendEvent : public testutil::LibraryRuntime {
protected:
    // The molded value of an expression (ASCII text); a raised error fails
    // the test and answers "(error)".
    static std::string molded(const std::string& expression) {
        const Cell s = eval(("mold " + expression).c_str());
        if (cell::type_of(&s) != TYPE_STRING) return "(error)";
        return std::string(reinterpret_cast<const char*>(series::head_ptr(series::buffer_of(series_node(s)))),
                           series::buffer_length(series_node(s)));
    }
    // A back-end event as the value of the global word ev.
    static void set_ev(event::Type type, uint32_t flags, const Cell* face, float x, float y, int32_t key,
                       float wheel) {
        const stack::Saved saved;
        Cell* out = stack::push(&shared::none);
        event::make_backend(out, static_cast<uint32_t>(type), flags, face, x, y, key, wheel);
        word::set(word::make_from_cstr("ev"), out);
    }
};

struct FieldCase {
    const char* what;
    event::Type type;
    uint32_t flags;
    float x, y;
    int32_t key;
    float wheel;
    const char* expression;
    const char* expected;
};

TEST_F(BackendEvent, FieldsReadAsTheLanguageSeesThem) {
    using event::Type;
    namespace f = event::flag;
    const FieldCase cases[] = {
        {"type word", Type::KeyDown, 0, 0, 0, 'a', 0, "ev/type", "key-down"},
        {"character key", Type::Key, 0, 0, 0, 'a', 0, "ev/key", "#\"a\""},
        {"key beyond U+FFFF kept whole", Type::Key, 0, 0, 0, 0x1F600, 0, "to integer! ev/key", "128512"},
        {"special key up", Type::KeyDown, f::KEY_SPECIAL, 0, 0, -20, 0, "ev/key", "up"},
        {"special key page-down", Type::KeyDown, f::KEY_SPECIAL, 0, 0, -29, 0, "ev/key", "page-down"},
        {"special key F1", Type::KeyDown, f::KEY_SPECIAL, 0, 0, -31, 0, "ev/key", "F1"},
        {"special key F12", Type::KeyDown, f::KEY_SPECIAL, 0, 0, -42, 0, "ev/key", "F12"},
        {"no special key at -30", Type::KeyDown, f::KEY_SPECIAL, 0, 0, -30, 0, "ev/key", "none"},
        {"offset truncated toward zero", Type::Down, 0, 3.7f, -2.9f, 0, 0, "ev/offset", "3x-2"},
        {"picked of a wheel event", Type::Wheel, 0, 0, 0, 5, -1.5f, "ev/picked", "-1.5"},
        {"picked of another event", Type::Select, 0, 0, 0, 5, -1.5f, "ev/picked", "5"},
        {"no window", Type::Down, 0, 0, 0, 0, 0, "ev/window", "none"},
        {"flags listed", Type::Down, f::DOWN | f::CONTROL | f::COMMAND | f::KEY_SPECIAL, 0, 0, 0, 0, "ev/flags",
         "[down control]"},
        {"modifier flag", Type::Down, f::SHIFT, 0, 0, 0, 0, "reduce [ev/shift? ev/ctrl? ev/down?]",
         "[true false false]"},
        {"no face", Type::Down, 0, 0, 0, 0, 0, "ev/face", "none"},
    };
    for (const FieldCase& c : cases) {
        set_ev(c.type, c.flags, nullptr, c.x, c.y, c.key, c.wheel);
        EXPECT_EQ(molded(c.expression), c.expected) << c.what;
    }
}

TEST_F(BackendEvent, KeptEventKeepsItsRecordAcrossCollections) {
    // The face is reachable only through the event's record.
    {
        const stack::Saved saved;
        Cell* face = stack::push(&shared::none);
        *face = run("make object! [name: \"button\"]");
        set_ev(event::Type::Click, event::flag::DOWN, face, 4.5f, 7.25f, 9, 0);
    }
    run("events: reduce [ev]");
    const node_t record = event_record(*word::get(word::make_from_cstr("ev")));
    // More allocations than the collector keeps as recent ones, then
    // collections, then fresh buffers that would take the freed room.
    for (int round = 0; round < 3; round++) {
        run("loop 200 [make block! 8 make string! 40]");
        collector::collect();
        run("garbage: collect [loop 200 [keep/only reduce [1 2 3 4 5 6 7]]]");
    }
    EXPECT_NE(memory::live_buffer(record), nullptr);
    for (const char* holder : {"ev", "events/1"}) {
        const std::string h = holder;
        EXPECT_EQ(molded(h + "/face/name"), "\"button\"") << holder;
        EXPECT_EQ(molded(h + "/offset"), "4x7") << holder;
        EXPECT_EQ(molded(h + "/picked"), "9") << holder;
        EXPECT_EQ(molded(h + "/type"), "click") << holder;
    }
}

}  // namespace
}  // namespace qel
