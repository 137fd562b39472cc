// A small simulated Windows desktop for the behaviour tests: windows found by
// class and title, game processes with memory that can fail on demand, timers
// on a simulated clock, message boxes that are recorded and answered, the
// keyboard's async state, files, and a record of every call in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

// Virtual keys that the fake's dialog manager treats apart, and others the tests press.
namespace keys {
constexpr WParam Cancel = 0x03;  // Ctrl+Break
constexpr WParam Tab = 0x09;
constexpr WParam Return = 0x0D;
constexpr WParam Shift = 0x10;
constexpr WParam Control = 0x11;
constexpr WParam Alt = 0x12;
constexpr WParam Space = 0x20;
constexpr WParam Prior = 0x21;  // Page Up
constexpr WParam Next = 0x22;   // Page Down
constexpr WParam End = 0x23;
constexpr WParam Home = 0x24;
constexpr WParam Left = 0x25;
constexpr WParam Up = 0x26;
constexpr WParam Right = 0x27;
constexpr WParam Down = 0x28;
constexpr WParam Execute = 0x2B;  // no key of a PC keyboard, but the dialog manager treats it as Enter
constexpr WParam F4 = 0x73;
constexpr WParam F5 = 0x74;
constexpr WParam F6 = 0x75;
constexpr WParam F10 = 0x79;
}  // namespace keys

class FakePlatform : public Platform {
public:
    FakePlatform();
    ~FakePlatform();

    // ---- The record of calls, one line per call, e.g. "SetTimer(MainWindow, 1, 100)".
    std::vector<std::string> calls;
    // Asked with a call's record line by every call that can fail on Windows
    // (game access, key messages to the game, device contexts, files); true
    // makes that one call fail as the system fails it.
    std::function<bool(const std::string& call)> failCall;
    std::size_t mark() const { return calls.size(); }
    // Calls made to fail so far, by failCall or by the limits and failures
    // set on the files below: a test can show that its fault happened at all.
    std::size_t faultsFired = 0;
    // Calls since `from` whose text starts with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix, std::size_t from = 0) const;
    // Every call since `from`.
    std::vector<std::string> callsSince(std::size_t from) const { return callsStartingWith("", from); }
    std::size_t count(const std::string& prefix, std::size_t from = 0) const;
    // Index of the first call at or after `from` that starts with `prefix`, or npos.
    std::size_t indexOf(const std::string& prefix, std::size_t from = 0) const;

