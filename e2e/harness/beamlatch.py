"""Beamlatch: beamlatch.exe in a folder of its own, its status window, and
the configuration dialog it opens.

Each expect_* waits for an event (inside the probe where timing matters) for
at most the time it is given, and fails with what it expected and what it saw.
"""
import time
from pathlib import Path

from .checks import expect, expect_exit, ms
from .dialog import Control, Dialog
from .session import wait_until


BEAMLATCH_IMAGE = "beamlatch.exe"


class Status:
    """Beamlatch's status window as the probe saw it: its hwnd, whether it is
    visible, its rect [left, top, right, bottom] on screen, and which indicator
    controls are visible, by id."""

    def __init__(self, seen):
        self.hwnd = seen["hwnd"]
        self.visible = seen["visible"]
        self.rect = seen["rect"]
        self.indicators = {int(id_): shown for id_, shown in seen["indicators"].items()}

    def __repr__(self):
        shown = [id_ for id_, visible in self.indicators.items() if visible]
        return (f"status window {self.hwnd}, {'visible' if self.visible else 'hidden'}, at {self.rect}, "
                f"indicators shown: {shown or 'none'}")


def seen_status(answer):
    """What a wait for an indicator saw last: the status window, or none."""
    seen = answer.get("status")
    return Status(seen) if seen else f"no status window ({answer.error})"


