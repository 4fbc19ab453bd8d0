// Memory manager: buffer shapes, the big-buffer threshold, series-frame sizes
// and order, node frames and node reuse, releasing frames, buffer
// replacement and copies, and how refused or impossible sizes fail.
// Every test starts from an empty memory record and leaves one behind, so
// frames made by other suites are neither seen nor kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "runtime/system.hpp"
#include "tests/unit/test_support.hpp"

namespace {

using namespace qel;
using memory::SERIES_FRAME_CAP;

// Each test starts from the fresh memory record of FreshMemory and also gets back the page source
// it found, so a test that installs a counting or refusing source cannot pass it on to the next
// test.
class MemoryFixture : public testutil::FreshMemory {
protected:
    // The source is put back before the base teardown runs, so that teardown works with the source
    // the fixture found and not with one a test installed.
    void TearDown() override {
        memory::page_source = os_source_;
        FreshMemory::TearDown();
    }

private:
    // Read by its default member initializer when the fixture object is built, which is before
    // SetUp and before any test body reassigns memory::page_source.
    void* (*os_source_)(size_t) = memory::page_source;
};

using MemoryAlloc = MemoryFixture;
using MemoryFrames = MemoryFixture;
using MemoryNodes = MemoryFixture;
using MemoryFailure = MemoryFixture;
using MemoryReplace = MemoryFixture;

using testutil::raised;

// Bytes of the page region that holds a frame of the given size.
size_t region(size_t frame_size) { return (frame_size + 16 + 4095) & ~size_t{4095}; }

// The data bytes a series frame holds, from its data start to its end. It is compared against
// FIRST_SERIES_FRAME, 0x200000 and the cap to tell which frame size was made. data() is called
// through a const_cast because the helper takes a const frame.
size_t data_size(const SeriesFrame* f) { return static_cast<size_t>(f->end - const_cast<SeriesFrame*>(f)->data()); }

// Walks the series-frame list from head to tail and again from tail to head. Each backward step
// inserts at the front, so both vectors come out in head-to-tail order and must match. The forward
// order is returned.
std::vector<SeriesFrame*> series_frames() {
    std::vector<SeriesFrame*> forward, backward;
    for (SeriesFrame* f = memory_record.s_head; f; f = f->next) forward.push_back(f);
    for (SeriesFrame* f = memory_record.s_tail; f; f = f->prev) backward.insert(backward.begin(), f);
    EXPECT_EQ(forward, backward) << "prev and next links disagree";
    return forward;
}

// Counts the big frames by following next links from b_head. The tests compare this count before
// and after an allocation, a sweep or a replacement.
size_t big_frame_count() {
    size_t n = 0;
    for (BigFrame* f = memory_record.b_head; f; f = f->next) n++;
    return n;
}

// Copies the text to the buffer's tail and moves the tail on by its length. The caller keeps the
// text within the room between tail and size, for example "hello" in a 32-byte buffer whose head
// is at 8.
void put_bytes(node_t n, const std::string& text) {
    SeriesBuffer* s = series::buffer_of(n);
    std::memcpy(series::tail_ptr(s), text.data(), text.size());
    s->tail += static_cast<uint32_t>(text.size());
}

// The used bytes run from head to tail. Both are byte offsets whatever the unit: six bytes in a
// buffer of 2-byte units give a buffer_length of 3.
std::string used_bytes(node_t n) {
    SeriesBuffer* s = series::buffer_of(n);
    return std::string(reinterpret_cast<char*>(series::head_ptr(s)), s->tail - s->head);
}

// Sizes are rounded up to a multiple of 16 with a floor of 16, so 0 bytes give 16 and 17 bytes
// give 32. Three 16-byte cells give 48. A head of -1 puts the head in the middle and sets MIDDLE:
// 48 gives 24 and 16 gives 8. An explicit head, such as 4, is kept as given.
TEST_F(MemoryAlloc, ShapesOfNewBuffers) {
    struct Case {
        const char* what;
        std::function<node_t()> make;
        uint32_t size, head, unit;
        bool middle;
    };
    const Case cases[] = {
        {"bytes of 0", [] { return memory::alloc_bytes(0); }, 16, 0, 1, false},
        {"bytes of 17", [] { return memory::alloc_bytes(17); }, 32, 0, 1, false},
        {"codepoints 0 x 4", [] { return memory::alloc_codepoints(0, 4); }, 16, 0, 4, false},
        {"codepoints 0 x 2", [] { return memory::alloc_codepoints(0, 2); }, 16, 0, 2, false},
        {"cells 3", [] { return memory::alloc_cells(3); }, 48, 0, 16, false},
        {"cells 3, middle", [] { return memory::alloc_series(3, 16, -1); }, 48, 24, 16, true},
        {"bytes 5, middle", [] { return memory::alloc_series(5, 1, -1); }, 16, 8, 1, true},
        {"bytes 10 at 4", [] { return memory::alloc_series(10, 1, 4); }, 16, 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const node_t n = c.make();
        SeriesBuffer* s = series::buffer_of(n);
        EXPECT_EQ(s->size, c.size);
        EXPECT_EQ(s->head, c.head);
        // A new buffer is empty, so its tail starts at its head, whether that head is 0, the
        // middle or the one asked for.
        EXPECT_EQ(s->tail, c.head);
        EXPECT_EQ(s->node, n);
        // The unit size sits in the low bits of the flags, next to IN_USE and NORMAL, with MIDDLE
        // added only for the head of -1.
        const uint32_t flags = c.unit | series_flag::IN_USE | series_flag::NORMAL |
                               (c.middle ? series_flag::MIDDLE : 0);
        EXPECT_EQ(s->flags, flags);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(series::data(s)) % 8, 0u);
        // Every shape in the table is small enough to be carved inside a series frame rather than
        // given a big frame of its own.
        EXPECT_NE(memory::series_frame_of(s), nullptr);
    }
}

// A buffer's total is its size + 24 with the size a multiple of 16, so no
// total is exactly the cap: the test walks the sizes on both sides of it.
TEST_F(MemoryAlloc, TotalsReachingTheCapGoToBigFrames) {
    struct Case {
        uint32_t bytes;
        bool big;
    };
    const Case cases[] = {
        {SERIES_FRAME_CAP - 32, false},  // total = cap - 8
        {SERIES_FRAME_CAP - 31, true},   // rounds up to cap - 16: total = cap + 8
        {SERIES_FRAME_CAP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Snapshots are taken before each allocation, so each case is judged only by what its own
        // allocation adds.
        const size_t total_before = memory_record.total;
        const size_t bigs_before = big_frame_count();
        const node_t n = memory::alloc_bytes(c.bytes);
        SeriesBuffer* s = series::buffer_of(n);
        EXPECT_EQ((s->flags & series_flag::BIG) != 0, c.big);
        EXPECT_EQ(big_frame_count(), bigs_before + (c.big ? 1 : 0));
        if (c.big) {
            EXPECT_EQ(memory::series_frame_of(s), nullptr);
            // A big buffer's pages hold the BigFrame header plus the buffer with its 24 bytes of
            // overhead, rounded as region() rounds. For example, region(100) is (100 + 16 + 4095)
            // & ~4095, which is 4096.
            EXPECT_EQ(memory_record.total - total_before, region(sizeof(BigFrame) + s->size + 24));
        } else {
            // Too large for the 1 MB first frame: a frame of the cap's size is made for it.
            SeriesFrame* f = memory::series_frame_of(s);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(data_size(f), SERIES_FRAME_CAP);
            // The frame made for the oversized buffer also becomes the active frame, so the next
            // small allocation tries it first.
            EXPECT_EQ(memory_record.s_active, f);
        }
    }
}

// Three 16-byte cells are 48 bytes. Each cell is written with an UNSET header and three zero
// payload words, but the tail stays at 0, so none of them counts as used yet.
TEST_F(MemoryAlloc, UnsetCellsAndFilledBytesCoverTheWholeCapacity) {
    SeriesBuffer* cells = series::buffer_of(memory::alloc_unset_cells(3));
    ASSERT_EQ(cells->size, 48u);
    for (uint32_t i = 0; i < 3; i++) {
        const Cell* c = reinterpret_cast<Cell*>(series::data(cells)) + i;
        EXPECT_EQ(c->header, TYPE_UNSET);
        EXPECT_EQ(payload_word(c, 0) | payload_word(c, 1) | payload_word(c, 2), 0u);
    }
    EXPECT_EQ(cells->tail, 0u);

    SeriesBuffer* bytes = series::buffer_of(memory::alloc_bytes_filled(5, 0xAB));
    ASSERT_EQ(bytes->size, 16u);
    // A request for 5 bytes rounds up to 16, and the fill value covers all 16 bytes, not only the
    // 5 asked for.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(series::data(bytes)[i], 0xAB) << i;
}

// A fixed series takes its buffer from the heap rather than from a series frame. The only paged
// memory added is the node frame made on demand for its node. The head is the third argument, 16.
TEST_F(MemoryAlloc, FixedSeriesLiveOutsideTheFrames) {
    const size_t total_before = memory_record.total;
    const node_t n = memory::alloc_fixed_series(3, 16, 16);
    SeriesBuffer* s = series::buffer_of(n);
    EXPECT_EQ(s->flags, 0xA0100000u | 16u);
    EXPECT_EQ(s->size, 48u);
    EXPECT_EQ(s->head, 16u);
    EXPECT_EQ(s->tail, 16u);
    EXPECT_EQ(s->node, n);
    EXPECT_EQ(memory::series_frame_of(s), nullptr);
    EXPECT_EQ(memory_record.total - total_before, region(sizeof(NodeFrame) + 8 * memory::NODES_PER_FRAME))
        << "only the node frame made on demand is paged";
    // The buffer came from heap allocation, so it is given back with heap::free. Its node and node
    // frame stay in the memory record for the fixture to drop.
    heap::free(s);
}

TEST_F(MemoryFrames, SecondAndLaterSeriesFramesAre2MB) {
    // The first frame's region is one huge page, header and prefix included.
    EXPECT_EQ(region(SeriesFrame::header_size() + memory::FIRST_SERIES_FRAME), os::HUGE_PAGE);
    const size_t expected[] = {memory::FIRST_SERIES_FRAME, 0x200000, 0x200000, 0x200000};
    // The running total adds each new frame's region, header included, so the final check shows
    // that nothing else was paged.
    size_t total = memory_record.total;
    for (size_t size : expected) {
        SeriesFrame* f = memory::new_series_frame();
        EXPECT_EQ(data_size(f), size);
        EXPECT_EQ(f->free, f->data());
        total += region(SeriesFrame::header_size() + size);
    }
    EXPECT_EQ(memory_record.total, total);
    const std::vector<SeriesFrame*> frames = series_frames();
    ASSERT_EQ(frames.size(), 4u);
    // The list is kept in address order: each frame in it lies above the one before.
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_LT(reinterpret_cast<uintptr_t>(frames[i - 1]), reinterpret_cast<uintptr_t>(frames[i]));
}

TEST_F(MemoryFrames, FullCurrentFrameFallsBackToTheFirstFrameWithRoom) {
    memory::new_series_frame();
    memory::new_series_frame();
    SeriesFrame* low = memory_record.s_head;
    SeriesFrame* high = memory_record.s_tail;
    // With 100 bytes left, the high frame cannot hold a 100-byte request. The request rounds to
    // 112 and needs 136 bytes with its 24 bytes of overhead.
    high->free = high->end - 100;
    // Making the nearly full frame current sets up the case where the current frame has no room
    // and the search must fall back to another frame.
    memory_record.s_active = high;

    SeriesBuffer* s = series::buffer_of(memory::alloc_bytes(100));
    // The fallback finds room in the low frame, which heads the list, and makes it current.
    EXPECT_EQ(memory::series_frame_of(s), low);
    EXPECT_EQ(memory_record.s_active, low);

    // With every frame full, a new one is made and becomes current.
    low->free = low->end - 100;
    s = series::buffer_of(memory::alloc_bytes(100));
    // Now both frames are full, so a third one is made. series_frames also checks that the prev
    // and next links still agree after the insert.
    ASSERT_EQ(series_frames().size(), 3u);
    EXPECT_EQ(memory::series_frame_of(s), memory_record.s_active);
    EXPECT_NE(memory_record.s_active, low);
    EXPECT_NE(memory_record.s_active, high);
}

TEST_F(MemoryFrames, FreeingTheCurrentSeriesFrameMakesTheLastCurrent) {
    const size_t before = memory_record.total;
    memory::new_series_frame();
    memory::new_series_frame();
    memory::new_series_frame();
    std::vector<SeriesFrame*> frames = series_frames();
    SeriesFrame* middle = frames[1];
    // The middle frame is made current first, so freeing it exercises the rule that the active
    // frame moves to the list's tail.
    memory_record.s_active = middle;
    memory::free_series_frame(middle);
    EXPECT_EQ(series_frames(), (std::vector<SeriesFrame*>{frames[0], frames[2]}));
    EXPECT_EQ(memory_record.s_active, frames[2]);

    memory::free_series_frame(frames[2]);
    EXPECT_EQ(memory_record.s_tail, frames[0]);
    memory::free_series_frame(frames[0]);
    EXPECT_EQ(memory_record.s_head, nullptr);
    // Once all three are freed, the total is back where it started. The total counts only frames
    // in the lists, not regions held back for reuse.
    EXPECT_EQ(memory_record.total, before);
}

// Counts how many times the memory manager asks for pages, while still handing out real pages
// through os::virtual_alloc.
size_t regions_asked = 0;
void* counting_source(size_t size) {
    regions_asked++;
    return os::virtual_alloc(size);
}

TEST_F(MemoryFrames, FramesEmptiedBelowTheHeapLimitAreTakenAgainWithoutNewPages) {
    // A heap whose live data allows it many frames before its next
    // collection: frames a sweep empties are made again before then.
    const uint64_t live = memory::live_after_collection;
    // Setting the live data to 20 caps gives the heap room for many frames before its next
    // collection, so emptied frames are kept for reuse.
    memory::live_after_collection = 20 * uint64_t{SERIES_FRAME_CAP};
    // The first frame is made before the loop, so the ten frames that follow are all of the 2 MB
    // size.
    memory::new_series_frame();
    std::vector<SeriesFrame*> made;
    for (int i = 0; i < 10; i++) made.push_back(memory::new_series_frame());
    for (SeriesFrame* f : made) memory::free_series_frame(f);
    // The counting source goes in only after the ten frames are freed, so only the requests made
    // while making them again are counted.
    memory::page_source = &counting_source;
    regions_asked = 0;
    for (int i = 0; i < 10; i++) memory::new_series_frame();
    EXPECT_EQ(regions_asked, 0u) << "every frame comes from the regions kept";

    // With little live data, only a few are kept; the rest are given back.
    memory::live_after_collection = 0;
    // With no live data, freeing every frame but the head gives most of the regions back and keeps
    // only a few.
    for (SeriesFrame* f : series_frames())
        if (f != memory_record.s_head) memory::free_series_frame(f);
    regions_asked = 0;
    for (int i = 0; i < 10; i++) memory::new_series_frame();
    EXPECT_GT(regions_asked, 0u);
    EXPECT_LT(regions_asked, 10u);

    // Kept while the live data was large, then given back once a
    // collection finds it has shrunk.
    memory::live_after_collection = 20 * uint64_t{SERIES_FRAME_CAP};
    // These frames are freed while the live data is still large, so all of their regions are kept.
    // trim_spares then gives back the regions beyond the room left once the live data drops to 0.
    for (SeriesFrame* f : series_frames())
        if (f != memory_record.s_head) memory::free_series_frame(f);
    memory::live_after_collection = 0;
    memory::trim_spares();
    regions_asked = 0;
    for (int i = 0; i < 10; i++) memory::new_series_frame();
    EXPECT_GT(regions_asked, 0u) << "the regions beyond the room left were given back";
    // Restores the global live-data figure saved at the start, so later tests size their heaps as
    // before.
    memory::live_after_collection = live;
}

TEST_F(MemoryFrames, NodeSweepReleasesUnusedAndEmptiedFramesAndKeepsHistory) {
    NodeFrame* kept = memory::new_node_frame(100);
    NodeFrame* unused = memory::new_node_frame(100);
    NodeFrame* emptied = memory::new_node_frame(100);
    const uint32_t unused_number = unused->number;
    // Each frame gets its node by being made active before alloc_node. The kept and emptied frames
    // end with one node in use each, and the unused frame ends with none.
    memory_record.n_active = kept;
    memory::alloc_node();
    memory_record.n_active = emptied;
    memory::alloc_node();
    // The emptied mark is set by hand. The sweep then releases this frame even though one of its
    // nodes is still counted as used.
    emptied->emptied = 1;
    const size_t total = memory_record.total;

    memory::sweep_node_frames();
    EXPECT_EQ(memory_record.n_head, kept);
    EXPECT_EQ(memory_record.n_tail, kept);
    EXPECT_EQ(memory_record.node_frames, 1u);
    EXPECT_EQ(memory_record.n_active, kept);
    // A released frame's number no longer names any slots in the directory.
    EXPECT_EQ(node_table::directory[unused_number], nullptr);
    EXPECT_EQ(memory_record.total, total - 2 * region(sizeof(NodeFrame) + 8 * 100));
    EXPECT_EQ(kept->history, 0u) << "used count went from 0 to 1";
    memory::sweep_node_frames();
    EXPECT_EQ(kept->history, 1u) << "used count stayed at 1";

    // The lowest released number is handed out again.
    EXPECT_EQ(memory::new_node_frame(10)->number, unused_number);
}

// Full node frames past a huge page's worth of them are carved from
// chunks of one huge page; a chunk whose frames are all released is kept
// for the next ones rather than faulted in afresh.
TEST_F(MemoryFrames, ManyFullNodeFramesShareHugePageChunks) {
    // A full frame's region is its header plus 8 bytes per slot, rounded to pages. per_chunk
    // counts how many whole regions fit in one huge page, and any remainder of the chunk stays
    // unused.
    const size_t node_region = region(sizeof(NodeFrame) + 8 * memory::NODES_PER_FRAME);
    const size_t per_chunk = os::HUGE_PAGE / node_region;
    // Masking the low bits of the address gives the start of the huge page that holds the frame.
    // This relies on HUGE_PAGE being a power of two.
    auto chunk_of = [](const NodeFrame* f) { return reinterpret_cast<uintptr_t>(f) & ~(os::HUGE_PAGE - 1); };
    std::vector<NodeFrame*> own;
    // These frames use up the huge page's worth of frames made the ordinary way. They are made
    // before the counting source is installed, so only the chunk requests that follow are counted.
    for (size_t i = 0; i < per_chunk; i++) own.push_back(memory::new_node_frame(memory::NODES_PER_FRAME));
    const size_t before = memory_record.total;

    memory::page_source = &counting_source;
    regions_asked = 0;
    std::vector<NodeFrame*> pooled;
    for (size_t i = 0; i < per_chunk; i++) pooled.push_back(memory::new_node_frame(memory::NODES_PER_FRAME));
    EXPECT_EQ(regions_asked, 1u) << "one chunk for a chunk's worth of frames";
    // The total grows by the frames' own regions, not by the whole chunk they are carved from.
    EXPECT_EQ(memory_record.total, before + per_chunk * node_region);
    std::set<uintptr_t> chunks, addresses;
    for (NodeFrame* f : pooled) {
        chunks.insert(chunk_of(f));
        addresses.insert(reinterpret_cast<uintptr_t>(f));
        EXPECT_EQ(chunk_of(f) % os::HUGE_PAGE, 0u);
    }
    EXPECT_EQ(chunks.size(), 1u);
    EXPECT_EQ(addresses.size(), per_chunk);
    // Every slot works as a frame: nodes taken from each name their own
    // slots, and the frames do not overlap.
    for (NodeFrame* f : pooled) {
        memory_record.n_active = f;
        const node_t n = memory::alloc_node();
        EXPECT_EQ(memory::frame_of_node(n), f);
        // An all-ones marker goes into each frame's last slot. If the frames overlapped, the
        // marker would overwrite the header fields of a neighbouring frame, and the next loop
        // would see the damage.
        f->slots[f->nodes - 1] = ~uintptr_t{0};
    }
    for (NodeFrame* f : pooled) {
        EXPECT_EQ(f->used, 1u);
        EXPECT_EQ(f->nodes, memory::NODES_PER_FRAME);
        EXPECT_EQ(node_table::directory[f->number], f->slots);
        // A free-slot value is written back over the marker, so the marker does not stay in the
        // frame.
        f->slots[f->nodes - 1] = free_slot_value(0);
    }

    // The next frame needs a second chunk.
    NodeFrame* next = memory::new_node_frame(memory::NODES_PER_FRAME);
    EXPECT_EQ(regions_asked, 2u);
    EXPECT_NE(chunk_of(next), chunk_of(pooled[0]));

    // Released (the sweep drops frames with no node in use), the frames
    // leave their pages to the next ones.
    for (NodeFrame* f : pooled) f->used = 0;
    next->used = 0;
    // The sweep drops frames that have no node in use, so each of the first frames is given one
    // node to survive. The pooled frames and next had their used counts set to 0 so the sweep
    // drops them.
    for (NodeFrame* f : own) {
        memory_record.n_active = f;
        memory::alloc_node();
    }
    memory::sweep_node_frames();
    // Only the per_chunk frames made the ordinary way survive the sweep, and the total returns to
    // its value from before the chunks were made.
    EXPECT_EQ(memory_record.node_frames, per_chunk);
    EXPECT_EQ(memory_record.total, before);
    regions_asked = 0;
    for (size_t i = 0; i < per_chunk; i++) memory::new_node_frame(memory::NODES_PER_FRAME);
    EXPECT_EQ(regions_asked, 0u) << "an emptied chunk is kept for the next frames";
}

// Filling the ordinary frames first means the next full frame must come from a new chunk, which is
// the request the refusing source turns down.
TEST_F(MemoryFailure, RefusedPagesForANodeChunkRaiseNoMemory) {
    const size_t per_chunk = os::HUGE_PAGE / region(sizeof(NodeFrame) + 8 * memory::NODES_PER_FRAME);
    for (size_t i = 0; i < per_chunk; i++) memory::new_node_frame(memory::NODES_PER_FRAME);
    const size_t total = memory_record.total;
    memory::page_source = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(raised([] { memory::new_node_frame(memory::NODES_PER_FRAME); }), err::NO_MEMORY);
    // After the refusal, neither the total nor the frame count has moved.
    EXPECT_EQ(memory_record.total, total);
    EXPECT_EQ(memory_record.node_frames, per_chunk);
}

TEST_F(MemoryFrames, BigSweepReleasesUnmarkedFramesAndTheirNodes) {
    const node_t kept = memory::alloc_bytes(SERIES_FRAME_CAP);
    const node_t dropped = memory::alloc_bytes(SERIES_FRAME_CAP);
    SeriesBuffer* kept_buffer = series::buffer_of(kept);
    // Marking the buffer, as a collection would, is what keeps it through the sweep. The sweep
    // then clears the mark.
    kept_buffer->flags |= series_flag::MARK;
    NodeFrame* nodes = memory::frame_of_node(dropped);
    const uint32_t used = nodes->used;
    const size_t total = memory_record.total;

    memory::sweep_big_frames();
    EXPECT_EQ(big_frame_count(), 1u);
    EXPECT_EQ(memory_record.b_head->buffer(), kept_buffer);
    EXPECT_EQ(kept_buffer->flags & series_flag::MARK, 0u);
    EXPECT_EQ(nodes->used, used - 1);
    // The node just given back is handed out first, the same last-freed-first order that
    // FreedNodesAreReusedLastFreedFirst checks.
    EXPECT_EQ(memory::alloc_node(), dropped) << "the freed node is the next one handed out";
    EXPECT_EQ(memory_record.total, total - region(sizeof(BigFrame) + SERIES_FRAME_CAP + 24));
}

TEST_F(MemoryFrames, FreeAllFramesReleasesEverythingAndAllocationStillWorks) {
    memory::alloc_bytes(100);
    memory::alloc_bytes(SERIES_FRAME_CAP);
    memory::new_node_frame(10);
    ASSERT_GT(memory_record.total, 0u);
    memory::free_all_frames();
    EXPECT_EQ(memory_record.total, 0u);
    EXPECT_EQ(memory_record.node_frames, 0u);
    EXPECT_EQ(memory_record.n_head, nullptr);
    EXPECT_EQ(memory_record.s_head, nullptr);
    EXPECT_EQ(memory_record.b_head, nullptr);
    EXPECT_EQ(node_table::directory[1], nullptr);

    // Frames are made on demand when none were made ahead.
    const node_t n = memory::alloc_cells(1);
    EXPECT_NE(n, 0u);
    // After everything is freed, the first allocation makes a new series frame, and that frame
    // becomes the head of the list.
    EXPECT_EQ(memory::series_frame_of(series::buffer_of(n)), memory_record.s_head);
}

TEST_F(MemoryNodes, MoreThanOneFrameOfNodesMakesASecondFrame) {
    std::set<node_t> seen;
    std::vector<node_t> nodes;
    // The loop runs one more time than NODES_PER_FRAME, so the last node has to come from a second
    // frame.
    for (uint32_t i = 0; i <= memory::NODES_PER_FRAME; i++) {
        const node_t n = memory::alloc_node();
        EXPECT_NE(n, 0u);
        seen.insert(n);
        nodes.push_back(n);
    }
    EXPECT_EQ(seen.size(), nodes.size());
    EXPECT_EQ(memory_record.node_frames, 2u);
    NodeFrame* first = memory::frame_of_node(nodes.front());
    NodeFrame* second = memory::frame_of_node(nodes.back());
    EXPECT_NE(first, second);
    EXPECT_EQ(first->used, memory::NODES_PER_FRAME);
    // A free_head of 0 means that every slot of the first frame has been handed out.
    EXPECT_EQ(first->free_head, 0u);
    EXPECT_EQ(second->used, 1u);
    EXPECT_EQ(memory_record.n_active, second);
    EXPECT_EQ(memory::frame_of_node(nodes[memory::NODES_PER_FRAME - 1]), first);
    // Fresh nodes come out in address order.
    EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end() - 1));
}