    // ---- Windows.
    struct Window {
        std::uintptr_t id = 0;
        std::string label;  // how the window appears in the call record
        std::string className;
        std::string title;
        std::uint32_t processId = 0;
        std::uintptr_t parent = 0;
        int controlId = 0;
        int controlKind = 0;  // a ControlKind, for controls
        bool tabStop = false;
        bool groupStart = false;  // WS_GROUP
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        bool destroyed = false;
        std::string text;
        Rect client{0, 0, 0, 0};  // windows other than dialogs: their client area as the test sets it
        Rect rect{0, 0, 0, 0};    // controls: where they lie in their dialog's client area
        // A top-level window other than a dialog (the game) minimised: its
        // client area is empty until it is restored, which gives `client`
        // back (seen under Wine 8: GetClientRect gives 0 x 0, the window
        // parked at -32000 as Windows parks a minimised one).
        bool minimised = false;
        WindowPlacement placement{};
        bool topmost = false;
        // Dialogs.
        int templateId = 0;
        DialogProc proc = nullptr;
        std::intptr_t msgResult = 0;  // DWLP_MSGRESULT
        std::intptr_t userSlot = 0;   // DWLP_USER, the dialog procedure's own
        bool ended = false;
        std::intptr_t endResult = 0;
        // A window procedure of another program (the game).
        std::function<LResult(std::uint32_t, WParam, LParam)> onMessage;
        // Its thread takes no message and the system counts it hung: a send
        // with SMTO_ABORTIFHUNG gives up at once, and the message never arrives.
        bool hung = false;
        // Its thread takes no message yet, but is not counted hung: a send
        // waits out its time, and the system then cancels the message, which
        // never arrives (Windows and Wine alike: The Old New Thing, 15
        // September 2011, "What happens to a sent message when
        // SendMessageTimeout reaches its timeout?", and seen under Wine 8).
        bool stalled = false;
        // Its window procedure takes the next message sent to it but does not
        // return within the sender's time: the send times out, and the message
        // completes only when the thread wakes (the same article: a message
        // already being handled is not cancelled). Meanwhile the thread is
        // busy (stalled) and takes nothing more.
        bool slowToAnswer = false;
        struct QueuedMessage {
            std::uint32_t message;
            WParam wParam;
            LParam lParam;
        };
        // For when the thread next looks at its queue: the message its procedure
        // is still handling, then those posted.
        std::vector<QueuedMessage> queue;
    };
    Hwnd addWindow(const std::string& className, const std::string& title, std::uint32_t processId,
                   const std::string& label = "");
    // A window made by another program that gets the handle of one destroyed
    // before: window handles are recycled (IsWindow's documentation: "because
    // window handles are recycled the handle could even point to a different
    // window"), on Windows 95, 98 and Me soon, their handles being 16 bits wide.
    Hwnd addWindowInPlaceOf(Hwnd destroyed, const std::string& className, const std::string& title,
                            std::uint32_t processId, const std::string& label);
    Window& window(Hwnd handle);
    void destroyWindow(Hwnd handle);
    // A window comes in front of the others, as a newly started program's
    // does: FindWindowA and FindWindowExA go from the front, in z-order
    // (FindWindowEx's documentation: "the next child window in the Z order").
    void bringToFront(Hwnd handle);
    // The window's thread takes messages again, first those waiting in its queue.
    void wake(Hwnd handle);
    // Every game that answers handles what waits in its queue (messages posted
    // to it): done whenever our thread lets the games run, after each handled
    // timer tick and in a Sleep. Until then what is sent to a game comes
    // first, as GetMessage and PeekMessage deliver sent messages before they
    // return a posted one (their documentation).
    void gamesTakeTheirQueues();
    // Runs while a send to another program's window waits, with the send's
    // record line: the messages sent to our own thread meanwhile (a session
    // end, a close from another program) are handled there.
    std::function<void(const std::string& call)> whileSending;
    Hwnd handleOf(const Window& w) const { return reinterpret_cast<Hwnd>(w.id); }
    Hwnd control(Hwnd dialog, int controlId);  // nullptr when the dialog has no such control
    bool isVisible(Hwnd dialog, int controlId);
    // The dialog windows created by DialogBoxParamA, in order of creation.
    std::vector<Hwnd> dialogs;
    Hwnd focus = nullptr;

    // Controls a template creates, in template order (which is the tab order).
    enum ControlKind { Static, PushButton, AutoRadioButton };
    // How a static control shows an icon: SS_ICON alone takes the icon's size
    // at its top-left corner; with SS_CENTERIMAGE it keeps its own size and
    // centres the icon in it.
    enum IconLayout { NoIcon, IconSized, IconCentred };
    struct ControlTemplate {
        int id;
        bool visible;
        ControlKind kind = Static;
        bool tabStop = false;
        bool groupStart = false;  // WS_GROUP: the first control of a group, up to the next such
        Rect units{0, 0, 0, 0};  // in dialog units
        IconLayout icon = NoIcon;
    };
    std::map<int, std::vector<ControlTemplate>> dialogControls;
    // The client area a template asks for, in dialog units.
    std::map<int, Rect> dialogUnits;
    // Creates a dialog with its template's controls and sends it WM_INITDIALOG,
    // without waiting for it to end: the test then drives it. When the dialog
    // answers 1, the focus goes to the first tab stop, as on Windows.
    Hwnd createDialog(int templateId, DialogProc proc, LParam initParam);

