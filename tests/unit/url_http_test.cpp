// The header map that the HTTP road of url! builds from response header
// text: each line's name before its first colon, the value after the
// blanks that follow it up to the line's end and no further; repeated
// names collect their values in a block; lines that are no headers are
// passed over, folded lines joined, values that are not UTF-8 read as
// Latin-1, a CR or NUL in a value a space. What a script sees of requests
// and answers is tested against a local server in tests/http/.
#include <gtest/gtest.h>

#include "datatypes/url_http.hpp"
#include "slot_support.hpp"
#include "startup_support.hpp"

namespace qel {
namespace {

using namespace testutil;

class HeaderMapTest : public StartedRuntime {};

TEST_F(HeaderMapTest, LinesBecomeKeysAndValues) {
    struct Case {
        const char* text;
        const char* map;
    };
    const Case cases[] = {
        {"A: 1\r\nB: two words\r\n", "#[\n    A: \"1\"\n    B: \"two words\"\n]"},
        // Blanks after the colon are optional, and more than one is skipped.
        {"Tight:x\r\nSpaced: \t  y\r\n", "#[\n    Tight: \"x\"\n    Spaced: \"y\"\n]"},
        // A value ends with its line: an empty value at the end of the
        // text, or before a bare LF, reads nothing of what follows.
        {"Empty:", "#[\n    Empty: \"\"\n]"},
        {"Empty:\nNext: n", "#[\n    Empty: \"\"\n    Next: \"n\"\n]"},
        {"Last: v", "#[\n    Last: \"v\"\n]"},
        // Only the first colon of a line separates the name.
        {"Date: Mon, 10:20:30\r\n", "#[\n    Date: \"Mon, 10:20:30\"\n]"},
        // Lines without a name before a colon are skipped.
        {"no colon here\r\n: nameless\r\n\r\nK: v\r\n", "#[\n    K: \"v\"\n]"},
        // A name met again gathers its values in a block, in order; names
        // are the same in any letter case.
        {"X: a\r\nY: 1\r\nx: b\r\nX: c\r\n", "#[\n    X: [\"a\" \"b\" \"c\"]\n    Y: \"1\"\n]"},
        {"", "#[]"},
        // A line whose name is not a header name (a blank, a bracket, a
        // slash, a control character, a byte past ASCII) is no header, and
        // would make a word that does not read back: it is passed over.
        {"X Y: a\r\nX[1]: b\r\nX/Y: c\r\nX\x01Y: d\r\n\xc3\xa9: e\r\n\xff: f\r\nK!#$%&'*+-.^_`|~9: v\r\n",
         "#[\n    K!#$%&'*+-.^_`|~9: \"v\"\n]"},
        // A line that begins with a blank continues the value before it,
        // joined by one space; a continuation of a line passed over goes
        // with it, and one before any header is passed over too.
        {" lost\r\nA: 1\r\n  2\r\n\t3\r\nB:\r\n b\r\nX Y: z\r\n w\r\nC: c\r\n",
         "#[\n    A: \"1 2 3\"\n    B: \"b\"\n    C: \"c\"\n]"},
        // A value that is not UTF-8 is read as Latin-1, byte for character;
        // UTF-8 is decoded.
        {"L: caf\xe9\r\nU: caf\xc3\xa9\r\n", "#[\n    L: \"caf\u00e9\"\n    U: \"caf\u00e9\"\n]"},
        // A CR inside a value (a lone CR is no line end here) becomes a
        // space: the value holds no line break to forge a header with when
        // it is sent on.
        {"A: a\rX-B: b\r\nC: c\r\r\n", "#[\n    A: \"a X-B: b\"\n    C: \"c \"\n]"},
    };
    for (const Case& c : cases) {
        const Cell map = *url_http::push_header_map(c.text);
        EXPECT_EQ(cell::type_of(&map), TYPE_MAP) << c.text;
        EXPECT_EQ(molded(map), c.map) << c.text;
    }
}

}  // namespace
}  // namespace qel
