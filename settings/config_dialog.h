// The configuration dialog: the hotkey and the kind of reminder. It edits a
// working copy of the settings record and commits all of it on OK.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resource_ids.h"
#include "settings/hotkey.h"
#include "settings/settings.h"

constexpr int ConfigHotkeyName = IDC_CONFIG_HOTKEY_NAME;
// The dialog's timer while "Set hotkey" waits and a joystick driver is there:
// a look at the controllers every ButtonLookIntervalMs.
constexpr TimerId ButtonCaptureTimer = 1;

// A controller the capture watches, as its last look found it.
struct WatchedController {
    bool answered = false;
    std::uint32_t buttonsDown = 0;
};

// The dialog's own state, from its opening to its end. Whoever opens the
// dialog hands it this record, with the live settings to commit to, as the
// dialog's initialisation parameter; the dialog keeps its address in its
// window (DWLP_USER).
struct ConfigDialogState {
    Settings* targetSettings = nullptr;
    Settings workingSettings{};
    bool capturingHotkey = false;
    // Keys the dialog saw go down since the capture began: only the release of
    // one of them is the user's choice. A key already down then (Enter on "Set
    // hotkey", a key held while clicking it) or pressed in another program
    // (Alt of an Alt+Tab back to the dialog) ends no press made for it.
    bool pressedWhileCapturing[256] = {};
    // The controllers' ids the capture watches (joyGetNumDevs, at most
    // ControllerIdCount; 0 without a driver, when keys alone are taken), each
    // as its last look found it, and the looks since those that did not
    // answer were last looked for.
    std::uint32_t controllerIds = 0;
    WatchedController controllers[ControllerIdCount] = {};
    std::uint32_t looksSinceSearch = 0;
    // OK confirmed the working copy: the live record holds it now.
    bool committed = false;
};

std::intptr_t configDialogProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);
// Shows the name of the record's hotkey in the key-name field.
void showHotkeyName(Hwnd window, const Settings& record);
// Every control but the key-name field, which keeps its normal colour.
void setConfigControlsEnabled(Hwnd window, bool enable);
