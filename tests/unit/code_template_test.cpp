// Functions made from one literal body: the code of a body found cell for
// cell like the one compiled before it is a copy of that code, turned to
// the body's own series and context; a body that differs is compiled.
#include <gtest/gtest.h>

#include <vector>

#include "datatypes/function.hpp"
#include "evaluator/compile.hpp"
#include "runtime/block_code.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

using block_code::Code;
using compile::Kind;
using compile::Op;

class CodeTemplates : public testutil::FreshCodeRuntime {
protected:
    // The code of the body of the function at fs/k.
    static Code* code_of(int k, Cell& fn) {
        const std::string pick = "pick fs " + std::to_string(k);
        fn = eval(pick.c_str());
        return block_code::find(series_node(function::body_of(fn)));
    }
    static std::vector<Op> ops(const Code& c) {
        std::vector<Op> v;
        for (const compile::Ins& i : c.ins) v.push_back(i.op);
        return v;
    }
};

TEST_F(CodeTemplates, EachBodyGetsCodeOfItsOwnSeriesAndContext) {
    // Each called eight times: the first is compiled at its eighth call, the
    // others at their first.
    eval("fs: copy [] repeat i 5 [f: func [x] [either x > 2 [append b: [] x] [x]] f 1 f 2 f 3 f 3 f 3 f 3 f 3 f 3 "
         "append fs :f]");
    Cell first;
    Code* made = code_of(1, first);
    ASSERT_NE(made, nullptr);
    const std::vector<Op> made_ops = ops(*made);
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(k);
        Cell fn;
        Code* c = code_of(k, fn);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, Kind::Compiled);
        EXPECT_EQ(ops(*c), made_ops);
        EXPECT_EQ(c->home, function_context(fn));
        const node_t body = series_node(function::body_of(fn));
        // The body, then the two branches, each holding the code its
        // buffer carries.
        ASSERT_EQ(c->blocks.size(), 3u);
        EXPECT_EQ(series_node(c->blocks[0].cell), body);
        EXPECT_EQ(c->blocks[0].ref, c);
        for (int b = 1; b <= 2; b++) {
            const node_t branch = series_node(series::cells_of(body)[3 + b]);
            EXPECT_EQ(series_node(c->blocks[b].cell), branch);
            EXPECT_EQ(c->blocks[b].ref, block_code::find(branch));
            EXPECT_EQ(c->blocks[b].code, series::buffer_of(branch)->code);
        }
        // The literal block appended to is the body's own.
        const node_t branch = series_node(series::cells_of(body)[4]);
        const node_t literal = series_node(series::cells_of(branch)[2]);
        bool found = false;
        for (const compile::Ins& i : c->ins)
            if (i.op == Op::Const && cell::type_of(&i.k) == TYPE_BLOCK) found = found || series_node(i.k) == literal;
        EXPECT_TRUE(found);
        // Its words of x are read from its own call.
        for (const compile::Ins& i : c->ins) {
            if (cell::type_of(&i.k) == TYPE_WORD && word_context(i.k) != context::global) {
                EXPECT_EQ(word_context(i.k), function_context(fn));
            }
        }
    }
    EXPECT_EQ(integer_value(eval("f: pick fs 4 f 1")), 1);
    // Six appends of 3 before, then the 7.
    EXPECT_EQ(integer_value(eval("length? f 7")), 7);
}

// A body that differs from the one compiled before it in a value put in
// by compose, inside a block of it, is compiled, not copied.
TEST_F(CodeTemplates, ABodyThatDiffersIsCompiled) {
    eval("fs: copy [] repeat i 4 [f: func [x] compose/deep [if x > 0 [x + (i)]] loop 8 [f 1] append fs :f]");
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        Cell fn;
        Code* c = code_of(k, fn);
        ASSERT_NE(c, nullptr);
        bool found = false;
        for (const compile::Ins& i : c->ins)
            found = found || (cell::type_of(&i.k) == TYPE_INTEGER && integer_value(i.k) == k);
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace qel