    // ---- The user at a modal dialog. A key reaches the dialog as Windows' dialog
    // manager (IsDialogMessage) hands it on. F10 and keys pressed or released
    // while Alt is held come as system keys (WM_SYSKEYDOWN, WM_SYSKEYUP), and so
    // does Alt's own release when no other key went down since Alt did; what the
    // focused window leaves to the default handling of those goes on as
    // systemCommands says. For any other press it first asks the focused
    // window WM_GETDLGCODE (the dialog's procedure answers through DWLP_MSGRESULT;
    // a static answers DLGC_STATIC, a button DLGC_BUTTON and its kind). A window
    // that wants all keys (DLGC_WANTALLKEYS) gets the press as it is. Otherwise
    // the press of Escape or Cancel (Ctrl+Break) becomes Cancel's command; Enter
    // or Execute the command of the focused push button, else OK's unless OK is
    // disabled; Tab (unless DLGC_WANTTAB) moves the focus to the next tab stop,
    // Shift+Tab to the previous one (see focusNextTabStop); an arrow (unless DLGC_WANTARROWS) moves it
    // within the group (see moveInGroup); Space presses the focused button, which
    // fires on the release.
    // Every other press and every release goes to the focused window: the
    // dialog's procedure when the dialog itself has the focus, else a control,
    // which ignores it.
    void keyDown(Hwnd dialog, WParam virtualKey);
    void keyUp(Hwnd dialog, WParam virtualKey);
    void typeKey(Hwnd dialog, WParam virtualKey) {
        keyDown(dialog, virtualKey);
        keyUp(dialog, virtualKey);
    }
    // A mouse click on a control: a disabled one ignores it; a button takes the
    // focus and sends its command, an auto radio button checks itself first and
    // clears the other radio buttons of the dialog (one group in our templates).
    void click(Hwnd dialog, int controlId);
    // Keys down on the keyboard, whichever program they were typed in
    // (GetAsyncKeyState's down bit).
    std::set<WParam> keysDown;
    // Where the two dialog managers differ, the fake plays one of them: Windows
    // passes over static controls on an arrow key, Wine 8 does not; Windows
    // makes no Cancel command of Alt+F4 while Cancel is disabled, Wine 8 does.
    enum class DialogManager { Windows, Wine };
    DialogManager dialogManager = DialogManager::Windows;
    // The system commands that the default handling of keys sent the dialog:
    // "SC_KEYMENU" for Alt or F10 released alone, "SC_CLOSE" for Alt+F4.
    std::vector<std::string> systemCommands;
    // What happens while a modal dialog runs; it should end the dialog.
    std::map<int, std::function<void(Hwnd)>> dialogScripts;
    std::set<int> dialogCreationFails;

    // ---- Message boxes.
    struct MessageBoxCall {
        Hwnd owner;
        std::string text;
        std::string caption;
        std::uint32_t type;
        bool operator==(const MessageBoxCall& other) const {
            return owner == other.owner && text == other.text && caption == other.caption && type == other.type;
        }
    };
    using MessageBoxes = std::vector<MessageBoxCall>;
    std::vector<MessageBoxCall> messageBoxes;
    // Runs while a box is open (e.g. advance the clock to run timer ticks); yields the answer.
    std::function<int(const MessageBoxCall&)> onMessageBox;

    // ---- Processes and the game.
    struct Process {
        std::uint32_t id = 0;
        bool running = true;
        bool refuseOpen = false;
        std::map<GameAddress, std::uint8_t> memory;  // mapped bytes; anything else is unmapped
        std::set<GameAddress> unreadable;
        std::set<GameAddress> unwritable;
        std::uint32_t writeError = ErrorAccessDenied;
    };
    std::map<std::uint32_t, Process> processes;
    Process& process(std::uint32_t id) { return processes.at(id); }
    void mapMemory(std::uint32_t processId, GameAddress address, std::size_t size, std::uint8_t fill = 0);
    void poke(std::uint32_t processId, GameAddress address, const void* bytes, std::size_t size);
    void pokeByte(std::uint32_t processId, GameAddress address, std::uint8_t value) {
        poke(processId, address, &value, 1);
    }
    std::vector<std::uint8_t> peek(std::uint32_t processId, GameAddress address, std::size_t size);

