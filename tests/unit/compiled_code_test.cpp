// Compiled block code as the table keeps it: when a block gets code, the
// blocks compiled in place into it, and what happens to code dropped by
// the table while it runs or while another code holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "datatypes/function.hpp"
#include "evaluator/compile.hpp"
#include "runtime/block_code.hpp"
#include "runtime/words.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

using block_code::Code;
using compile::Kind;

class CompiledCode : public testutil::FreshCodeRuntime {
protected:
    static node_t block_of(const char* word) { return series_node(word::get(word::make_from_cstr(word))); }
};

TEST_F(CompiledCode, ABlockIsCompiledAtItsSecondEvaluation) {
    eval("b: [1 + 2]");
    const node_t n = block_of("b");
    EXPECT_EQ(block_code::find(n), nullptr);
    // Walked once: marked, with no code object yet.
    eval("do b");
    EXPECT_EQ(block_code::find(n), nullptr);
    EXPECT_EQ(series::buffer_of(n)->code, block_code::WALKED_ONCE);
    eval("do b");
    ASSERT_NE(block_code::find(n), nullptr);
    EXPECT_EQ(block_code::find(n)->kind, Kind::Compiled);
    EXPECT_EQ(integer_value(eval("do b")), 3);
}

// A spec block that make object! binds anew for every object is walked
// each time with no code object made and dropped for it.
TEST_F(CompiledCode, ASpecBoundAnewForEveryObjectMakesNoCode) {
    eval("spec: [a: 1 b: a + 1] objs: copy [] loop 5 [append objs make object! spec]");
    const node_t n = block_of("spec");
    EXPECT_EQ(block_code::find(n), nullptr);
    EXPECT_EQ(integer_value(eval("objs/5/b")), 2);
}

// The branch of a conditional in a function body that is walked (its
// first two calls) is not compiled on its own: the body's code, made at
// its third call, takes it in place.
TEST_F(CompiledCode, ABranchOfAWalkedBodyWaitsForTheBody) {
    eval("f: func [n] [either n > 0 [n + 1] [0]]");
    const Cell body = function::body_of(word::get(word::make_from_cstr("f")));
    const node_t branch = series_node(series::cells_of(series_node(body))[4]);
    eval("f 1");
    EXPECT_EQ(block_code::find(branch), nullptr);
    EXPECT_EQ(series::buffer_of(branch)->code, block_code::WALKED_ONCE);
    eval("f 2");
    ASSERT_NE(block_code::find(branch), nullptr);
    EXPECT_EQ(block_code::find(branch)->kind, Kind::Seen);
    EXPECT_EQ(integer_value(eval("f 3")), 4);
    Code* code = block_code::find(series_node(body));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, Kind::Compiled);
    ASSERT_EQ(code->blocks.size(), 3u);
    EXPECT_EQ(series_node(code->blocks[1].cell), branch);
}

