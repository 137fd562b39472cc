#include "app/main_window.h"

#include <utility>

#include "app/run.h"
#include "app/startup.h"
#include "game/in_game_messages.h"
#include "settings/hotkey.h"

// Braces: each part starts from its initialisers or zero, fixed in the executable
// (a plain definition would leave the settings to a constructor run at start-up).
Run run{};

namespace {

// The last of every end: nothing more reaches the game, also from a handler
// beneath this end that still holds the link, and the window is told to end.
void finishEnd(Hwnd window) {
    retireGameLink(run.link);
    platform().EndDialog(window, 0);
}

// One look at the hotkey's button, on WINMM's timer thread. A callback
// already under way when an end kills the timer may still finish after it:
// it touches only the button's watch, which nothing reads after an end (the
// run has one connection), in a record that lives as long as the process.
void lookFromTimerThread(void*) { lookAtHotkeyButton(run.lights, run.settings); }
const TimerTarget buttonLooks{lookFromTimerThread, nullptr};

// As the game is found, with the button's first look taken: the looks go on
// WINMM's timer thread, so a handler that holds ours holds them not. Without
// a multimedia timer (none left, no WINMM) the window's ButtonTimer looks,
// between our messages.
void startButtonLooks(Hwnd window) {
    if (!hotkeyIsButton(run.settings)) return;
    Platform& os = platform();
    // A resolution as coarse as the period: a 40 ms press still spans a look.
    run.connection.buttonLooksTimer = os.timeSetEvent(ButtonLookIntervalMs, ButtonLookIntervalMs, buttonLooks,
                                                      TimePeriodic | TimeCallbackFunction);
    if (run.connection.buttonLooksTimer == 0) os.SetTimer(window, ButtonTimer, ButtonLookIntervalMs);
}

void stopAllTimers(Hwnd window) {
    Platform& os = platform();
    os.KillTimer(window, PollTimer);
    os.KillTimer(window, WelcomeTimer);
    os.KillTimer(window, ReminderTimer);
    os.KillTimer(window, ButtonTimer);
    if (std::uint32_t looks = std::exchange(run.connection.buttonLooksTimer, 0)) os.timeKillEvent(looks);
}

// The placement as it is now and the settings into the options file, once
// per run, unless this end saves nothing (a refused welcome).
void saveSettingsForEnd(Hwnd window) {
    if (!run.connection.settingsDue) return;
    run.connection.settingsDue = false;
    // Captured into a copy so that a failed call leaves the last good placement.
    WindowPlacement placement{};
    placement.length = sizeof(WindowPlacement);
    if (platform().GetWindowPlacement(window, placement)) {
        takeBackGrowth(placement, run.windowSize);
        run.settings.placement = placement;
    }
    saveSettings(run.settings, run.optionsFile);
}

void openMainWindow(Hwnd window, LParam instance) {
    Platform& os = platform();
    run.status.window = window;
    run.connection = Connection{};
    loadSettings(run.settings, run.optionsFile);
    // The session ended while the load's box was open: the window has ended,
    // with nothing loaded to save over the file.
    if (isEnding(run.connection)) return;
    run.connection.settingsDue = true;
    run.status.instance = reinterpret_cast<Hinstance>(instance);
    Hicon icon = os.LoadIconA(run.status.instance, IDI_APP);
    os.SendMessageA(window, WmSetIcon, IconBig, reinterpret_cast<LParam>(icon));
    os.SendMessageA(window, WmSetIcon, IconSmall, reinterpret_cast<LParam>(icon));
    WindowPlacement shown = placementHoldingIndicator(window, run.settings.placement);
    run.windowSize = {run.settings.placement.rcNormalPosition, shown.rcNormalPosition};
    os.SetWindowPlacement(window, shown);
    os.SetWindowPos(window, hwndTopmost(), 0, 0, 0, 0, SwpNoMove | SwpNoSize);
    playResourceSound(run.status, IDW_LIGHTS_ON);
    playResourceSound(run.status, IDW_LIGHTS_OFF);
    os.SetTimer(window, PollTimer, PollIntervalMs);
}

// The welcome waits for a game that did not answer (one loading a track, say):
// once the game takes messages again, the welcome is due two seconds later.
void scheduleWelcomeOnceTheGameAnswers(Hwnd window) {
    bool answers = gameAnswers(run.link);
    // The check waits on the game, and an end may have come meanwhile.
    if (!answers || isEnding(run.connection)) return;
    run.connection.welcomeWaitsForGame = false;
    platform().SetTimer(window, WelcomeTimer, WelcomeDelayMs);
}

void pollTick(Hwnd window) {
    Connection& connection = run.connection;
    // KillTimer leaves a tick already in the queue there: one may still come
    // while the dialog is open or after an end, when no poll is meant to run.
    if (connection.configuring || isEnding(connection)) return;
    // A welcome beneath this tick (waiting on an error box) holds the link;
    // attaching now would take it away.
    if (run.link.held) return;
    Platform& os = platform();
    GameHold hold(run.link);
    if (connection.stage == Stage::Waiting) {
        if (hold.game == nullptr) {
            if (++connection.absentTicks > AbsentTicksBeforeFlash) {
                flashForAttention(window, 2);
                connection.absentTicks = 0;
            }
            return;
        }
        showIndicator(run.status, IndicatorWaiting, false);
        showIndicator(run.status, IndicatorFound, true);
        os.SetTimer(window, WelcomeTimer, WelcomeDelayMs);
        moveToFound(connection);
        // Presses of the hotkey from before the game was here (the one that
        // chose it in the dialog, say, or one typed in another program) are not for it.
        forgetEarlierHotkeyPresses(run.lights, run.settings);
        // A button is looked at between polls, for as long as the game is connected.
        startButtonLooks(window);
        return;
    }
    if (hold.game != nullptr) {
        // The tick's key messages may run a close beneath it, which then borrows this hold's link.
        lightControlTick(run.lights, run.reminderDot, run.link, run.settings, run.status);
        if (connection.welcomeWaitsForGame && !isEnding(connection)) scheduleWelcomeOnceTheGameAnswers(window);
        return;
    }
    // The game went away: Beamlatch saves and ends rather than waiting again.
    showIndicator(run.status, IndicatorLightsOn, false);
    showIndicator(run.status, IndicatorLightsOff, false);
    showIndicator(run.status, IndicatorFound, false);
    showIndicator(run.status, IndicatorWaiting, true);
    // One missed attach may have been a game still running (a window gone for
    // a moment, a read that failed once): it must not be left holding our key.
    releaseLightKeyAtEnd(run.lights, run.link, run.settings, run.status);
    stopAllTimers(window);
    endMainWindow(window);
}

// A refused welcome ends without saving, once its box is dismissed, and
// without leaving the game's key held behind it.
void refuseToGoOn(Hwnd window) {
    Platform& os = platform();
    run.connection.settingsDue = false;
    // Poll ticks go on inside the box's loop: the game may go, or the session end, meanwhile.
    os.MessageBoxA(window, ConflictText, ConflictTitle, MbIconInformation);
    if (!beginEnding(run.connection)) return;
    stopAllTimers(window);
    if (lightKeyOwed(run.lights)) {
        // Attached or missed, the game is let go of its key.
        GameHold hold(run.link);
        releaseLightKeyAtEnd(run.lights, run.link, run.settings, run.status);
    }
    finishEnd(window);
}

// The welcome through a hold of its own, released before its outcome is acted
// on: a refused welcome's end holds the game afresh.
WelcomeOutcome sendWelcomeWhileHeld() {
    GameHold hold(run.link);
    return sendWelcome(run.welcome, run.link, run.settings);
}

void welcomeTick(Hwnd window) {
    // A tick already queued when an end stopped its timer.
    if (run.connection.stage != Stage::Found) return;
    // Stopped first, so that the welcome runs once, whatever comes of it.
    platform().KillTimer(window, WelcomeTimer);
    WelcomeOutcome outcome = sendWelcomeWhileHeld();
    // The window ended while a line waited on a box: the end has seen to everything.
    if (isEnding(run.connection)) return;
    switch (outcome) {
    case WelcomeOutcome::GameAbsent:
        break;
    case WelcomeOutcome::GameBusy:
        run.connection.welcomeWaitsForGame = true;
        break;
    case WelcomeOutcome::Shown:
        moveToConnected(run.connection);
        showLightIndicator(run.lights, run.status);
        break;
    case WelcomeOutcome::Refused:
        refuseToGoOn(window);
        break;
    }
}

enum class EndCause { Close, SessionEnd };

void closeMainWindow(Hwnd window, EndCause cause) {
    Connection& connection = run.connection;
    // Sent by another program while the dialog is open over the hidden
    // window: what the user then confirms there is kept, and saved with the end.
    if (cause == EndCause::Close && connection.configuring) {
        connection.closeAfterDialog = true;
        return;
    }
    bool connected = gameConnected(connection);
    if (!beginEnding(connection)) {
        // A close beneath this session end waits on the game or on a box.
        // Windows may end the process as soon as the session end returns: the
        // settings are saved now, and the close then finds them saved; a
        // key-up it still owes the game goes to the game's queue now too.
        if (cause == EndCause::SessionEnd) {
            saveSettingsForEnd(window);
            postOwedKeyUp(run.lights, run.link);
        }
        return;
    }
    stopAllTimers(window);
    {
        // Borrows the link that a handler beneath this one (a poll, a welcome) holds.
        GameHold hold(run.link);
        if (connected) {
            // Also when the attach missed a game that still runs.
            releaseLightKeyAtEnd(run.lights, run.link, run.settings, run.status);
            // A session that is ending has no time for the line's pause, nor anyone left to read it.
            if (hold.game != nullptr && cause == EndCause::Close) sendFarewell(run.link);
        }
    }
    endMainWindow(window);
}

void configure(Hwnd window) {
    Connection& connection = run.connection;
    if (connection.stage != Stage::Waiting || connection.configuring) return;
    Platform& os = platform();
    os.ShowWindow(window, SwHide);
    connection.absentTicks = 0;
    os.KillTimer(window, PollTimer);
    connection.configuring = true;
    run.dialog = ConfigDialogState{};
    run.dialog.targetSettings = &run.settings;
    os.DialogBoxParamA(run.status.instance, IDD_CONFIG_DIALOG, window, configDialogProc,
                       reinterpret_cast<LParam>(&run.dialog));
    connection.configuring = false;
    // What the user confirmed is theirs to keep, also over a file that could not be read.
    if (run.dialog.committed) run.optionsFile.unread = false;
    // The session ended while the dialog was open: the window has ended with it.
    if (isEnding(connection)) return;
    if (std::exchange(connection.closeAfterDialog, false)) {
        closeMainWindow(window, EndCause::Close);
        return;
    }
    os.SetTimer(window, PollTimer, PollIntervalMs);
    os.ShowWindow(window, SwShow);
}

}  // namespace

