#include "lights/light_switch.h"

std::uint8_t lightKeyCode = 0;

// Still to come: the hotkey and the game's light key.
void lightControlTick(GameLink&) {}

void switchLights(GameLink&, bool) {}
