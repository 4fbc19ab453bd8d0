// Fixture code shared by the C++ tests of the text-mode back end: a
// library runtime whose tests can empty the screen of every widget,
// window and timer, show a face the language made, and keep values on the
// argument stack for the operations that take a face; and one whose
// widgets are made by hand, for the renderer and the draw dialect.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/timers.hpp"
#include "view/terminal/tui_io.hpp"
#include "view/terminal/widget.hpp"
#include "../unit/library_support.hpp"

namespace qel::guitest {

class GuiRuntime : public testutil::LibraryRuntime {
protected:
    // Destroys every widget and empties the screen model; its full-screen
    // and printed flags are left as they were.
    static void drop_widgets() {
        tui::screen_reset();
        std::vector<tui::Widget*> left;
        tui::for_each_widget(
            [](tui::Widget* w, void* data) { static_cast<std::vector<tui::Widget*>*>(data)->push_back(w); }, &left);
        for (tui::Widget* w : left) tui::destroy_widget(w);
        tui::reset(tui::screen());
    }

    enum class Dispatch { Drop, Keep };

    // Nothing of one test reaches the next: no widget, window, timer or
    // flag is left, and (unless kept) no dispatch.
    static void clear_screen(Dispatch dispatch = Dispatch::Drop) {
        drop_widgets();
        tui::screen().full_screen = false;
        tui::screen().printed = false;
        tui::set_full_screen(false);
        tui::timers().clear();
        if (dispatch == Dispatch::Drop) tui::set_dispatch(nullptr);
    }

    static size_t widget_count() {
        size_t n = 0;
        tui::for_each_widget([](tui::Widget*, void* data) { ++*static_cast<size_t*>(data); }, &n);
        return n;
    }

    // The value of an expression, kept on the argument stack, for the
    // operations that take a face.
    static Cell* value(const char* expression) {
        Cell* c = stack::push(&shared::none);
        *c = eval(expression);
        return c;
    }

    // The face the global word holds gets a widget under parent, and the
    // state block a shown face has: [handle 0 none false].
    static tui::Widget* show(const char* name, tui::Widget* parent = nullptr) {
        const stack::TopSaved saved;
        Cell* face = value(name);
        Cell* handle = stack::push(&shared::none);
        tui::Widget* w = tui::make_view(face, parent, handle);
        word::set(word::make_from_cstr("h"), handle);
        eval((std::string(name) + "/state: reduce [h 0 none false]").c_str());
        return w;
    }

    static void update(const char* name) {
        const stack::TopSaved saved;
        tui::update_view(value(name));
    }

    // What the terminal shows of a row: skipped cells take no column, and
    // a cell never written shows as `unwritten`.
    static std::string row_text(int y, char32_t unwritten = ' ') {
        std::string out;
        tui::Screen& s = tui::screen();
        for (int x = 0; x < s.width; x++) {
            const tui::TuiCell& c = s.at(x, y);
            if (c.style & tui::style::SKIP) continue;
            uint8_t bytes[4];
            const uint32_t n = unicode::encode_utf8(c.code_point == 0 ? unwritten : c.code_point, bytes);
            out.append(reinterpret_cast<const char*>(bytes), n);
        }
        return out;
    }
    static const tui::TuiCell& cell_at(int x, int y) { return tui::screen().at(x, y); }
};

// Widgets made by the test itself, not through make_view, over a 20x6
// cell buffer that is not full-screen; no draw block hook unless a test
// sets one.
class HandWidgets : public GuiRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        tui::Screen& s = tui::screen();
        tui::reset(s);
        s.full_screen = false;
        tui::size_buffer(s, 20, 6, 200, 100);
        tui::clear_cells(s);
        tui::draw_block_hook = nullptr;
    }
    void TearDown() override {
        tui::draw_block_hook = nullptr;
        for (auto& w : widgets_) tui::unregister_widget(w.get());
        widgets_.clear();
        LibraryRuntime::TearDown();
    }

    // The face that the global word `name` holds gets a widget under
    // parent (null: a window) with the given rectangle relative to it; its
    // state block names the widget.
    tui::Widget* widget(const std::string& name, tui::Widget* parent, float left, float top, float width,
                        float height) {
        auto owned = std::make_unique<tui::Widget>();
        tui::Widget* w = owned.get();
        widgets_.push_back(std::move(owned));
        w->face = eval(name.c_str());
        const Cell type = eval((name + "/type").c_str());
        w->type_symbol = static_cast<uint32_t>(word_symbol(type));
        w->parent = parent;
        w->left = left;
        w->top = top;
        w->right = left + width;
        w->bottom = top + height;
        w->draw = parent != nullptr ? tui::draw_face : nullptr;
        EXPECT_NE(tui::register_widget(w), 0u);
        Cell handle;
        tui::make_widget_handle(w, &handle);
        word::set(word::make_from_cstr("test-handle"), &handle);
        eval((name + "/state: reduce [test-handle 0 none false]").c_str());
        return w;
    }

    std::vector<std::unique_ptr<tui::Widget>> widgets_;
};

}  // namespace qel::guitest
