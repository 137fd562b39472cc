// A thin pass-through: one real call per operation, with type conversions
// and nothing else. Decisions belong in the behaviour code, where tests see them.
#include "platform/win32/win32_platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <cstring>
#include <new>

// The portable constants and layouts must be the SDK's.
static_assert(WmNull == WM_NULL && WmSetFocus == WM_SETFOCUS && WmClose == WM_CLOSE && WmQueryEndSession == WM_QUERYENDSESSION &&
                  WmEndSession == WM_ENDSESSION && WmSetIcon == WM_SETICON && WmKeyDown == WM_KEYDOWN && WmKeyUp == WM_KEYUP &&
                  WmSysKeyDown == WM_SYSKEYDOWN && WmSysKeyUp == WM_SYSKEYUP && WmInitDialog == WM_INITDIALOG && WmCommand == WM_COMMAND &&
                  WmTimer == WM_TIMER && WmLButtonDblClk == WM_LBUTTONDBLCLK,
              "window messages");
// The pass-throughs below hand these portable values to the system unconverted, so equality with
// the SDK's value is what lets each one go straight through.
static_assert(SmtoAbortIfHung == SMTO_ABORTIFHUNG, "SendMessageTimeout flags");
static_assert(IconSmall == ICON_SMALL && IconBig == ICON_BIG, "icon kinds");
// KF_REPEAT names its flag within the high word of a key message's lParam; shifted by 16 it lands
// where that flag sits in the whole lParam, which is where the portable constant is tested.
static_assert(KeyDataPreviouslyDown == static_cast<LPARAM>(KF_REPEAT) << 16, "key data");
static_assert(VkBack == VK_BACK && VkEscape == VK_ESCAPE && VkF3 == VK_F3, "virtual keys");
static_assert(DlgcWantArrows == DLGC_WANTARROWS && DlgcWantTab == DLGC_WANTTAB && DlgcWantAllKeys == DLGC_WANTALLKEYS &&
                  DlgcWantMessage == DLGC_WANTMESSAGE && DlgcDefPushButton == DLGC_DEFPUSHBUTTON &&
                  DlgcUndefPushButton == DLGC_UNDEFPUSHBUTTON && DlgcRadioButton == DLGC_RADIOBUTTON &&
                  DlgcStatic == DLGC_STATIC && DlgcButton == DLGC_BUTTON && DwlpMsgResult == DWLP_MSGRESULT &&
                  DwlpUser == DWLP_USER,
              "dialog codes");
static_assert(GwlStyle == GWL_STYLE && WsGroup == WS_GROUP, "window styles");
// Both portable names must equal IDOK, so either may be passed to EndDialog or compared with what
// DialogBoxParamA returns.
static_assert(IdOk == IDOK && IdCancel == IDCANCEL && BstChecked == BST_CHECKED && BstUnchecked == BST_UNCHECKED &&
                  IdOkAnswer == IDOK,
              "dialog ids");
static_assert(SwHide == SW_HIDE && SwShowNormal == SW_SHOWNORMAL && SwShowMinimized == SW_SHOWMINIMIZED &&
                  SwShowMaximized == SW_SHOWMAXIMIZED && SwShow == SW_SHOW,
              "show commands");
static_assert(SmCxIcon == SM_CXICON && SmCyIcon == SM_CYICON && SmCxVirtualScreen == SM_CXVIRTUALSCREEN &&
                  SmCyVirtualScreen == SM_CYVIRTUALSCREEN,
              "system metrics");
static_assert(SwpNoSize == SWP_NOSIZE && SwpNoMove == SWP_NOMOVE, "SetWindowPos flags");
static_assert(MbOk == MB_OK && MbIconWarning == MB_ICONWARNING && MbIconInformation == MB_ICONINFORMATION,
              "message box styles");
static_assert(SndAsync == SND_ASYNC && SndResource == SND_RESOURCE, "PlaySound flags");
static_assert(ErrorFileNotFound == ERROR_FILE_NOT_FOUND && ErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
                  ErrorAccessDenied == ERROR_ACCESS_DENIED && ErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
                  ErrorCallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED,
              "errors");
static_assert(ProcessVmOperation == PROCESS_VM_OPERATION && ProcessVmRead == PROCESS_VM_READ &&
                  ProcessVmWrite == PROCESS_VM_WRITE,
              "process access");
