// Filled by the bot pool work.
#include "unit/dev/sim/dev_bot_pool_sim_fixture.h"
