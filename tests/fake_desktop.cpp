// The fake desktop: windows, dialogs, message boxes, timers, sound and the keyboard.
#include "tests/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tests/fake_internal.h"

using fake::hex;
using fake::idOf;
using fake::messageName;
using fake::mulDiv;

namespace {

constexpr LParam AltHeldBit = 1 << 29;
constexpr LParam KeyUpBits = static_cast<LParam>(0xC0000000u);  // previous state and transition
// A control's style word: the bits the fake keeps as the window's state, and the kind's.
constexpr std::uint32_t WsChild = 0x40000000;
constexpr std::uint32_t WsVisible = 0x10000000;
constexpr std::uint32_t WsDisabled = 0x08000000;
constexpr std::uint32_t WsTabStop = 0x00010000;
constexpr std::uint32_t BsAutoRadioButton = 0x00000009;

}  // namespace

// ---- Windows.

Hwnd FakePlatform::addWindow(const std::string& className, const std::string& title, std::uint32_t processId,
                             const std::string& label) {
    return placeWindow(nextId++, className, title, processId, label);
}

Hwnd FakePlatform::addWindowInPlaceOf(Hwnd destroyed, const std::string& className, const std::string& title,
                                      std::uint32_t processId, const std::string& label) {
    auto it = windows.find(idOf(destroyed));
    if (it == windows.end() || !it->second.destroyed) {
        fake::misuse() << "only a destroyed window's handle is recycled";
        return nullptr;
    }
    zOrder.erase(std::find(zOrder.begin(), zOrder.end(), idOf(destroyed)));
    return placeWindow(idOf(destroyed), className, title, processId, label);
}

Hwnd FakePlatform::placeWindow(std::uintptr_t id, const std::string& className, const std::string& title,
                               std::uint32_t processId, const std::string& label) {
    Window w;
    w.id = id;
    w.className = className;
    w.title = title;
    w.processId = processId;
    w.label = label.empty() ? className : label;
    windows[w.id] = w;
    zOrder.insert(zOrder.begin(), w.id);
    return reinterpret_cast<Hwnd>(w.id);
}

void FakePlatform::bringToFront(Hwnd handle) {
    auto at = std::find(zOrder.begin(), zOrder.end(), idOf(handle));
    if (at == zOrder.end()) return;
    zOrder.erase(at);
    zOrder.insert(zOrder.begin(), idOf(handle));
}

FakePlatform::Window* FakePlatform::find(Hwnd handle) {
    auto it = windows.find(idOf(handle));
    if (it == windows.end() || it->second.destroyed) return nullptr;
    return &it->second;
}

FakePlatform::Window& FakePlatform::window(Hwnd handle) { return windows.at(idOf(handle)); }

void FakePlatform::destroyWindow(Hwnd handle) {
    Window* w = find(handle);
    if (w == nullptr) return;
    w->destroyed = true;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == w->id; }),
                 timers.end());
    for (auto& [id, child] : windows)
        if (child.parent == w->id) child.destroyed = true;
}

Hwnd FakePlatform::control(Hwnd dialog, int controlId) {
    for (auto& [id, w] : windows)
        if (!w.destroyed && w.parent == idOf(dialog) && w.controlId == controlId) return reinterpret_cast<Hwnd>(id);
    return nullptr;
}

bool FakePlatform::isVisible(Hwnd dialog, int controlId) {
    Hwnd c = control(dialog, controlId);
    return c != nullptr && window(c).visible;
}

std::string FakePlatform::describe(Hwnd handle) {
    if (handle == nullptr) return "null";
    if (handle == hwndTopmost()) return "HWND_TOPMOST";
    auto it = windows.find(idOf(handle));
    if (it == windows.end()) return "window?" + hex(static_cast<std::uint32_t>(idOf(handle)));
    return it->second.label;
}

Hwnd FakePlatform::createDialog(int templateId, DialogProc proc, LParam initParam) {
    std::string label = templateId == 101   ? "MainWindow"
                        : templateId == 111 ? "ConfigDialog"
                                            : "dialog " + std::to_string(templateId);
    Hwnd dialog = addWindow("#32770", "", 0, label);
    Window& d = window(dialog);
    d.templateId = templateId;
    d.proc = proc;
    d.placement.length = sizeof(WindowPlacement);
    d.placement.showCmd = SwShowNormal;
    // Made at the template's size, its frame and caption around it, at 0,0.
    auto units = dialogUnits.find(templateId);
    if (units != dialogUnits.end()) {
        Rect client = toPixels(units->second);
        d.placement.rcNormalPosition = {0, 0, client.right + 2 * display.border,
                                        client.bottom + 2 * display.border + display.caption};
    }
    for (const ControlTemplate& item : dialogControls[templateId]) {
        Hwnd c = addWindow("control", "", 0, "control " + std::to_string(item.id));
        Window& cw = window(c);
        cw.parent = idOf(dialog);
        cw.controlId = item.id;
        cw.controlKind = item.kind;
        cw.tabStop = item.tabStop;
        cw.groupStart = item.groupStart;
        cw.visible = item.visible;
        cw.rect = toPixels(item.units);
        if (item.icon == IconSized)
            cw.rect = {cw.rect.left, cw.rect.top, cw.rect.left + display.icon, cw.rect.top + display.icon};
    }
    dialogs.push_back(dialog);
    if (proc(dialog, WmInitDialog, 0, initParam) != 0) {
        Window* first = nullptr;
        for (auto& [id, child] : windows)
            if (!child.destroyed && child.parent == idOf(dialog) && child.tabStop && child.enabled && child.visible) {
                first = &child;
                break;
            }
        if (first != nullptr) focus = handleOf(*first);
    }
    return dialog;
}