static_assert(FormatMessageAllocateBuffer == FORMAT_MESSAGE_ALLOCATE_BUFFER &&
                  FormatMessageIgnoreInserts == FORMAT_MESSAGE_IGNORE_INSERTS &&
                  FormatMessageFromSystem == FORMAT_MESSAGE_FROM_SYSTEM &&
                  LangUserDefault == MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
              "FormatMessage");
static_assert(VerPlatformWin32Windows == VER_PLATFORM_WIN32_WINDOWS && VerPlatformWin32Nt == VER_PLATFORM_WIN32_NT,
              "platform ids");
static_assert(FlashwCaption == FLASHW_CAPTION, "FlashWindowEx flags");
// The two-number wsprintfA below casts its arguments to DWORD, and this keeps that cast from
// changing their width.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "wsprintfA numbers are DWORDs");
static_assert(GenericRead == GENERIC_READ && GenericWrite == GENERIC_WRITE && FileShareRead == FILE_SHARE_READ &&
                  CreateNew == CREATE_NEW && CreateAlways == CREATE_ALWAYS && OpenExisting == OPEN_EXISTING &&
                  MovefileReplaceExisting == MOVEFILE_REPLACE_EXISTING &&
                  MovefileWriteThrough == MOVEFILE_WRITE_THROUGH && FileAttributeReadonly == FILE_ATTRIBUTE_READONLY &&
                  InvalidFileAttributes == INVALID_FILE_ATTRIBUTES,
              "file flags");
static_assert(PsSolid == PS_SOLID, "pen style");
static_assert(JoyReturnButtons == JOY_RETURNBUTTONS, "joyGetPosEx flags");
static_assert(TimePeriodic == TIME_PERIODIC && TimeCallbackFunction == TIME_CALLBACK_FUNCTION && TimePeriodic == 1 &&
                  TimeCallbackFunction == 0,
              "timeSetEvent flags");
static_assert(TimerrNoError == TIMERR_NOERROR, "timeKillEvent answers");
static_assert(JoyErrNoError == JOYERR_NOERROR && JoyErrParms == JOYERR_PARMS && JoyErrUnplugged == JOYERR_UNPLUGGED &&
                  MmSysErrBadDeviceId == MMSYSERR_BADDEVICEID && MmSysErrNoDriver == MMSYSERR_NODRIVER &&
                  MmSysErrInvalParam == MMSYSERR_INVALPARAM,
              "joystick answers");

// The platform's structures reach the system through a reinterpret_cast of their address, so equal
// sizes and equal offsets for the checked members are what make the system read and write each
// field where the portable code expects it.
static_assert(sizeof(WindowPlacement) == sizeof(WINDOWPLACEMENT) &&
                  offsetof(WindowPlacement, showCmd) == offsetof(WINDOWPLACEMENT, showCmd) &&
                  offsetof(WindowPlacement, ptMinPosition) == offsetof(WINDOWPLACEMENT, ptMinPosition) &&
                  offsetof(WindowPlacement, ptMaxPosition) == offsetof(WINDOWPLACEMENT, ptMaxPosition) &&
                  offsetof(WindowPlacement, rcNormalPosition) == offsetof(WINDOWPLACEMENT, rcNormalPosition),
              "WINDOWPLACEMENT layout");
// RECT and POINT are checked by size alone; their members are plain integers in the same order.
static_assert(sizeof(Rect) == sizeof(RECT) && sizeof(Point) == sizeof(POINT), "RECT and POINT");
static_assert(sizeof(OsVersionInfoA) == sizeof(OSVERSIONINFOA) &&
                  offsetof(OsVersionInfoA, dwPlatformId) == offsetof(OSVERSIONINFOA, dwPlatformId) &&
                  offsetof(OsVersionInfoA, szCSDVersion) == offsetof(OSVERSIONINFOA, szCSDVersion),
              "OSVERSIONINFOA layout");
static_assert(sizeof(FlashWInfo) == sizeof(FLASHWINFO) && offsetof(FlashWInfo, hwnd) == offsetof(FLASHWINFO, hwnd) &&
                  offsetof(FlashWInfo, dwFlags) == offsetof(FLASHWINFO, dwFlags) &&
                  offsetof(FlashWInfo, uCount) == offsetof(FLASHWINFO, uCount) &&
                  offsetof(FlashWInfo, dwTimeout) == offsetof(FLASHWINFO, dwTimeout),
              "FLASHWINFO layout");
