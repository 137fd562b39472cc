// The run's state: one record, owned by the status window
// (app/main_window.cpp), fresh when the process starts. Each part belongs to
// the folder that defines its type and changes only there or where it is
// handed; the controller hands each feature its part and what else it uses.
#pragma once

#include "app/connection.h"
#include "app/window_size.h"
#include "common/status_window.h"
#include "game/game_link.h"
#include "game/in_game_messages.h"
#include "lights/light_switch.h"
#include "lights/reminder.h"
#include "settings/config_dialog.h"
#include "settings/settings.h"

struct Run {
    StatusWindow status;          // the window and the program's module
    Connection connection;        // the stage, the absent polls, the flags beside the stage
    StatusWindowSize windowSize;  // the window's size as saved and as shown at this DPI
    GameLink link;                // the game found, its window and process, whether a handler holds it
    WelcomeProgress welcome;      // the welcome's lines the game has shown
    Settings settings;            // the options file's record
    OptionsFileState optionsFile; // whether the options file could be read
    LightSwitch lights;           // the light switch
    ReminderDot reminderDot;      // the reminder's dot
    ConfigDialogState dialog;     // the configuration dialog's working copy, while it is open
};

extern Run run;