// ---- The user at a modal dialog.

FakePlatform::Window* FakePlatform::dialogWithFocus(Hwnd dialog) {
    Window* d = find(dialog);
    if (d == nullptr || d->ended) return nullptr;
    if (focus == dialog) return d;
    Window* focused = find(focus);
    return focused != nullptr && focused->parent == d->id ? d : nullptr;
}

std::intptr_t FakePlatform::sendToDialog(Hwnd dialog, std::uint32_t message, WParam wParam, LParam lParam) {
    Window* d = find(dialog);
    if (d == nullptr || d->proc == nullptr || d->ended) return 0;
    return d->proc(dialog, message, wParam, lParam);
}

void FakePlatform::pressButton(Hwnd dialog, Hwnd button) {
    Window& b = window(button);
    if (b.controlKind == Static) return;
    focus = button;
    if (b.controlKind == AutoRadioButton)
        for (auto& [id, other] : windows)
            if (!other.destroyed && other.parent == b.parent && other.controlKind == AutoRadioButton)
                other.checked = id == b.id;
    // BN_CLICKED is notification code 0: the high word stays clear.
    sendToDialog(dialog, WmCommand, static_cast<WParam>(b.controlId), reinterpret_cast<LParam>(button));
}

std::vector<FakePlatform::Window*> FakePlatform::childrenOf(Hwnd dialog) {
    std::vector<Window*> children;
    for (auto& [id, child] : windows)
        if (!child.destroyed && child.parent == idOf(dialog)) children.push_back(&child);
    return children;
}

// A group runs from a control marked WS_GROUP up to the next such, round the
// end of the dialog; with no WS_GROUP at all, the dialog is one group.
std::vector<FakePlatform::Window*> FakePlatform::groupOf(const std::vector<Window*>& children, std::size_t at) {
    const std::size_t n = children.size();
    std::size_t start = at;
    for (std::size_t back = 0; back < n; ++back) {
        std::size_t i = (at + n - back) % n;
        if (children[i]->groupStart) {
            start = i;
            break;
        }
    }
    std::vector<Window*> group{children[start]};
    for (std::size_t i = (start + 1) % n; i != start && !children[i]->groupStart; i = (i + 1) % n)
        group.push_back(children[i]);
    return group;
}

// Tab's move (GetNextDlgTabItem): to the next (or previous) visible, enabled
// control marked WS_TABSTOP, round the dialog. A radio button is passed over
// while another of its group is checked, so that Tab enters a group of radio
// buttons at the checked one and leaves it at the next Tab (seen under Wine 8;
// taken for Windows too).
void FakePlatform::focusNextTabStop(Hwnd dialog, bool backwards) {
    const std::vector<Window*> children = childrenOf(dialog);
    auto passedOver = [&](std::size_t i) {
        if (children[i]->controlKind != AutoRadioButton || children[i]->checked) return false;
        for (const Window* other : groupOf(children, i))
            if (other->controlKind == AutoRadioButton && other->checked) return true;
        return false;
    };
    std::vector<Hwnd> stops;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Window& child = *children[i];
        if (child.tabStop && child.enabled && child.visible && (handleOf(child) == focus || !passedOver(i)))
            stops.push_back(handleOf(child));
    }
    if (stops.empty()) return;
    if (backwards) std::reverse(stops.begin(), stops.end());
    auto at = std::find(stops.begin(), stops.end(), focus);
    focus = at == stops.end() || at + 1 == stops.end() ? stops.front() : *(at + 1);
}

// What the focused window answers WM_GETDLGCODE. The dialog itself answers
// through its procedure: DefDlgProc clears DWLP_MSGRESULT, and a procedure that
// handles the message leaves its answer there; one that does not leaves it to
// the default handling, which wants nothing. IsDialogMessage passes the MSG in
// lParam; the fake has none to give.
std::uint32_t FakePlatform::dialogCode(Hwnd dialog, WParam virtualKey) {
    if (focus == dialog) {
        Window& d = window(dialog);
        d.msgResult = 0;
        bool handled = d.proc != nullptr && d.proc(dialog, WmGetDlgCode, virtualKey, 0) != 0;
        return handled ? static_cast<std::uint32_t>(window(dialog).msgResult) : 0;
    }
    return controlCode(window(focus));
}

std::uint32_t FakePlatform::controlCode(const Window& control) {
    switch (control.controlKind) {
    case PushButton: return DlgcButton | DlgcDefPushButton;  // a focused push button is the default one
    case AutoRadioButton: return DlgcButton | DlgcRadioButton;
    default: return DlgcStatic;
    }
}

