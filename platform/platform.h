// The seam between Beamlatch's behaviour and the operating system.
//
// Behaviour code reaches Windows and the game only through `platform()`.
// Every operation carries the name of the Win32 call it stands for and
// takes portable types; the constants below hold the Win32 values, which
// the Windows build checks against the SDK.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque handles. Only the platform implementation knows what they point to.
struct WindowObject;
struct InstanceObject;
struct KernelObject;
struct DeviceContextObject;
struct IconObject;
struct GdiObject;

using Hwnd = WindowObject*;
using Hinstance = InstanceObject*;
using Handle = KernelObject*;  // mutex, process or file
using Hdc = DeviceContextObject*;
using Hicon = IconObject*;
using Hgdiobj = GdiObject*;  // pen or brush

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using TimerId = std::uintptr_t;
using GameAddress = std::uint32_t;  // an address inside the 32-bit game process
using ColorRef = std::uint32_t;     // 0x00BBGGRR

struct Point {
    std::int32_t x;
    std::int32_t y;
};

struct Rect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// WINDOWPLACEMENT: 44 bytes on every target.
struct WindowPlacement {
    std::uint32_t length;
    std::uint32_t flags;
    std::uint32_t showCmd;
    Point ptMinPosition;
    Point ptMaxPosition;
    Rect rcNormalPosition;
};
static_assert(sizeof(WindowPlacement) == 44, "WINDOWPLACEMENT is 44 bytes");

// OSVERSIONINFOA: 148 bytes on every target.
struct OsVersionInfoA {
    std::uint32_t dwOSVersionInfoSize;
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OsVersionInfoA) == 148, "OSVERSIONINFOA is 148 bytes");

// FLASHWINFO: its size follows the pointer size (20 bytes on i686).
struct FlashWInfo {
    std::uint32_t cbSize;
    Hwnd hwnd;
    std::uint32_t dwFlags;
    std::uint32_t uCount;
    std::uint32_t dwTimeout;
};

// JOYINFOEX: 52 bytes on every target. joyGetPosEx writes only what dwFlags
// asks for; dwButtons holds button n in bit n - 1.
struct JoyInfoEx {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dwXpos;
    std::uint32_t dwYpos;
    std::uint32_t dwZpos;
    std::uint32_t dwRpos;
    std::uint32_t dwUpos;
    std::uint32_t dwVpos;
    std::uint32_t dwButtons;
    std::uint32_t dwButtonNumber;
    std::uint32_t dwPOV;
    std::uint32_t dwReserved1;
    std::uint32_t dwReserved2;
};
static_assert(sizeof(JoyInfoEx) == 52, "JOYINFOEX is 52 bytes");

// JOYCAPSA: 404 bytes on every target (its UINTs are 32 bits on both).
struct JoyCapsA {
    std::uint16_t wMid;
    std::uint16_t wPid;
    char szPname[32];
    std::uint32_t wXmin;
    std::uint32_t wXmax;
    std::uint32_t wYmin;
    std::uint32_t wYmax;
    std::uint32_t wZmin;
    std::uint32_t wZmax;
    std::uint32_t wNumButtons;
    std::uint32_t wPeriodMin;
    std::uint32_t wPeriodMax;
    std::uint32_t wRmin;
    std::uint32_t wRmax;
    std::uint32_t wUmin;
    std::uint32_t wUmax;
    std::uint32_t wVmin;
    std::uint32_t wVmax;
    std::uint32_t wCaps;
    std::uint32_t wMaxAxes;
    std::uint32_t wNumAxes;
    std::uint32_t wMaxButtons;
    char szRegKey[32];
    char szOEMVxD[260];
};
static_assert(sizeof(JoyCapsA) == 404, "JOYCAPSA is 404 bytes");

// A dialog procedure with the Win32 parameter list; yields TRUE when handled.
using DialogProc = std::intptr_t (*)(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam);

// Window messages.
constexpr std::uint32_t WmNull = 0x0000;
constexpr std::uint32_t WmSetFocus = 0x0007;
constexpr std::uint32_t WmClose = 0x0010;
constexpr std::uint32_t WmQueryEndSession = 0x0011;
constexpr std::uint32_t WmEndSession = 0x0016;
constexpr std::uint32_t WmSetIcon = 0x0080;
constexpr std::uint32_t WmGetDlgCode = 0x0087;
constexpr std::uint32_t WmKeyDown = 0x0100;
constexpr std::uint32_t WmKeyUp = 0x0101;
constexpr std::uint32_t WmSysKeyDown = 0x0104;
constexpr std::uint32_t WmSysKeyUp = 0x0105;
constexpr std::uint32_t WmInitDialog = 0x0110;
constexpr std::uint32_t WmCommand = 0x0111;
constexpr std::uint32_t WmTimer = 0x0113;
constexpr std::uint32_t WmLButtonDblClk = 0x0203;

