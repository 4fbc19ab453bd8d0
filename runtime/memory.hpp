// Memory manager: node frames, series frames and big frames.
//
// Buffers are never freed one by one. Inside a series frame they are carved
// by bumping the frame's free pointer; buffers whose total size reaches the
// frame cap get a big frame of their own. Space comes back only when the
// collector slides surviving buffers together and releases empty frames.
// Every frame is one page region from the platform layer. Any allocation may
// run a collection once the collector is enabled.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/collector.hpp"
#include "runtime/series.hpp"

namespace qel {

struct NodeFrame {
    NodeFrame* next;
    NodeFrame* prev;
    uint32_t nodes;       // slots in this frame
    node_t free_head;     // first free node, 0 when the frame is full
    uint32_t used;
    uint32_t cycle;       // collection count when the frame was made
    uint32_t prev_used;   // used count at the previous collection
    uint32_t history;     // bit 0: used count unchanged over the last collection
    uint32_t emptied;     // every node moved out by node compaction
    uint32_t number;      // index in the node directory
    uint32_t serial;      // node frames made before this one
    uintptr_t* slots;     // nodes; a free node holds the id of the next free one, tagged
};

// A slot holds a buffer's address (8-byte aligned, so even) or, when free,
// the next free id shifted left with bit 0 set: the collector can tell a
// node that names a buffer from one that names nothing.
inline uintptr_t free_slot_value(node_t next) { return (static_cast<uintptr_t>(next) << 1) | 1; }
inline node_t next_free(uintptr_t slot) { return static_cast<node_t>(slot >> 1); }
inline bool names_buffer(uintptr_t slot) { return !(slot & 1); }

struct SeriesFrame {
    SeriesFrame* next;  // next higher address
    SeriesFrame* prev;
    size_t size;        // data area + header
    uint8_t* free;      // first free byte of the data area
    uint8_t* end;       // one past the data area
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + header_size(); }
    static constexpr size_t header_size() { return 48; }
};

struct BigFrame {
    BigFrame* next;
    uint32_t zero;
    uint32_t size;      // the buffer, header included
    SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};
static_assert(sizeof(BigFrame) == 16);

struct MemoryRecord {
    size_t total;              // bytes of all live page regions
    NodeFrame* n_head;
    NodeFrame* n_tail;
    NodeFrame* n_active;
    SeriesFrame* s_head;       // sorted by address
    SeriesFrame* s_active;
    SeriesFrame* s_tail;
    uint32_t s_start;          // size of the first series frame
    uint32_t s_size;           // size of the next series frame
    uint32_t s_max;            // frame cap, also the big-buffer threshold
    BigFrame* b_head;
    uint32_t node_frames;      // live node frames
};

extern MemoryRecord memory_record;