// An arrow's move (GetNextDlgGroupItem, then WM_NEXTDLGCTL): from the focused
// control to the next (or previous) visible, enabled control of its group,
// round to the group's start (see groupOf). Windows is taken to pass over
// static controls (those that answer DLGC_STATIC): the dialog-box keyboard
// documentation does not say so in as many words, and no Windows was at hand
// to see it, so no story may rest on it alone (the dialog's labels are a group
// of their own, where neither manager reaches them). Wine 8 lands on them
// (seen with the configuration dialog, whose labels took the focus from "None"). From the
// dialog itself (it keeps the focus while it asks for a key) Right and Down go
// to the first control when it can take the focus, else to the next one of the
// first control's group, while Left and Up find nothing and the focus stays:
// so Wine does, as seen with the configuration dialog. A radio button that
// gets the focus this way is also clicked, unless it is checked already.
void FakePlatform::moveInGroup(Hwnd dialog, bool backwards) {
    const std::vector<Window*> children = childrenOf(dialog);
    const bool skipStatics = dialogManager == DialogManager::Windows;
    auto usable = [&](const Window* w) {
        return w->visible && w->enabled && !(skipStatics && (controlCode(*w) & DlgcStatic) != 0);
    };
    const std::size_t n = children.size();
    Window* target = nullptr;
    std::size_t from = 0;
    if (focus == dialog) {
        if (backwards || n == 0) return;
        if (usable(children[0])) target = children[0];
    } else {
        from = static_cast<std::size_t>(
            std::find(children.begin(), children.end(), find(focus)) - children.begin());
        if (from == n) return;
    }
    if (target == nullptr) {
        const std::vector<Window*> group = groupOf(children, from);
        const std::size_t size = group.size();
        const std::size_t at = static_cast<std::size_t>(
            std::find(group.begin(), group.end(), children[from]) - group.begin());
        for (std::size_t step = 1; step < size && target == nullptr; ++step) {
            Window* candidate = group[backwards ? (at + size - step) % size : (at + step) % size];
            if (usable(candidate)) target = candidate;
        }
    }
    if (target == nullptr) return;
    focus = handleOf(*target);
    if (target->controlKind == AutoRadioButton && !target->checked) pressButton(dialog, focus);
}

void FakePlatform::keyDown(Hwnd dialog, WParam virtualKey) {
    bool repeat = !keysDown.insert(virtualKey).second;
    if (!repeat) altAlone = virtualKey == keys::Alt;
    Window* d = dialogWithFocus(dialog);
    if (d == nullptr) return;
    LParam data = static_cast<LParam>(fakeKeyDownData(virtualKey)) | (repeat ? KeyDataPreviouslyDown : 0);
    const bool altHeld = keysDown.count(keys::Alt) > 0;
    if (altHeld || virtualKey == keys::F10) {
        // A control does not handle it; the dialog's procedure may.
        bool handled = focus == dialog && sendToDialog(dialog, WmSysKeyDown, virtualKey, data | (altHeld ? AltHeldBit : 0)) != 0;
        if (!handled && altHeld && virtualKey == keys::F4) closeByDefault(dialog);
        return;
    }
    const std::uint32_t code = dialogCode(dialog, virtualKey);
    if ((code & DlgcWantMessage) == 0) {
        switch (virtualKey) {
        case keys::Cancel:
        case VkEscape:
            sendToDialog(dialog, WmCommand, IdCancel, reinterpret_cast<LParam>(control(dialog, IdCancel)));
            return;
        case keys::Execute:
        case keys::Return:
            if (focus != dialog && (code & DlgcDefPushButton) != 0) {
                sendToDialog(dialog, WmCommand, static_cast<WParam>(window(focus).controlId),
                             reinterpret_cast<LParam>(focus));
            } else if (Hwnd ok = control(dialog, IdOk); ok == nullptr || window(ok).enabled) {
                sendToDialog(dialog, WmCommand, IdOk, reinterpret_cast<LParam>(ok));
            }
            return;
        case keys::Tab:
            if ((code & DlgcWantTab) != 0) break;
            focusNextTabStop(dialog, keysDown.count(keys::Shift) > 0);
            return;
        case keys::Left:
        case keys::Up:
        case keys::Right:
        case keys::Down:
            if ((code & DlgcWantArrows) != 0) break;
            moveInGroup(dialog, virtualKey == keys::Left || virtualKey == keys::Up);
            return;
        default:
            break;
        }
    }
    // A focused button goes down on Space, and fires on the release.
    if (virtualKey == keys::Space && focus != dialog && window(focus).controlKind != Static) return;
    if (focus == dialog) sendToDialog(dialog, WmKeyDown, virtualKey, data);
}

void FakePlatform::keyUp(Hwnd dialog, WParam virtualKey) {
    const bool altHeld = virtualKey != keys::Alt && keysDown.count(keys::Alt) > 0;
    // Alt's own release is a system key when no other key went down since Alt
    // did (seen under Wine 8: after Alt+A it comes as WM_KEYUP).
    const bool alone = (virtualKey == keys::Alt && altAlone) || virtualKey == keys::F10;
    keysDown.erase(virtualKey);
    Window* d = dialogWithFocus(dialog);
    if (d == nullptr) return;
    LParam data = static_cast<LParam>(fakeKeyDownData(virtualKey)) | KeyUpBits;
    if (altHeld || alone) {
        bool handled = focus == dialog && sendToDialog(dialog, WmSysKeyUp, virtualKey, data | (altHeld ? AltHeldBit : 0)) != 0;
        // Alt or F10 pressed and released alone enters the menu bar, or the
        // window menu where there is no menu bar (About Menus, "Keyboard
        // Access to Menus").
        if (!handled && alone) systemCommands.push_back("SC_KEYMENU");
        return;
    }
    if (virtualKey == keys::Space && focus != dialog && window(focus).controlKind != Static) {
        if (window(focus).enabled) pressButton(dialog, focus);
        return;
    }
    if (focus == dialog) sendToDialog(dialog, WmKeyUp, virtualKey, data);
}

