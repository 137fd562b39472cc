// Whether Beamlatch is being watched by a debugger: it then declines to run,
// and stays silent in the game.
#pragma once

bool antiDebuggingCheckFires();
