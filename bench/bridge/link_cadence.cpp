#include "link_cadence.h"

#include "bridge/bridge_cadence.h"

bool LinkWakesOnSend() {
    return vorelix::bridge::detail::kWakeOnSend;
}
