// Allocation of small series: the inline path taken when the active frames
// have room and the path that handles everything else must give the same
// buffer, node and bookkeeping, and stress mode must still collect at every
// allocation whichever entry point makes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datatypes/block.hpp"
#include "runtime/collector.hpp"
#include "runtime/memory.hpp"
#include "runtime/stack.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

// What an allocation entry point makes, and the header it must give.
struct Maker {
    const char* what;
    std::function<node_t()> make;
    uint32_t size, head, used, unit;
};

// A three-cell block whose cells copy_part copies.
node_t three_cells() {
    const node_t n = memory::alloc_cells(3);
    SeriesBuffer* s = series::buffer_of(n);
    for (int32_t i = 0; i < 3; i++) {
        Cell c{TYPE_INTEGER, 0, 0, 0};
        integer_value(&c) = 10 + i;
        *series::reserve_cell(s) = c;
    }
    return n;
}

std::vector<Maker> makers() {
    return {
        {"cells", [] { return memory::alloc_cells(3); }, 48, 0, 0, 16},
        {"series of bytes", [] { return memory::alloc_series(17, 1, 0); }, 32, 0, 0, 1},
        {"series at an offset", [] { return memory::alloc_series(10, 1, 4); }, 16, 4, 0, 1},
        {"new buffer", [] { return memory::new_buffer(3, 4)->node; }, 16, 0, 0, 4},
        {"copy of part", [] { return series::copy_part(three_cells(), 1, 2); }, 32, 0, 32, 16},
        {"empty copy", [] { return series::copy_part(three_cells(), 3, 0); }, 16, 0, 0, 16},
    };
}

// The situations an allocation meets: the first three leave the inline path
// nothing to work with.
struct Situation {
    const char* what;
    std::function<void()> arrange;
};

// Leaves the active series frame with less room than any maker needs.
void fill_active_frame() {
    memory::alloc_bytes(1);
    SeriesFrame* f = memory_record.s_active;
    const uint64_t room = static_cast<uint64_t>(f->end - f->free);
    memory::alloc_bytes(static_cast<uint32_t>((room - memory::BUFFER_OVERHEAD - 16) & ~uint64_t{15}));
    ASSERT_EQ(memory_record.s_active, f);
    ASSERT_LT(static_cast<uint64_t>(f->end - f->free), 32u);
}

// Takes every free node of the active node frame.
void fill_active_node_frame() {
    memory::alloc_bytes(1);
    while (memory_record.n_active->free_head) memory::alloc_node();
}

const Situation situations[] = {
    {"frames with room", [] { memory::alloc_bytes(1); }},
    {"no frames yet", [] {}},
    {"active series frame full", fill_active_frame},
    {"active node frame full", fill_active_node_frame},
    {"stress, collector off", [] {
         memory::alloc_bytes(1);
         collector::stress = true;
     }},
};

class Allocation : public testutil::FreshMemory {
protected:
    void TearDown() override {
        collector::stress = false;
        FreshMemory::TearDown();
    }
};

uint32_t used_nodes() {
    uint32_t n = 0;
    for (NodeFrame* f = memory_record.n_head; f; f = f->next) n += f->used;
    return n;
}

TEST_F(Allocation, EverySituationGivesTheSameBufferNodeAndBookkeeping) {
    for (const Situation& at : situations) {
        for (const Maker& m : makers()) {
            SCOPED_TRACE(std::string(at.what) + " / " + m.what);
            collector::stress = false;
            memory::free_all_frames();
            memory::init();
            at.arrange();
            const uint32_t used_before = used_nodes();
            const node_t n = m.make();
            ASSERT_NE(n, 0u);
            SeriesBuffer* s = series::buffer_of(n);
            EXPECT_EQ(s->node, n);
            EXPECT_EQ(node_table::directory[n >> node_table::SLOT_BITS][n & node_table::SLOT_MASK],
                      reinterpret_cast<uintptr_t>(s));
            EXPECT_EQ(s->size, m.size);
            EXPECT_EQ(s->head, m.head);
            EXPECT_EQ(s->tail - s->head, m.used);
            EXPECT_EQ(s->code, 0u);
            EXPECT_EQ(s->flags, m.unit | series_flag::IN_USE | series_flag::NORMAL);
            // copy_part makes its source first: one node more.
            const bool copies = std::strstr(m.what, "copy") != nullptr;
            EXPECT_EQ(used_nodes(), used_before + (copies ? 2u : 1u));
            EXPECT_EQ(collector::recent[(collector::recent_at + collector::RECENT - 1) % collector::RECENT], n);
            // The buffer was carved where the frame's free pointer stood.
            SeriesFrame* f = memory::series_frame_of(s);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(series::end_ptr(s), f->free);
            if (copies) {
                for (uint32_t i = 0; i < m.used / sizeof(Cell); i++)
                    EXPECT_EQ(integer_value(series::head_cell(s) + i), 11 + static_cast<int32_t>(i));
            }
        }
    }
}

// With the library started, so that the collector runs for real.
class AllocationCollecting : public testutil::LibraryRuntime {
protected:
    void TearDown() override {
        collector::stress = false;
        LibraryRuntime::TearDown();
    }
};

TEST_F(AllocationCollecting, StressCollectsOnceAtEachAllocationAndNeverWithoutIt) {
    const Cell source{TYPE_BLOCK, 0, three_cells(), 0};
    stack::push(&source);
    const std::function<void()> allocations[] = {
        [] { memory::alloc_cells(2); },
        [] { memory::alloc_series(5, 1, 0); },
        [] { memory::new_buffer(2, 16); },
        [] { memory::alloc_bytes(8); },
        [&] { series::copy_part(series_node(&source), 0, 3); },
        [] { block::push_new(4); },
    };
    for (bool stress : {false, true}) {
        collector::stress = stress;
        for (size_t i = 0; i < std::size(allocations); i++) {
            SCOPED_TRACE(testing::Message() << (stress ? "stress, " : "") << "allocation " << i);
            // A fresh collection first, so that room is left in the frames.
            collector::collect();
            const uint32_t cycles = collector::cycles;
            const stack::Saved saved;
            allocations[i]();
            EXPECT_EQ(collector::cycles, cycles + (stress ? 1u : 0u));
        }
    }
    EXPECT_EQ(cell::type_of(series::head_cell(series::buffer_of(series_node(&source))) + 2), TYPE_INTEGER);
}

}  // namespace
}  // namespace qel