// SendMessageTimeoutA flags.
constexpr std::uint32_t SmtoAbortIfHung = 0x0002;

constexpr WParam IconSmall = 0;
constexpr WParam IconBig = 1;

// A key message's key data: bit 30 is set when the key was down before the
// message (a press that repeats, and every release).
constexpr LParam KeyDataPreviouslyDown = 0x40000000;

// Virtual-key codes.
constexpr std::uint32_t VkBack = 0x08;
constexpr std::uint32_t VkEscape = 0x1B;
constexpr std::uint32_t VkF3 = 0x72;

// WM_GETDLGCODE answers: the keys a window takes from the dialog manager, and the kind of control it is.
constexpr std::uint32_t DlgcWantArrows = 0x0001;
constexpr std::uint32_t DlgcWantTab = 0x0002;
constexpr std::uint32_t DlgcWantAllKeys = 0x0004;
constexpr std::uint32_t DlgcWantMessage = 0x0004;  // the same bit as DlgcWantAllKeys
constexpr std::uint32_t DlgcDefPushButton = 0x0010;
constexpr std::uint32_t DlgcUndefPushButton = 0x0020;
constexpr std::uint32_t DlgcRadioButton = 0x0040;
constexpr std::uint32_t DlgcStatic = 0x0100;
constexpr std::uint32_t DlgcButton = 0x2000;

// A dialog's window slots (SetWindowLongPtrA, GetWindowLongPtrA): the answer
// that its procedure cannot return, and one for the procedure's own use.
constexpr int DwlpMsgResult = 0;
constexpr int DwlpUser = 2 * static_cast<int>(sizeof(void*));
// Any window's style word, and the style bit that starts a group of controls:
// the dialog manager's arrow keys move the focus within a group.
constexpr int GwlStyle = -16;
constexpr std::uint32_t WsGroup = 0x00020000;

// Dialog command ids and button state.
constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr std::uint32_t BstUnchecked = 0;
constexpr std::uint32_t BstChecked = 1;

// ShowWindow commands.
constexpr int SwHide = 0;
constexpr int SwShowNormal = 1;
constexpr int SwShowMinimized = 2;
constexpr int SwShowMaximized = 3;
constexpr int SwShow = 5;

// GetSystemMetrics: the size of the rectangle around every monitor, and the
// size at which the system shows an icon (grows with the DPI).
constexpr int SmCxIcon = 11;
constexpr int SmCyIcon = 12;
constexpr int SmCxVirtualScreen = 78;
constexpr int SmCyVirtualScreen = 79;

// SetWindowPos flags.
constexpr std::uint32_t SwpNoSize = 0x0001;
constexpr std::uint32_t SwpNoMove = 0x0002;

// MessageBoxA styles and answers.
constexpr std::uint32_t MbOk = 0x00000000;
constexpr std::uint32_t MbIconWarning = 0x00000030;
constexpr std::uint32_t MbIconInformation = 0x00000040;
constexpr int IdOkAnswer = 1;

// PlaySoundA flags.
constexpr std::uint32_t SndAsync = 0x00000001;
constexpr std::uint32_t SndResource = 0x00040004;

// joyGetPosEx flags: what it writes.
constexpr std::uint32_t JoyReturnButtons = 0x00000080;

// Answers of WINMM's joystick functions (MMRESULT). Every one but
// JoyErrNoError means that the id has no controller to read now.
constexpr std::uint32_t JoyErrNoError = 0;
constexpr std::uint32_t MmSysErrBadDeviceId = 2;
constexpr std::uint32_t MmSysErrNoDriver = 6;  // no joystick driver, or no WINMM at all
constexpr std::uint32_t MmSysErrInvalParam = 11;
constexpr std::uint32_t JoyErrParms = 165;     // a bad id; Wine 8 also for every id with no controller
constexpr std::uint32_t JoyErrUnplugged = 167;  // the controller of that id is not connected

