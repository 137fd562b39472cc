#include "app/main_window.h"

#include <algorithm>
#include <utility>

#include "app/startup.h"
#include "game/game_link.h"
#include "game/in_game_messages.h"
#include "lights/light_switch.h"
#include "lights/reminder.h"
#include "settings/config_dialog.h"
#include "settings/settings.h"

StatusWindowSize statusWindowSize{};

namespace {

// The saved size is the one the window has always had at 96 DPI, where its
// client area holds the indicator's icon. Where the program sees a higher
// DPI (Windows XP, XP-style scaling, Wine; later Windows scale the whole
// window of a program without a DPI manifest) the system draws the icon, the
// dialog units and the caption larger but keeps the saved rectangle, which
// then cuts the icon: the window grows to hold the indicator controls whole
// and the icon with them, keeping its top-left corner, and never shrinks.
// A window with room for the icon keeps its size: under Wine, at 96 DPI, the
// dialog font makes the centred controls a few pixels wider than that room,
// all of it empty background.
WindowPlacement placementHoldingIndicator(Hwnd window, const WindowPlacement& saved) {
    Platform& os = platform();
    WindowPlacement shown = saved;
    // The frame and caption around the client area, as the system made them
    // for the template at this DPI, before the window takes its placement.
    Rect outer{}, client{};
    Rect indicator{0, 0, INDICATOR_SIZE_DLU, INDICATOR_SIZE_DLU};
    if (!os.GetWindowRect(window, outer) || !os.GetClientRect(window, client) || !os.MapDialogRect(window, indicator))
        return shown;
    std::int32_t frameWidth = (outer.right - outer.left) - client.right;
    std::int32_t frameHeight = (outer.bottom - outer.top) - client.bottom;
    std::int32_t iconWidth = os.GetSystemMetrics(SmCxIcon), iconHeight = os.GetSystemMetrics(SmCyIcon);
    std::int32_t neededWidth = std::max(indicator.right, iconWidth) + frameWidth;
    std::int32_t neededHeight = std::max(indicator.bottom, iconHeight) + frameHeight;
    // Measured by its far edges: the options file may hold a rectangle wider than 32 bits can say.
    Rect& normal = shown.rcNormalPosition;
    if (normal.left > INT32_MAX - neededWidth || normal.top > INT32_MAX - neededHeight) return shown;
    if (normal.right >= normal.left + frameWidth + iconWidth && normal.bottom >= normal.top + frameHeight + iconHeight)
        return shown;
    normal.right = std::max(normal.right, normal.left + neededWidth);
    normal.bottom = std::max(normal.bottom, normal.top + neededHeight);
    return shown;
}

// The growth belongs to this run's DPI: the options file keeps the size it
// gave, so the window is as small as ever back at 96 DPI, and a run at a
// higher DPI grows it from there again rather than from a size grown before.
void takeBackGrowth(WindowPlacement& placement) {
    const Rect& saved = statusWindowSize.saved;
    const Rect& shown = statusWindowSize.shown;
    // A few pixels each way, or none.
    std::int32_t grewWidth = shown.right - saved.right, grewHeight = shown.bottom - saved.bottom;
    if (grewWidth == 0 && grewHeight == 0) return;
    Rect& normal = placement.rcNormalPosition;
    // Sized by something else since: kept as it is.
    if (std::int64_t{normal.right} - normal.left != std::int64_t{shown.right} - shown.left ||
        std::int64_t{normal.bottom} - normal.top != std::int64_t{shown.bottom} - shown.top)
        return;
    normal.right -= grewWidth;
    normal.bottom -= grewHeight;
}

void stopAllTimers(Hwnd window) {
    Platform& os = platform();
    os.KillTimer(window, PollTimer);
    os.KillTimer(window, WelcomeTimer);
    os.KillTimer(window, ReminderTimer);
}

// The placement as it is now and the settings into the options file, once
// per run, unless this end saves nothing (a refused welcome).
void saveSettingsForEnd(Hwnd window) {
    if (!lifecycle.settingsDue) return;
    lifecycle.settingsDue = false;
    // Captured into a copy so that a failed call leaves the last good placement.
    WindowPlacement placement{};
    placement.length = sizeof(WindowPlacement);
    if (platform().GetWindowPlacement(window, placement)) {
        takeBackGrowth(placement);
        settings.placement = placement;
    }
    saveSettings(settings);
}

void openMainWindow(Hwnd window, LParam instance) {
    Platform& os = platform();
    mainWindow = window;
    lifecycleStarts();
    loadSettings(settings);
    // The session ended while the load's box was open: the window has ended,
    // with nothing loaded to save over the file.
    if (lifecycleEnding()) return;
    lifecycleSettingsLoaded();
    programInstance = reinterpret_cast<Hinstance>(instance);
    Hicon icon = os.LoadIconA(programInstance, IDI_APP);
    os.SendMessageA(window, WmSetIcon, IconBig, reinterpret_cast<LParam>(icon));
    os.SendMessageA(window, WmSetIcon, IconSmall, reinterpret_cast<LParam>(icon));
    WindowPlacement shown = placementHoldingIndicator(window, settings.placement);
    statusWindowSize = {settings.placement.rcNormalPosition, shown.rcNormalPosition};
    os.SetWindowPlacement(window, shown);
    os.SetWindowPos(window, hwndTopmost(), 0, 0, 0, 0, SwpNoMove | SwpNoSize);
    playResourceSound(IDW_LIGHTS_ON);
    playResourceSound(IDW_LIGHTS_OFF);
    os.SetTimer(window, PollTimer, PollIntervalMs);
}

void pollTick(Hwnd window) {
    // KillTimer leaves a tick already in the queue there: one may still come
    // while the dialog is open or after an end, when no poll is meant to run.
    if (lifecycle.configuring || lifecycleEnding()) return;
    // A welcome beneath this tick (waiting on an error box) holds the link;
    // attaching now would take it away.
    if (lifecycle.linkHeld) return;
    Platform& os = platform();
    Hwnd game = attachGame(gameLink);
    if (lifecycle.stage == Stage::Waiting) {
        if (game == nullptr) {
            if (++connection.absentTicks > AbsentTicksBeforeFlash) {
                flashForAttention(window, 2);
                connection.absentTicks = 0;
            }
            return;
        }
        showIndicator(window, IndicatorWaiting, false);
        showIndicator(window, IndicatorFound, true);
        os.SetTimer(window, WelcomeTimer, WelcomeDelayMs);
        lifecycleGameFound();
        // Presses of the hotkey from before the game was here (the one that
        // chose it in the dialog, say, or one typed in another program) are not for it.
        forgetEarlierHotkeyPresses();
        releaseGameProcess(gameLink);
        return;
    }
    if (game != nullptr) {
        // The tick's key messages may run a close beneath it, which then uses this link as it is.
        lifecycle.linkHeld = true;
        lightControlTick(gameLink);
        lifecycle.linkHeld = false;
        releaseGameProcess(gameLink);
        return;
    }
    // The game went away: Beamlatch saves and ends rather than waiting again.
    lifecycleBeginEnding();
    showIndicator(window, IndicatorLightsOn, false);
    showIndicator(window, IndicatorLightsOff, false);
    showIndicator(window, IndicatorFound, false);
    showIndicator(window, IndicatorWaiting, true);
    connection.gameConnected = 0;
    // One missed attach may have been a game still running (a window gone for
    // a moment, a read that failed once): it must not be left holding our key.
    releaseLightKeyAfterGameLost(gameLink);
    stopAllTimers(window);
    endMainWindow(window);
}

// A refused welcome ends without saving, once its box is dismissed, and
// without leaving the game's key held behind it.
void refuseToGoOn(Hwnd window) {
    Platform& os = platform();
    lifecycle.settingsDue = false;
    // Poll ticks go on inside the box's loop: the game may go, or the session end, meanwhile.
    os.MessageBoxA(window, ConflictText, ConflictTitle, MbIconInformation);
    if (!lifecycleBeginEnding()) return;
    stopAllTimers(window);
    if (lightKeyOwed() && attachGame(gameLink) != nullptr) {
        releaseLightKeyAtEnd(gameLink);
        releaseGameProcess(gameLink);
    }
    lifecycleEnded();
    os.EndDialog(window, 0);
}

void welcomeTick(Hwnd window) {
    // A tick already queued when an end stopped its timer.
    if (lifecycle.stage != Stage::Found) return;
    lifecycle.linkHeld = true;
    WelcomeOutcome outcome = sendWelcome(window, gameLink, settings);
    lifecycle.linkHeld = false;
    releaseGameProcess(gameLink);
    // The window ended while a line waited on a box: the end has seen to everything.
    if (lifecycleEnding()) return;
    switch (outcome) {
    case WelcomeOutcome::GameAbsent:
        break;
    case WelcomeOutcome::Shown:
        lifecycleWelcomeShown();
        showLightIndicator();
        break;
    case WelcomeOutcome::Refused:
        refuseToGoOn(window);
        break;
    }
}

enum class EndCause { Close, SessionEnd };

void closeMainWindow(Hwnd window, EndCause cause) {
    // Sent by another program while the dialog is open over the hidden
    // window: what the user then confirms there is kept, and saved with the end.
    if (cause == EndCause::Close && lifecycle.configuring) {
        lifecycle.closeAfterDialog = true;
        return;
    }
    if (!lifecycleBeginEnding()) {
        // A close beneath this session end waits on the game or on a box.
        // Windows may end the process as soon as the session end returns: the
        // settings are saved now, and the close then finds them saved; a
        // key-up it still owes the game goes to the game's queue now too.
        if (cause == EndCause::SessionEnd) {
            saveSettingsForEnd(window);
            postOwedKeyUp(gameLink);
        }
        return;
    }
    stopAllTimers(window);
    // A handler beneath this one (a poll, a welcome) holds the link; use it as it is.
    bool borrowed = lifecycle.linkHeld;
    Hwnd game = borrowed ? (gameLink.process != nullptr ? gameLink.window : nullptr) : attachGame(gameLink);
    if (game != nullptr) {
        if (connection.gameConnected) {
            releaseLightKeyAtEnd(gameLink);
            // A session that is ending has no time for the line's pause, nor anyone left to read it.
            if (cause == EndCause::Close) sendFarewell(gameLink);
        }
        if (!borrowed) releaseGameProcess(gameLink);
    }
    endMainWindow(window);
}

void configure(Hwnd window) {
    if (lifecycle.stage != Stage::Waiting || lifecycle.configuring) return;
    Platform& os = platform();
    os.ShowWindow(window, SwHide);
    connection.absentTicks = 0;
    os.KillTimer(window, PollTimer);
    lifecycle.configuring = true;
    os.DialogBoxParamA(programInstance, IDD_CONFIG_DIALOG, window, configDialogProc,
                       reinterpret_cast<LParam>(&settings));
    lifecycle.configuring = false;
    // The session ended while the dialog was open: the window has ended with it.
    if (lifecycleEnding()) return;
    if (std::exchange(lifecycle.closeAfterDialog, false)) {
        closeMainWindow(window, EndCause::Close);
        return;
    }
    os.SetTimer(window, PollTimer, PollIntervalMs);
    os.ShowWindow(window, SwShow);
}

}  // namespace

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
        else if (wParam == ReminderTimer) reminderTick();
        return 1;
    case WmLButtonDblClk:
        configure(window);
        return 1;
    default:
        return 0;
    }
}

void endMainWindow(Hwnd window) {
    // The game's going away comes here directly; a close has begun the end already.
    lifecycleBeginEnding();
    saveSettingsForEnd(window);
    lifecycleEnded();
    platform().EndDialog(window, 0);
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
