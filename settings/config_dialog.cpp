#include "settings/config_dialog.h"

// Still to come: the hotkey and reminder controls. Until then OK and Cancel just close it.
std::intptr_t configDialogProc(Hwnd window, std::uint32_t message, WParam wParam, LParam) {
    if (message == WmInitDialog) return 1;
    if (message == WmCommand && ((wParam & 0xFFFF) == IdOk || (wParam & 0xFFFF) == IdCancel)) {
        platform().EndDialog(window, 0);
        return 1;
    }
    return 0;
}