void endMainWindow(Hwnd window) {
    // The game's going away comes here directly; a close has begun the end already.
    beginEnding(run.connection);
    saveSettingsForEnd(window);
    finishEnd(window);
}

std::intptr_t mainWindowProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WmInitDialog:
        openMainWindow(window, lParam);
        return 1;
    case WmClose:
        closeMainWindow(window, EndCause::Close);
        return 1;
    // Left to the default handling, which answers TRUE and lets the session
    // end. Handled here, the answer would be the dialog's message result, 0,
    // which holds the session up.
    case WmQueryEndSession:
        return 0;
    // The process may be ended as soon as this returns: release the light
    // key and save now, as a close does.
    case WmEndSession:
        if (wParam == 0) return 0;
        closeMainWindow(window, EndCause::SessionEnd);
        return 1;
    case WmTimer:
        if (wParam == PollTimer) pollTick(window);
        else if (wParam == WelcomeTimer) welcomeTick(window);
        // A tick already queued when the switch-off stopped the timer finds the lights off.
        else if (wParam == ReminderTimer && run.lights.lightsOn)
            reminderTick(run.reminderDot, run.link.window, run.settings, run.status);
        // A tick already queued when an end stopped the timer finds the connection over.
        else if (wParam == ButtonTimer && gameConnected(run.connection))
            lookAtHotkeyButton(run.lights, run.settings);
        return 1;
    case WmLButtonDblClk:
        configure(window);
        return 1;
    default:
        return 0;
    }
}

void flashForAttention(Hwnd window, std::uint32_t count) {
    Platform& os = platform();
    OsVersionInfoA version{};
    version.dwOSVersionInfoSize = sizeof(OsVersionInfoA);
    bool flashEx = false;
    if (os.GetVersionExA(version)) {
        if (version.dwPlatformId == VerPlatformWin32Windows)
            flashEx = version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion > 0);
        else if (version.dwPlatformId == VerPlatformWin32Nt)
            flashEx = version.dwMajorVersion >= 5;
    }
    if (flashEx) {
        FlashWInfo info{};
        info.cbSize = sizeof(FlashWInfo);
        info.hwnd = window;
        info.dwFlags = FlashwCaption;
        info.uCount = count;
        info.dwTimeout = 0;
        // Its answer is the caption's state before, not success: only the
        // error tells a system that lacks it despite its version.
        os.SetLastError(0);
        if (os.FlashWindowEx(info) || os.GetLastError() != ErrorCallNotImplemented) return;
    }
    os.FlashWindow(window, true);
}