// Alt+F4 left to the default handling: SC_CLOSE, which the dialog's default
// handling makes WM_CLOSE for its procedure and, left to it again, Cancel's
// command. That is posted, so it comes before the keys still to be released
// (PeekMessage's documentation: posted messages before input). Windows posts
// none while Cancel is disabled, and beeps (DefDlgProc's documentation); Wine 8
// posts it all the same (seen with the configuration dialog waiting for a key).
void FakePlatform::closeByDefault(Hwnd dialog) {
    systemCommands.push_back("SC_CLOSE");
    if (sendToDialog(dialog, WmClose, 0, 0) != 0) return;
    Hwnd cancel = control(dialog, IdCancel);
    if (dialogManager == DialogManager::Windows && cancel != nullptr && !window(cancel).enabled) return;
    sendToDialog(dialog, WmCommand, IdCancel, reinterpret_cast<LParam>(cancel));
}

void FakePlatform::click(Hwnd dialog, int controlId) {
    Window* d = find(dialog);
    Hwnd c = control(dialog, controlId);
    if (d == nullptr || d->ended || c == nullptr) {
        fake::misuse() << "a click on control " << controlId << " of a dialog that is not open";
        return;
    }
    if (window(c).enabled && window(c).visible) pressButton(dialog, c);
}

std::intptr_t FakePlatform::DialogBoxParamA(Hinstance, int templateId, Hwnd owner, DialogProc proc,
                                            LParam initParam) {
    record("DialogBoxParamA(" + std::to_string(templateId) + ", " + describe(owner) + ")");
    if (dialogCreationFails.count(templateId)) return -1;
    Hwnd dialog = createDialog(templateId, proc, initParam);
    if (!window(dialog).ended) {
        auto script = dialogScripts.find(templateId);
        runningLoops.push_back(idOf(dialog));
        if (script != dialogScripts.end()) script->second(dialog);
        runningLoops.pop_back();
    }
    Window& after = window(dialog);
    if (!after.ended) {
        fake::misuse() << "dialog " << templateId << " was still open when its script ended";
        destroyWindow(dialog);
        return -2;
    }
    std::intptr_t result = after.endResult;
    destroyWindow(dialog);
    return result;
}

bool FakePlatform::EndDialog(Hwnd dialog, std::intptr_t result) {
    record("EndDialog(" + describe(dialog) + ", " + std::to_string(result) + ")");
    Window* d = find(dialog);
    if (d == nullptr) return false;
    // Only a flag: the dialog and its timers live until its own loop next
    // looks for a message, and a loop running beneath its procedure (a box's)
    // still hands it their ticks (EndDialog's documentation: it "does not
    // destroy the dialog box immediately ... sets a flag", which the system
    // checks "before attempting to retrieve the next message").
    d->ended = true;
    d->endResult = result;
    return true;
}

int FakePlatform::MessageBoxA(Hwnd owner, const char* text, const char* caption, std::uint32_t type) {
    record("MessageBoxA(" + describe(owner) + ", " + text + ", " + caption + ", " + hex(type) + ")");
    MessageBoxCall call{owner, text, caption, type};
    messageBoxes.push_back(call);
    if (!onMessageBox) return IdOkAnswer;
    runningLoops.push_back(0);
    int answer = onMessageBox(call);
    runningLoops.pop_back();
    return answer;
}

Hwnd FakePlatform::GetDlgItem(Hwnd dialog, int controlId) {
    record("GetDlgItem(" + describe(dialog) + ", " + std::to_string(controlId) + ")");
    return control(dialog, controlId);
}