class Beamlatch:
    """beamlatch.exe run with a folder of its own as its current folder."""

    def __init__(self, scenario, name="beamlatch", exe=None, env=None):
        self.scenario = scenario
        self.name = name
        self.folder = scenario.folder / name
        self.folder.mkdir(parents=True, exist_ok=True)
        self.exe = Path(exe) if exe else scenario.build / BEAMLATCH_IMAGE
        self.env = env
        self.process = None
        self.pid = None  # Windows process id
        self._probe = scenario.probe
        self._truths = scenario.truths
        self._user = scenario.user

    @property
    def options_file(self):
        return self.folder / "Beamlatch.opt"

    @property
    def output(self):
        return self.scenario.folder / f"{self.name}.out"

    def start(self):
        self.process, self.pid = self.scenario.start_program(self.name, self.exe, cwd=self.folder, env=self.env,
                                                             image=BEAMLATCH_IMAGE)
        return self

    def start_waiting(self, within=10):
        """Started, and its status window shows Waiting (for the game) within the time."""
        self.start()
        self.expect_indicator("Waiting", within=within)
        return self

    def start_before_the_game(self, standin):
        """Started and waiting, then the stand-in started with the probe already
        watching for Found; returns when Found showed (the probe's monotonic ms)."""
        self.start_waiting()
        watch = self.watch_for("Found")
        standin.start()
        return watch.seen()

    def running(self):
        return self.process is not None and self.process.poll() is None

    # ------------------------------------------------------------ the status window

    def status(self):
        answer = self._probe.call("status", self.pid)
        expect(answer.ok, f"{self.name} has a status window", "none found")
        return Status(answer.out)

    def expect_indicator(self, name, within=10):
        """Waits until the status window shows indicator NAME; returns when it was seen (monotonic ms)."""
        return self._wait_for_indicator("wait-indicator", name, within, f"shows {name}")

    def expect_only_indicator(self, name, within=0):
        """NAME is the one visible indicator, now or within the time."""
        return self._wait_for_indicator("wait-only-indicator", name, within, f"shows {name} and no other indicator")

    def _wait_for_indicator(self, command, name, within, what):
        answer = self._probe.call(command, self.pid, self._truths.indicators[name], ms(within), wait_ms=ms(within))
        expect(answer.ok, f"the status window of {self.name} {what}" + (f" within {within} s" if within else ""),
               lambda: seen_status(answer))
        return answer.time

    def watch_for(self, name, within=20):
        """Starts the probe waiting for indicator NAME, for what comes next to
        make it show; seen() then returns when it was seen. Nothing else may
        ask the probe meanwhile."""
        return Watch(self, name, within)

    def expect_running(self):
        expect(self.running(), f"{self.name} is still running", "it has ended")

    def expect_exit(self, code, within=10):
        """Ends with CODE. A close saves the options file, whose flush may wait
        seconds on a busy disk, and Wine then takes about 2 s more to end a
        process whose window it destroyed (see expect_window_ended): 10 s by
        default, where 5 s was once not enough on a loaded machine."""
        expect_exit(self.process, code, within, self.name)

    def expect_window_ended(self, within):
        """The status window is hidden or gone: Beamlatch has ended its run.
        Its process takes about 2 s more under Wine on a display without a
        window manager: Wine waits that long for the unmapping of a window
        it destroys."""
        def ended():
            answer = self._probe.call("status", self.pid)
            return not answer.ok or not Status(answer.out).visible

        expect(wait_until(ended, within, every=0.02), f"the status window of {self.name} ends within {within} s",
               lambda: self.status())

    def client_area(self):
        """The status window's client area on screen: (left, top, right, bottom)."""
        return tuple(self._probe.ask("client", self.status().hwnd))

    def indicator_rects(self):
        """Each indicator control's rectangle on screen, (left, top, right, bottom), by name."""
        controls = self._probe.ask("controls", self.status().hwnd)
        rects = {control.id: tuple(control.rect) for control in map(Control, controls)}
        return {name: rects.get(id_) for name, id_ in self._truths.indicators.items()}

    def placement(self):
        """The status window's placement as Windows reports it, 44 bytes in hex: what a save must write."""
        answer = self._probe.call("placement", self.pid)
        expect(answer.ok, "the status window's placement can be read", "none")
        return answer.out["bytes"]

    def handles(self):
        """(all handles, handles to processes), each the least of three readings
        30 ms apart: a poll holds the game's process handle for a moment, and a
        reading may fall in it, while a handle kept for good shows in all."""
        readings = []
        for reading in range(3):
            counts = self._probe.ask("handles", self.pid)
            readings.append((counts["total"], counts["process"]))
            if reading < 2:
                time.sleep(0.03)
        return min(r[0] for r in readings), min(r[1] for r in readings)

    def resources(self):
        return self.scenario.resources(self.pid)

    # ------------------------------------------------------------ the user at the status window

    def click_close_button(self):
        self._user.click(*self._user.point_of(self.status().hwnd, "close"))

    def press_alt_f4(self):
        """A click on the caption makes it the active window, then Alt+F4."""
        self._user.click(*self._user.point_of(self.status().hwnd, "caption"))
        self._user.key("--clearmodifiers", "alt+F4")

    def double_click(self):
        self._user.double_click(*self._user.point_of(self.status().hwnd, "client"))

    def open_config_dialog(self):
        self.double_click()
        answer = self._probe.call("wait-box", "Beamlatch configuration", 5000, wait_ms=5000)
        if not answer.ok and self.status().visible:
            # On a starved machine the X server can stamp the two clicks too far
            # apart for a double-click: the status window took two single
            # clicks, and stays shown. The user then double-clicks again; the
            # scenario notes it, so that it is seen.
            self.scenario.note("a double-click was taken as two clicks; double-clicked again")
            self.double_click()
            answer = self._probe.call("wait-box", "Beamlatch configuration", 5000, wait_ms=5000)
        expect(answer.ok, 'a double-click opens "Beamlatch configuration"', "no such window")
        return Dialog(self.scenario, answer.get("box")["hwnd"])

    def choose_hotkey(self, key):
        """In the configuration dialog: "Set hotkey", KEY (an xdotool key name),
        OK; returns the name the dialog showed for it."""
        t = self._truths
        dialog = self.open_config_dialog()
        dialog.click(t.CONFIG_SET_HOTKEY)
        dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
        self._user.key(key)
        control = dialog.wait_for(t.CONFIG_HOTKEY_NAME, lambda c: c.text != "PRESS A KEY", within=2,
                                  expected=f"the pressed {key} becomes the hotkey")
        dialog.click(t.CONFIG_OK)
        self.expect_indicator("Waiting", within=5)
        return control.text

    def dot_centre(self, standin, layout, area=None):
        """The screen point at the centre of the box where the reminder's dot
        goes in the game's client area, as Beamlatch computes it; AREA (width,
        height) in place of the client area's own size."""
        x, y, width, height = standin.client_area()
        dot = self._probe.ask("dot", *(area or (width, height)), layout)
        return x + dot["x"] + dot["width"] // 2, y + dot["y"] + dot["height"] // 2

    def expect_dot(self, standin, layout, shot, within=2):
        """A screenshot, kept as SHOT, shows the reminder's fill at the centre
        of LAYOUT's box ("standard" or "compact"). Tries for a while: the game
        may paint over the dot just then, and the next reminder tick paints it
        again. Returns the point."""
        x, y = self.dot_centre(standin, layout)
        colour = self._truths.DOT_COLOUR
        expect(wait_until(lambda: self.scenario.screen_pixel(shot, x, y) == colour, within, every=0.1),
               f"the {layout} dot's fill {colour} at {x},{y} (game client area {standin.client_area()})",
               lambda: self.scenario.pixel_at(self.scenario.folder / shot, x, y))
        return x, y

    def expect_no_dot(self, standin, point, shot, why, within=2):
        """Nothing paints the dot at POINT (x, y on screen) any more: once the
        game has drawn its window again, a screenshot, kept as SHOT, shows no
        fill there, and two polls later, the game not drawing meanwhile, still
        none. The game draws before each first look, as a game does every
        frame, where the stand-in draws only on a change: in a test command
        under load, a dot painted just before the lights went off stayed on
        the display for seconds after the stand-in had drawn its window again
        (the two programs' drawing reaches the display in no order they keep)."""
        x, y = point

        def dot_gone():
            pixel = self.scenario.screen_pixel(shot, x, y)
            return pixel is not None and pixel != self._truths.DOT_COLOUR

        def drawn_over():
            standin.repaint()
            return dot_gone()

        expect(wait_until(drawn_over, within, every=0.1), f"no dot at {x},{y} {why}, once the game drew its window",
               "the reminder's fill")
        time.sleep(2 * self._truths.POLL_INTERVAL_MS / 1000)
        expect(dot_gone(), f"no dot at {x},{y} {why}, two polls later", "the reminder's fill, painted again")

    def close(self):
        """WM_CLOSE to the status window, as a program closing it would."""
        expect(self._probe.call("close", self.pid).ok, f"{self.name}'s status window takes WM_CLOSE", "none")


