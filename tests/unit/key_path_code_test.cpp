// Compiled paths into maps and by keys (m/a, m/:k, m/:k: v): they are
// compiled, and they stay the same code when a collection moves buffers.
#include <gtest/gtest.h>

#include "evaluator/compile.hpp"
#include "runtime/block_code.hpp"
#include "runtime/words.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

using block_code::Code;
using compile::Kind;
using compile::Op;

class KeyPathCode : public testutil::FreshCodeRuntime {
protected:
    static Code* code_of(const char* word) {
        return block_code::find(series_node(word::get(word::make_from_cstr(word))));
    }
    static bool has_op(const Code& c, Op op) {
        for (const compile::Ins& i : c.ins)
            if (i.op == op) return true;
        return false;
    }
};

TEST_F(KeyPathCode, KeyPathsAreCompiledAndRunInPlace) {
    eval("m: make map! [a 1] k: 'a b: [m/:k: m/:k + 1] do b do b");
    Code* code = code_of("b");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, Kind::Compiled);
    EXPECT_TRUE(has_op(*code, Op::Key));
    EXPECT_TRUE(has_op(*code, Op::SetKeyEnd));
    EXPECT_EQ(integer_value(eval("do b")), 4);
    EXPECT_FALSE(code_of("b")->stale);
}

// A collection between two runs moves the buffers the code saw: the
// path's cells are found again, not taken as changed.
TEST_F(KeyPathCode, MapPathsStayCompiledAcrossACollection) {
    const struct {
        const char* word;
        const char* source;
    } cases[] = {
        {"b", "m: make map! [a 0] b: [m/a: m/a + 1]"},
        {"c", "n: make map! [a 0] k: 'a c: [n/:k: n/:k + 1]"},
        {"d", "bk: [0 0] i: 2 d: [bk/:i: bk/:i + 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        eval(c.source);
        const std::string run = std::string("do ") + c.word;
        eval(run.c_str());
        eval(run.c_str());
        Code* code = code_of(c.word);
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(code->kind, Kind::Compiled);
        eval("recycle");
        EXPECT_EQ(integer_value(eval(run.c_str())), 3);
        code = code_of(c.word);
        ASSERT_NE(code, nullptr);
        EXPECT_FALSE(code->stale);
        EXPECT_EQ(code->remade, 0u);
    }
}

}  // namespace
}  // namespace qel
