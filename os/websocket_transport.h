#pragma once
// Internal to os/: the backend's transport under one name, for what both backends share (the
// connection's checks before it hands a call to its transport). Each backend's header says how
// its transport works; both give the WebSocket phase the same calls.
#if defined(_WIN32)
#include "os/windows/websocket_transport.h"
#else
#include "os/posix/websocket_transport.h"
#endif
