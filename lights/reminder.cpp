#include "lights/reminder.h"

ReminderDot reminderDot{};

// Still to come: the dot and the tone.
void placeReminderDot(GameLink&) {}

void reminderTick() {}