    // A running game: process, its six memory locations and its window, which
    // holds the light key on WM_KEYDOWN and shows the message slot on F3.
    struct Game {
        std::uint32_t processId = 0;
        Hwnd window = nullptr;
        std::vector<std::string> shownLines;  // the slot's text at each F3 key-up
    };
    Game& startGame(const std::string& versionText = "0.3H3 ");
    void quitGame(Game& game);
    std::vector<std::unique_ptr<Game>> games;

    // ---- Kernel handles.
    enum class HandleKind { Mutex, Process, File };
    struct KernelHandle {
        HandleKind kind;
        std::string name;          // mutex or file name
        std::uint32_t processId;   // process handles
        std::uint32_t access;      // file handles
        std::size_t position;      // file handles
    };
    std::map<std::uintptr_t, KernelHandle> openHandles;
    std::size_t openHandleCount(HandleKind kind) const;
    std::set<std::string> foreignMutexes;  // named mutexes other processes hold
    bool mutexCreationFails = false;
    std::uint32_t lastError = 0;

    // ---- Clock and timers.
    std::uint64_t now = 0;
    struct Timer {
        std::uintptr_t window;
        TimerId id;
        std::uint32_t interval;
        std::uint64_t due;
    };
    std::vector<Timer> timers;
    bool timerRunning(Hwnd window, TimerId id) const;
    // The clock's tick on which timers fall due: 1 ms, as under Wine 8 (a 10 ms
    // timer's looks at a button came 10 ms apart there, seen); Windows runs its
    // timers on a tick of 15.625 ms unless a program asks for a finer one
    // (timeBeginPeriod's documentation; "Timer Resolution"), which a story
    // plays with 16, a little coarser.
    std::uint64_t timerTickMs = 1;
    // Moves the clock on, delivering WM_TIMER to dialogs as their timers fall due.
    // Ticks that fall due while a handler runs merge into one, as on Windows.
    // A dialog that has ended takes them only from a loop running beneath its
    // procedure (a box's, another dialog's): its own loop ends at the next message.
    void advance(std::uint64_t milliseconds);
    // A WM_TIMER that was already in the queue when its timer was killed:
    // KillTimer does not take it back, and it reaches the window all the same
    // (KillTimer's documentation: it "does not remove WM_TIMER messages
    // already posted to the message queue").
    void deliverTickPostedBeforeKill(Hwnd window, TimerId id);
    // Multimedia timers (timeSetEvent): their callbacks run on WINMM's own
    // thread (its documentation: "the callback function ... runs in a
    // separate thread"), whatever ours is doing. So here they run whenever
    // the clock moves: in advance, in a Sleep, in a send that waits, in a
    // box's or a dialog's loop (which advance). They keep a clock of their
    // own, to the millisecond, not the window timers' `timerTickMs`. A killed
    // one calls no more.
    struct MultimediaTimer {
        std::uint32_t id;
        std::uint32_t periodMs;
        std::uint64_t due;
        TimerTarget target;
    };
    std::vector<MultimediaTimer> multimediaTimers;
    std::uint32_t lastMultimediaTimerId = 0;
    // Moves the clock to `time`, running the multimedia timers that fall due on the way.
    void passTime(std::uint64_t time);

    // ---- GetSystemMetrics, by index; a missing index gives 0, as on Windows.
    std::map<int, int> systemMetrics;

    // ---- The display's DPI and what the system sizes by it: the dialog font's
    // base units (MapDialogRect), the icon (SM_CXICON, SM_CYICON), and the
    // frame and small caption of a dialog such as the status window. Set
    // before the dialog is created: a program sees its DPI as it starts.
    struct Display {
        int dpi;
        int baseUnitX, baseUnitY;  // the dialog font's average character width and height
        int icon;                  // width and height
        int border;                // the dialog frame, on each side
        int caption;               // the small caption with the line beneath it
    };
    // Windows: MS Sans Serif 8 gives base units of 6 x 13 at 96 DPI; the font,
    // the icon, the caption and the frame all scale with the DPI.
    static Display windowsDisplay(int dpi);
    // Wine 8, as measured at 96, 120, 144 and 192 DPI: its MS Sans Serif is
    // wider (base units 7 x 13 at 96) and rounds otherwise as it grows, the
    // icon and the caption scale, and the dialog frame stays 3 pixels.
    static Display wineDisplay(int dpi);
    Display display = windowsDisplay(96);
    void setDisplay(const Display& shown);
    // The window's rectangle on screen and its client area, as GetWindowRect
    // and GetClientRect give them (without recording a call). A dialog's
    // follows from its placement: its normal rectangle, or minimised as the
    // system parks it (no client area), or maximised over the screen.
    Rect windowRect(Hwnd window);
    Rect clientArea(Hwnd window);

