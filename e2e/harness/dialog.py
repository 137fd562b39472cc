"""A dialog of Beamlatch's (the configuration dialog) and its controls, as
the probe sees them; clicked by the user."""
from .checks import expect, ms
from .session import wait_until


class Control:
    """One control of a dialog as the probe saw it: id, class, text, rect on
    screen, and its state: visible, enabled, checked (a button's check state,
    else 0), focus."""

    def __init__(self, seen):
        self.seen = seen
        self.id = seen["id"]
        self.cls = seen["class"]
        self.text = seen["text"]
        self.rect = seen["rect"]
        self.visible, self.enabled, self.checked, self.focus = (seen[name] for name in STATES)

    def centre(self):
        left, top, right, bottom = self.rect
        return (left + right) // 2, (top + bottom) // 2

    def __repr__(self):
        return f"control {self.seen}"


STATES = ("visible", "enabled", "checked", "focus")


class Dialog:
    def __init__(self, scenario, hwnd):
        self.hwnd = hwnd
        self._probe = scenario.probe
        self._user = scenario.user

    def controls(self):
        return [Control(seen) for seen in self._probe.ask("controls", self.hwnd)]

    def control(self, id_):
        found = [c for c in self.controls() if c.id == id_]
        expect(found, f"dialog {self.hwnd} has control {id_}", "none")
        return found[0]

    def expect(self, id_, within=2, **fields):
        """The control shows each field (text="F8", enabled=1...) within the time: a click or a key
        that xdotool has given is handled by Wine a moment later. A check that something stays as it
        is waits for nothing, since it holds at once."""
        wanted = [f"{name}={int(value) if name in STATES else value}" for name, value in fields.items()]
        answer = self._probe.call("wait-control", self.hwnd, id_, ms(within), *wanted, wait_ms=ms(within))
        seen = answer.get("control")
        expect(answer.ok, f"control {id_} shows {', '.join(wanted)}", Control(seen) if seen else "no such control")
        return Control(seen)

    def wait_for(self, id_, check, within, expected):
        """Waits until check(control) holds; the control then."""
        def satisfied():
            control = self.control(id_)
            return control if check(control) else None

        control = wait_until(satisfied, within)
        expect(control, expected, lambda: self.control(id_))
        return control

    def focus(self):
        """Where the dialog's thread has the keyboard focus: "on_window" (the dialog itself), "control"
        (the id of the control that has it, or None), "menu_mode" (in a menu's loop)."""
        return self._probe.ask("focus", self.hwnd)

    def expect_focus(self, id_, within=2):
        """The keyboard focus on control ID_ (None: on the dialog window itself), with no menu's loop
        running, within the time: a key that xdotool has given is handled by Wine a moment later."""
        def there():
            seen = self.focus()
            placed = seen["on_window"] if id_ is None else seen["control"] == id_
            return seen if placed and not seen["menu_mode"] else None

        seen = wait_until(there, within)
        where = "the dialog window itself" if id_ is None else f"control {id_}"
        expect(seen, f"the focus on {where}, no menu's loop", self.focus)

    def click(self, id_):
        self._user.click(*self.control(id_).centre())

    def is_open(self, caption="Beamlatch configuration"):
        return self._probe.call("box", caption).ok