// What a multimedia timer calls, on WINMM's thread: a portable function and
// what it is handed (the Win32 layer's callback has another calling
// convention on 32-bit Windows, and takes the target through its dwUser).
struct TimerTarget {
    void (*callback)(void* context);
    void* context;
};
// timeSetEvent's kinds of event: repeated every period, calling a function.
constexpr std::uint32_t TimePeriodic = 0x0001;
constexpr std::uint32_t TimeCallbackFunction = 0x0000;
// timeKillEvent's answers (MMRESULT): the event is gone, or there was none of that id.
constexpr std::uint32_t TimerrNoError = 0;

// Error codes.
constexpr std::uint32_t ErrorFileNotFound = 2;
constexpr std::uint32_t ErrorPathNotFound = 3;
constexpr std::uint32_t ErrorAccessDenied = 5;
// What a system's stub of a function it does not implement sets (Windows 95, 98 and Me).
constexpr std::uint32_t ErrorCallNotImplemented = 120;
constexpr std::uint32_t ErrorAlreadyExists = 183;

// OpenProcess access rights.
constexpr std::uint32_t ProcessVmOperation = 0x0008;
constexpr std::uint32_t ProcessVmRead = 0x0010;
constexpr std::uint32_t ProcessVmWrite = 0x0020;

// FormatMessageA flags and the user's default language.
constexpr std::uint32_t FormatMessageAllocateBuffer = 0x00000100;
constexpr std::uint32_t FormatMessageIgnoreInserts = 0x00000200;
constexpr std::uint32_t FormatMessageFromSystem = 0x00001000;
constexpr std::uint32_t LangUserDefault = 0x0400;

// GetVersionExA platform ids.
constexpr std::uint32_t VerPlatformWin32Windows = 1;
constexpr std::uint32_t VerPlatformWin32Nt = 2;

// FlashWindowEx flags.
constexpr std::uint32_t FlashwCaption = 0x00000001;

// CreateFileA and MoveFileExA.
constexpr std::uint32_t GenericRead = 0x80000000u;
constexpr std::uint32_t GenericWrite = 0x40000000u;
constexpr std::uint32_t FileShareRead = 0x00000001;
constexpr std::uint32_t CreateNew = 1;
constexpr std::uint32_t CreateAlways = 2;
constexpr std::uint32_t OpenExisting = 3;
constexpr std::uint32_t MovefileReplaceExisting = 0x00000001;
constexpr std::uint32_t MovefileWriteThrough = 0x00000008;
constexpr std::uint32_t FileAttributeReadonly = 0x00000001;
constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFFu;

// GDI.
constexpr int PsSolid = 0;

// Special handle values.
inline Handle invalidHandleValue() { return reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1)); }
inline Hwnd hwndTopmost() { return reinterpret_cast<Hwnd>(static_cast<std::intptr_t>(-1)); }

// Every operating-system call Beamlatch makes. The Windows implementation
// passes each straight to the call of the same name; the tests supply a fake.
class Platform {
public:
    // Operations marked "(newer)" stand for functions that older systems lack.
    // Those are looked up when the program starts, and on a system without one
    // the operation fails as Windows 9x's own stubs do: FALSE, with the last
    // error ERROR_CALL_NOT_IMPLEMENTED. Those marked "(WINMM)" are taken when
    // the program starts from the system folder's winmm.dll, loaded by its
    // full path; without it they fail as without a driver (below).

    // Start-up.
    // (newer: Windows 98, NT 4.0) A system without it cannot report a debugger.
    virtual bool IsDebuggerPresent() = 0;
    virtual Handle CreateMutexA(bool initialOwner, const char* name) = 0;
    virtual std::uint32_t GetLastError() = 0;
    virtual void SetLastError(std::uint32_t error) = 0;
    virtual bool CloseHandle(Handle handle) = 0;

