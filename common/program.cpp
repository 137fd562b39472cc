#include "common/program.h"

ConnectionState connection{};
Hwnd mainWindow = nullptr;
Hinstance programInstance = nullptr;
bool mainWindowEnded = false;

void showIndicator(Hwnd window, int indicator, bool visible) {
    Platform& os = platform();
    os.ShowWindow(os.GetDlgItem(window, indicator), visible ? SwShow : SwHide);
}

void playResourceSound(int waveId) { platform().PlaySoundA(waveId, programInstance, SndResource | SndAsync); }

bool antiDebuggingCheckFires() { return platform().IsDebuggerPresent(); }
