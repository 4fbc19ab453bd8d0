// Calls from compiled code near the end of the frame stack: whatever the
// code does in place of a native's frame, a call raises the stack-overflow
// error at exactly the heights where the native's own call does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/stack.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

class FrameLimitCalls : public testutil::FreshCodeRuntime {
protected:
    // What f answers with the frame stack's limit k frames above its top,
    // for k from 0 to 39: the error raised, or the integer.
    static std::vector<int32_t> answers() {
        std::vector<int32_t> out;
        for (int k = 0; k < 40; k++) {
            Frame* const limit = stack::frame_limit;
            Cell v = shared::none;
            const int code = testutil::raised([&] {
                stack::frame_limit = stack::frame_top + k;
                v = run("f");
            });
            stack::frame_limit = limit;
            out.push_back(code ? -code : cell::type_of(&v) == TYPE_INTEGER ? integer_value(v) : -1000);
        }
        return out;
    }
    // The answers of f made from source and from twin, both from compiled
    // code (f called until its body has code): twin reads the series by a
    // get-word, which the code does not take as an operand it can read
    // itself, so its call is made as any other.
    static void compare(const char* source, const char* twin) {
        eval(source);
        eval("f f f");
        const std::vector<int32_t> made = answers();
        eval(twin);
        eval("f f f");
        const std::vector<int32_t> called = answers();
        EXPECT_EQ(made, called) << source;
        // Some limit is too low, some high enough.
        EXPECT_EQ(made.front(), -static_cast<int32_t>(err::STACK_OVERFLOW)) << source;
        EXPECT_GT(made.back(), 0) << source;
    }
};

TEST_F(FrameLimitCalls, LengthAndTailOfAWordRaiseWhereACallWould) {
    const char* const cases[][2] = {
        {"s: \"abc\" f: does [length? s]", "s: \"abc\" f: does [length? :s]"},
        {"f: func [/local s] [s: [1 2 3] length? s]", "f: func [/local s] [s: [1 2 3] length? :s]"},
        {"s: [1 2 3] f: does [index? tail s]", "s: [1 2 3] f: does [index? tail :s]"},
        {"s: \"abc\" f: does [1 + length? s]", "s: \"abc\" f: does [1 + length? :s]"},
        {"s: \"abc\" f: does [1 + length? s 2]", "s: \"abc\" f: does [1 + length? :s 2]"},
    };
    for (const auto& c : cases) compare(c[0], c[1]);
}

// Set-words whose value the code makes without the set-word's frame (and
// the frames of the operator and the native inside it) raise where the
// frames would.
TEST_F(FrameLimitCalls, SetWordsOfSimpleValuesRaiseWhereTheirFramesWould) {
    const char* const cases[][2] = {
        {"y: 4 f: does [x: y x]", "y: 4 f: does [x: :y x]"},
        {"f: func [/local x] [x: 4 x]", "f: func [/local x] [x: (4) x]"},
        {"s: \"abcd\" f: does [n: length? s n]", "s: \"abcd\" f: does [n: length? :s n]"},
        {"s: \"abcd\" n: 0 f: does [n: 0 n: n + length? s n]", "s: \"abcd\" n: 0 f: does [n: 0 n: n + length? :s n]"},
        {"y: 3 f: does [x: y + 1 x]", "y: 3 f: does [x: :y + 1 x]"},
        {"y: 3 f: does [x: y + 1]", "y: 3 f: does [x: :y + 1]"},
        {"s: [1 2 3] f: does [x: next s length? x]", "s: [1 2 3] f: does [x: next :s length? x]"},
        {"y: 3 f: does [x: y + (y + 1) - 3 x]", "y: 3 f: does [x: :y + (:y + 1) - 3 x]"},
        {"y: 3 f: does [y + (y - 2)]", "y: 3 f: does [:y + (:y - 2)]"},
    };
    for (const auto& c : cases) compare(c[0], c[1]);
}

}  // namespace
}  // namespace qel