bool FakePlatform::ShowWindow(Hwnd handle, int command) {
    record("ShowWindow(" + describe(handle) + ", " + (command == SwHide ? "SW_HIDE" : "SW_SHOW") + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    bool wasVisible = w->visible;
    w->visible = command != SwHide;
    return wasVisible;
}

bool FakePlatform::EnableWindow(Hwnd handle, bool enable) {
    record("EnableWindow(" + describe(handle) + ", " + (enable ? "TRUE" : "FALSE") + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

Hwnd FakePlatform::SetFocus(Hwnd handle) {
    record("SetFocus(" + describe(handle) + ")");
    Hwnd previous = focus;
    focus = handle;
    // A dialog that leaves WM_SETFOCUS to the default dialog handling passes
    // the focus on to its first enabled, visible control, as Windows does.
    Window* w = find(handle);
    if (w != nullptr && w->templateId != 0 && w->proc != nullptr &&
        w->proc(handle, WmSetFocus, reinterpret_cast<WParam>(previous), 0) == 0) {
        for (auto& [id, child] : windows)
            if (!child.destroyed && child.parent == w->id && child.enabled && child.visible) {
                focus = reinterpret_cast<Hwnd>(id);
                break;
            }
    }
    return previous;
}

bool FakePlatform::SetDlgItemTextA(Hwnd dialog, int controlId, const char* text) {
    record("SetDlgItemTextA(" + describe(dialog) + ", " + std::to_string(controlId) + ", " + text + ")");
    Hwnd c = control(dialog, controlId);
    if (c == nullptr) return false;
    window(c).text = text;
    return true;
}

std::intptr_t FakePlatform::SetWindowLongPtrA(Hwnd handle, int index, std::intptr_t value) {
    const bool style = index == GwlStyle;
    record("SetWindowLongPtrA(" + describe(handle) + ", " + std::to_string(index) + ", " +
           (style ? hex(static_cast<std::uint32_t>(value)) : std::to_string(value)) + ")");
    if (style) {
        Window* c = controlForStyle(handle, "SetWindowLongPtrA");
        if (c == nullptr) return 0;
        const std::uint32_t before = styleOf(*c), after = static_cast<std::uint32_t>(value);
        constexpr std::uint32_t kept = WsVisible | WsDisabled | WsTabStop | WsGroup;
        if (((before ^ after) & ~kept) != 0)
            fake::misuse() << "SetWindowLongPtrA(" << c->label << ", GWL_STYLE, " << hex(after)
                           << "): the fake keeps only the visible, disabled, tab stop and group bits of " << hex(before);
        c->visible = (after & WsVisible) != 0;
        c->enabled = (after & WsDisabled) == 0;
        c->tabStop = (after & WsTabStop) != 0;
        c->groupStart = (after & WsGroup) != 0;
        return before;
    }
    std::intptr_t* slot = dialogSlot(handle, index, "SetWindowLongPtrA");
    return slot != nullptr ? std::exchange(*slot, value) : 0;
}

std::intptr_t FakePlatform::GetWindowLongPtrA(Hwnd handle, int index) {
    record("GetWindowLongPtrA(" + describe(handle) + ", " + std::to_string(index) + ")");
    if (index == GwlStyle) {
        Window* c = controlForStyle(handle, "GetWindowLongPtrA");
        return c != nullptr ? styleOf(*c) : 0;
    }
    std::intptr_t* slot = dialogSlot(handle, index, "GetWindowLongPtrA");
    return slot != nullptr ? *slot : 0;
}

FakePlatform::Window* FakePlatform::controlForStyle(Hwnd handle, const char* call) {
    Window* w = find(handle);
    if (w == nullptr) {
        lastError = 1400;  // ERROR_INVALID_WINDOW_HANDLE
        return nullptr;
    }
    if (w->parent == 0) fake::misuse() << call << "(" << w->label << ", GWL_STYLE): the fake models a control's style only";
    return w->parent != 0 ? w : nullptr;
}

std::uint32_t FakePlatform::styleOf(const Window& control) {
    return WsChild | (control.visible ? WsVisible : 0) | (control.enabled ? 0 : WsDisabled) |
           (control.tabStop ? WsTabStop : 0) | (control.groupStart ? WsGroup : 0) |
           (control.controlKind == AutoRadioButton ? BsAutoRadioButton : 0);
}

std::intptr_t* FakePlatform::dialogSlot(Hwnd handle, int index, const char* call) {
    Window* w = find(handle);
    if (w == nullptr) {
        lastError = 1400;  // ERROR_INVALID_WINDOW_HANDLE
        return nullptr;
    }
    if (w->templateId != 0 && index == DwlpMsgResult) return &w->msgResult;
    if (w->templateId != 0 && index == DwlpUser) return &w->userSlot;
    fake::misuse() << call << "(" << w->label << ", " << index
                   << "): the fake models a dialog's DWLP_MSGRESULT and DWLP_USER only";
    return nullptr;
}

// BM_SETCHECK, which has no effect on push buttons (its documentation).
bool FakePlatform::CheckDlgButton(Hwnd dialog, int buttonId, std::uint32_t check) {
    record("CheckDlgButton(" + describe(dialog) + ", " + std::to_string(buttonId) + ", " + std::to_string(check) + ")");
    Hwnd c = control(dialog, buttonId);
    if (c == nullptr) return false;
    Window& button = window(c);
    if (button.controlKind == AutoRadioButton) button.checked = check == BstChecked;
    return true;
}

std::uint32_t FakePlatform::IsDlgButtonChecked(Hwnd dialog, int controlId) {
    record("IsDlgButtonChecked(" + describe(dialog) + ", " + std::to_string(controlId) + ")");
    Hwnd c = control(dialog, controlId);
    return c != nullptr && window(c).checked ? BstChecked : 0;
}

Hicon FakePlatform::LoadIconA(Hinstance, int iconId) {
    record("LoadIconA(" + std::to_string(iconId) + ")");
    return reinterpret_cast<Hicon>(static_cast<std::uintptr_t>(0x10000 + iconId));
}

LResult FakePlatform::SendMessageA(Hwnd handle, std::uint32_t message, WParam wParam, LParam lParam) {
    record("SendMessageA(" + describe(handle) + ", " + messageName(message) + ", " +
           std::to_string(wParam) + ", " + std::to_string(lParam) + ")");
    Window* w = find(handle);
    if (w == nullptr) return 0;
    if (w->onMessage) return w->onMessage(message, wParam, lParam);
    if (w->proc) return w->proc(handle, message, wParam, lParam);
    return 0;
}

LResult FakePlatform::SendMessageTimeoutA(Hwnd handle, std::uint32_t message, WParam wParam, LParam lParam,
                                          std::uint32_t flags, std::uint32_t timeoutMs, std::uintptr_t* result) {
    std::string line = "SendMessageTimeoutA(" + describe(handle) + ", " + messageName(message) + ", " +
                       std::to_string(wParam) + ", " + std::to_string(lParam) + ", " + hex(flags) + ", " +
                       std::to_string(timeoutMs) + ")";
    bool fails = recordFallible(line);
    if (result != nullptr) *result = 0;
    Window* w = find(handle);
    if (w == nullptr) {
        lastError = 1400;  // ERROR_INVALID_WINDOW_HANDLE
        return 0;
    }
    // A thread the system counts hung makes SMTO_ABORTIFHUNG give up at once,
    // and the message is never queued; a failing send is one of those.
    if (fails || (w->hung && (flags & SmtoAbortIfHung))) {
        lastError = 1460;  // ERROR_TIMEOUT
        return 0;
    }
    // While the call waits, our thread handles the messages sent to it; what
    // it sends the same window meanwhile arrives after this message.
    auto handleSentToUs = [&] {
        if (!whileSending) return;
        auto hook = whileSending;  // a hook may replace itself
        hook(line);
    };
    if (w->hung || w->stalled) {
        // The thread has not taken the message when the time runs out: the system cancels it.
        handleSentToUs();
        passTime(now + timeoutMs);
        lastError = 1460;
        return 0;
    }
    if (w->slowToAnswer) {
        // Taken into the procedure, which finishes it only when the thread wakes.
        w->slowToAnswer = false;
        w->stalled = true;
        w->queue.push_back({message, wParam, lParam});
        handleSentToUs();
        passTime(now + timeoutMs);
        lastError = 1460;
        return 0;
    }
    LResult answer = w->onMessage ? w->onMessage(message, wParam, lParam)
                     : w->proc    ? w->proc(handle, message, wParam, lParam)
                                  : 0;
    if (w->onMessage) handleSentToUs();
    if (result != nullptr) *result = static_cast<std::uintptr_t>(answer);
    return 1;
}

bool FakePlatform::PostMessageA(Hwnd handle, std::uint32_t message, WParam wParam, LParam lParam) {
    bool fails = recordFallible("PostMessageA(" + describe(handle) + ", " + messageName(message) + ", " +
                                std::to_string(wParam) + ", " + std::to_string(lParam) + ")");
    Window* w = find(handle);
    if (fails || w == nullptr) {
        lastError = 1400;
        return false;
    }
    if (w->slowToAnswer) {
        // The procedure takes it and is busy with it until the thread wakes.
        w->slowToAnswer = false;
        w->stalled = true;
    }
    // Into the queue in every case: a game busy between its looks at the
    // queue handles the messages sent to it first (they come in the middle of
    // its next look), and the posted ones after. It looks again once our
    // thread lets it run: when a handler of ours returns or sleeps.
    w->queue.push_back({message, wParam, lParam});
    return true;
}

void FakePlatform::gamesTakeTheirQueues() {
    for (auto& [id, w] : windows)
        if (!w.destroyed && w.onMessage && !w.hung && !w.stalled && !w.slowToAnswer && !w.queue.empty())
            wake(reinterpret_cast<Hwnd>(id));
}

bool FakePlatform::IsWindow(Hwnd handle) {
    record("IsWindow(" + describe(handle) + ")");
    return find(handle) != nullptr;
}

void FakePlatform::wake(Hwnd handle) {
    Window& w = window(handle);
    w.hung = w.stalled = w.slowToAnswer = false;
    std::vector<Window::QueuedMessage> waiting;
    waiting.swap(w.queue);
    for (const Window::QueuedMessage& m : waiting)
        if (w.onMessage) w.onMessage(m.message, m.wParam, m.lParam);
}

bool FakePlatform::SetWindowPlacement(Hwnd handle, const WindowPlacement& placement) {
    record("SetWindowPlacement(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr || placement.length != sizeof(WindowPlacement)) return false;
    w->placement = placement;
    w->visible = placement.showCmd != SwHide;
    return true;
}

bool FakePlatform::GetWindowPlacement(Hwnd handle, WindowPlacement& placement) {
    record("GetWindowPlacement(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    placement = w->placement;
    placement.length = sizeof(WindowPlacement);
    return true;
}

bool FakePlatform::SetWindowPos(Hwnd handle, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags) {
    record("SetWindowPos(" + describe(handle) + ", " + describe(insertAfter) + ", " + std::to_string(x) + ", " +
           std::to_string(y) + ", " + std::to_string(cx) + ", " + std::to_string(cy) + ", " + hex(flags) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    if (insertAfter == hwndTopmost()) w->topmost = true;
    return true;
}

// ---- The display.

FakePlatform::Display FakePlatform::windowsDisplay(int dpi) {
    return {dpi, mulDiv(6, dpi, 96), mulDiv(13, dpi, 96), mulDiv(32, dpi, 96), mulDiv(3, dpi, 96), mulDiv(16, dpi, 96)};
}

FakePlatform::Display FakePlatform::wineDisplay(int dpi) {
    static const Display measured[] = {
        {96, 7, 13, 32, 3, 16}, {120, 8, 15, 40, 3, 20}, {144, 10, 19, 48, 3, 24}, {192, 13, 24, 64, 3, 31}};
    for (const Display& shown : measured)
        if (shown.dpi == dpi) return shown;
    fake::misuse() << "Wine was not measured at " << dpi << " DPI";
    return measured[0];
}

void FakePlatform::setDisplay(const Display& shown) {
    display = shown;
    systemMetrics[SmCxIcon] = shown.icon;
    systemMetrics[SmCyIcon] = shown.icon;
}

Rect FakePlatform::toPixels(const Rect& units) const {
    return {mulDiv(units.left, display.baseUnitX, 4), mulDiv(units.top, display.baseUnitY, 8),
            mulDiv(units.right, display.baseUnitX, 4), mulDiv(units.bottom, display.baseUnitY, 8)};
}

Rect FakePlatform::windowRect(Hwnd handle) {
    Window* w = find(handle);
    if (w == nullptr) return {0, 0, 0, 0};
    if (w->templateId == 0 && w->parent != 0) {
        Rect parent = windowRect(reinterpret_cast<Hwnd>(w->parent));
        int left = parent.left + display.border, top = parent.top + display.border + display.caption;
        return {left + w->rect.left, top + w->rect.top, left + w->rect.right, top + w->rect.bottom};
    }
    if (w->templateId == 0) return w->client;
    const int border = display.border;
    switch (w->placement.showCmd) {
    case SwShowMinimized:  // parked out of sight, SM_CXMINIMIZED wide, a caption high
        return {-32000, -32000, -32000 + 160, -32000 + 2 * border + display.caption};
    case SwShowMaximized:  // the frame just beyond the screen's edges
        return {-border, -border, systemMetrics[SmCxVirtualScreen] + border, systemMetrics[SmCyVirtualScreen] + border};
    default:
        return w->placement.rcNormalPosition;
    }
}

Rect FakePlatform::clientArea(Hwnd handle) {
    Window* w = find(handle);
    if (w == nullptr) return {0, 0, 0, 0};
    if (w->templateId == 0 && w->parent != 0) return {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    if (w->templateId == 0) return w->minimised ? Rect{0, 0, 0, 0} : w->client;
    if (w->placement.showCmd == SwShowMinimized) return {0, 0, 0, 0};
    Rect outer = windowRect(handle);
    return {0, 0, std::max(0, outer.right - outer.left - 2 * display.border),
            std::max(0, outer.bottom - outer.top - 2 * display.border - display.caption)};
}

bool FakePlatform::GetWindowRect(Hwnd handle, Rect& rect) {
    bool fails = recordFallible("GetWindowRect(" + describe(handle) + ")");
    if (fails || find(handle) == nullptr) return false;
    rect = windowRect(handle);
    return true;
}

bool FakePlatform::MapDialogRect(Hwnd dialog, Rect& rect) {
    bool fails = recordFallible("MapDialogRect(" + describe(dialog) + ", " + std::to_string(rect.left) + ", " +
                                std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
                                std::to_string(rect.bottom) + ")");
    Window* d = find(dialog);
    if (fails || d == nullptr || d->templateId == 0) return false;
    rect = toPixels(rect);
    return true;
}

bool FakePlatform::GetVersionExA(OsVersionInfoA& info) {
    record("GetVersionExA(" + std::to_string(info.dwOSVersionInfoSize) + ")");
    if (versionCallFails || info.dwOSVersionInfoSize != sizeof(OsVersionInfoA)) return false;
    info = osVersion;
    info.dwOSVersionInfoSize = sizeof(OsVersionInfoA);
    return true;
}

// Both answer whether the caption was drawn active before the call (their
// documentation: "the window's state before the call"), and leave the last error alone.
bool FakePlatform::FlashWindowEx(const FlashWInfo& info) {
    record("FlashWindowEx(" + std::to_string(info.cbSize) + ", " + describe(info.hwnd) + ", " + hex(info.dwFlags) +
           ", " + std::to_string(info.uCount) + ", " + std::to_string(info.dwTimeout) + ")");
    if (missing("FlashWindowEx")) return false;
    return info.hwnd == activeWindow;
}

bool FakePlatform::FlashWindow(Hwnd handle, bool invert) {
    record("FlashWindow(" + describe(handle) + ", " + (invert ? "TRUE" : "FALSE") + ")");
    return handle == activeWindow;
}

int FakePlatform::GetSystemMetrics(int index) {
    record("GetSystemMetrics(" + std::to_string(index) + ")");
    auto it = systemMetrics.find(index);
    return it == systemMetrics.end() ? 0 : it->second;
}

// ---- Timers.

TimerId FakePlatform::SetTimer(Hwnd handle, TimerId id, std::uint32_t intervalMs) {
    record("SetTimer(" + describe(handle) + ", " + std::to_string(id) + ", " + std::to_string(intervalMs) + ")");
    if (find(handle) == nullptr) return 0;
    // SetTimer's documentation asks a window's timer for "a nonzero timer
    // identifier" and answers such a timer with a nonzero value, so 0 cannot
    // say success: the fake takes an id of 0 as the call failing.
    if (id == 0) return 0;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; }),
                 timers.end());
    timers.push_back({idOf(handle), id, intervalMs, timerDue(intervalMs)});
    return id;
}

std::uint64_t FakePlatform::timerDue(std::uint32_t intervalMs) const {
    std::uint64_t due = now + intervalMs;
    return (due + timerTickMs - 1) / timerTickMs * timerTickMs;
}

bool FakePlatform::KillTimer(Hwnd handle, TimerId id) {
    record("KillTimer(" + describe(handle) + ", " + std::to_string(id) + ")");
    auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; }),
                 timers.end());
    return timers.size() != before;
}

bool FakePlatform::timerRunning(Hwnd handle, TimerId id) const {
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer& t) { return t.window == idOf(handle) && t.id == id; });
}