TEST_F(MemoryNodes, FreedNodesAreReusedLastFreedFirst) {
    const node_t a = memory::alloc_node();
    const node_t b = memory::alloc_node();
    memory::alloc_node();
    NodeFrame* f = memory::frame_of_node(a);
    // b is freed first and a second, so a is on top of the frame's free list.
    memory::free_node(f, b);
    memory::free_node(f, a);
    EXPECT_EQ(f->used, 1u);
    EXPECT_EQ(memory::alloc_node(), a);
    EXPECT_EQ(memory::alloc_node(), b);
    EXPECT_EQ(f->used, 3u);
}

TEST_F(MemoryNodes, NodeSlotsArePointedAtTheirBuffers) {
    const node_t n = memory::alloc_bytes(10);
    SeriesBuffer* s = series::buffer_of(n);
    // A node splits into a frame number, in the high bits, and a slot, in the low bits. The slot
    // holds the buffer's address, and the buffer's node field names the node back.
    EXPECT_EQ(node_table::directory[n >> node_table::SLOT_BITS][n & node_table::SLOT_MASK],
              reinterpret_cast<uintptr_t>(s));
    EXPECT_EQ(s->node, n);
}

TEST_F(MemoryFailure, RefusedPagesRaiseNoMemoryAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"series frame", [] { memory::new_series_frame(); }},
        {"node frame", [] { memory::new_node_frame(10); }},
        {"big buffer", [] { memory::alloc_bytes(SERIES_FRAME_CAP); }},
        {"buffer with no frame yet", [] { memory::alloc_bytes(10); }},
    };
    // Every page request fails, so each case must raise NO_MEMORY without leaving any part of a
    // frame behind.
    memory::page_source = [](size_t) -> void* { return nullptr; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raised(c.run), err::NO_MEMORY);
        EXPECT_EQ(memory_record.total, 0u);
        EXPECT_EQ(memory_record.s_head, nullptr);
        EXPECT_EQ(memory_record.n_head, nullptr);
        EXPECT_EQ(memory_record.b_head, nullptr);
        // s_size is still FIRST_SERIES_FRAME after a failure, so the next attempt again asks for a
        // first-size frame.
        EXPECT_EQ(memory_record.s_size, memory::FIRST_SERIES_FRAME);
    }
}

