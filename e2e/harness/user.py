"""The user: real input on the session's display through xdotool, and key
presses by SendInput through the probe where the X keyboard cannot reach."""
from .checks import expect


class User:
    """Real input on the session's display through xdotool; key presses by
    SendInput through the probe where the X keyboard cannot reach."""

    # WM_NCHITTEST codes of the window parts a user clicks.
    PARTS = {"client": 1, "caption": 2, "close": 20}

    def __init__(self, session, probe):
        self._session = session
        self._probe = probe

    def xdotool(self, *args):
        self._session.run_tool("xdotool", *map(str, args))

    def key(self, *names):
        self.xdotool("key", *names)

    def key_down(self, name):
        self.xdotool("keydown", name)

    def key_up(self, name):
        self.xdotool("keyup", name)

    def press_by_send_input(self, vk, count=1):
        """Presses through the probe's SendInput, for when the X keyboard
        would go to a window that takes no input (under Wine it is read by the
        thread of the focused window)."""
        expect(self._probe.call("press", vk, count, 0, 0).ok, f"the probe presses 0x{vk:02X}", "it could not")

    def point_of(self, hwnd, part):
        answer = self._probe.call("hit", hwnd, self.PARTS[part])
        expect(answer.ok, f"window {hwnd} has a {part} part to click", "none found")
        return answer.out["x"], answer.out["y"]

    def move_pointer(self, x, y):
        # --sync waits for a motion that never comes when the pointer stands there already.
        here = dict(line.partition("=")[::2] for line in
                    self._session.run_tool("xdotool", "getmouselocation", "--shell").splitlines())
        if (here.get("X"), here.get("Y")) == (str(x), str(y)):
            self.xdotool("mousemove", x, y)
        else:
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", 1)

    def double_click(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", "--repeat", 2, "--delay", 80, 1)

    def click_box_button(self, caption, button):
        """A click on a button of the message box titled CAPTION."""
        answer = self._probe.call("box", caption)
        expect(answer.ok, f'a box titled "{caption}" is open', "none found")
        rects = [b["rect"] for b in answer.out["buttons"] if b["text"] == button]
        expect(rects, f'the box titled "{caption}" has a button "{button}"', answer.out)
        left, top, right, bottom = rects[0]
        self.click((left + right) // 2, (top + bottom) // 2)