void FakePlatform::advance(std::uint64_t milliseconds) {
    const std::uint64_t target = now + milliseconds;
    for (;;) {
        auto next = std::min_element(timers.begin(), timers.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers.end() || next->due > target) break;
        passTime(next->due);
        // One tick per handling: whatever fell due meanwhile merges into the next.
        next->due = timerDue(next->interval);
        Hwnd handle = reinterpret_cast<Hwnd>(next->window);
        TimerId id = next->id;
        Window* w = find(handle);
        if (w != nullptr && w->proc != nullptr && (!w->ended || loopRunsBeneath(*w))) w->proc(handle, WmTimer, id, 0);
        gamesTakeTheirQueues();
    }
    passTime(target);
    gamesTakeTheirQueues();
}

void FakePlatform::passTime(std::uint64_t time) {
    for (;;) {
        auto next = std::min_element(multimediaTimers.begin(), multimediaTimers.end(),
                                     [](const MultimediaTimer& a, const MultimediaTimer& b) { return a.due < b.due; });
        if (next == multimediaTimers.end() || next->due > time) break;
        now = std::max(now, next->due);
        next->due += next->periodMs;
        // Copied first: the callback may kill its own timer.
        TimerTarget target = next->target;
        target.callback(target.context);
    }
    now = std::max(now, time);
}