TEST_F(MemoryFailure, SizesBeyondTheHeaderFieldsRaiseNoMemory) {
    // A zero-count buffer serves as the input for both replacement cases below.
    const node_t empty = memory::alloc_series(0, 1, 0);
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // For example, 0x80000000 × 2, 0x10000000 × 16 and 0x40000000 × 4 each equal 2^32. A request
    // of 0xFFFFFFF0 fits in 32 bits, but adding the 24-byte overhead does not. Rounding 0xFFFFFFF8
    // or 0xFFFFFFFF up to a multiple of 16 also passes 2^32.
    const Case cases[] = {
        {"count x unit past 32 bits", [] { memory::alloc_series(0x80000000u, 2, 0); }},
        {"size fits, total does not", [] { memory::alloc_series(0xFFFFFFF0u, 1, 0); }},
        {"cells past 32 bits", [] { memory::alloc_cells(0x10000000u); }},
        {"new buffer past 32 bits", [] { memory::new_buffer(0x40000000u, 4); }},
        {"fixed series past 32 bits", [] { memory::alloc_fixed_series(0xFFFFFFF8u, 1, 0); }},
        {"replacement doubling nothing", [&] { memory::replace_series_buffer(series::buffer_of(empty), 0); }},
        {"replacement past 32 bits", [&] { memory::expand_series(series::buffer_of(empty), 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raised(c.run), err::NO_MEMORY);
    }
    // After all the failed calls, the empty buffer still names its node, so a failed replacement
    // did not detach it.
    EXPECT_EQ(series::buffer_of(empty)->node, empty);
}

TEST_F(MemoryReplace, ExpandMovesTheHeadToTheDataStartWithTheSameBytes) {
    const node_t n = memory::alloc_series(32, 1, 8);
    put_bytes(n, "hello");
    SeriesBuffer* old = series::buffer_of(n);
    const uint32_t flags = old->flags;

    // A request of 0 doubles the size, here from 32 to 64. Because the head was at 8, the buffer
    // moves, and the used bytes are copied to the data start.
    SeriesBuffer* fresh = memory::expand_series(old, 0);
    EXPECT_EQ(series::buffer_of(n), fresh);
    EXPECT_EQ(fresh->node, n);
    EXPECT_EQ(fresh->size, 64u);
    EXPECT_EQ(fresh->head, 0u);
    EXPECT_EQ(used_bytes(n), "hello");
    EXPECT_EQ(fresh->flags, flags);
    // The old buffer is left with node 0 and without IN_USE, but its other flags are kept.
    EXPECT_EQ(old->node, 0u);
    EXPECT_EQ(old->flags, flags & ~series_flag::IN_USE);
}

// The buffer carved last grows where it stands while its frame has room;
// one with a buffer after it, or a head past the data start, moves.
TEST_F(MemoryReplace, ExpandGrowsTheLastBufferInPlace) {
    const node_t last = memory::alloc_bytes(32);
    put_bytes(last, "grown");
    SeriesBuffer* at = series::buffer_of(last);
    // A request of 100 rounds up to 112. The buffer is the last one carved in its frame, so it
    // grows where it stands and keeps its address.
    SeriesBuffer* s = memory::expand_series(at, 100);
    EXPECT_EQ(s, at);
    EXPECT_EQ(series::buffer_of(last), s);
    EXPECT_EQ(s->node, last);
    EXPECT_EQ(s->size, 112u);
    EXPECT_EQ(used_bytes(last), "grown");
    s = memory::expand_series(s, 0x400);
    EXPECT_EQ(s, at) << "still the last one";

    const node_t after = memory::alloc_bytes(16);
    // Once another buffer follows it, growing would overwrite that buffer, so the bytes move to a
    // new place. The neighbour's size shows it was left untouched.
    SeriesBuffer* moved = memory::expand_series(s, 0x800);
    EXPECT_NE(moved, at) << "a buffer lies after it";
    EXPECT_EQ(used_bytes(last), "grown");
    EXPECT_EQ(series::buffer_of(after)->size, 16u);

    // This buffer is also the last one carved, but its head is at 8, so expanding still moves it.
    const node_t offset = memory::alloc_series(32, 1, 8);
    put_bytes(offset, "head");
    SeriesBuffer* o = series::buffer_of(offset);
    EXPECT_NE(memory::expand_series(o, 64), o) << "a head past the data start";
    EXPECT_EQ(used_bytes(offset), "head");
}

TEST_F(MemoryReplace, NewCapacities) {
    struct Case {
        uint32_t count, unit, request, capacity;
    };
    // Requests are in bytes. The new size is a multiple of 16 and a whole number of units. For
    // example, 34 bytes of 4-byte units become 9 units, or 36 bytes, which rounds up to 48.
    const Case cases[] = {
        {2, 16, 0, 64},   // 0 doubles
        {32, 1, 0, 64},
        {4, 4, 34, 48},   // 34 bytes of 4-byte units: 9 units, never fewer than asked
        {16, 1, 5, 16},   // smaller sizes still round up to 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.unit << " -> " << c.request);
        const node_t n = memory::alloc_series(c.count, c.unit, 0);
        SeriesBuffer* fresh = memory::replace_series_buffer(series::buffer_of(n), c.request);
        EXPECT_EQ(fresh->size, c.capacity);
        EXPECT_EQ(series::unit(fresh), c.unit);
    }
}

TEST_F(MemoryReplace, BigFlagFollowsWhereTheNewBufferLives) {
    const node_t n = memory::alloc_bytes(64);
    // A request of the cap's size cannot fit in a series frame, so the buffer moves to a big frame
    // and gains BIG. Shrinking it back to 64 returns it to a frame and clears BIG.
    SeriesBuffer* s = memory::expand_series(series::buffer_of(n), SERIES_FRAME_CAP);
    EXPECT_NE(s->flags & series_flag::BIG, 0u);
    s = memory::expand_series(s, 64);
    EXPECT_EQ(s->flags & series_flag::BIG, 0u);
    EXPECT_NE(memory::series_frame_of(s), nullptr);

    const node_t fixed = memory::alloc_fixed_series(16, 1, 0);
    SeriesBuffer* fixed_buffer = series::buffer_of(fixed);
    // Replacing a fixed series puts its bytes in a frame buffer and drops FIXED. The old buffer
    // came from the heap, so it is freed there by hand.
    s = memory::expand_series(fixed_buffer, 64);
    EXPECT_EQ(s->flags & series_flag::FIXED, 0u) << "the new buffer lives in a frame";
    heap::free(fixed_buffer);
}

TEST_F(MemoryReplace, GrowingABigBufferKeepsItsBytesNodeAndOneBigFrame) {
    // Bytes from an offset head, so the grown buffer must bring them to
    // the data start as a copy would.
    const node_t n = memory::alloc_series(SERIES_FRAME_CAP, 1, 4096);
    put_bytes(n, "big text");
    SeriesBuffer* s = series::buffer_of(n);
    ASSERT_NE(s->flags & series_flag::BIG, 0u);
    const uint32_t flags = s->flags;
    const size_t before = memory_record.total;
    const size_t frames = big_frame_count();

    // Doubling the big buffer grows its own region by one cap. The frame count stays the same, and
    // the head of 4096 is brought down to 0.
    s = memory::expand_series(s, 0);
    EXPECT_EQ(series::buffer_of(n), s);
    EXPECT_EQ(s->node, n);
    EXPECT_EQ(s->size, 2 * SERIES_FRAME_CAP);
    EXPECT_EQ(s->head, 0u);
    EXPECT_EQ(s->flags, flags);
    EXPECT_EQ(used_bytes(n), "big text");
    EXPECT_EQ(big_frame_count(), frames) << "the region grew rather than a second one coming";
    EXPECT_EQ(memory_record.total, before + SERIES_FRAME_CAP);
    // The grown pages are writable to the end of the new capacity.
    std::memset(series::tail_ptr(s), 'y', s->size - s->tail);
    EXPECT_EQ(series::data(s)[s->size - 1], 'y');

    // With pages from a stand-in source the buffer is copied instead.
    memory::page_source = [](size_t size) { return os::virtual_alloc(size); };
    // With any other page source, the region is not grown in place. A second big frame is made at
    // double the size, 4 × cap, and the bytes are copied into it.
    SeriesBuffer* copied = memory::expand_series(s, 0);
    EXPECT_NE(copied, s);
    EXPECT_EQ(copied->size, 4 * SERIES_FRAME_CAP);
    EXPECT_EQ(used_bytes(n), "big text");
    EXPECT_EQ(big_frame_count(), frames + 1);
}

TEST_F(MemoryReplace, ShrinkingBelowTheUsedBytesKeepsWhatFits) {
    const node_t n = memory::alloc_bytes(64);
    put_bytes(n, std::string(40, 'x'));
    // Shrinking 40 used bytes to a 16-byte buffer keeps only the first 16 of them.
    SeriesBuffer* s = memory::expand_series(series::buffer_of(n), 16);
    EXPECT_EQ(s->size, 16u);
    EXPECT_EQ(used_bytes(n), std::string(16, 'x'));
}

TEST_F(MemoryReplace, CopySeriesKeepsFlagsBytesAndLength) {
    // Sixteen 2-byte units give a 32-byte buffer with its head at 6. The copy keeps the size and
    // the flags, OWNED included, but its used bytes start at 0.
    const node_t n = memory::alloc_series(16, 2, 6);
    put_bytes(n, "abcdef");
    memory::set_series_flag(n, series_flag::OWNED);
    SeriesBuffer* source = series::buffer_of(n);

    const node_t c = memory::copy_series(source);
    SeriesBuffer* copy = series::buffer_of(c);
    EXPECT_NE(c, n);
    EXPECT_EQ(copy->node, c);
    EXPECT_EQ(copy->flags, source->flags);
    EXPECT_EQ(copy->size, source->size);
    EXPECT_EQ(copy->head, 0u);
    EXPECT_EQ(used_bytes(c), "abcdef");
    EXPECT_EQ(series::buffer_length(c), 3u);
}

}  // namespace
