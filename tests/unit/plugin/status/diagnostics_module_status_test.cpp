// The diagnostics view's module slot: a training module's status line as the module host gives
// it, cut safely to the caller's buffer, and refusals that leave the buffer alone.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plugin/status/diagnostics_view.h"

namespace vorelix::plugin {
namespace {

class DiagnosticsModuleStatusTest : public ::testing::Test {
  protected:
    // The reader answers "PreAim" with `line_` (or throws when `throws_`), nothing else.
    DiagnosticsView::ModuleStatusReader Reader() {
        return [this](std::string_view name, std::string& line) {
            asked_ = std::string(name);
            if (throws_) {
                throw std::runtime_error("no memory");
            }
            if (name != "PreAim") {
                return false;
            }
            line = line_;
            return true;
        };
    }

    CapabilityList capabilities_;
    players::PlayerService players_;
    training::TrainingCoordinator coordinator_;
    training::TrainingEventPublisher publisher_;
    training::TrainingModuleRegistry modules_;
    std::string line_ = "active=no session=0";
    std::string asked_;
    bool throws_ = false;
    DiagnosticsView view_{capabilities_, players_, {coordinator_, publisher_, modules_, Reader()}};
};

TEST_F(DiagnosticsModuleStatusTest, TheNamedModulesLineIsWrittenTerminated) {
    char out[64];
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(view_.GetModuleStatus("PreAim", out, sizeof out));
    EXPECT_EQ(asked_, "PreAim");
    EXPECT_STREQ(out, "active=no session=0");
}

TEST_F(DiagnosticsModuleStatusTest, ALongLineIsCutAtACharacterBoundaryWithinTheCapacity) {
    // "é" is two bytes: a capacity of 6 holds "abcd" and the terminator, never half of it.
    line_ = "abcd\xC3\xA9z";
    struct Case {
        std::size_t capacity;
        std::string_view shown;
    };
    const Case cases[] = {{1, ""}, {5, "abcd"}, {6, "abcd"}, {7, "abcd\xC3\xA9"}, {64, line_}};
    for (const Case& c : cases) {
        char out[72];
        std::memset(out, 'x', sizeof out);
        ASSERT_TRUE(view_.GetModuleStatus("PreAim", out, c.capacity)) << c.capacity;
        EXPECT_EQ(std::string_view(out), c.shown) << c.capacity;
        EXPECT_EQ(out[c.capacity], 'x') << c.capacity;  // nothing written past the capacity
    }
}

TEST_F(DiagnosticsModuleStatusTest, RefusalsLeaveTheBufferUntouched) {
    char out[16];
    const auto untouched = [&] {
        return std::string_view(out, sizeof out) == std::string(16, 'x');
    };
    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(view_.GetModuleStatus("Nades", out, sizeof out));
    EXPECT_FALSE(view_.GetModuleStatus("preaim", out, sizeof out));
    EXPECT_FALSE(view_.GetModuleStatus(nullptr, out, sizeof out));
    EXPECT_FALSE(view_.GetModuleStatus("PreAim", nullptr, sizeof out));
    EXPECT_FALSE(view_.GetModuleStatus("PreAim", out, 0));
    EXPECT_TRUE(untouched());
    throws_ = true;
    EXPECT_FALSE(view_.GetModuleStatus("PreAim", out, sizeof out));
    EXPECT_TRUE(untouched());

    DiagnosticsView without_reader{capabilities_, players_, {coordinator_, publisher_, modules_}};
    EXPECT_FALSE(without_reader.GetModuleStatus("PreAim", out, sizeof out));
    EXPECT_TRUE(untouched());
}

}  // namespace
}  // namespace vorelix::plugin
