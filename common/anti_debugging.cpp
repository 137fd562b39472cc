/*
 * Asks the platform layer whether a debugger is watching this process.
 */
#include "common/anti_debugging.h"

#include "platform/platform.h"

bool antiDebuggingCheckFires() { return platform().IsDebuggerPresent(); }