    // Dialogs, windows and message boxes.
    virtual std::intptr_t DialogBoxParamA(Hinstance instance, int templateId, Hwnd owner, DialogProc proc,
                                          LParam initParam) = 0;
    virtual bool EndDialog(Hwnd dialog, std::intptr_t result) = 0;
    virtual int MessageBoxA(Hwnd owner, const char* text, const char* caption, std::uint32_t type) = 0;
    virtual Hwnd GetDlgItem(Hwnd dialog, int controlId) = 0;
    virtual bool ShowWindow(Hwnd window, int command) = 0;
    virtual bool EnableWindow(Hwnd window, bool enable) = 0;
    virtual Hwnd SetFocus(Hwnd window) = 0;
    virtual bool SetDlgItemTextA(Hwnd dialog, int controlId, const char* text) = 0;
    // A dialog procedure answers WM_GETDLGCODE and the like by putting the answer
    // in DwlpMsgResult and returning TRUE, and keeps its state's address in
    // DwlpUser. The 32-bit SDK spells these calls as macros for Set- and
    // GetWindowLongA, which must not rename them where <windows.h> comes first.
#pragma push_macro("SetWindowLongPtrA")
#pragma push_macro("GetWindowLongPtrA")
#undef SetWindowLongPtrA
#undef GetWindowLongPtrA
    virtual std::intptr_t SetWindowLongPtrA(Hwnd window, int index, std::intptr_t value) = 0;
    virtual std::intptr_t GetWindowLongPtrA(Hwnd window, int index) = 0;
#pragma pop_macro("GetWindowLongPtrA")
#pragma pop_macro("SetWindowLongPtrA")
    // Checks or clears one button (BM_SETCHECK); a push button takes no check.
    virtual bool CheckDlgButton(Hwnd dialog, int buttonId, std::uint32_t check) = 0;
    virtual std::uint32_t IsDlgButtonChecked(Hwnd dialog, int controlId) = 0;
    virtual Hicon LoadIconA(Hinstance instance, int iconId) = 0;
    virtual LResult SendMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) = 0;
    // Nonzero when the window handled the message within the time; zero when
    // it timed out or the window's thread is hung (SMTO_ABORTIFHUNG).
    virtual LResult SendMessageTimeoutA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam,
                                        std::uint32_t flags, std::uint32_t timeoutMs, std::uintptr_t* result) = 0;
    // Puts the message in the window's queue and returns at once; a hung
    // window finds it there when it wakes.
    virtual bool PostMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) = 0;
    virtual bool IsWindow(Hwnd window) = 0;
    virtual bool SetWindowPlacement(Hwnd window, const WindowPlacement& placement) = 0;
    virtual bool GetWindowPlacement(Hwnd window, WindowPlacement& placement) = 0;
    virtual bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags) = 0;
    // The window's rectangle on screen, its frame and caption included.
    virtual bool GetWindowRect(Hwnd window, Rect& rect) = 0;
    // Dialog units of the dialog's font to pixels, in place.
    virtual bool MapDialogRect(Hwnd dialog, Rect& rect) = 0;
    virtual bool GetVersionExA(OsVersionInfoA& info) = 0;
    // (newer: Windows 98, 2000) Answers whether the caption was drawn active
    // before the call, not whether the call worked: only the last error tells a failure.
    virtual bool FlashWindowEx(const FlashWInfo& info) = 0;
    virtual bool FlashWindow(Hwnd window, bool invert) = 0;
    virtual int GetSystemMetrics(int index) = 0;

    // Timers and time.
    virtual TimerId SetTimer(Hwnd window, TimerId id, std::uint32_t intervalMs) = 0;
    virtual bool KillTimer(Hwnd window, TimerId id) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // (WINMM) A multimedia timer: `target.callback(target.context)` runs
    // every `delayMs` (with TimePeriodic) on WINMM's own timer thread, whatever
    // this thread is doing, until timeKillEvent; `target` must outlive it.
    // Answers the event's id, 0 when no timer could be had (or without WINMM).
    // A callback already under way may still run after timeKillEvent returns:
    // TIME_KILL_SYNCHRONOUS, which would wait for it, is not in Windows 95, 98
    // or NT 4.0.
    virtual std::uint32_t timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, const TimerTarget& target,
                                       std::uint32_t flags) = 0;
    // (WINMM) TimerrNoError, or MMSYSERR_INVALPARAM for an id with no event;
    // without WINMM MMSYSERR_NODRIVER.
    virtual std::uint32_t timeKillEvent(std::uint32_t timerId) = 0;

    // Sound: a wave resource by its integer id.
    // (WINMM) Without it there is no sound, and the call answers false.
    virtual bool PlaySoundA(int resourceId, Hinstance instance, std::uint32_t flags) = 0;

    // Game controllers (joysticks, wheels, gamepads), by id from 0: WINMM's
    // joystick functions, in every Windows since 95 and in Wine.
    // (WINMM) Without it joyGetNumDevs answers 0 and the others
    // MMSYSERR_NODRIVER, as when no joystick driver is installed.
    // How many ids the driver supports (16 on Windows, and under Wine 8 as
    // seen), not how many controllers are plugged in; 0 without a driver.
    virtual std::uint32_t joyGetNumDevs() = 0;
    // The controller's capabilities (its name, its number of buttons); `size`
    // is sizeof(JoyCapsA). Fails for an id with no controller.
    virtual std::uint32_t joyGetDevCapsA(std::uintptr_t joystickId, JoyCapsA& caps, std::uint32_t size) = 0;
    // The controller's state now: with JoyReturnButtons in info.dwFlags (and
    // info.dwSize sizeof(JoyInfoEx)), the buttons down in info.dwButtons.
    // There is no bit for "pressed since the last call": a press shorter
    // than the time between two calls is not seen.
    virtual std::uint32_t joyGetPosEx(std::uint32_t joystickId, JoyInfoEx& info) = 0;

    // Keyboard.
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
    virtual int GetKeyNameTextA(std::int32_t keyData, char* buffer, int size) = 0;

    // Text: wsprintfA with one string argument (the buffer holds at least 1024 bytes
    // or the result is known to fit).
    virtual int wsprintfA(char* buffer, const char* format, const char* text) = 0;
    // wsprintfA with two 32-bit numbers (%lu, %lX), each passed as the DWORD it is on Windows.
    virtual int wsprintfA(char* buffer, const char* format, std::uint32_t first, std::uint32_t second) = 0;

    // The game: its window, its process and its memory.
    virtual Hwnd FindWindowA(const char* className, const char* title) = 0;
    // The next top-level window (parent null) after `after` in the z-order with this class and title.
    virtual Hwnd FindWindowExA(Hwnd parent, Hwnd after, const char* className, const char* title) = 0;
    // Writes the process id, 0 when the window is gone (the Win32 layer sees to it:
    // Windows itself writes nothing then).
    virtual std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId) = 0;
    virtual Handle OpenProcess(std::uint32_t access, bool inheritHandle, std::uint32_t processId) = 0;
    virtual bool ReadProcessMemory(Handle process, GameAddress address, void* buffer, std::size_t size) = 0;
    virtual bool WriteProcessMemory(Handle process, GameAddress address, const void* buffer, std::size_t size) = 0;

    // System error texts. With FormatMessageAllocateBuffer the system
    // allocates the text into *allocatedText; LocalFree releases it.
    virtual std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                         char** allocatedText) = 0;
    virtual void* LocalFree(void* memory) = 0;

    // Painting into the game window.
    virtual bool GetClientRect(Hwnd window, Rect& rect) = 0;
    virtual Hdc GetDC(Hwnd window) = 0;
    virtual int ReleaseDC(Hwnd window, Hdc dc) = 0;
    virtual Hgdiobj CreatePen(int style, int width, ColorRef color) = 0;
    virtual Hgdiobj CreateSolidBrush(ColorRef color) = 0;
    virtual Hgdiobj SelectObject(Hdc dc, Hgdiobj object) = 0;
    virtual bool Ellipse(Hdc dc, int left, int top, int right, int bottom) = 0;
    virtual bool DeleteObject(Hgdiobj object) = 0;

    // Files, by names relative to the current directory.
    virtual Handle CreateFileA(const char* name, std::uint32_t access, std::uint32_t shareMode,
                               std::uint32_t disposition, std::uint32_t attributes) = 0;
    virtual bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) = 0;
    virtual bool WriteFile(Handle file, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) = 0;
    virtual bool FlushFileBuffers(Handle file) = 0;
    // (newer: Windows NT; Windows 95, 98 and Me have only a stub)
    virtual bool MoveFileExA(const char* from, const char* to, std::uint32_t flags) = 0;
    // Fails with ERROR_ALREADY_EXISTS when `to` exists: it never replaces a file.
    virtual bool MoveFileA(const char* from, const char* to) = 0;
    virtual bool DeleteFileA(const char* name) = 0;
    virtual std::uint32_t GetFileAttributesA(const char* name) = 0;

protected:
    // Nothing deletes a platform through this seam, so the destructor is not
    // virtual: a virtual one would bring in operator delete, which the Windows
    // program, built without a C++ runtime, does not have.
    ~Platform() = default;
};

// The one platform of the process, installed by the entry point or a test.
Platform& platform();
void installPlatform(Platform* implementation);
