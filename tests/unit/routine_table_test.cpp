// The routine table's segments: indexes count through the evaluator's,
// the console's and the view's entries in that layer order, whatever order
// the layers register theirs in; a segment registered again is replaced;
// the console's routines sit in the console's segment.
#include <gtest/gtest.h>

#include <string>

#include "console/console_routines.hpp"
#include "evaluator/routines.hpp"

namespace qel {
namespace {

using routines::Entry;
using routines::Segment;
using routines::WRITES_RESULT;

const Entry console_fake[] = {{"console-one", "", WRITES_RESULT, nullptr, nullptr},
                              {"console-two", "", WRITES_RESULT, nullptr, nullptr}};
const Entry view_fake[] = {{"view-one", "", WRITES_RESULT, nullptr, nullptr}};

// Each test starts from the evaluator's segment alone and leaves the
// console's registered, as every program that boots the image has it.
class RoutineSegments : public ::testing::Test {
protected:
    void SetUp() override {
        routines::register_segment(Segment::Console, nullptr, 0);
        routines::register_segment(Segment::View, nullptr, 0);
        own_ = routines::count();
    }
    void TearDown() override {
        routines::register_segment(Segment::View, nullptr, 0);
        console_io::register_routines();
    }
    static std::string name_at(uint32_t index) {
        const Entry* e = routines::entry_of(static_cast<int32_t>(index));
        return e ? e->name : "(none)";
    }
    uint32_t own_ = 0;
};

TEST_F(RoutineSegments, IndexesFollowTheLayerOrderNotTheRegistrationOrder) {
    ASSERT_GT(own_, 0u);
    const std::string last_own = name_at(own_);
    routines::register_segment(Segment::View, view_fake, 1);
    routines::register_segment(Segment::Console, console_fake, 2);
    EXPECT_EQ(routines::count(), own_ + 3);
    const struct {
        uint32_t index;
        std::string name;
    } cases[] = {
        {own_, last_own},  {own_ + 1, "console-one"}, {own_ + 2, "console-two"},
        {own_ + 3, "view-one"}, {own_ + 4, "(none)"},  {0, "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_at(c.index), c.name) << "index " << c.index;
    EXPECT_EQ(routines::entry_of(-1), nullptr);
}

TEST_F(RoutineSegments, ARegisteredSegmentIsReplacedAndTheEvaluatorsKept) {
    routines::register_segment(Segment::Console, console_fake, 2);
    routines::register_segment(Segment::Console, view_fake, 1);
    EXPECT_EQ(routines::count(), own_ + 1);
    EXPECT_EQ(name_at(own_ + 1), "view-one");
    routines::register_segment(Segment::Evaluator, console_fake, 2);
    EXPECT_EQ(routines::count(), own_ + 1);
    EXPECT_NE(name_at(1), "console-one");
}

TEST_F(RoutineSegments, TheConsolesRoutinesComeAfterTheEvaluatorsOwn) {
    console_io::register_routines();
    const auto index_of = [&](const std::string& name) {
        for (uint32_t i = 1; i <= routines::count(); i++)
            if (name_at(i) == name) return i;
        return 0u;
    };
    const struct {
        const char* name;
        bool console;
    } cases[] = {
        {"_read-input", true},      {"_set-buffer-history", true}, {"read-stdin", true},
        {"system/console/init", true}, {"_do-top", false},          {"read-clipboard", false},
    };
    for (const auto& c : cases) {
        const uint32_t at = index_of(c.name);
        ASSERT_NE(at, 0u) << c.name;
        EXPECT_EQ(at > own_, c.console) << c.name << " at " << at;
    }
}

}  // namespace
}  // namespace qel