bool FakePlatform::loopRunsBeneath(const Window& dialog) const {
    auto own = std::find(runningLoops.begin(), runningLoops.end(), dialog.id);
    // A dialog the test drives itself has the test's own loop, beneath every other.
    if (own == runningLoops.end()) return !runningLoops.empty();
    return own + 1 != runningLoops.end();
}

void FakePlatform::deliverTickPostedBeforeKill(Hwnd handle, TimerId id) {
    // A dialog that has ended is not destroyed while a loop beneath it (a box's) still runs.
    Window* w = find(handle);
    if (w != nullptr && w->proc != nullptr) w->proc(handle, WmTimer, id, 0);
}

void FakePlatform::Sleep(std::uint32_t milliseconds) {
    record("Sleep(" + std::to_string(milliseconds) + ")");
    passTime(now + milliseconds);  // the thread is held: no message is handled meanwhile
    gamesTakeTheirQueues();  // but the game runs
}

// Fails (0) when no timer is left, or without WINMM. Only periodic
// function callbacks are modelled: the one kind Beamlatch asks for.
std::uint32_t FakePlatform::timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, const TimerTarget& target,
                                         std::uint32_t flags) {
    bool fails = recordFallible("timeSetEvent(" + std::to_string(delayMs) + ", " + std::to_string(resolutionMs) +
                                ", " + hex(flags) + ")");
    if (missingFunctions.count("timeSetEvent")) {
        ++faultsFired;
        return 0;
    }
    if (fails) return 0;
    if (flags != (TimePeriodic | TimeCallbackFunction) || delayMs == 0)
        fake::misuse() << "timeSetEvent: only a periodic function callback is modelled";
    multimediaTimers.push_back({++lastMultimediaTimerId, delayMs, now + delayMs, target});
    return lastMultimediaTimerId;
}

