// Placeholder: filled by its own work.

#include <gtest/gtest.h>

#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"