static_assert(sizeof(JoyInfoEx) == sizeof(JOYINFOEX) && offsetof(JoyInfoEx, dwFlags) == offsetof(JOYINFOEX, dwFlags) &&
                  offsetof(JoyInfoEx, dwButtons) == offsetof(JOYINFOEX, dwButtons) &&
                  offsetof(JoyInfoEx, dwButtonNumber) == offsetof(JOYINFOEX, dwButtonNumber) &&
                  offsetof(JoyInfoEx, dwPOV) == offsetof(JOYINFOEX, dwPOV) &&
                  offsetof(JoyInfoEx, dwReserved2) == offsetof(JOYINFOEX, dwReserved2),
              "JOYINFOEX layout");
// The name's array size is checked as well as its offset, because joyGetDevCapsA writes the device
// name into that array.
static_assert(sizeof(JoyCapsA) == sizeof(JOYCAPSA) && offsetof(JoyCapsA, szPname) == offsetof(JOYCAPSA, szPname) &&
                  sizeof(JoyCapsA::szPname) == sizeof(JOYCAPSA::szPname) &&
                  offsetof(JoyCapsA, wXmin) == offsetof(JOYCAPSA, wXmin) &&
                  offsetof(JoyCapsA, wNumButtons) == offsetof(JOYCAPSA, wNumButtons) &&
                  offsetof(JoyCapsA, wRmin) == offsetof(JOYCAPSA, wRmin) &&
                  offsetof(JoyCapsA, wMaxButtons) == offsetof(JOYCAPSA, wMaxButtons) &&
                  offsetof(JoyCapsA, szRegKey) == offsetof(JOYCAPSA, szRegKey) &&
                  offsetof(JoyCapsA, szOEMVxD) == offsetof(JOYCAPSA, szOEMVxD),
              "JOYCAPSA layout");

namespace {

// One spelling for every handle conversion in either direction, between the portable handle types
// and the SDK's, so each call site names only the type it wants.
template <typename To, typename From>
To cast(From handle) {
    return reinterpret_cast<To>(handle);
}

// Real dialog procedures for the portable ones. The portable procedure in
// use is kept in the dialog's GWLP_USERDATA slot (DWLP_USER is the dialog
// procedure's own), taken from `pendingProc` on the dialog's first message,
// which arrives inside DialogBoxParamA.
DialogProc pendingProc = nullptr;

// Returning FALSE tells the dialog manager that the message was not handled, so a dialog with no
// portable procedure gets only the default handling.
INT_PTR CALLBACK dialogTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DialogProc>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // A new dialog's user-data slot reads as zero, so the first message to reach the trampoline
    // finds no procedure there.
    if (proc == nullptr) {
        if (pendingProc == nullptr) return FALSE;
        proc = pendingProc;
        // The procedure is stored before it is first called. The dialog's later messages,
        // including those sent while that procedure is still running, then find it here after
        // pendingProc has been put back.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(proc));
    }
    // Only the window handle is converted. The message and both parameters pass unchanged, and the
    // portable procedure's answer becomes the INT_PTR the dialog manager reads.
    return proc(cast<Hwnd>(window), message, wParam, lParam);
}

// WINMM's timer thread calls this, with the target in dwUser.
void CALLBACK timerTrampoline(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Only the TimerTarget's address travels in dwUser, so the target must stay alive until its
    // timer is killed. The callback runs on WINMM's thread, beside the program's own, so anything
    // it touches is shared.
    auto target = reinterpret_cast<const TimerTarget*>(user);
    target->callback(target->context);
}

// The 32-bit SDK spells these two as macros for Set- and GetWindowLongA. They
// are called through these functions, and the macros go, so that they do not
// rename the platform's members of the same names below.
LONG_PTR setWindowLongPtr(HWND window, int index, LONG_PTR value) { return SetWindowLongPtrA(window, index, value); }
// These two are defined before the #undef lines, so on 32-bit builds their bodies still reach Set-
// and GetWindowLongA through the macros.
LONG_PTR getWindowLongPtr(HWND window, int index) { return GetWindowLongPtrA(window, index); }
#undef SetWindowLongPtrA
#undef GetWindowLongPtrA