namespace memory {

// Counts the events that may move a buffer's cells to another address: a
// buffer replaced by a larger one, a hash table's series replaced by a
// compacted copy, all frames released. Code that keeps a cell address
// across calls (the interpreter's cache of the global context's values,
// compiled code's call sites and object fields) compares it with the value
// it saw. The collector must count every compaction that moves buffers or
// renumbers nodes.
extern uint32_t generation;

// Bytes in use right after the last collection, as the collector measures
// them when it ends (outside_bytes below among them). Until the page regions hold HEAP_GROWTH times as much,
// or HEAP_HEADROOM bytes more, whichever is larger, a full series frame is
// followed by a new frame and a big buffer by its own region, without a
// collection first: a collection marks everything that is alive, so
// collecting at every full frame would make a program whose data keeps
// growing spend time quadratic in its size, and one with little live data
// spend it marking the same data over and over.
extern uint64_t live_after_collection;
constexpr uint64_t HEAP_GROWTH = 3;
// Three full frames: the library alone nearly fills the first frame, so
// less would leave a program with little data of its own a single frame
// of garbage between collections.
constexpr uint64_t HEAP_HEADROOM = 3 * 0x200000;
// Bytes of memory outside the page regions that collections free (the
// compiled code of blocks, which dies with them), counted by its owner.
// They count with the page regions, in use and against the heap's limit:
// the code of functions a loop makes and drops is larger than their
// series, and would otherwise pile up until the series alone filled the
// heap.
extern uint64_t outside_bytes;
// The bytes of page regions up to which the heap grows without collecting.
inline uint64_t heap_limit() {
    const uint64_t grown = HEAP_GROWTH * live_after_collection;
    const uint64_t roomy = live_after_collection + HEAP_HEADROOM;
    return grown > roomy ? grown : roomy;
}

constexpr uint32_t NODES_PER_FRAME = 10000;
// The first frame takes a region of exactly one huge page (its header and
// the region's prefix fit in the page it leaves out): the library fills
// most of it at start-up, and one huge-page fault costs far less than the
// hundreds of page faults of a region of small pages.
constexpr uint32_t FIRST_SERIES_FRAME = 0x200000 - 0x1000;
constexpr uint32_t SERIES_FRAME_CAP = 0x200000;
constexpr uint32_t BUFFER_OVERHEAD = 24;     // header; the total is size + 24
// The most bytes of data a buffer of bytes is made with (a binary!, a text
// decoded from bytes, a vector!, an image!): a larger one could not exist
// in a 32-bit process, so a request past it raises no-memory, which a
// program can catch, instead of failing in the allocator.
constexpr uint64_t MAX_DATA_BYTES = 0x7FFFFF00;
constexpr uint32_t MIN_FREE_AFTER_GC = 0xCCCC;
constexpr int32_t OFFSET_MIDDLE = -1;

// Where frames get their page regions: the platform layer, unless a test
// stands in a source that refuses.
extern void* (*page_source)(size_t size);

// Flags of a buffer that takes over from another (a replacement or a copy):
// the old word, except that "big" and "fixed" describe where the new buffer
// itself lives, and that a copy of a map key is anyone's to change.
inline uint32_t carry_flags(uint32_t old_flags, uint32_t fresh_flags) {
    return (old_flags & ~(series_flag::BIG | series_flag::FIXED | series_flag::MAP_KEY)) |
           (fresh_flags & series_flag::BIG);
}

void init();
// Node frames made so far; each frame's serial is the count before it.
extern uint32_t node_frames_made;
NodeFrame* new_node_frame(uint32_t nodes);
// The active node frame is full: makes the first frame with a free node
// that node compaction did not empty the active one, else a new frame.
NodeFrame* activate_node_frame();
// Inline, as every allocation takes a node.
inline node_t alloc_node() {
    NodeFrame* f = memory_record.n_active;
    if (!f || !f->free_head) [[unlikely]]
        f = activate_node_frame();
    const node_t n = f->free_head;
    uintptr_t& slot = f->slots[n & node_table::SLOT_MASK];
    f->free_head = next_free(slot);
    slot = 0;
    f->used++;
    return n;
}
// Inline, as the collector frees every dead buffer's node through them.
inline void free_node(NodeFrame* frame, node_t n) {
    frame->slots[n & node_table::SLOT_MASK] = free_slot_value(frame->free_head);
    frame->free_head = n;
    frame->used--;
}
// free_node for a run of nodes, most of them of one frame (the dead
// buffers of a collection, in the order they were made): the frame's free
// list head and count stay here until a node of another frame comes, or
// flush. Nothing else may take or free a node meanwhile.
struct NodeFreer {
    NodeFrame* frame = nullptr;
    node_t head = 0;
    uint32_t freed = 0;
    void free(NodeFrame* f, node_t n) {
        if (f != frame) {
            flush();
            frame = f;
            head = f->free_head;
        }
        f->slots[n & node_table::SLOT_MASK] = free_slot_value(head);
        head = n;
        freed++;
    }
    void flush() {
        if (!frame) return;
        frame->free_head = head;
        frame->used -= freed;
        frame = nullptr;
        freed = 0;
    }
};
// The frame whose slots a directory entry points at.
inline NodeFrame* frame_of_slots(uintptr_t* slots) { return reinterpret_cast<NodeFrame*>(slots) - 1; }
inline NodeFrame* frame_of_node(node_t n) {
    uintptr_t* slots = node_table::directory[n >> node_table::SLOT_BITS];
    return slots ? frame_of_slots(slots) : nullptr;
}
// The buffer a node names, when its slot holds one that names it back; null
// for a node freed since, one that renumbering retired, or one of a frame
// released. Inline: the collector asks it for every node it follows.
inline SeriesBuffer* live_buffer(node_t n) {
    const uintptr_t* slots = node_table::directory[n >> node_table::SLOT_BITS];
    if (!slots) return nullptr;
    const NodeFrame* frame = reinterpret_cast<const NodeFrame*>(slots) - 1;
    if ((n & node_table::SLOT_MASK) >= frame->nodes) return nullptr;
    const uintptr_t v = slots[n & node_table::SLOT_MASK];
    if (!v || !names_buffer(v)) return nullptr;
    auto* s = reinterpret_cast<SeriesBuffer*>(v);
    return s->node == n ? s : nullptr;
}
SeriesFrame* new_series_frame();
// Whether a buffer of total bytes, header included, may be carved from the
// frame.
inline bool fits(const SeriesFrame* f, uint64_t total) {
    return static_cast<uint64_t>(f->end - f->free) > total;
}
void free_series_frame(SeriesFrame* frame);

node_t alloc_series(uint32_t count, uint32_t unit, int32_t offset);
// Every allocation of a buffer and its node, the way alloc_series makes
// them; the buffer's node is s->node.
[[gnu::noinline]] SeriesBuffer* new_buffer_anyhow(uint32_t count, uint32_t unit, int32_t offset);
// Bytes of the data area of count units: rounded up to 16.
inline uint64_t padded_size(uint32_t count, uint32_t unit) {
    return (static_cast<uint64_t>(count) * unit + 15) & ~uint64_t{15};
}
// The flags of a fresh buffer of that unit, before anything else marks it.
inline uint32_t fresh_flags(uint32_t unit) { return unit | series_flag::IN_USE | series_flag::NORMAL; }
// An empty buffer header: no node yet, head and tail at offset at.
inline SeriesBuffer* init_buffer(SeriesBuffer* s, uint32_t flags, uint32_t size, uint32_t at) {
    s->flags = flags;
    s->node = 0;
    s->size = size;
    s->head = at;
    s->tail = at;
    s->code = 0;
    return s;
}
// The common case of a buffer without a node, inline: carved from the
// active series frame when no stress collection is due and the frame has
// room. Null when it does not apply, with nothing changed. No series
// frame's data area exceeds the cap (s_size never does), so a buffer that
// fits is never one that belongs in a big frame.
inline SeriesBuffer* carve_small(uint64_t size, uint32_t flags, uint32_t at) {
    const uint64_t total = size + BUFFER_OVERHEAD;
    SeriesFrame* f = memory_record.s_active;
    if (collector::stress || !f || !fits(f, total)) [[unlikely]]
        return nullptr;
    auto* s = reinterpret_cast<SeriesBuffer*>(f->free);
    f->free += total;
    return init_buffer(s, flags, static_cast<uint32_t>(size), at);
}
// The common allocation, inline: a buffer with its node when neither half
// can collect or fail (carve_small applies and the active node frame has a
// free node). The node's slot is written once. Null when it does not
// apply, with nothing changed.
inline SeriesBuffer* take_small(uint64_t size, uint32_t flags, uint32_t at) {
    NodeFrame* nf = memory_record.n_active;
    if (!nf || !nf->free_head) [[unlikely]]
        return nullptr;
    SeriesBuffer* s = carve_small(size, flags, at);
    if (!s) [[unlikely]]
        return nullptr;
    const node_t n = nf->free_head;
    uintptr_t& slot = nf->slots[n & node_table::SLOT_MASK];
    nf->free_head = next_free(slot);
    nf->used++;
    s->node = n;
    slot = reinterpret_cast<uintptr_t>(s);
    collector::allocated(n);
    return s;
}
// A buffer of count units with its head at 0 and a node of its own
// (s->node), for a caller that fills it at once.
inline SeriesBuffer* new_buffer(uint32_t count, uint32_t unit) {
    if (SeriesBuffer* s = take_small(padded_size(count, unit), fresh_flags(unit), 0)) [[likely]]
        return s;
    return new_buffer_anyhow(count, unit, 0);
}
node_t alloc_cells(uint32_t n);
node_t alloc_unset_cells(uint32_t n);
node_t alloc_bytes(uint32_t n);
node_t alloc_codepoints(uint32_t n, uint32_t unit);
node_t alloc_bytes_filled(uint32_t n, uint8_t byte);
node_t alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t offset);
void fill_range(uint8_t* start, uint8_t* end, uint8_t byte);
void set_series_flag(node_t n, uint32_t bits);
SeriesBuffer* replace_series_buffer(SeriesBuffer* s, uint32_t size);
SeriesBuffer* expand_series(SeriesBuffer* s, uint32_t size);
node_t copy_series(SeriesBuffer* s);
void sweep_node_frames();
void sweep_big_frames();
void free_all_frames();
// After a collection: the spare regions beyond the room the heap now has
// before its next one go back to the system.
void trim_spares();

// Frame lookup by address: the frame whose data area holds a buffer, null
// for a fixed buffer (frames are few, so a walk of the sorted list is kept
// simple).
SeriesFrame* series_frame_of(const void* address);

}  // namespace memory
}  // namespace qel
