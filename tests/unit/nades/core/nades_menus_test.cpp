// The Nades menu pages on the simulated server.

#include "unit/nades/core/nades_data_flow_fixture.h"