    // ---- System version for GetVersionExA.
    OsVersionInfoA osVersion{};
    bool versionCallFails = false;
    // Functions the system lacks, by name ("FlashWindowEx", "MoveFileExA"):
    // each call fails as Windows 9x's stubs do, FALSE with ERROR_CALL_NOT_IMPLEMENTED,
    // and counts in faultsFired. Windows 95 lacks both, 98 and Me a working
    // MoveFileExA, NT 4.0 FlashWindowEx. WINMM's joystick functions
    // ("joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx") answer as the Win32
    // layer makes them answer without the system's winmm.dll: as with no driver;
    // so do its timer functions ("timeSetEvent": no timer; "timeKillEvent").
    std::set<std::string> missingFunctions;
    // The window whose caption is drawn active: what FlashWindow and FlashWindowEx answer about.
    Hwnd activeWindow = nullptr;

    // ---- Debugger.
    bool debuggerPresent = false;
    // When set, answers IsDebuggerPresent in place of `debuggerPresent` (e.g. by call count).
    std::function<bool()> debuggerCheck;

    // ---- Keyboard. GetAsyncKeyState's press bit comes from pressedSinceQuery,
    // its down bit from keysDown.
    void pressKey(int virtualKey) { pressedSinceQuery.insert(virtualKey); }  // down and up again
    void holdKey(int virtualKey) {
        keysDown.insert(static_cast<WParam>(virtualKey));
        pressedSinceQuery.insert(virtualKey);
    }
    // The keyboard repeats a held key: each repeat is a press to GetAsyncKeyState.
    void repeatKey(int virtualKey) { pressedSinceQuery.insert(virtualKey); }
    void releaseKey(int virtualKey) { keysDown.erase(static_cast<WParam>(virtualKey)); }
    // The press bit belongs to the session: another program asking
    // GetAsyncKeyState about the same key (an overlay, a macro tool) takes it
    // (its documentation: the bit is set if the key was pressed after "the most
    // recent previous call" in the session, and is "unreliable").
    void anotherProgramQueries(int virtualKey) { pressedSinceQuery.erase(virtualKey); }
    std::set<int> pressedSinceQuery;
    // Wine's GetAsyncKeyState: for the generic Shift, Ctrl and Alt keys it
    // reports the key down but never the press bit (seen under Wine 8:
    // VK_SHIFT 0x8000 where VK_LSHIFT gives 0x8001).
    bool wineKeyboard = false;
    // Key names by key data, given in place of the layout's (another layout or language).
    std::map<std::uint32_t, std::string> customKeyNames;

    // ---- Game controllers, as WINMM's joystick functions see them (fake_joystick.cpp).
    // The system that answers: Windows as the functions' documentation gives
    // it, Wine 8 as seen under it (no controller there: JOYERR_PARMS for every
    // id), or a system with no joystick driver.
    enum class JoystickSystem { Windows, Wine, NoDriver };
    JoystickSystem joystickSystem = JoystickSystem::Windows;
    struct Controller {
        bool plugged = false;
        std::uint32_t buttonCount = 0;  // 1 to 32
        std::uint32_t buttonsDown = 0;  // held until released: button n in bit n - 1
        std::string name;
        // Pressed for a time on the fake's clock: down from `from` until `until`.
        struct TimedPress {
            std::uint32_t button;
            std::uint64_t from, until;
        };
        std::vector<TimedPress> presses;
    };
    // By id, 0 to 15. An id that never had a controller is not here; one
    // unplugged stays, not plugged, and may be plugged in again.
    std::map<std::uint32_t, Controller> controllers;
    // Plugged in (again) with no button down.
    void plugController(std::uint32_t id, std::uint32_t buttonCount, const std::string& name = "Racing Wheel");
    void unplugController(std::uint32_t id);
    // A button (1 to 32) down until released, as a player holds it.
    void holdControllerButton(std::uint32_t id, std::uint32_t button);
    void releaseControllerButton(std::uint32_t id, std::uint32_t button);
    // A button down for `forMs`, from `afterMs` on the clock: a player's press,
    // also one that begins or ends while a handler of ours holds the thread.
    void pressControllerButton(std::uint32_t id, std::uint32_t button, std::uint64_t afterMs, std::uint64_t forMs);

