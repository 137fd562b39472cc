/*
 * Toggles an indicator control's visibility and plays wave resources without waiting, both through
 * the platform layer, for the status window passed in.
 */
#include "common/status_window.h"

void showIndicator(const StatusWindow& status, int indicator, bool visible) {
    Platform& os = platform();
    os.ShowWindow(os.GetDlgItem(status.window, indicator), visible ? SwShow : SwHide);
}

void playResourceSound(const StatusWindow& status, int waveId) {
    platform().PlaySoundA(waveId, status.instance, SndResource | SndAsync);
}
