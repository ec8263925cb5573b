#pragma once
// The simulated engine in the test process with the engine interfaces bound as Load binds
// them, for the services that put text and panels on a player's screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/server/engine_interfaces.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::ui::sim_fixture {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;

class UiSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(SimEngineOptions{}); }

    void Start(SimEngineOptions options) {
        engine_.reset();
        engine_ = std::make_unique<SimEngine>(std::move(options));
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(*engine_, interfaces_));
    }

    std::unique_ptr<SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
};

}  // namespace vorelix::ui::sim_fixture