    // ---- System error texts for FormatMessageA; a code missing here has no text.
    std::map<std::uint32_t, std::string> systemErrorTexts;
    std::set<void*> localAllocations;

    // ---- GDI.
    bool getDcFails = false;
    std::set<std::uintptr_t> openDcs;
    std::set<std::uintptr_t> liveGdiObjects;
    struct EllipseCall {
        Rect box;
        ColorRef pen;
        ColorRef brush;
    };
    std::vector<EllipseCall> ellipses;

    // ---- Files, in memory, by name.
    struct File {
        std::vector<std::uint8_t> bytes;
        bool readOnly = false;
        bool lockedByOther = false;  // held open by another process without sharing
    };
    std::map<std::string, File> files;
    // When set, a ReadFile moves at most this many bytes (a short read).
    std::uint32_t readLimit = UINT32_MAX;
    bool readFails = false;  // ReadFile reports a device error, after moving what readLimit lets through
    // When set, a WriteFile moves at most this many bytes (a full disk).
    std::uint32_t writeLimit = UINT32_MAX;
    std::set<std::string> createFails;
    bool flushFails = false;  // FlushFileBuffers reports a device error

    // ---- Platform.
    bool IsDebuggerPresent() override;
    Handle CreateMutexA(bool initialOwner, const char* name) override;
    std::uint32_t GetLastError() override;
    void SetLastError(std::uint32_t error) override;
    bool CloseHandle(Handle handle) override;
    std::intptr_t DialogBoxParamA(Hinstance instance, int templateId, Hwnd owner, DialogProc proc,
                                  LParam initParam) override;
    bool EndDialog(Hwnd dialog, std::intptr_t result) override;
    int MessageBoxA(Hwnd owner, const char* text, const char* caption, std::uint32_t type) override;
    Hwnd GetDlgItem(Hwnd dialog, int controlId) override;
    bool ShowWindow(Hwnd window, int command) override;
    bool EnableWindow(Hwnd window, bool enable) override;
    Hwnd SetFocus(Hwnd window) override;
    bool SetDlgItemTextA(Hwnd dialog, int controlId, const char* text) override;
    std::intptr_t SetWindowLongPtrA(Hwnd window, int index, std::intptr_t value) override;
    std::intptr_t GetWindowLongPtrA(Hwnd window, int index) override;
    bool CheckDlgButton(Hwnd dialog, int buttonId, std::uint32_t check) override;
    std::uint32_t IsDlgButtonChecked(Hwnd dialog, int controlId) override;
    Hicon LoadIconA(Hinstance instance, int iconId) override;
    LResult SendMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) override;
    LResult SendMessageTimeoutA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam, std::uint32_t flags,
                                std::uint32_t timeoutMs, std::uintptr_t* result) override;
    bool PostMessageA(Hwnd window, std::uint32_t message, WParam wParam, LParam lParam) override;
    bool IsWindow(Hwnd window) override;
    bool SetWindowPlacement(Hwnd window, const WindowPlacement& placement) override;
    bool GetWindowPlacement(Hwnd window, WindowPlacement& placement) override;
    bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags) override;
    bool GetWindowRect(Hwnd window, Rect& rect) override;
    bool MapDialogRect(Hwnd dialog, Rect& rect) override;
    bool GetVersionExA(OsVersionInfoA& info) override;
    bool FlashWindowEx(const FlashWInfo& info) override;
    bool FlashWindow(Hwnd window, bool invert) override;
    int GetSystemMetrics(int index) override;
    TimerId SetTimer(Hwnd window, TimerId id, std::uint32_t intervalMs) override;
    bool KillTimer(Hwnd window, TimerId id) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint32_t timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, const TimerTarget& target,
                               std::uint32_t flags) override;
    std::uint32_t timeKillEvent(std::uint32_t timerId) override;
    bool PlaySoundA(int resourceId, Hinstance instance, std::uint32_t flags) override;
    std::int16_t GetAsyncKeyState(int virtualKey) override;
    int GetKeyNameTextA(std::int32_t keyData, char* buffer, int size) override;
    int wsprintfA(char* buffer, const char* format, const char* text) override;
    int wsprintfA(char* buffer, const char* format, std::uint32_t first, std::uint32_t second) override;
    Hwnd FindWindowA(const char* className, const char* title) override;
    Hwnd FindWindowExA(Hwnd parent, Hwnd after, const char* className, const char* title) override;
    std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId) override;
    Handle OpenProcess(std::uint32_t access, bool inheritHandle, std::uint32_t processId) override;
    bool ReadProcessMemory(Handle process, GameAddress address, void* buffer, std::size_t size) override;
    bool WriteProcessMemory(Handle process, GameAddress address, const void* buffer, std::size_t size) override;
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char** allocatedText) override;
    void* LocalFree(void* memory) override;
    bool GetClientRect(Hwnd window, Rect& rect) override;
    Hdc GetDC(Hwnd window) override;
    int ReleaseDC(Hwnd window, Hdc dc) override;
    Hgdiobj CreatePen(int style, int width, ColorRef color) override;
    Hgdiobj CreateSolidBrush(ColorRef color) override;
    Hgdiobj SelectObject(Hdc dc, Hgdiobj object) override;
    bool Ellipse(Hdc dc, int left, int top, int right, int bottom) override;
    bool DeleteObject(Hgdiobj object) override;
    Handle CreateFileA(const char* name, std::uint32_t access, std::uint32_t shareMode, std::uint32_t disposition,
                       std::uint32_t attributes) override;
    bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override;
    bool WriteFile(Handle file, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override;
    bool FlushFileBuffers(Handle file) override;
    bool MoveFileExA(const char* from, const char* to, std::uint32_t flags) override;
    bool MoveFileA(const char* from, const char* to) override;
    bool DeleteFileA(const char* name) override;
    std::uint32_t GetFileAttributesA(const char* name) override;
    std::uint32_t joyGetNumDevs() override;
    std::uint32_t joyGetDevCapsA(std::uintptr_t joystickId, JoyCapsA& caps, std::uint32_t size) override;
    std::uint32_t joyGetPosEx(std::uint32_t joystickId, JoyInfoEx& info) override;

private:
    std::uintptr_t nextId = 0x100;
    Hwnd placeWindow(std::uintptr_t id, const std::string& className, const std::string& title,
                     std::uint32_t processId, const std::string& label);
    std::map<std::uintptr_t, Window> windows;
    std::vector<std::uintptr_t> zOrder;  // every window, the front one first
    struct GdiObjectInfo {
        bool isPen;
        ColorRef color;
    };
    std::map<std::uintptr_t, GdiObjectInfo> gdiObjects;
    struct DcState {
        std::uintptr_t pen;
        std::uintptr_t brush;
    };
    std::map<std::uintptr_t, DcState> dcs;
    std::uintptr_t stockPen = 0, stockBrush = 0;

    // The modal loops running now, the innermost last: a dialog's (DialogBoxParamA
    // while its script runs) or a box's (0, while onMessageBox runs).
    std::vector<std::uintptr_t> runningLoops;
    // Whether a loop runs beneath the dialog's procedure, inside its own loop.
    bool loopRunsBeneath(const Window& dialog) const;
    std::string describe(Hwnd window);
    void record(const std::string& line) { calls.push_back(line); }
    // Records the call and says whether `failCall` makes it fail.
    bool recordFallible(const std::string& line) {
        record(line);
        bool fails = failCall && failCall(line);
        if (fails) ++faultsFired;
        return fails;
    }
    Window* find(Hwnd handle);
    // The first top-level window from `from` on in the z-order with this class and title.
    Hwnd topLevelWindowBehind(std::vector<std::uintptr_t>::const_iterator from, const char* className,
                              const char* title) const;
    // A dialog's window slot that Set- and GetWindowLongPtrA reach: none for a
    // window that is gone (ERROR_INVALID_WINDOW_HANDLE), a misuse for any other.
    std::intptr_t* dialogSlot(Hwnd handle, int index, const char* call);
    // Whether the system lacks the function; if so, fails the call as a stub does.
    bool missing(const char* function);
    // The controller plugged in at the id, or null.
    Controller* pluggedController(std::uint32_t id);
    // When a timer set or fired now falls due next: on the clock's next tick after the interval.
    std::uint64_t timerDue(std::uint32_t intervalMs) const;
    // MMSYSERR_NODRIVER where the joystick function has no driver (or no
    // WINMM) to ask, else JOYERR_NOERROR.
    std::uint32_t withoutJoystickDriver(const char* function);
    Rect toPixels(const Rect& units) const;
    // The dialog, when it is still open and `focus` is on it or one of its controls.
    Window* dialogWithFocus(Hwnd dialog);
    // The dialog procedure's answer; 0 when the dialog is gone or has ended.
    std::intptr_t sendToDialog(Hwnd dialog, std::uint32_t message, WParam wParam, LParam lParam);
    void pressButton(Hwnd dialog, Hwnd button);
    void focusNextTabStop(Hwnd dialog, bool backwards);
    // The dialog's controls, in template order.
    std::vector<Window*> childrenOf(Hwnd dialog);
    // The group of the control children[at], in order from its first control.
    static std::vector<Window*> groupOf(const std::vector<Window*>& children, std::size_t at);
    std::uint32_t dialogCode(Hwnd dialog, WParam virtualKey);
    // What a control answers WM_GETDLGCODE.
    static std::uint32_t controlCode(const Window& control);
    void closeByDefault(Hwnd dialog);
    // Alt went down, and no other key since.
    bool altAlone = false;
    // A control's GWL_STYLE, from what the fake keeps of it.
    static std::uint32_t styleOf(const Window& control);
    // The control whose style Set- or GetWindowLongPtrA reach: none for a window
    // that is gone, a misuse for one that is not a control.
    Window* controlForStyle(Hwnd handle, const char* call);
    void moveInGroup(Hwnd dialog, bool backwards);
    KernelHandle* findHandle(Handle handle, HandleKind kind);
    // Whether a handle of ours has the file open: Windows then refuses to
    // move or delete it (ERROR_SHARING_VIOLATION).
    bool fileOpenHere(const std::string& name) const;
    // A move that goes through: the file under its new name.
    void moveFile(std::map<std::string, File>::iterator source, const std::string& to);
    Handle newHandle(KernelHandle handle);
    bool canAccess(Handle process, GameAddress address, std::size_t size, bool writing, Process** target);
};

// Readable boxes in test failures.
#include <ostream>
inline void PrintTo(const FakePlatform::MessageBoxCall& box, std::ostream* out) {
    *out << "{owner " << static_cast<const void*>(box.owner) << ", \"" << box.text << "\", \"" << box.caption
         << "\", 0x" << std::hex << box.type << std::dec << "}";
}

// The record lines of a read and a write of the game's memory, as the fake
// records them: a test builds the lines it expects from the memory map's
// constants, so that a moved address moves the test with it.
std::string readOf(GameAddress address, std::size_t size);
std::string writeOf(GameAddress address, std::size_t size);

// The key names the fake platform gives from a key's scan code and extended flag.
int fakeKeyName(std::int32_t keyData, char* buffer, int size);
// The key data of a key's press, repeat count 1, with its scan code and extended
// flag as an English keyboard has them (scan code 0 for a key it lacks).
std::uint32_t fakeKeyDownData(WParam virtualKey);