TEST_F(CompiledCode, BlocksCompiledInPlaceAreHeldByTheirCode) {
    eval("inner: [10] outer: compose/only [either true (inner) [20]] do outer do outer");
    Code* outer = block_code::find(block_of("outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->kind, Kind::Compiled);
    // The code's own block, then the two branches.
    ASSERT_EQ(outer->blocks.size(), 3u);
    // The branch keeps the code it got when it was walked, held by the
    // outer code.
    Code* inner = block_code::find(block_of("inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->refs, 1u);
    EXPECT_EQ(outer->blocks[1].ref, inner);
    // Dropped by the table, the branch's code lives on while the outer
    // code (running here) holds it, marked dead so that the outer code no
    // longer trusts it; the end of the run frees both.
    outer->running++;
    block_code::drop_all();
    EXPECT_TRUE(outer->dead);
    EXPECT_TRUE(inner->dead);
    compile::end_run(outer);
}

TEST_F(CompiledCode, ACodeDroppedWhileItRunsIsFreedWhenTheRunEnds) {
    auto* code = new Code;
    code->running = 1;
    compile::free_code(code);
    EXPECT_TRUE(code->dead);
    compile::end_run(code);  // frees it; a leak or a double free shows under the sanitizers
}

TEST_F(CompiledCode, AFailedCheckMakesTheCodeAgain) {
    eval("w: 1 b: [w + 1] do b do b");
    Code* code = block_code::find(block_of("b"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, Kind::Compiled);
    eval("w: does [10]");
    EXPECT_EQ(integer_value(eval("do b")), 11);
    code = block_code::find(block_of("b"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->stale);
    EXPECT_EQ(integer_value(eval("do b")), 11);
    code = block_code::find(block_of("b"));
    EXPECT_FALSE(code->stale);
    EXPECT_EQ(code->remade, 1u);
}

// A call site whose function died, its context's node given by a
// collection to a function made anew and called alike, calls the new one
// as its own from then on: the code is not made again at every such turn
// (nor, after a few, given up for the walker). The dead function is
// stood for by the site's cell with another body node.
TEST_F(CompiledCode, ACallSiteTakesOverTheFunctionInADeadOnesContext) {
    eval("f: func [x] [x + 1] b: [f 1] do b do b");
    Code* code = block_code::find(block_of("b"));
    ASSERT_NE(code, nullptr);
    const auto site = std::find_if(code->sites.begin(), code->sites.end(),
                                   [](const compile::Site& s) { return s.kind == compile::SiteKind::Function; });
    ASSERT_NE(site, code->sites.end());
    const Cell f = *word::get(word::make_from_cstr("f"));
    for (int turn = 0; turn < 2 * int(compile::MAX_REMADE); turn++) {
        function_body(site->fn) = block_of("b");
        // The store moves the binding epoch: the site compares its word.
        eval("f: :f");
        EXPECT_EQ(integer_value(eval("do b")), 2);
        EXPECT_TRUE(same_bits(site->fn, f));
        EXPECT_EQ(block_code::find(block_of("b")), code);
        EXPECT_FALSE(code->stale);
        EXPECT_EQ(code->remade, 0u);
    }
    EXPECT_EQ(code->kind, Kind::Compiled);
}

// The count of sites taking a global word on trust follows the code: made
// code adds its sites, a site that finds its word changed takes itself
// away, and freed code takes away the rest.
TEST_F(CompiledCode, TrustCountsFollowTheCode) {
    const auto count_of = [](const char* name) {
        const auto index = static_cast<uint32_t>(word_index(*word::make_from_cstr(name)));
        const auto& counts = block_code::trusted_globals;
        return index < counts.size() ? counts[index] : 0u;
    };
    eval("tg: does [1] tb: [tg tg] do tb do tb");
    ASSERT_NE(block_code::find(block_of("tb")), nullptr);
    EXPECT_EQ(count_of("tg"), 2u);
    // A store into the word moves the epoch; the code's next run compares
    // its sites and finds both changed.
    eval("tg: does [2]");
    EXPECT_EQ(integer_value(eval("do tb")), 2);
    EXPECT_EQ(count_of("tg"), 0u);
    const uint64_t before = block_code::epoch;
    eval("tg: does [3]");
    EXPECT_EQ(block_code::epoch, before);
    EXPECT_EQ(integer_value(eval("do tb")), 3);
    // Code made now trusts the word again, until it is freed.
    eval("tc: [tg] do tc do tc");
    ASSERT_NE(block_code::find(block_of("tc")), nullptr);
    EXPECT_EQ(count_of("tg"), 1u);
    block_code::drop_all();
    EXPECT_EQ(count_of("tg"), 0u);
}

// if, either and unless on a word compared with an integer are decided
// by one instruction (a CondTest) once compiled; those that are not (a
// word against a word or a float) keep the ordinary steps. Either way the
// answers are the walker's, on both sides of the comparison.
TEST_F(CompiledCode, ConditionalsOnAComparisonAreDecidedInOneStep) {
    constexpr int32_t NONE = INT32_MIN;  // the call answers none
    struct Call {
        const char* source;
        int32_t value;
    };
    struct Case {
        const char* source;  // defines f, a function of one or two arguments, or the block b
        bool decided;        // its code holds a CondTest
        Call calls[2];
    };
    const Case cases[] = {
        {"f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]]", true, {{"f 1", 1}, {"f 10", 55}}},
        {"f: func [n] [if n = 0 [1]]", true, {{"f 0", 1}, {"f 1", NONE}}},
        {"f: func [n] [unless n > 0 [n + 1]]", true, {{"f 0", 1}, {"f 1", NONE}}},
        {"f: func [n] [either n < 2 [n] [0] 1]", true, {{"f 1", 1}, {"f 5", 1}}},
        {"f: func [n m] [either m < 2 [n] [0]]", true, {{"f 5 1", 5}, {"f 5 3", 0}}},
        {"f: func [n] [either n < n [n] [0]]", false, {{"f 1", 0}, {"f 7", 0}}},
        {"f: func [n] [either n < 2.5 [n] [0]]", false, {{"f 1", 1}, {"f 3", 0}}},
        {"w: 1 b: [either w < 2 [1] [2]]", true, {{"w: 1 do b", 1}, {"w: 3 do b", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        eval(c.source);
        // The first calls walk the body, the third compiles it.
        for (int turn = 0; turn < 3; turn++) {
            for (const Call& call : c.calls) {
                SCOPED_TRACE(call.source);
                const Cell v = eval(call.source);
                if (call.value == NONE) {
                    EXPECT_EQ(cell::type_of(&v), TYPE_NONE);
                } else {
                    ASSERT_EQ(cell::type_of(&v), TYPE_INTEGER);
                    EXPECT_EQ(integer_value(v), call.value);
                }
            }
        }
        const Cell* f = word::get(word::make_from_cstr("f"));
        const node_t n = c.source[0] == 'w' ? block_of("b") : series_node(function::body_of(*f));
        Code* code = block_code::find(n);
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(code->kind, Kind::Compiled);
        const bool decided = std::any_of(code->ins.begin(), code->ins.end(),
                                         [](const compile::Ins& i) { return i.op == compile::Op::CondTest; });
        EXPECT_EQ(decided, c.decided);
    }
}

}  // namespace
}  // namespace qel
