#pragma once
// The host API's old place, kept for the native hooks' file until it moves to plugin/hooks/;
// new code includes "plugin/host/host_api.h".

#include "plugin/host/host_api.h"
