#include "app/main_window.h"

#include "app/startup.h"
#include "game/game_link.h"
#include "game/in_game_messages.h"
#include "lights/light_switch.h"
#include "lights/reminder.h"
#include "settings/config_dialog.h"
#include "settings/settings.h"

namespace {

// Set when a close begins. Boxes shown while the window ends (a failed write
// of the stopped line, a failed save) run their own loops, in which another
// close, a session end or a double-click can still arrive.
bool closing = false;
// A refused welcome ends without saving, also when its box's loop sees the game go or the session end.
bool welcomeRefused = false;

// Releases the game's light key if Beamlatch holds it; the link is attached.
void letGoOfLightKey() {
    if (!connection.lightsOn) return;
    connection.lightsOn = 0;
    switchLights(gameLink, false);
}

void stopAllTimers(Hwnd window) {
    Platform& os = platform();
    os.KillTimer(window, PollTimer);
    os.KillTimer(window, WelcomeTimer);
    os.KillTimer(window, ReminderTimer);
}

void openMainWindow(Hwnd window, LParam instance) {
    Platform& os = platform();
    mainWindow = window;
    mainWindowEnded = false;
    closing = false;
    welcomeRefused = false;
    loadSettings(settings);
    programInstance = reinterpret_cast<Hinstance>(instance);
    Hicon icon = os.LoadIconA(programInstance, IDI_APP);
    os.SendMessageA(window, WmSetIcon, IconBig, reinterpret_cast<LParam>(icon));
    os.SendMessageA(window, WmSetIcon, IconSmall, reinterpret_cast<LParam>(icon));
    os.SetWindowPlacement(window, settings.placement);
    os.SetWindowPos(window, hwndTopmost(), 0, 0, 0, 0, SwpNoMove | SwpNoSize);
    playResourceSound(IDW_LIGHTS_ON);
    playResourceSound(IDW_LIGHTS_OFF);
    os.SetTimer(window, PollTimer, PollIntervalMs);
}

void pollTick(Hwnd window) {
    // An open process handle here belongs to a handler beneath this tick (a
    // welcome waiting on an error box); attaching now would take it away.
    if (gameLink.process != nullptr) return;
    Platform& os = platform();
    Hwnd game = attachGame(gameLink);
    if (!connection.gameConnected) {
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
        connection.gameConnected = 1;
        releaseGameProcess(gameLink);
        return;
    }
    if (game != nullptr) {
        lightControlTick(gameLink);
        releaseGameProcess(gameLink);
        return;
    }
    // The game went away: Beamlatch saves and ends rather than waiting again.
    showIndicator(window, IndicatorLightsOn, false);
    showIndicator(window, IndicatorLightsOff, false);
    showIndicator(window, IndicatorFound, false);
    showIndicator(window, IndicatorWaiting, true);
    connection.gameConnected = 0;
    connection.lightsOn = 0;
    stopAllTimers(window);
    endMainWindow(window);
}

void welcomeTick(Hwnd window) {
    Platform& os = platform();
    switch (sendWelcome(window, gameLink, settings)) {
    case WelcomeOutcome::GameAbsent:
        break;
    case WelcomeOutcome::Shown:
        showIndicator(window, IndicatorFound, false);
        showIndicator(window, IndicatorLightsOn, false);
        showIndicator(window, IndicatorLightsOff, true);
        releaseGameProcess(gameLink);
        break;
    case WelcomeOutcome::Refused:
        welcomeRefused = true;
        // Released before the box: poll ticks go on inside its loop.
        releaseGameProcess(gameLink);
        os.MessageBoxA(window, ConflictText, ConflictTitle, MbIconInformation);
        // The game went away, or the session ended, while the box was open: ended already.
        if (mainWindowEnded) break;
        stopAllTimers(window);
        // Beamlatch declines to go on, but does not leave the game's key held behind it.
        if (connection.lightsOn && attachGame(gameLink) != nullptr) {
            letGoOfLightKey();
            releaseGameProcess(gameLink);
        }
        mainWindowEnded = true;
        os.EndDialog(window, 0);
        break;
    }
}

void configure(Hwnd window) {
    if (connection.gameConnected || closing || mainWindowEnded) return;
    Platform& os = platform();
    os.ShowWindow(window, SwHide);
    connection.absentTicks = 0;
    os.KillTimer(window, PollTimer);
    os.DialogBoxParamA(programInstance, IDD_CONFIG_DIALOG, window, configDialogProc,
                       reinterpret_cast<LParam>(&settings));
    // The session ended while the dialog was open: the window has ended with it.
    if (mainWindowEnded) return;
    os.SetTimer(window, PollTimer, PollIntervalMs);
    os.ShowWindow(window, SwShow);
}

// `farewell`: whether the stopped line goes to the game; a session that is
// ending has no time for its pause, nor anyone left to read it.
void closeMainWindow(Hwnd window, bool farewell) {
    if (closing || mainWindowEnded) return;
    closing = true;
    stopAllTimers(window);
    // A welcome beneath this handler may still hold the link; use it as it is then.
    bool borrowed = gameLink.process != nullptr;
    Hwnd game = borrowed ? gameLink.window : attachGame(gameLink);
    if (game != nullptr) {
        if (connection.gameConnected) {
            letGoOfLightKey();
            if (farewell) sendFarewell(gameLink);
        }
        if (!borrowed) releaseGameProcess(gameLink);
    }
    endMainWindow(window);
}

}  // namespace

std::intptr_t mainWindowProc(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WmInitDialog:
        openMainWindow(window, lParam);
        return 1;
    case WmClose:
        closeMainWindow(window, true);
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
        closeMainWindow(window, false);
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
    Platform& os = platform();
    mainWindowEnded = true;
    if (!welcomeRefused) {
        // Captured into a copy so that a failed call leaves the last good placement.
        WindowPlacement placement{};
        placement.length = sizeof(WindowPlacement);
        if (os.GetWindowPlacement(window, placement)) settings.placement = placement;
        saveSettings(settings);
    }
    os.EndDialog(window, 0);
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
        os.FlashWindowEx(info);
    } else {
        os.FlashWindow(window, true);
    }
}
