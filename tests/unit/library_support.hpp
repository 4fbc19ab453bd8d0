// Test helper: a started runtime with the library made from the boot
// image, and source text run in its global context.
#pragma once
#include <gtest/gtest.h>

#include "library/boot.hpp"
#include "runtime/block_code.hpp"
#include "library/boot_image.hpp"
#include "source_runner.hpp"
#include "startup_support.hpp"

namespace qel::testutil {

class LibraryRuntime : public StartedRuntime {
protected:
    void SetUp() override {
        StartedRuntime::SetUp();
        boot::start(boot_image::data, boot_image::size);
    }
    // The value of the source's last expression (source_runner.hpp).
    static Cell run(const char* source) { return run_source(source); }
    // The same; a raised error fails the test.
    static Cell eval(const char* source) {
        Cell out = shared::none;
        EXPECT_EQ(raised([&] { out = run(source); }), 0) << source;
        return out;
    }
};

// The library started with no compiled code kept from an earlier test,
// and none left for a later one.
class FreshCodeRuntime : public LibraryRuntime {
protected:
    void SetUp() override {
        LibraryRuntime::SetUp();
        block_code::drop_all();
    }
    void TearDown() override {
        block_code::drop_all();
        LibraryRuntime::TearDown();
    }
};

}  // namespace qel::testutil
