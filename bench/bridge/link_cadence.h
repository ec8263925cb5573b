#pragma once
// Whether the link this benchmark program is linked with wakes its worker as soon as an
// envelope is queued (vorelix_bridge_wake_on_send) or keeps the product's 50 ms cadence. Each
// program compiles its own answer, so the benchmark itself compiles once for both.

bool LinkWakesOnSend();
