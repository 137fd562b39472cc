/*
 * Keeps the shared connection record, window and module handles, and the lifecycle record, and
 * moves the lifecycle between stages for the handlers. Only the first call to lifecycleBeginEnding
 * starts an end.
 */
#include "common/program.h"

ConnectionState connection{};
Hwnd mainWindow = nullptr;
Hinstance programInstance = nullptr;
Lifecycle lifecycle{};

// Clears every flag too, so no pending save, link hold or deferred close carries over into the new
// window.
void lifecycleStarts() { lifecycle = {Stage::Waiting, false, false, false, false}; }

void lifecycleSettingsLoaded() { lifecycle.settingsDue = true; }

void lifecycleGameFound() {
    lifecycle.stage = Stage::Found;
    connection.gameConnected = 1;
}

void lifecycleWelcomeShown() {
    // Only from Found: a welcome shown after an end has begun leaves Ending or Ended in place.
    if (lifecycle.stage == Stage::Found) lifecycle.stage = Stage::Connected;
}

bool lifecycleBeginEnding() {
    if (lifecycleEnding()) return false;
    lifecycle.stage = Stage::Ending;
    return true;
}

void lifecycleEnded() { lifecycle.stage = Stage::Ended; }

bool lifecycleEnding() { return lifecycle.stage == Stage::Ending || lifecycle.stage == Stage::Ended; }

void showIndicator(Hwnd window, int indicator, bool visible) {
    Platform& os = platform();
    os.ShowWindow(os.GetDlgItem(window, indicator), visible ? SwShow : SwHide);
}

void playResourceSound(int waveId) { platform().PlaySoundA(waveId, programInstance, SndResource | SndAsync); }

bool antiDebuggingCheckFires() { return platform().IsDebuggerPresent(); }
