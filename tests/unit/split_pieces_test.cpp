// The buffers split makes: the block of pieces holds room for its pieces
// and no more, each piece holds its units in the narrowest width its own
// characters need, and an empty piece has no data area. What a program sees
// of the pieces is tested by the scripts of tests/lang/library.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "datatypes/string.hpp"
#include "library_support.hpp"
#include "runtime/series.hpp"

namespace qel {
namespace {

class SplitPieces : public testutil::LibraryRuntime {};

// What a piece's buffer must be.
struct Piece {
    uint32_t width;  // unit width
    uint32_t units;  // units held
};

struct Case {
    const char* source;  // evaluates to the block split answers
    std::vector<Piece> pieces;
};

TEST_F(SplitPieces, BlockAndPieceBuffersAreCompact) {
    const std::vector<Case> cases = {
        // Texts of one-byte units.
        {"split \"ab,c,,\" #\",\"", {{1, 2}, {1, 1}, {1, 0}, {1, 0}}},
        {"split \"\" #\",\"", {{1, 0}}},
        {"split \"abc\" \"-\"", {{1, 3}}},
        // Two-byte units: pieces of ASCII or Latin-1 take one byte a unit,
        // a piece holding a wider character keeps two.
        {"split \"ab,中x,é,,\" #\",\"", {{1, 2}, {2, 2}, {1, 1}, {1, 0}, {1, 0}}},
        // Four-byte units: a piece of the basic plane takes two.
        {"split \"a😀b;中;x\" charset \";\"", {{4, 3}, {2, 1}, {1, 1}}},
        // A text whose units are wider than its characters need.
        {"t: copy \"中a,b\" remove t split t \",\"", {{1, 1}, {1, 1}}},
        // Long enough to be scanned through a table, and with more
        // delimiters than the cut keeps from its count.
        {"t: make string! 1000 append/dup t \"a,\" 300 split t #\",\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Cell out = eval(c.source);
        ASSERT_EQ(cell::type_of(&out), TYPE_BLOCK);
        const SeriesBuffer* b = series::buffer_of(series_node(out));
        const uint32_t count = (b->tail - b->head) / sizeof(Cell);
        if (!c.pieces.empty()) {
            ASSERT_EQ(count, c.pieces.size());
        } else {
            ASSERT_EQ(count, 301u);
        }
        // The block was made at its size and never grown.
        EXPECT_EQ(b->size, count * sizeof(Cell));
        for (uint32_t i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            const Cell p = series::cells_of(series_node(out))[i];
            const SeriesBuffer* s = series::buffer_of(series_node(p));
            const Piece want = c.pieces.empty() ? Piece{1, i < 300 ? 1u : 0u} : c.pieces[i];
            EXPECT_EQ(series::unit(s), want.width);
            EXPECT_EQ(string::total_units(s), want.units);
            // Units rounded up to 16 bytes; nothing at all for an empty piece.
            EXPECT_EQ(s->size, (want.units * want.width + 15) / 16 * 16);
        }
    }
}

}  // namespace
}  // namespace qel