// MMSYSERR_INVALPARAM, "the specified timer event does not exist"; without WINMM, MMSYSERR_NODRIVER.
std::uint32_t FakePlatform::timeKillEvent(std::uint32_t timerId) {
    bool fails = recordFallible("timeKillEvent(" + std::to_string(timerId) + ")");
    if (missingFunctions.count("timeKillEvent")) {
        ++faultsFired;
        return MmSysErrNoDriver;
    }
    auto it = std::find_if(multimediaTimers.begin(), multimediaTimers.end(),
                           [&](const MultimediaTimer& t) { return t.id == timerId; });
    if (fails || it == multimediaTimers.end()) return MmSysErrInvalParam;
    multimediaTimers.erase(it);
    return TimerrNoError;
}

bool FakePlatform::PlaySoundA(int resourceId, Hinstance, std::uint32_t flags) {
    record("PlaySoundA(" + std::to_string(resourceId) + ", " + hex(flags) + ")");
    return true;
}

// ---- Keyboard.

std::int16_t FakePlatform::GetAsyncKeyState(int virtualKey) {
    record("GetAsyncKeyState(" + std::to_string(virtualKey) + ")");
    const auto key = static_cast<WParam>(virtualKey);
    bool noPressBit = wineKeyboard && (key == keys::Shift || key == keys::Control || key == keys::Alt);
    bool pressed = pressedSinceQuery.erase(virtualKey) > 0 && !noPressBit;
    bool down = keysDown.count(key) > 0;
    return static_cast<std::int16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

int FakePlatform::GetKeyNameTextA(std::int32_t keyData, char* buffer, int size) {
    record("GetKeyNameTextA(" + hex(static_cast<std::uint32_t>(keyData)) + ", " + std::to_string(size) + ")");
    auto custom = customKeyNames.find(static_cast<std::uint32_t>(keyData));
    if (custom == customKeyNames.end() || size <= 0) return fakeKeyName(keyData, buffer, size);
    std::size_t length = std::min(custom->second.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, custom->second.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// ---- Text.

int FakePlatform::wsprintfA(char* buffer, const char* format, const char* text) {
    record(std::string("wsprintfA(") + format + ", " + text + ")");
    // wsprintfA writes at most 1024 characters and the terminating zero.
    return std::snprintf(buffer, 1025, format, text);
}

int FakePlatform::wsprintfA(char* buffer, const char* format, std::uint32_t first, std::uint32_t second) {
    record("wsprintfA(" + std::string(format) + ", " + std::to_string(first) + ", " + std::to_string(second) + ")");
    // The formats name DWORDs as %lu / %lX; here that is unsigned long.
    return std::snprintf(buffer, 1025, format, static_cast<unsigned long>(first), static_cast<unsigned long>(second));
}