// WINMM is not among the DLLs Windows always takes from the system folder:
// asked for by name, it is looked for beside the program first, and the program
// is often run from a downloads folder where anyone may have left a winmm.dll.
// So nothing is loaded by name from there: PlaySoundA, the joystick
// functions and the multimedia timer come from the system folder's winmm.dll by its full path, and the
// loader searches only the system folder for the DLLs that winmm and the
// others load later (audio drivers), where the system offers that (Windows 8,
// or 7 with its update).
using PlaySoundFunction = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);
using JoyGetNumDevsFunction = UINT(WINAPI*)();
using JoyGetDevCapsFunction = MMRESULT(WINAPI*)(UINT_PTR, LPJOYCAPSA, UINT);
using JoyGetPosExFunction = MMRESULT(WINAPI*)(UINT, LPJOYINFOEX);
using TimeSetEventFunction = MMRESULT(WINAPI*)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
using TimeKillEventFunction = MMRESULT(WINAPI*)(UINT);
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// A null module, as when winmm.dll failed to load, gives a null function, as does a name the
// module lacks. Every pointer looked up this way is therefore either usable or null, never stale.
template <typename Function>
Function procedure(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    // Through void(*)(), the one function pointer type every other converts from without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Functions that older systems lack are looked up in the system DLLs the
// program imports anyway rather than imported themselves: one import the
// system lacks and Windows refuses to start the program at all. Windows 95
// has none of these three (its MoveFileExA is a stub that fails, as on 98 and
// Me), NT 4.0 has no FlashWindowEx.
using IsDebuggerPresentFunction = BOOL(WINAPI*)();
using FlashWindowExFunction = BOOL(WINAPI*)(PFLASHWINFO);
using MoveFileExFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

template <typename Function>
Function systemProcedure(const char* module, const char* name) {
    // GetModuleHandleA neither loads the module nor adds a reference, so this finds only modules
    // already in the process and gives null for any other.
    return procedure<Function>(GetModuleHandleA(module), name);
}

// A function the system lacks fails as Windows 9x's own stubs do.
bool notImplemented() {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    // The caller gets false, and GetLastError then reports ERROR_CALL_NOT_IMPLEMENTED, the same
    // answer its checks would get from the system's own stubs.
    return false;
}

HMODULE loadSystemWinmm() {
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        // SetDefaultDllDirectories is looked up rather than imported, since older systems lack it.
        // Called before winmm.dll is loaded, it covers every library loaded after it in the
        // process. Where it is absent, the default search order stays.
        if (auto searchOnly = procedure<SetDefaultDllDirectoriesFunction>(kernel, "SetDefaultDllDirectories"))
            searchOnly(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    static const char fileName[] = "\\winmm.dll";
    char path[MAX_PATH];
    // GetSystemDirectoryA returns the length without the terminator, 0 on failure, and the size it
    // needs, which is more than MAX_PATH, when the buffer is too small.
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // sizeof fileName counts its terminator: 10 characters plus 1 is 11. A 19-character folder
    // therefore needs 19 + 11 = 30 bytes, within MAX_PATH, while a folder of 250 would need 261
    // and is refused.
    if (length == 0 || length + sizeof fileName > MAX_PATH) return nullptr;
    // The copy includes the terminator, so the path ends where it should without a separate store.
    std::memcpy(path + length, fileName, sizeof fileName);
    // Its own imports are then looked for in its folder first.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Each override is one Win32 call, with handles converted by cast. Functions that are looked up,
// not imported, sit in pointer members, and each member using one checks for null and answers as
// the system would without the function.
class Win32Platform final : public Platform {
public:
    // Members are initialised in declaration order, and winmm is declared first, so the DLL is
    // loaded before the lookups below read it. Reordering the member declarations would run those
    // lookups with winmm still unset.
    Win32Platform()
        : winmm(loadSystemWinmm()),
          playSound(procedure<PlaySoundFunction>(winmm, "PlaySoundA")),
          joyGetNumDevsFunction(procedure<JoyGetNumDevsFunction>(winmm, "joyGetNumDevs")),
          joyGetDevCapsFunction(procedure<JoyGetDevCapsFunction>(winmm, "joyGetDevCapsA")),
          joyGetPosExFunction(procedure<JoyGetPosExFunction>(winmm, "joyGetPosEx")),
          timeSetEventFunction(procedure<TimeSetEventFunction>(winmm, "timeSetEvent")),
          timeKillEventFunction(procedure<TimeKillEventFunction>(winmm, "timeKillEvent")),
          isDebuggerPresent(systemProcedure<IsDebuggerPresentFunction>("kernel32.dll", "IsDebuggerPresent")),
          flashWindowEx(systemProcedure<FlashWindowExFunction>("user32.dll", "FlashWindowEx")),
          moveFileEx(systemProcedure<MoveFileExFunction>("kernel32.dll", "MoveFileExA")) {}

    // On a system without IsDebuggerPresent this answers false, with the last error set.
    bool IsDebuggerPresent() override {
        if (isDebuggerPresent == nullptr) return notImplemented();
        return isDebuggerPresent() != FALSE;
    }
    // The mutex is created with no security attributes. For a name that already exists, the call
    // still returns a handle, and GetLastError straight after reports ERROR_ALREADY_EXISTS. On
    // failure the handle is null.
    Handle CreateMutexA(bool initialOwner, const char* name) override {
        return cast<Handle>(::CreateMutexA(nullptr, initialOwner, name));
    }
    std::uint32_t GetLastError() override { return ::GetLastError(); }
    void SetLastError(std::uint32_t error) override { ::SetLastError(error); }
    bool CloseHandle(Handle handle) override { return ::CloseHandle(cast<HANDLE>(handle)) != FALSE; }

    // The call is modal and returns only once the dialog ends: with the value given to EndDialog,
    // or -1 if the dialog could not be created. initParam reaches the procedure as the lParam of
    // WM_INITDIALOG.
    std::intptr_t DialogBoxParamA(Hinstance instance, int templateId, Hwnd owner, DialogProc proc,
                                  LParam initParam) override {
        // pendingProc is set only for the span of the call, and the previous value is put back
        // after it. A modal dialog opened from inside another dialog's procedure therefore leaves
        // the outer value as it found it, and by then each dialog already holds its own procedure.
        DialogProc outer = pendingProc;
        pendingProc = proc;
        INT_PTR result = ::DialogBoxParamA(cast<HINSTANCE>(instance), MAKEINTRESOURCEA(templateId), cast<HWND>(owner),
                                           dialogTrampoline, initParam);
        pendingProc = outer;
        return result;
    }
    bool EndDialog(Hwnd dialog, std::intptr_t result) override {
        return ::EndDialog(cast<HWND>(dialog), result) != FALSE;
    }
    int MessageBoxA(Hwnd owner, const char* text, const char* caption, std::uint32_t type) override {
        return ::MessageBoxA(cast<HWND>(owner), text, caption, type);
    }
    Hwnd GetDlgItem(Hwnd dialog, int controlId) override {
        return cast<Hwnd>(::GetDlgItem(cast<HWND>(dialog), controlId));
    }
    bool ShowWindow(Hwnd window, int command) override { return ::ShowWindow(cast<HWND>(window), command) != FALSE; }
    bool EnableWindow(Hwnd window, bool enable) override {
        return ::EnableWindow(cast<HWND>(window), enable) != FALSE;
    }
    Hwnd SetFocus(Hwnd window) override { return cast<Hwnd>(::SetFocus(cast<HWND>(window))); }
    bool SetDlgItemTextA(Hwnd dialog, int controlId, const char* text) override {
        return ::SetDlgItemTextA(cast<HWND>(dialog), controlId, text) != FALSE;
    }
    std::intptr_t SetWindowLongPtrA(Hwnd window, int index, std::intptr_t value) override {
        return setWindowLongPtr(cast<HWND>(window), index, value);
    }
    std::intptr_t GetWindowLongPtrA(Hwnd window, int index) override {
        return getWindowLongPtr(cast<HWND>(window), index);
    }
    bool CheckDlgButton(Hwnd dialog, int buttonId, std::uint32_t check) override {
        return ::CheckDlgButton(cast<HWND>(dialog), buttonId, check) != FALSE;
    }
    std::uint32_t IsDlgButtonChecked(Hwnd dialog, int controlId) override {
        return ::IsDlgButtonChecked(cast<HWND>(dialog), controlId);
    }
    Hicon LoadIconA(Hinstance instance, int iconId) override {
        return cast<Hicon>(::LoadIconA(cast<HINSTANCE>(instance), MAKEINTRESOURCEA(iconId)));
    }
    LResult SendMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) override {
        return ::SendMessageA(cast<HWND>(window), message, wParam, lParam);
    }
    LResult SendMessageTimeoutA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam,
                                std::uint32_t flags, std::uint32_t timeoutMs, std::uintptr_t* result) override {
        // The answer is collected in a local first, so a caller may pass null for result. The
        // return value is zero when the call failed or timed out.
        DWORD_PTR answer = 0;
        LRESULT handled = ::SendMessageTimeoutA(cast<HWND>(window), message, wParam, lParam, flags, timeoutMs, &answer);
        if (result != nullptr) *result = answer;
        return handled;
    }
    bool PostMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) override {
        return ::PostMessageA(cast<HWND>(window), message, wParam, lParam) != FALSE;
    }
    bool IsWindow(Hwnd window) override { return ::IsWindow(cast<HWND>(window)) != FALSE; }
    // For both calls, the caller must fill in the structure's length field; it is passed to the
    // system as is.
    bool SetWindowPlacement(Hwnd window, const WindowPlacement& placement) override {
        return ::SetWindowPlacement(cast<HWND>(window), reinterpret_cast<const WINDOWPLACEMENT*>(&placement)) != FALSE;
    }
    bool GetWindowPlacement(Hwnd window, WindowPlacement& placement) override {
        return ::GetWindowPlacement(cast<HWND>(window), reinterpret_cast<WINDOWPLACEMENT*>(&placement)) != FALSE;
    }
    bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags) override {
        return ::SetWindowPos(cast<HWND>(window), cast<HWND>(insertAfter), x, y, cx, cy, flags) != FALSE;
    }
    bool GetWindowRect(Hwnd window, Rect& rect) override {
        return ::GetWindowRect(cast<HWND>(window), reinterpret_cast<RECT*>(&rect)) != FALSE;
    }
    bool MapDialogRect(Hwnd dialog, Rect& rect) override {
        return ::MapDialogRect(cast<HWND>(dialog), reinterpret_cast<RECT*>(&rect)) != FALSE;
    }
    // The caller sets dwOSVersionInfoSize before the call; the system reads it to decide how much
    // of the structure to fill.
    bool GetVersionExA(OsVersionInfoA& info) override {
#ifdef _MSC_VER
#pragma warning(suppress : 4996)  // deprecated, but it is the question the caption flash asks
#endif
        return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
    }
    // The structure is copied field by field rather than cast, because the window handle needs
    // converting from Hwnd. cbSize comes from the caller unchanged.
    bool FlashWindowEx(const FlashWInfo& info) override {
        if (flashWindowEx == nullptr) return notImplemented();
        FLASHWINFO copy;
        static_assert(sizeof copy == sizeof info, "FLASHWINFO");
        copy.cbSize = info.cbSize;
        copy.hwnd = cast<HWND>(info.hwnd);
        copy.dwFlags = info.dwFlags;
        copy.uCount = info.uCount;
        copy.dwTimeout = info.dwTimeout;
        return flashWindowEx(&copy) != FALSE;
    }
    bool FlashWindow(Hwnd window, bool invert) override { return ::FlashWindow(cast<HWND>(window), invert) != FALSE; }
    int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }

    // With no timer procedure, each tick arrives as a WM_TIMER message in the window's queue,
    // carrying id. A return of 0 means failure.
    TimerId SetTimer(Hwnd window, TimerId id, std::uint32_t intervalMs) override {
        return ::SetTimer(cast<HWND>(window), id, intervalMs, nullptr);
    }
    bool KillTimer(Hwnd window, TimerId id) override { return ::KillTimer(cast<HWND>(window), id) != FALSE; }
    void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }
    // Without the system's winmm.dll there is no timer to be had, as when all are taken.
    std::uint32_t timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, const TimerTarget& target,
                               std::uint32_t flags) override {
        // A return of 0 is the failure answer timeSetEvent itself gives, so a missing winmm.dll
        // needs no case of its own. The flags pass through unchanged, and with
        // TIME_CALLBACK_FUNCTION the trampoline is called as a function.
        if (timeSetEventFunction == nullptr) return 0;
        return timeSetEventFunction(delayMs, resolutionMs, timerTrampoline, reinterpret_cast<DWORD_PTR>(&target),
                                    flags);
    }
    std::uint32_t timeKillEvent(std::uint32_t timerId) override {
        // MMSYSERR_NODRIVER rather than TIMERR_NOERROR, so the caller sees a failure for a timer
        // that could never have existed.
        if (timeKillEventFunction == nullptr) return MMSYSERR_NODRIVER;
        return timeKillEventFunction(timerId);
    }

    // Without the system's winmm.dll there is no sound, only a failure nobody looks at.
    bool PlaySoundA(int resourceId, Hinstance instance, std::uint32_t flags) override {
        // The && stops before the call when PlaySoundA was not found. The resource id goes through
        // MAKEINTRESOURCEA, so sounds are numbered resources of the given module.
        return playSound != nullptr && playSound(MAKEINTRESOURCEA(resourceId), cast<HMODULE>(instance), flags) != FALSE;
    }

    // Without the system's winmm.dll the joystick functions answer as WINMM
    // does without a joystick driver (their documentation: joyGetNumDevs
    // "zero if no driver is installed", the others MMSYSERR_NODRIVER, "the
    // joystick driver is not present"), which the behaviour code takes as
    // no controller, with no case of its own for a missing WINMM.
    std::uint32_t joyGetNumDevs() override { return joyGetNumDevsFunction != nullptr ? joyGetNumDevsFunction() : 0; }
    // size passes through unchanged. The layout assertions keep caps the same size as JOYCAPSA, so
    // sizeof caps is the value that matches it.
    std::uint32_t joyGetDevCapsA(std::uintptr_t joystickId, JoyCapsA& caps, std::uint32_t size) override {
        if (joyGetDevCapsFunction == nullptr) return MMSYSERR_NODRIVER;
        return joyGetDevCapsFunction(joystickId, reinterpret_cast<JOYCAPSA*>(&caps), size);
    }
    std::uint32_t joyGetPosEx(std::uint32_t joystickId, JoyInfoEx& info) override {
        if (joyGetPosExFunction == nullptr) return MMSYSERR_NODRIVER;
        return joyGetPosExFunction(joystickId, reinterpret_cast<JOYINFOEX*>(&info));
    }

    // The system's SHORT is returned unchanged, so a key that is down reads as a negative number,
    // its top bit set.
    std::int16_t GetAsyncKeyState(int virtualKey) override { return ::GetAsyncKeyState(virtualKey); }
    int GetKeyNameTextA(std::int32_t keyData, char* buffer, int size) override {
        return ::GetKeyNameTextA(keyData, buffer, size);
    }
    // wsprintfA is variadic and takes its argument types from the format, so each overload fixes
    // what a format may ask for: one string here, two numbers below. It writes at most 1024 bytes
    // into buffer.
    int wsprintfA(char* buffer, const char* format, const char* text) override {
        return ::wsprintfA(buffer, format, text);
    }
    // Casting to DWORD gives each number the width the format's integer conversions read.
    int wsprintfA(char* buffer, const char* format, std::uint32_t first, std::uint32_t second) override {
        return ::wsprintfA(buffer, format, static_cast<DWORD>(first), static_cast<DWORD>(second));
    }

    Hwnd FindWindowA(const char* className, const char* title) override {
        return cast<Hwnd>(::FindWindowA(className, title));
    }
    Hwnd FindWindowExA(Hwnd parent, Hwnd after, const char* className, const char* title) override {
        return cast<Hwnd>(::FindWindowExA(cast<HWND>(parent), cast<HWND>(after), className, title));
    }
    // The process id is collected in a local, so processId may be null. A thread id of 0 means the
    // window was not valid.
    std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId) override {
        DWORD id = 0;
        DWORD thread = ::GetWindowThreadProcessId(cast<HWND>(window), &id);
        if (processId != nullptr) *processId = id;
        return thread;
    }
    Handle OpenProcess(std::uint32_t access, bool inheritHandle, std::uint32_t processId) override {
        return cast<Handle>(::OpenProcess(access, inheritHandle, processId));
    }
    // No byte count is asked for, so a partial copy shows only as failure. Both calls take the
    // address through gameAddress.
    bool ReadProcessMemory(Handle process, GameAddress address, void* buffer, std::size_t size) override {
        return ::ReadProcessMemory(cast<HANDLE>(process), gameAddress(address), buffer, size, nullptr) != FALSE;
    }
    bool WriteProcessMemory(Handle process, GameAddress address, const void* buffer, std::size_t size) override {
        return ::WriteProcessMemory(cast<HANDLE>(process), gameAddress(address), buffer, size, nullptr) != FALSE;
    }

    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the system allocates the text with LocalAlloc and
    // stores its address through the buffer argument. This is why a char** is passed where an
    // LPSTR is declared, and why the caller frees it with LocalFree below. A return of 0 means
    // failure.
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char** allocatedText) override {
        return ::FormatMessageA(flags, nullptr, messageId, languageId, reinterpret_cast<LPSTR>(allocatedText), 0,
                                nullptr);
    }
    // LocalFree returns null on success and the memory itself on failure.
    void* LocalFree(void* memory) override { return ::LocalFree(memory); }

    bool GetClientRect(Hwnd window, Rect& rect) override {
        return ::GetClientRect(cast<HWND>(window), reinterpret_cast<RECT*>(&rect)) != FALSE;
    }
    // Every GetDC needs a ReleaseDC for the same window.
    Hdc GetDC(Hwnd window) override { return cast<Hdc>(::GetDC(cast<HWND>(window))); }
    int ReleaseDC(Hwnd window, Hdc dc) override { return ::ReleaseDC(cast<HWND>(window), cast<HDC>(dc)); }
    Hgdiobj CreatePen(int style, int width, ColorRef color) override {
        return cast<Hgdiobj>(::CreatePen(style, width, color));
    }
    Hgdiobj CreateSolidBrush(ColorRef color) override { return cast<Hgdiobj>(::CreateSolidBrush(color)); }
    // SelectObject returns the object it replaced. That object is to be selected back before the
    // new one is passed to DeleteObject.
    Hgdiobj SelectObject(Hdc dc, Hgdiobj object) override {
        return cast<Hgdiobj>(::SelectObject(cast<HDC>(dc), cast<HGDIOBJ>(object)));
    }
    bool Ellipse(Hdc dc, int left, int top, int right, int bottom) override {
        return ::Ellipse(cast<HDC>(dc), left, top, right, bottom) != FALSE;
    }
    bool DeleteObject(Hgdiobj object) override { return ::DeleteObject(cast<HGDIOBJ>(object)) != FALSE; }

    // No security attributes and no template file. Failure returns INVALID_HANDLE_VALUE, not null.
    Handle CreateFileA(const char* name, std::uint32_t access, std::uint32_t shareMode, std::uint32_t disposition,
                       std::uint32_t attributes) override {
        return cast<Handle>(::CreateFileA(name, access, shareMode, nullptr, disposition, attributes, nullptr));
    }
    // The count is collected in a local, so bytesRead may be null. A read at the end of the file
    // succeeds with a count of 0.
    bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
        DWORD count = 0;
        BOOL ok = ::ReadFile(cast<HANDLE>(file), buffer, size, &count, nullptr);
        if (bytesRead != nullptr) *bytesRead = count;
        return ok != FALSE;
    }
    bool WriteFile(Handle file, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override {
        DWORD count = 0;
        BOOL ok = ::WriteFile(cast<HANDLE>(file), buffer, size, &count, nullptr);
        if (bytesWritten != nullptr) *bytesWritten = count;
        return ok != FALSE;
    }
    bool FlushFileBuffers(Handle file) override { return ::FlushFileBuffers(cast<HANDLE>(file)) != FALSE; }
    // A system without MoveFileExA, or with only its failing stub, answers false with
    // ERROR_CALL_NOT_IMPLEMENTED. That error is what tells this case apart from a failed move.
    bool MoveFileExA(const char* from, const char* to, std::uint32_t flags) override {
        if (moveFileEx == nullptr) return notImplemented();
        return moveFileEx(from, to, flags) != FALSE;
    }
    // MoveFileA fails when the target already exists; only MoveFileExA can replace it.
    bool MoveFileA(const char* from, const char* to) override { return ::MoveFileA(from, to) != FALSE; }
    bool DeleteFileA(const char* name) override { return ::DeleteFileA(name) != FALSE; }
    // A missing or unreadable file gives INVALID_FILE_ATTRIBUTES, and GetLastError then says
    // which.
    std::uint32_t GetFileAttributesA(const char* name) override { return ::GetFileAttributesA(name); }

private:
    HMODULE winmm;  // the system folder's, loaded once for the whole run
    // Each of these is null when its function could not be found, and each member that calls one
    // tests it first.
    PlaySoundFunction playSound;
    JoyGetNumDevsFunction joyGetNumDevsFunction;
    JoyGetDevCapsFunction joyGetDevCapsFunction;
    JoyGetPosExFunction joyGetPosExFunction;
    TimeSetEventFunction timeSetEventFunction;
    TimeKillEventFunction timeKillEventFunction;
    // These three come from modules the program already imports. They stay loaded for the whole
    // run, so the pointers never go stale.
    IsDebuggerPresentFunction isDebuggerPresent;
    FlashWindowExFunction flashWindowEx;
    MoveFileExFunction moveFileEx;

    // Game addresses are 32-bit; they widen to pointers only here.
    static void* gameAddress(GameAddress address) {
        // The conversion goes through an integer the size of a pointer, which reinterpret_cast
        // accepts on both 32- and 64-bit builds.
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    }
};

// Room for the one instance, which the entry point builds: the program has no
// C runtime to run the constructors of globals, and a function-local static
// would bring the runtime's thread-safe initialisation guard. Never destroyed:
// the process ends with it in use.
alignas(Win32Platform) unsigned char instance[sizeof(Win32Platform)];

}  // namespace

// The object is built in the static buffer with placement new. The leading :: and the cast to
// void* pick the standard placement form. The constructor loads winmm.dll and does its lookups
// here, so this must run before any other use of the platform.
Platform& startWin32Platform() { return *::new (static_cast<void*>(instance)) Win32Platform(); }
