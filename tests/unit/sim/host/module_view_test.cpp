// The host's reading of a training module's status line: slot 6, in the game convention, as
// vorelix_sim's `module NAME` reads the real plug-in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/status/diagnostics_interface.h"
#include "sim/host/module_view.h"
#include "unit/sim/host/silent_diagnostics.h"

namespace vorelix::sim::host {
namespace {

// Answers one module's line; writes the whole buffer when `fillBuffer` (no terminator).
class ModuleViewFakeDiagnostics final : public SilentDiagnostics {
  public:
    VORELIX_GAME_CALL bool GetModuleStatus(const char* name, char* out,
                                           std::size_t capacity) override {
        asked = name;
        askedCapacity = capacity;
        if (asked != "PreAim") {
            return false;
        }
        if (fillBuffer) {
            std::memset(out, 'w', capacity);
        } else {
            std::strcpy(out, line);
        }
        return true;
    }

    const char* line = "active=no session=0";
    bool fillBuffer = false;
    std::string asked;
    std::size_t askedCapacity = 0;
};

TEST(ModuleView, ReadsTheNamedModulesLineThroughItsSlot) {
    ModuleViewFakeDiagnostics view;
    std::string out = "stale";
    ASSERT_TRUE(ReadModuleView(&view, "PreAim", &out));
    EXPECT_EQ(view.asked, "PreAim");
    EXPECT_EQ(view.askedCapacity, kModuleViewCapacity);
    EXPECT_EQ(out, "active=no session=0");
}

TEST(ModuleView, AModuleWithoutALineOrANameWithANulIsRefusedAndLeavesNothing) {
    ModuleViewFakeDiagnostics view;
    std::string out = "stale";
    EXPECT_FALSE(ReadModuleView(&view, "Nades", &out));
    EXPECT_EQ(out, "");
    out = "stale";
    view.asked.clear();
    EXPECT_FALSE(ReadModuleView(&view, std::string_view("PreAim\0x", 8), &out));
    EXPECT_EQ(view.asked, "");  // never asked: the plug-in would read "PreAim"
    EXPECT_EQ(out, "");
}

TEST(ModuleView, AnUnterminatedLineStopsAtTheBuffersEnd) {
    ModuleViewFakeDiagnostics view;
    view.fillBuffer = true;
    std::string out;
    ASSERT_TRUE(ReadModuleView(&view, "PreAim", &out));
    EXPECT_EQ(out, std::string(kModuleViewCapacity, 'w'));
}

}  // namespace
}  // namespace vorelix::sim::host
