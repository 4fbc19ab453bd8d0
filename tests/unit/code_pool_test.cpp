// The free lists that serve the memory of compiled code: a piece given
// back serves the next request of its size class, pieces of other classes
// are not mixed up, and every byte asked for is usable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "evaluator/code_pool.hpp"
#include "runtime/memory.hpp"

namespace qel {
namespace {

TEST(CodePool, PieceGivenBackServesTheNextRequestOfItsClass) {
    struct Case {
        size_t given, asked;
    };
    // Sizes in one class round up to the same power of two.
    for (const Case c : {Case{1, 32}, Case{40, 64}, Case{64, 33}, Case{3000, 4096}, Case{65536, 40000}}) {
        void* p = code_pool::take(c.given);
        code_pool::give(p, c.given);
        void* q = code_pool::take(c.asked);
        EXPECT_EQ(p, q) << c.given << " then " << c.asked;
        code_pool::give(q, c.asked);
    }
}

TEST(CodePool, PiecesOutCountAsMemoryOutsideTheHeap) {
    // Pooled pieces count by their class, larger ones by their size; a
    // piece given back, to a free list or not, no longer counts.
    struct Case {
        size_t asked, counted;
    };
    for (const Case c : {Case{1, 32}, Case{33, 64}, Case{3000, 4096}, Case{65536, 65536}, Case{200000, 200000}}) {
        const uint64_t before = memory::outside_bytes;
        void* p = code_pool::take(c.asked);
        EXPECT_EQ(memory::outside_bytes - before, c.counted) << c.asked;
        code_pool::give(p, c.asked);
        EXPECT_EQ(memory::outside_bytes, before) << c.asked;
    }
}

TEST(CodePool, PiecesOfOtherClassesAreNotReused) {
    void* small = code_pool::take(32);
    code_pool::give(small, 32);
    void* larger = code_pool::take(33);
    EXPECT_NE(small, larger);
    void* again = code_pool::take(20);
    EXPECT_EQ(small, again);
    code_pool::give(larger, 33);
    code_pool::give(again, 20);
}

TEST(CodePool, EveryByteAskedForIsUsableAndPiecesDoNotOverlap) {
    std::vector<std::pair<unsigned char*, size_t>> pieces;
    for (size_t n : {1, 31, 32, 33, 100, 255, 256, 257, 4095, 65535, 65536, 65537, 200000}) {
        for (int k = 0; k < 3; k++) {
            auto* p = static_cast<unsigned char*>(code_pool::take(n));
            std::memset(p, static_cast<int>(pieces.size() & 0xFF), n);
            pieces.emplace_back(p, n);
        }
    }
    for (size_t i = 0; i < pieces.size(); i++) {
        const auto [p, n] = pieces[i];
        for (size_t b = 0; b < n; b++)
            ASSERT_EQ(p[b], static_cast<unsigned char>(i & 0xFF)) << "piece " << i << " byte " << b;
    }
    for (const auto& [p, n] : pieces) code_pool::give(p, n);
}

TEST(CodePool, VectorsCopyGrowAndAssign) {
    code_pool::Vec<int> a;
    for (int i = 0; i < 5000; i++) a.push_back(i);
    code_pool::Vec<int> b = a;
    a.assign(3, 7);
    ASSERT_EQ(b.size(), 5000u);
    for (int i = 0; i < 5000; i++) ASSERT_EQ(b[i], i);
    b = a;
    EXPECT_EQ(b, (code_pool::Vec<int>{7, 7, 7}));
}

}  // namespace
}  // namespace qel