def connect(beamlatch, standin, **options):
    """Beamlatch connected beside the stand-in (started with the options given),
    past the welcome, with the game window holding the keyboard."""
    standin.start(**options)
    beamlatch.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    standin.click_window()


def connect_with_lights_on(beamlatch, standin, user, **options):
    """connect, then the default hotkey (Backspace) pressed in the game window:
    the lit bulb shows, and the game holds its light key."""
    connect(beamlatch, standin, **options)
    user.key("BackSpace")
    beamlatch.expect_indicator("LightsOn", within=2)
    standin.expect_light_key_held(True)


def press_as_found(beamlatch, standin, user, vk):
    """Beamlatch started, then the stand-in; the moment Found shows, VK pressed by SendInput: the two
    seconds before the welcome leave no time for finding the game window and clicking it first."""
    beamlatch.start_before_the_game(standin)
    user.press_by_send_input(vk)


class Watch:
    """The probe waiting for an indicator while the scenario makes it show."""

    def __init__(self, beamlatch, name, within):
        self.beamlatch, self.name, self.within = beamlatch, name, within
        self._probe = beamlatch.scenario.probe
        self._probe.begin("wait-indicator", beamlatch.pid, beamlatch.scenario.truths.indicators[name], ms(within),
                          wait_ms=ms(within))

    def seen(self):
        answer = self._probe.finish()
        expect(answer.ok, f"{self.name} shows within {self.within} s", lambda: seen_status(answer))
        return answer.time
