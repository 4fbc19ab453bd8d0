// Functions made anew at every call of the function that makes them and
// called from a body's compiled code (a keep made per call by a collect
// of one's own, which binds the body's keep to its call once): a keep
// called where the last keep made there was called until its code was
// made (at its eighth call) is compiled at its first call; other keeps
// are walked at every call until their eighth.
#include <gtest/gtest.h>

#include "datatypes/function.hpp"
#include "runtime/block_code.hpp"
#include "runtime/words.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

class CollectKeep : public testutil::FreshCodeRuntime {
protected:
    // The body of each keep made, kept by the collected body in ks; n is
    // how many values the body keeps.
    void SetUp() override {
        FreshCodeRuntime::SetUp();
        eval("ks: copy [] n: 0 bound: copy [] "
             "keeper: func [body /local keep] [keep: func [v] [v] "
             "unless find/only/same bound body [append/only bound bind body 'keep] do body] "
             "b: [append ks get 'keep repeat i n [keep i]]");
    }
    void collect(int n, int times = 1) {
        const std::string source = "n: " + std::to_string(n) + " loop " + std::to_string(times) + " [keeper b]";
        eval(source.c_str());
    }
    static uint32_t kept() {
        return series::cell_count(series_node(word::get(word::make_from_cstr("ks"))));
    }
    // The code word of the body of the k-th keep made (from 1).
    static uint32_t code_of(uint32_t k) {
        const node_t ks = series_node(word::get(word::make_from_cstr("ks")));
        const Cell fn = series::cells_of(ks)[k - 1];
        EXPECT_EQ(cell::type_of(&fn), TYPE_FUNCTION);
        const Cell body = function::body_of(fn);
        return series::buffer_of(series_node(body))->code;
    }
    static bool compiled(uint32_t k) { return block_code::carries_code(code_of(k)); }
};

TEST_F(CollectKeep, AKeepOfABodyThatKeptManyIsCompiledAtItsFirstCall) {
    collect(8);
    EXPECT_TRUE(compiled(1));
    collect(1);
    EXPECT_TRUE(compiled(2));
    EXPECT_EQ(integer_value(eval("keeper b")), 1);
}

TEST_F(CollectKeep, KeepsCalledFewerThanEightTimesAreWalked) {
    collect(2, 6);
    collect(7, 6);
    ASSERT_EQ(kept(), 12u);
    for (uint32_t k = 1; k <= 12; k++) EXPECT_EQ(code_of(k), block_code::WALKED_TWICE) << k;
    collect(1);
    EXPECT_EQ(code_of(13), block_code::WALKED_ONCE);
    // The eighth call compiles.
    collect(8);
    EXPECT_TRUE(compiled(14));
}

TEST_F(CollectKeep, ABodyThatStopsKeepingManyGetsWalkedKeepsAgain) {
    collect(8);
    collect(1, 20);
    ASSERT_EQ(kept(), 21u);
    EXPECT_TRUE(compiled(2));
    for (uint32_t k = 17; k <= 21; k++) EXPECT_EQ(code_of(k), block_code::WALKED_ONCE) << k;
}

// What a collect learnt of a body holds across a collection, which may
// free the keep it looked at.
TEST_F(CollectKeep, ACollectionBetweenCollectsKeepsWhatWasLearnt) {
    collect(8);
    eval("recycle");
    collect(1);
    EXPECT_TRUE(compiled(2));
    eval("clear ks recycle");
    collect(1, 20);
    EXPECT_EQ(code_of(20), block_code::WALKED_ONCE);
}

// Bodies collected one inside the other are told apart: the outer keeps
// many, each inner one keeps once.
TEST_F(CollectKeep, NestedBodiesAreToldApart) {
    eval("inner: [append ks get 'keep keep 1] b: [append ks get 'keep repeat i n [keep keeper inner]]");
    collect(8);
    ASSERT_EQ(kept(), 9u);
    EXPECT_TRUE(compiled(1));
    for (uint32_t k = 2; k <= 9; k++) EXPECT_EQ(code_of(k), block_code::WALKED_ONCE) << k;
    collect(8);
    ASSERT_EQ(kept(), 18u);
    EXPECT_TRUE(compiled(10));
    for (uint32_t k = 11; k <= 18; k++) EXPECT_EQ(code_of(k), block_code::WALKED_ONCE) << k;
    // An outer keep called once: the next one is walked again.
    collect(1, 2);
    ASSERT_EQ(kept(), 22u);
    EXPECT_TRUE(compiled(19));
    for (uint32_t k = 20; k <= 22; k++) EXPECT_EQ(code_of(k), block_code::WALKED_ONCE) << k;
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// collect itself makes its keep once: every call, nested ones too, hands
// the body the same function, and storing it in collect's local moves no
// binding epoch.
TEST_F(CollectKeep, CollectSharesOneKeep) {
    eval("ks: copy [] loop 3 [collect [append ks get 'keep keep collect [append ks get 'keep keep 1]]]");
    ASSERT_EQ(kept(), 6u);
    EXPECT_EQ(integer_value(eval("k: first ks  n: 0  foreach f ks [if same? :f :k [n: n + 1]]  n")), 6);
    // A body bound at its first collect: the next ones change nothing.
    eval("c: [keep 1] collect c");
    const uint64_t before = block_code::epoch;
    EXPECT_EQ(integer_value(eval("first collect c")), 1);
    EXPECT_EQ(block_code::epoch, before);
}

}  // namespace
}  // namespace qel
