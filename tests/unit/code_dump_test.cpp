// The compiled code of a few small programs, listed by the code dump
// (evaluator/code_dump.hpp) and compared with the listings kept in
// tests/unit/code_dump/<name>.txt: a loop, a call with a refinement, a
// comparison fused with its branch, paths (by field and by key), a function body, any and all. A change of
// what the compiler makes shows as a diff of those files.
//
// After a deliberate change of the compiler, write the listings anew and
// review the diff:
//     QEL_UPDATE_DUMPS=1 build/tests/unit_tests --gtest_filter='CodeDump.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "datatypes/function.hpp"
#include "evaluator/code_dump.hpp"
#include "evaluator/compile.hpp"
#include "runtime/block_code.hpp"
#include "runtime/words.hpp"
#include "library_support.hpp"

namespace qel {
namespace {

using block_code::Code;

const std::filesystem::path golden_dir = std::filesystem::path(__FILE__).parent_path() / "code_dump";

class CodeDump : public testutil::FreshCodeRuntime {};

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(CodeDump, ListingsMatchTheKeptOnes) {
    struct Case {
        const char* name;     // the listing's file, without .txt
        const char* source;   // defines the word whose code is listed, and runs it until it is compiled
        const char* word;     // a block, or a function whose body is listed
    };
    const Case cases[] = {
        {"loop", "sum: 0 lp: [repeat i 10 [sum: sum + i] sum] do lp do lp", "lp"},
        {"refinement", "g: func [x /twice] [either twice [x * 2] [x]] rb: [g/twice 5] do rb do rb", "rb"},
        {"compare_branch", "k: 3 cb: [either k < 10 [\"small\"] [\"big\"]] do cb do cb", "cb"},
        {"paths", "obj: make object! [v: 1] pb: [obj/v: obj/v + 1] do pb do pb", "pb"},
        {"key_paths", "tally: make map! [] k: \"a\" kp: [either find tally k [tally/:k: 1 + tally/:k] [tally/:k: 1]] do kp do kp",
         "kp"},
        {"function_body", "fib: func [n] [either n < 2 [n] [(fib n - 1) + (fib n - 2)]] fib 5 fib 5 fib 5",
         "fib"},
        {"any_all", "k: 3 aa: [if all [k > 0 any [k = 1 k < 5]] [k]] do aa do aa", "aa"},
    };
    const bool update = std::getenv("QEL_UPDATE_DUMPS") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eval(c.source);
        const Cell* v = word::get(word::make_from_cstr(c.word));
        const Cell block = cell::type_of(v) == TYPE_FUNCTION ? function::body_of(*v) : *v;
        Code* code = block_code::find(series_node(block));
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(code->kind, compile::Kind::Compiled);
        const std::string listing = compile::dump(*code);
        const std::filesystem::path file = golden_dir / (std::string(c.name) + ".txt");
        if (update) {
            std::ofstream(file, std::ios::binary) << listing;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: see this test's header";
        EXPECT_EQ(listing, read_file(file));
    }
}

}  // namespace
}  // namespace qel
