// file!: the name the file layer hands to the system (file::to_os_path),
// the one way from a file! value to a path. What a script sees is tested in
// tests/lang/files/.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/file.hpp"
#include "runtime/errors.hpp"
#include "slot_support.hpp"
#include "startup_support.hpp"

namespace qel {
namespace {

using namespace testutil;

class FileTest : public StartedRuntime {};

Cell file_cell(const std::string& utf8, uint32_t index = 0) {
    Cell f = string_cell(utf8, index);
    cell::set_type(&f, TYPE_FILE);
    return f;
}

TEST_F(FileTest, OsPathsAreThePosixNamesInUtf8FromTheIndex) {
    struct Case {
        const char* name;
        Cell value;
        std::string path;
    };
    const Case cases[] = {
        {"relative", file_cell("dir/a.txt"), "dir/a.txt"},
        {"absolute", file_cell("/tmp/x y"), "/tmp/x y"},
        {"directory", file_cell("d/"), "d/"},
        {"from the index", file_cell("skip/kept", 5), "kept"},
        {"past the tail", file_cell("ab", 9), ""},
        {"wide characters", file_cell("caf\xC3\xA9/\xE2\x82\xAC"), "caf\xC3\xA9/\xE2\x82\xAC"},
        {"a string! too", string_cell("s/t"), "s/t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        EXPECT_EQ(raised([&] { got = file::to_os_path(&c.value); }), 0);
        EXPECT_EQ(got, c.path);
    }
}

// A NUL would cut the name the system reads: a name that holds one, in the
// middle or at the end, is refused. Before the index it is no part of the
// name.
TEST_F(FileTest, ANameHoldingNulIsRefused) {
    const std::string with_nul("a\0b", 3);
    const Cell middle = file_cell(with_nul);
    const Cell last = file_cell(std::string("x\0", 2));
    const Cell after = file_cell(with_nul, 2);
    EXPECT_EQ(raised([&] { file::to_os_path(&middle); }), err::INVALID_ARG);
    EXPECT_EQ(raised([&] { file::to_os_path(&last); }), err::INVALID_ARG);
    std::string got;
    EXPECT_EQ(raised([&] { got = file::to_os_path(&after); }), 0);
    EXPECT_EQ(got, "b");
}

// Names from the system that are not UTF-8 carry each stray byte as an
// escape; the way back gives the bytes again, and only those escapes (and a
// "%25" in front of one) are read as anything but themselves.
TEST_F(FileTest, NamesThatAreNotUtf8TravelAsEscapes) {
    struct Case {
        std::string name;  // the system's bytes
        std::string text;  // the file!'s UTF-8 text
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF\xFE.txt", "%FF%FE.txt"},
        {"a\xC3", "a%C3"},                  // a character cut short
        {"\xED\xA0\x80", "%ED%A0%80"},     // a surrogate has no UTF-8 form
        {"\xC0\xAF", "%C0%AF"},             // nor an overlong one
        {"100%", "100%"},
        {"%41%20", "%41%20"},                // below 80: no escape
        {"%FF", "%25FF"},                    // would read as a byte
        {"%ff", "%25ff"},
        {"%25FF", "%2525FF"},
        {"%%FF", "%%25FF"},
        {"%25\xFF", "%25%FF"},
        {"%2", "%2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(file::text_of_os_name(c.name), c.text);
        EXPECT_EQ(file::os_name_of_text(c.text), c.name);
    }
    // Written by hand, a lower-case escape names its byte too.
    EXPECT_EQ(file::os_name_of_text("%fe"), "\xFE");
    const Cell f = file_cell("d/%FF");
    EXPECT_EQ(file::to_os_path(&f), "d/\xFF");
}

// Every name made of the characters that take part in escapes comes back
// as itself.
TEST_F(FileTest, EveryNameComesBackFromItsText) {
    const std::string alphabet = std::string("%25Ff8A") + "\xC3\xA9\xFF\x80";
    std::string name;
    size_t count = 0;
    const auto walk = [&](auto&& self, size_t depth) -> void {
        const std::string text = file::text_of_os_name(name);
        ASSERT_EQ(file::os_name_of_text(text), name) << text;
        count++;
        if (depth == 0) return;
        for (const char c : alphabet) {
            name.push_back(c);
            self(self, depth - 1);
            name.pop_back();
        }
    };
    walk(walk, 5);
    EXPECT_GT(count, 100000u);
}

}  // namespace
}  // namespace qel
